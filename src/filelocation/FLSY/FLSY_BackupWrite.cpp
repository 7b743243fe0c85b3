#include "FLSY/FLSY_BackupWrite.h"

#include <algorithm>

#include "LCMN/LCMN_AutoHandles.h"
#include "LFIL/LFIL_DirectoryTree.h"
#include "private/iFLSY_HeldTemporaries.h"
#include "private/iFLSY_Open.h"
#include "private/iFLSY_Report.h"
#include "win32/Win32Backup.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"
#include "win32/Win32Time.h"

namespace {

const wchar_t kFile[] = L"FLSY_BackupWrite";

const wchar_t* IdName(DWORD id)
{
    switch (id) {
    case BACKUP_EA_DATA:
        return L"BACKUP_EA_DATA";
    case BACKUP_LINK:
        return L"BACKUP_LINK";
    case BACKUP_PROPERTY_DATA:
        return L"BACKUP_PROPERTY_DATA";
    case BACKUP_OBJECT_ID:
        return L"BACKUP_OBJECT_ID";
    case BACKUP_REPARSE_DATA:
        return L"BACKUP_REPARSE_DATA";
    case BACKUP_SPARSE_BLOCK:
        return L"BACKUP_SPARSE_BLOCK";
    default:
        return L"BACKUP_INVALID";
    }
}

// Makes the folder a writer restores in place: a name in an open folder is
// made there and must be a folder (no link); a path is made with its
// parents. error receives the failure.
bool MakeFolder(const LFIL_NameAt& target, DWORD& error)
{
    if (target.folder != nullptr) {
        LCMN_AutoHandle made(PlatformOpenFolderBeneathAt(target.folder, target.name.c_str(), TRUE, nullptr));
        error = made.IsValid() ? 0 : ::GetLastError();
        return made.IsValid();
    }
    if (!LFIL_CreateDirectoryTree(target.name.c_str()) && ::GetLastError() != ERROR_FILE_EXISTS) {
        error = ::GetLastError();
        return false;
    }
    return true;
}

}  // namespace

std::wstring FLSY_StreamDisplayName(const BYTE* header)
{
    FLSY_StreamHeader fields = FLSY_StreamHeader::From(header);
    if (fields.nameSize == 0) {
        return IdName(fields.id);
    }
    std::u16string units(fields.nameSize / 2, u'\0');
    const BYTE* name = header + PlatformStreamHeaderSize;
    for (size_t i = 0; i < units.size(); ++i) {
        units[i] = static_cast<char16_t>(name[2 * i] | (name[2 * i + 1] << 8));
    }
    std::wstring text = PlatformUtf16ToWide(units);
    return text.size() > 7 ? text.substr(1, text.size() - 7) : std::wstring();
}

FLSY_BackupWrite::FLSY_BackupWrite()
    : m_attributes(FILE_ATTRIBUTE_NORMAL), m_creation(PlatformFileTimeFromValue(kUnsetTime)), m_lastAccess(PlatformFileTimeFromValue(kUnsetTime)),
      m_lastWrite(PlatformFileTimeFromValue(kUnsetTime))
{
}

FLSY_BackupWrite::~FLSY_BackupWrite() { FLSY_BackupWrite::Close(); }

void FLSY_BackupWrite::Close()
{
    FLSY_BackupIO::Close();
    m_skippedStreams.clear();
    m_forkFileFault.clear();
    m_attributes = FILE_ATTRIBUTE_NORMAL;
    m_creation = m_lastAccess = m_lastWrite = PlatformFileTimeFromValue(kUnsetTime);
    m_bytesWritten = 0;
}

void FLSY_BackupWrite::SetFileTimes(const FILETIME& creation, const FILETIME& lastAccess, const FILETIME& lastWrite)
{
    m_creation = creation;
    m_lastAccess = lastAccess;
    m_lastWrite = lastWrite;
}

uint64_t FLSY_BackupWrite::FinishAndGetBytes()
{
    Finish();
    return m_bytesWritten;
}

void FLSY_BackupWrite::Open(const wchar_t* path, DWORD attributes, bool includeSecurity, bool calculateCRC, bool isFile,
                            ARCH_ErrorInjector* injector)
{
    Open(path != nullptr ? LFIL_NameAt::OfPath(path) : LFIL_NameAt(), attributes, includeSecurity, calculateCRC, isFile,
         injector);
}

bool FLSY_BackupWrite::Create(const LFIL_NameAt& target, DWORD attributes, bool includeSecurity, bool write,
                              bool isFile, DWORD* fileSystemFlags)
{
    CloseFile();
    m_target = target;
    m_attributes = attributes;
    DWORD error = 0;
    std::wstring online;
    HANDLE handle = CreateFileForBackup(target, includeSecurity, write, isFile, error, fileSystemFlags, &online);
    SetLastError(error);
    SetPath(online.empty() ? target.path : online);
    m_handle = handle;
    return IsOpen();
}

HANDLE FLSY_BackupWrite::CreateFileForBackup(const LFIL_NameAt& target, bool includeSecurity, bool write, bool isFile,
                                             DWORD& error, DWORD* fileSystemFlags, std::wstring* online)
{
    DWORD access = GENERIC_READ;
    DWORD disposition = OPEN_EXISTING;
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_ATTRIBUTE_NORMAL;
    if (write) {
        access = GENERIC_WRITE | (includeSecurity ? WRITE_OWNER | WRITE_DAC : 0);
        disposition = isFile ? CREATE_ALWAYS : OPEN_EXISTING;
        flags |= FILE_FLAG_OPEN_REPARSE_POINT;
        if (!isFile && !MakeFolder(target, error)) {
            return INVALID_HANDLE_VALUE;
        }
    }
    // A restored file is written to a temporary file that its restore
    // made and holds open (FLSY_RestoreTarget): written through that open
    // file, not opened again.
    HANDLE handle = write && isFile ? iFLSY_LendTemporary(target, error, online) : nullptr;
    if (handle == nullptr) {
        const DWORD share = write && isFile ? FILE_SHARE_READ : 0;
        handle = iFLSY_OpenWithRetries(target, access, share, disposition, flags, error);
    }
    if (handle != INVALID_HANDLE_VALUE && fileSystemFlags != nullptr) {
        *fileSystemFlags = iFLSY_FileSystemFlags(target.path.c_str());
    }
    return handle;
}

void FLSY_BackupWrite::SkipStream(const BYTE* header, const wchar_t* reason)
{
    std::wstring name = FLSY_StreamDisplayName(header);
    std::wstring because =
        reason != nullptr ? std::wstring(L"because ") + reason : L"because got" + iFLSY_StatusText(::GetLastError());
    iFLSY_Log('W', kFile, __LINE__, L"Skipping stream " + name + L" in file " + GetPath() + L" " + because);
    m_skippedStreams += (m_skippedStreams.empty() ? L"" : L", ") + name;
}

void FLSY_BackupWrite::FailForks(DWORD error, const std::wstring& fault)
{
    iFLSY_Log('E', kFile, __LINE__, L"Not writing the forks of " + GetPath() + L": " + fault);
    SetLastError(error);
    if (m_forkFileFault.empty()) {
        m_forkFileFault = fault;
        iFLSY_NoteForkFault(m_target, error, fault);
    }
}

bool FLSY_BackupWrite::ApplyFileTimes(HANDLE handle)
{
    if (SetFileTime(handle, &m_creation, &m_lastAccess, &m_lastWrite)) {
        return true;
    }
    iFLSY_Log('E', kFile, __LINE__,
              L"Wrote file " + GetPath() + L", but couldn't set file time." + iFLSY_StatusText(::GetLastError()));
    return false;
}

bool FLSY_BackupWrite::ApplyAttributes(HANDLE handle, DWORD attributes)
{
    if (PlatformSetFileAttributesByHandle(handle, attributes)) {
        return true;
    }
    iFLSY_Log('E', kFile, __LINE__,
              L"Wrote file " + GetPath() + L", but couldn't set file attributes." +
                  iFLSY_StatusText(::GetLastError()));
    return false;
}
