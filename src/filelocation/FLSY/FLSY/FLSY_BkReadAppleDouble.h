#pragma once
// The reader for volumes that keep a Macintosh file's forks in an
// AppleDouble companion ("._" and the file's name, hidden, in the same
// folder). It hands over the file's own backup stream first, then one named
// stream per Finder-information, resource-fork and comment entry of the
// companion, in the companion's order: ":AFP_AfpInfo:$DATA" (the 60-byte
// AfpInfo made from the entry's first 32 bytes), ":AFP_Resource:$DATA" and
// ":Comments:$DATA". Each entry is read at its descriptor's offset and
// length, so companions written by any software give the right forks.
//
// A named Macintosh stream of the file itself is left out when the
// companion has that entry (the companion's copy wins) and kept otherwise,
// so that no fork is lost. Companion problems never fail Open: they are
// logged and kept as the last error where the text says so. A companion
// whose descriptors repeat an id, or place an entry outside the companion or
// over its header and descriptors, is damaged: error 11 at Open, nothing of
// it read. An entry that still reaches past the companion's end (a file cut
// meanwhile) ends the stream with error 11.
#include <vector>

#include "FLSY/FLSY_BkReadSFM.h"
#include "FLSY/FLSY_MacFormats.h"
#include "private/iFLSY_PendingBytes.h"

class FLSY_BkReadAppleDouble : public FLSY_BkReadSFM {
public:
    FLSY_BkReadAppleDouble();
    ~FLSY_BkReadAppleDouble() override;

    void Open(const wchar_t* path, DWORD options, bool calculateCRC, ARCH_ErrorInjector* injector) override;
    DWORD Read(DWORD count, BYTE* buffer) override;
    // Skips content of the current stream only.
    uint64_t Seek(DWORD low, DWORD high) override;
    bool IsMoreData() const override;
    bool ProcessSecurity() const override { return false; }
    // kCompanionRead when Open opened and examined the companion;
    // kNoCompanion when it found none, or one it could not open or examine
    // (a deletion then finds a companion the check did not read and keeps
    // the file).
    void ExaminedCompanion(LFIL_CheckedFile& checked) const override;
    void Close() override;

private:
    enum ReadState { ReadingMainData = 0, ReadingAppleDouble = 1, Done = 2 };

    void ReadCompanionDescriptors(const std::wstring& companion, bool examine);
    bool CompanionHas(uint32_t entryId) const;
    // The file's own stream, less the named streams the companion replaces.
    DWORD ReadMain(DWORD room, BYTE* buffer);
    // False at the end of the file's stream or on an error.
    bool BeginMainStream();
    DWORD ReadCompanion(DWORD room, BYTE* buffer);
    // The next entry's header; false when no entry is left.
    bool BeginEntry();
    DWORD ReadEntryContent(DWORD room, BYTE* buffer);
    void EndCompanion(DWORD error, const std::wstring& text);

    ReadState m_readState = Done;
    HANDLE m_companion;
    std::wstring m_companionPath;
    std::wstring m_companionName;  // as it lies in its folder
    LFIL_CheckedFile::Companion m_companionExamined = LFIL_CheckedFile::kCompanionNotRead;
    PlatformExaminedFile m_companionFile{};
    std::vector<AppleDoubleEntry> m_entries;
    iFLSY_PendingBytes m_pending;
    // The main part: whether a header is being handed over or content read,
    // and the bytes of the current stream's content left.
    bool m_inMainContent = false;
    DWORD m_sparseOffsetLeft = 0;  // a sparse block's offset bytes not yet handed over
    uint64_t m_remaining = 0;
    // The companion part: the entry being handed over.
    size_t m_entry = 0;
    bool m_inEntry = false;
    AfpInfo m_afpInfo;
};
