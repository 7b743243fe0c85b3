/*
 * Finds the size and CRC of a file's backup stream and caches them beside the file information of
 * the base class. Sizes come from walking the stream headers and seeking past the content, the CRC
 * from reading the stream to its end. The getters compute a value on first need and keep it until
 * a reset or refresh drops it. Public methods hold the object's lock and call one another while
 * holding it, so that lock must allow the same thread to enter again. Failures inside the class
 * are thrown, while FLSY_GetArchiveSizes returns them as codes.
 */
#include "FLSY/FLSY_FileInfo.h"

#include <chrono>
#include <memory>
#include <thread>
#include <utility>

#include "ARCH/ARCH_Messages.h"
#include "COMN/COMN_Win32Exception.h"
#include "FLSY/FLSY_BackupFactory.h"
#include "FLSY/FLSY_ForkFileException.h"
#include "LCMN/LCMN_SmallCriticalSectionLock.h"
#include "LFIL/LFIL_CheckedFile.h"
#include "diag/DIAG_Assert.h"
#include "private/iFLSY_Report.h"
#include "win32/Win32Backup.h"
#include "win32/Win32Error.h"

namespace {

const wchar_t kFile[] = L"FLSY_FileInfo";
constexpr int kOpenAttempts = 4;
constexpr DWORD kNetworkRetrySleep = 1000;
constexpr DWORD kCrcPiece = 65536;

// Errors that may pass by themselves; OpenForSizes retries these and returns any other at once.
bool NetworkBusy(DWORD error)
{
    return error == ERROR_BAD_NETPATH || error == ERROR_NETWORK_BUSY || error == ERROR_NETNAME_DELETED;
}

DWORD OpenForSizes(FLSY_BackupRead& reader, const wchar_t* path, bool includeSecurity)
{
    // The last attempt is not followed by a sleep: a network that stays busy costs four opens and
    // three sleeps of 1,000 ms, about 3 seconds in sleeps.
    for (int attempt = 1;; ++attempt) {
        reader.Open(path, includeSecurity ? FLSY_BackupRead::kIncludeSecurity : 0, false, nullptr);
        if (reader.IsOpen() && !reader.IsError()) {
            return 0;
        }
        // An open that failed without a code must not return 0, which the caller takes for
        // success.
        const DWORD error = reader.GetLastError() != 0 ? reader.GetLastError() : ERROR_INVALID_HANDLE;
        if (!NetworkBusy(error) || attempt == kOpenAttempts) {
            return error;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kNetworkRetrySleep));
    }
}

// Walks the stream header by header, skipping content.
DWORD WalkStream(FLSY_BackupRead& reader, uint64_t& dataBytes, uint64_t& headerBytes)
{
    BYTE header[FLSY_BackupRead::kLargestHeader];
    for (;;) {
        const DWORD got = reader.Read(PlatformStreamHeaderSize, header);
        // The stream may end only where a header would begin. EndedNormally tells that end from a
        // failed read, which also gives no bytes.
        if (got < 1) {
            return reader.EndedNormally() ? 0 : reader.GetLastError();
        }
        if (got != PlatformStreamHeaderSize) {
            DIAG_OnAssertFailure(L"iActualHeader == iHeaderSize", nullptr, kFile, __LINE__);
            return reader.IsError() ? reader.GetLastError() : ERROR_BAD_FORMAT;
        }
        headerBytes += PlatformStreamHeaderSize;
        const FLSY_StreamHeader fields = FLSY_StreamHeader::From(header);
        // The name is read into the same buffer behind the fixed part, so its size is checked
        // first; a larger one could run past the end of header.
        if (fields.nameSize > FLSY_BackupRead::kLargestName) {
            return ERROR_BAD_FORMAT;
        }
        if (reader.Read(fields.nameSize, header + PlatformStreamHeaderSize) != fields.nameSize) {
            return reader.IsError() ? reader.GetLastError() : ERROR_BAD_FORMAT;
        }
        headerBytes += fields.nameSize;
        uint64_t content = fields.size;
        if (fields.id == BACKUP_SPARSE_BLOCK) {
            BYTE offset[8];
            // A sparse block's content starts with its 8-byte offset. The test for at least 8 also
            // keeps the unsigned subtraction below from wrapping.
            if (content < 8 || reader.Read(8, offset) != 8) {
                DIAG_OnAssertFailure(L"BLOCK_OFFSET_SIZE == nOffsetBytes", nullptr, kFile, __LINE__);
                return reader.IsError() ? reader.GetLastError() : ERROR_BAD_FORMAT;
            }
            content -= 8;
        }
        if (content > 0) {
            // Seek takes the distance in two halves: 0x140000000 bytes go in as low 0x40000000 and
            // high 1. What Seek returns is added, not the size the header announced.
            dataBytes += reader.Seek(static_cast<DWORD>(content), static_cast<DWORD>(content >> 32));
        }
        if (!reader.EndedNormally()) {
            return reader.GetLastError();
        }
    }
}

// FLSY_GetArchiveSizes; opened(handle) runs once the stream is open. A
// failure caused by the file's fork file leaves what is wrong with it in
// fault.
template <typename Opened>
DWORD ArchiveSizesOf(const wchar_t* path, uint64_t* dataBytes, uint64_t* headerBytes, bool includeSecurity,
                     Opened opened, std::wstring& fault)
{
    std::unique_ptr<FLSY_BackupRead> reader = FLSY_BackupFactory::CreateReader(path);
    if (!reader) {
        iFLSY_Log('E', kFile, __LINE__, L"Got a NULL reader pointer.");
        return ARCH_MSG_NO_FILE_SYSTEM_ACCESS;
    }
    const DWORD status = OpenForSizes(*reader, path, includeSecurity);
    if (status != 0) {
        // The fault text has to be fetched here, because the reader is destroyed when this
        // function returns.
        fault = reader->ForkFileFault();
        return status;
    }
    // For the same reason opened must not keep the handle beyond this call.
    opened(reader->GetHandle());
    uint64_t data = 0;
    uint64_t headers = 0;
    const DWORD walked = WalkStream(*reader, data, headers);
    if (walked != 0) {
        fault = reader->ForkFileFault();
        return walked;
    }
    // The caller's counts are set only after a complete walk, so a failure leaves them as they
    // were. Either pointer may be null.
    if (dataBytes != nullptr) {
        *dataBytes = data;
    }
    if (headerBytes != nullptr) {
        *headerBytes = headers;
    }
    return 0;
}

// The failure of a file's read (code, text): an FLSY_ForkFileException when
// its fork file failed it (fault).
[[noreturn]] void ThrowReadFailure(DWORD code, const std::wstring& fault, const std::wstring& text, int line)
{
    if (!fault.empty()) {
        throw FLSY_ForkFileException(static_cast<int32_t>(code), fault, text.c_str(), kFile, line);
    }
    throw COMN_Win32Exception(static_cast<int32_t>(code), text.c_str(), kFile, line);
}

// The file as the reader's open handle describes it (information as read
// through it), before any of it is read; COMN_Win32Exception when its
// change time cannot be read.
void Examine(const FLSY_BackupRead& reader, const BY_HANDLE_FILE_INFORMATION& information, LFIL_CheckedFile& checked)
{
    checked.file.information = information;
    // The change time is not part of BY_HANDLE_FILE_INFORMATION, so it takes a second query on the
    // same handle.
    FILE_BASIC_INFO basic;
    if (!GetFileInformationByHandleEx(reader.GetHandle(), FileBasicInfo, &basic, sizeof basic)) {
        const std::wstring text = L"Could not examine file '" + reader.GetPath() + L"'";
        throw COMN_Win32Exception(static_cast<int32_t>(::GetLastError()), text.c_str(), kFile, __LINE__);
    }
    checked.file.changeTime = basic.ChangeTime.QuadPart;
}

}  // namespace

DWORD FLSY_GetArchiveSizes(const wchar_t* path, uint64_t* dataBytes, uint64_t* headerBytes, bool includeSecurity)
{
    // Callers of this function get only the code; the text about the fork file is dropped.
    std::wstring fault;
    return ArchiveSizesOf(path, dataBytes, headerBytes, includeSecurity, [](HANDLE) {}, fault);
}

FLSY_FileInfo::FLSY_FileInfo(const wchar_t* path) : LFIL_FileInfo(path) {}

// The base starts without a path, and the assignment then copies everything, so the locking is
// written in one place only.
FLSY_FileInfo::FLSY_FileInfo(const FLSY_FileInfo& other) : LFIL_FileInfo(static_cast<const wchar_t*>(nullptr))
{
    *this = other;
}

// std::move hands only the base part over, so the fields of this class can still be read from
// other afterwards. Its valid flags are then cleared, which makes other compute anew instead of
// using results that have moved away.
FLSY_FileInfo::FLSY_FileInfo(FLSY_FileInfo&& other)
    : LFIL_FileInfo(std::move(other)), m_sizesValid(other.m_sizesValid),
      m_sizesIncludeSecurity(other.m_sizesIncludeSecurity), m_crcValid(other.m_crcValid), m_crc(other.m_crc),
      m_archiveBytes(other.m_archiveBytes)
{
    other.m_sizesValid = false;
    other.m_crcValid = false;
}

FLSY_FileInfo& FLSY_FileInfo::operator=(const FLSY_FileInfo& other)
{
    if (this == &other) {
        return *this;
    }
    LFIL_FileInfo::operator=(other);
    LCMN_SmallCriticalSectionLock mine(Lock());
    LCMN_SmallCriticalSectionLock theirs(other.Lock());
    // The cached results are copied with their valid flags, so the copy need not walk or read the
    // file again.
    m_archiveBytes = other.m_archiveBytes;
    m_sizesValid = other.m_sizesValid;
    m_sizesIncludeSecurity = other.m_sizesIncludeSecurity;
    m_crc = other.m_crc;
    m_crcValid = other.m_crcValid;
    return *this;
}

FLSY_FileInfo::~FLSY_FileInfo() = default;

uint64_t FLSY_FileInfo::GetArchiveSize(bool includeSecurity)
{
    LCMN_SmallCriticalSectionLock hold(Lock());
    ArchiveSizes(includeSecurity);
    return m_archiveBytes;
}

void FLSY_FileInfo::ArchiveSizes(bool includeSecurity)
{
    // One result is cached, for one setting of includeSecurity. Asking with true and false in turn
    // walks the stream each time.
    if (m_sizesValid && m_sizesIncludeSecurity == includeSecurity) {
        return;
    }
    // The open stream's handle also gives the file's information, when it
    // was not read yet: no second open for its size and times.
    const RWWString path = GetPath();
    uint64_t dataBytes = 0;
    uint64_t headerBytes = 0;
    std::wstring fault;
    const DWORD result = ArchiveSizesOf(
        path.data(), &dataBytes, &headerBytes, includeSecurity,
        [this](HANDLE file) {
            try {
                RefreshIfUnread(file);
            } catch (const COMN_Exception&) {
                // Left unread: the next query opens the file itself.
            }
        },
        fault);
    // A failure throws before the members change, so sizes cached for the other setting remain
    // valid.
    if (result != 0) {
        ThrowReadFailure(result, fault, L"FLSY_FileInfo::archiveSizes failed for file '" + path.std(), __LINE__);
    }
    // A file with one unnamed stream of 1,000 bytes counts 1,000 for the content and 20 for the
    // header, 1,020 in all.
    m_archiveBytes = dataBytes + headerBytes;
    m_sizesValid = true;
    m_sizesIncludeSecurity = includeSecurity;
}

uint32_t FLSY_FileInfo::GetCRC()
{
    LCMN_SmallCriticalSectionLock hold(Lock());
    // For a folder ComputeCRC succeeds without setting m_crcValid, so each call opens the folder
    // again.
    if (!m_crcValid) {
        ComputeCRC();
    }
    return m_crc;
}

// Holds the lock over both steps, so no other thread using it comes between the refresh and the
// new CRC. When wanted declines the file the result is false and no CRC is valid, as Refresh has
// dropped the old one.
bool FLSY_FileInfo::RefreshWithCRC(Wanted wanted, const void* context, LFIL_CheckedFile* checked)
{
    LCMN_SmallCriticalSectionLock hold(Lock());
    Refresh();
    return ComputeCRC(wanted, context, checked);
}

bool FLSY_FileInfo::ComputeCRC(Wanted wanted, const void* context, LFIL_CheckedFile* checked)
{
    const RWWString path = GetPath();
    std::unique_ptr<FLSY_BackupRead> reader = FLSY_BackupFactory::CreateReader(path.data());
    if (!reader) {
        throw COMN_Exception(ARCH_MSG_NO_FILE_SYSTEM_ACCESS, L"Got a NULL reader pointer.", kFile, __LINE__);
    }
    reader->Open(path.data(), checked != nullptr ? FLSY_BackupRead::kExamineCompanion : 0, true, nullptr);
    if (!reader->IsOpen() || reader->IsError()) {
        ThrowReadFailure(reader->GetLastError(), reader->ForkFileFault(),
                         L"pReader->Open() failed for file '" + path.std() + L"'", __LINE__);
    }
    // The information is read through the handle that also supplies the CRC, so both describe the
    // same file even if the path is given to another one meanwhile. The base class is named
    // because Refresh of this class would drop the cached values.
    LFIL_FileInfo::Refresh(reader->GetHandle());
    // The caller's test sees fresh information before any content is read, so a file it declines
    // costs only the open.
    if (wanted != nullptr && !wanted(*this, context)) {
        return false;
    }
    // What was opened tells whether it is a folder: no look-up by path.
    BY_HANDLE_FILE_INFORMATION information;
    GetInformation(information);
    if (checked != nullptr) {
        Examine(*reader, information, *checked);
    }
    // A folder counts as a success, but no CRC is read or stored for it.
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        if (checked != nullptr) {
            reader->ExaminedCompanion(*checked);
        }
        return true;
    }
    // Read into, never read from: left unfilled (zeroing it cost more than
    // the CRC of a small file).
    const std::unique_ptr<BYTE[]> buffer(new BYTE[kCrcPiece]);
    // The reader adds up the CRC as it reads, so the loop needs no body. With full reads a stream
    // of 150,000 bytes takes pieces of 65,536, 65,536 and 18,928, then a read of 0 ends it.
    while (reader->Read(kCrcPiece, buffer.get()) > 0 && !reader->IsError()) {
    }
    if (checked != nullptr) {
        // Asked once all was read: a reader may come to the companion only
        // after the file's own stream (a Helios resource file).
        reader->ExaminedCompanion(*checked);
    }
    // The loop also ends on an error. This test comes before the CRC is stored, so that the sum of
    // a partly read stream is not cached as valid.
    if (!reader->EndedNormally()) {
        ThrowReadFailure(reader->GetLastError(), reader->ForkFileFault(), L"Read failed for file '" + path.std() + L"'",
                         __LINE__);
    }
    m_crc = reader->GetCRC();
    m_crcValid = true;
    return true;
}

void FLSY_FileInfo::Reset(RWWString path)
{
    LCMN_SmallCriticalSectionLock hold(Lock());
    LFIL_FileInfo::Reset(std::move(path));
    // Sizes and CRC belong to the old path and must go in the same locked step that changes it.
    ClearSizes();
}

void FLSY_FileInfo::ResetUtf8(std::string_view path)
{
    LCMN_SmallCriticalSectionLock hold(Lock());
    LFIL_FileInfo::ResetUtf8(path);
    ClearSizes();
}

// Takes no lock itself; the callers hold it.
void FLSY_FileInfo::ClearSizes()
{
    m_archiveBytes = 0;
    m_sizesValid = false;
    m_sizesIncludeSecurity = false;
    m_crc = 0;
    m_crcValid = false;
}

void FLSY_FileInfo::RefreshFrom(HANDLE file)
{
    LCMN_SmallCriticalSectionLock hold(Lock());
    // Refresh comes first because it invalidates what the object holds; the other way round it
    // would drop the information just read from the handle.
    Refresh();
    LFIL_FileInfo::Refresh(file);
}

// Only marks things as stale; nothing is read until the next query. m_archiveBytes may keep its
// old value, since GetArchiveSize either computes it anew or throws while m_sizesValid is false.
void FLSY_FileInfo::Refresh()
{
    LCMN_SmallCriticalSectionLock hold(Lock());
    Invalidate();
    m_sizesValid = false;
    m_crc = 0;
    m_crcValid = false;
}
