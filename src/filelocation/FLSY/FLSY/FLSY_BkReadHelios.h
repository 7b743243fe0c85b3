#pragma once
// The reader for volumes whose file server keeps a Macintosh file's forks
// in a resource file of the same name in the folder ".rsrc" beside it: a
// HeliosInfo record, then from byte 512 the resource fork. It hands over
// the data file's main data (sparse blocks included), then
// ":AFP_AfpInfo:$DATA", ":AFP_Resource:$DATA" and ":Comments:$DATA" made
// from the resource file. Other streams of the data file are skipped and
// logged; no security is ever handed over.
//
// A file without a resource file ends, after its data, with last error 38
// (ERROR_HANDLE_EOF) and no more data: callers treat that pair as the
// normal end and reset the error. A record shorter than 64 bytes is error
// 11; a resource file that ends before the size it had ends the stream
// with error 11 too.
#include <string>

#include "FLSY/FLSY_BackupRead.h"
#include "FLSY/FLSY_MacFormats.h"
#include "private/iFLSY_PendingBytes.h"

class FLSY_BkReadHelios : public FLSY_BackupRead {
public:
    FLSY_BkReadHelios();
    ~FLSY_BkReadHelios() override;

    void Open(const wchar_t* path, DWORD options, bool calculateCRC, ARCH_ErrorInjector* injector) override;
    DWORD Read(DWORD count, BYTE* buffer) override;
    uint64_t Seek(DWORD low, DWORD high) override;
    bool IsMoreData() const override;
    bool ProcessSecurity() const override { return false; }
    // kCompanionRead once the resource file was opened and examined (its
    // handle as opened, before any of it was read); kNoCompanion when the
    // read found none, could not open or examine it, or did not come to it
    // (a deletion then finds a resource file the check did not read and
    // keeps the file).
    void ExaminedCompanion(LFIL_CheckedFile& checked) const override;
    void Close() override;

    // What is wrong with the entry ".rsrc" of the open folder (path: that
    // entry's own path, for the text) when it is no folder, so that it
    // keeps no resource file and the files beside it are read as files
    // without forks: "the folder \\S\J\.rsrc that would keep the resource
    // files is a file", as the purge's check of a file beside it says;
    // empty when it is a folder or nothing is there. Nothing there is
    // opened but a regular file (PlatformOpenFileOnlyAt), which is closed
    // unread.
    static std::wstring ResourceFolderFault(HANDLE folder, const std::wstring& path);

private:
    enum State {
        ReadDataHeader = 0,
        HandOverHeader = 1,
        DataContent = 2,
        OpenResourceFile = 3,
        AfpInfoContent = 4,
        ResourceFork = 5,
        Comment = 6
    };

    // One step of Read; false when the stream ended.
    bool ReadDataStreamHeader();
    void SwitchToResourceFile();
    // After the AfpInfo: the resource fork from byte 512, when there is one.
    void BeginResourceFork();
    void BeginSynthesised(uint64_t size, const wchar_t* name, State following);
    DWORD ReadResourceFork(DWORD room, BYTE* buffer);
    void EndStream(DWORD error);

    State m_state = ReadDataHeader;
    State m_following = ReadDataHeader;
    iFLSY_PendingBytes m_pending;
    uint64_t m_remaining = 0;
    uint64_t m_streamOffset = 0;
    bool m_crcThisStream = false;
    bool m_moreData = false;
    bool m_opened = false;
    bool m_examine = false;
    LFIL_CheckedFile::Companion m_companionExamined = LFIL_CheckedFile::kCompanionNotRead;
    PlatformExaminedFile m_companionFile{};
    std::wstring m_companionName;  // as it lies in ".rsrc"
    // The resource file's size as its open saw it, and whether its first
    // read left it where the resource fork begins.
    uint64_t m_resourceSize = 0;
    bool m_resourceSized = false;
    bool m_atResourceFork = false;
    LPVOID m_context = nullptr;
    AfpInfo m_afpInfo;
    std::u16string m_comment;
};
