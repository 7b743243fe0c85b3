#pragma once
// A file's information with the two facts archiving needs of its backup
// stream: its size (data bytes and header bytes, to reserve room on a
// medium) and its CRC-32, each computed on first use by a reader of the
// factory and kept until Refresh. Any thread may use an object: the
// computations run under its lock (the information's own, so that the many
// objects a task keeps carry one lock each), so a second caller waits for
// the first.
#include <cstdint>
#include <string_view>

#include "LFIL/LFIL_FileInfo.h"

struct LFIL_CheckedFile;

class FLSY_FileInfo : public LFIL_FileInfo {
public:
    explicit FLSY_FileInfo(const wchar_t* path);
    FLSY_FileInfo(const FLSY_FileInfo& other);
    // As LFIL_FileInfo's: the other's path and what was computed of it.
    FLSY_FileInfo(FLSY_FileInfo&& other);
    FLSY_FileInfo& operator=(const FLSY_FileInfo& other);
    ~FLSY_FileInfo();

    // Another file: the path's, nothing read or computed of it yet.
    void Reset(RWWString path);
    // The same from the path's UTF-8 text (LFIL_FileInfo::ResetUtf8).
    void ResetUtf8(std::string_view path);

    // Data plus header bytes of the stream (security streams counted when
    // asked for); walked again when asked with the other value. Throws
    // COMN_Win32Exception (or COMN_Exception 1054077 without a reader), an
    // FLSY_ForkFileException when the file's fork file is what failed.
    uint64_t GetArchiveSize(bool includeSecurity);
    // The CRC of the data and resource fork; a folder has none and is read
    // again at every call (CRC 0). Throws COMN_Exception 1054077 without a
    // reader and COMN_Win32Exception when the file cannot be opened or read
    // to its end (an FLSY_ForkFileException when its fork file failed it);
    // the CRC then stays unknown.
    uint32_t GetCRC();
    // Forgets the information, the sizes and the CRC, then reads the
    // information again through the open of the file that reads its CRC
    // (as GetCRC does), so both come from one open of one file; the CRC is
    // read only when wanted(*this, context), asked once the information is
    // read, answers true. Answers what wanted answered. Throws as GetCRC.
    // When the CRC is wanted, checked (when given) receives, before any of
    // the file is read, what the open handle describes with its change time,
    // and, once all is read, what the reader found of a companion that keeps
    // the file's forks (FLSY_BackupRead::ExaminedCompanion): for a deletion
    // of exactly what the CRC was read of (LFIL_CheckedFile).
    typedef bool (*Wanted)(LFIL_FileInfo& information, const void* context);
    bool RefreshWithCRC(Wanted wanted, const void* context, LFIL_CheckedFile* checked = nullptr);
    // Forgets the information, the sizes and the CRC.
    void Refresh();
    // Forgets the sizes and the CRC and reads the information through a
    // handle the caller holds open on the file (LFIL_FileInfo::Refresh);
    // COMN_Win32Exception (the information then unread) when that read
    // fails.
    void RefreshFrom(HANDLE file);

private:
    // Nothing computed of the file yet (a reset's sizes and CRC).
    void ClearSizes();
    void ArchiveSizes(bool includeSecurity);
    // The CRC, when wanted (null: always) answers true once the information
    // was read from the reader's handle; a folder's is not kept.
    bool ComputeCRC(Wanted wanted = nullptr, const void* context = nullptr, LFIL_CheckedFile* checked = nullptr);

    // Small members first: they fill the bytes behind the information's
    // (a task keeps one of these for every file).
    bool m_sizesValid = false;
    bool m_sizesIncludeSecurity = false;
    bool m_crcValid = false;
    uint32_t m_crc = 0;
    // The stream's data plus header bytes: only their sum is asked for.
    uint64_t m_archiveBytes = 0;
};

// The stream's content bytes and its header bytes (headers and names, not
// a sparse block's offset), walked without reading content. Answers 0, a
// Win32 error (11 for a malformed stream) or 1054077 when no reader fits.
// Network errors 53, 54 and 64 on open are tried again, 1000 ms apart.
DWORD FLSY_GetArchiveSizes(const wchar_t* path, uint64_t* dataBytes, uint64_t* headerBytes, bool includeSecurity);
