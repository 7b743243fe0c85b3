#include "private/iAQMW_CopyWorkspace.h"

#include <algorithm>

#include "AELM/AELM_ArchiveFileInstance.h"
#include "CNFG/CNFG_SoftwareRegKey.h"
#include "COMN/COMN_Exception.h"
#include "LFIL/LFIL_DirectoryTree.h"
#include "LFIL/LFIL_FileUtils.h"
#include "LFIL/LFIL_FoldersBeneath.h"
#include "diag/DIAG_Assert.h"
#include "private/iAQMW_TaskText.h"
#include "private/iAQMW_Log.h"
#include "win32/Win32Error.h"
#include "win32/Win32Volume.h"

namespace {

const wchar_t kFile[] = L"iAQMW_CopyWorkspace";
const wchar_t kWorkspacesKey[] = L"Archiver\\CopyWorkspaces";

void Log(char category, int line, const std::wstring& text) { iAQMW_Log(category, kFile, line, text); }

// Opens the key that records live workspaces; false when there is no such
// key (not even the release's own): nothing was ever recorded there.
bool OpenWorkspacesKey(CNFG_SoftwareRegKey& key)
{
    try {
        key.Connect(HKEY_LOCAL_MACHINE);
        key.Open(kWorkspacesKey, KEY_ALL_ACCESS);
    } catch (const COMN_Exception& error) {
        if (error.GetCode() == ERROR_FILE_NOT_FOUND) {
            return false;
        }
        throw;
    }
    return true;
}

// An absolute path whose last name is a task id.
bool IsWorkspacePath(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos || slash == 0 || slash + 1 == path.size()) {
        return false;
    }
    const bool absolute = path[0] == L'\\' || path[0] == L'/' || (path.size() > 2 && path[1] == L':');
    return absolute && path.find_first_not_of(L"0123456789", slash + 1) == std::wstring::npos;
}

}  // namespace

std::wstring iAQMW_CopyWorkspace::MakePath(const std::wstring& tempLocation, int32_t taskId)
{
    return tempLocation + L"\\" + std::to_wstring(taskId);
}

iAQMW_CopyWorkspace::iAQMW_CopyWorkspace(std::wstring path) : m_path(std::move(path)) {}

iAQMW_CopyWorkspace::~iAQMW_CopyWorkspace() = default;

void iAQMW_CopyWorkspace::CloseFolders() { m_folders.reset(); }

uint32_t iAQMW_CopyWorkspace::DeleteWorkspaceFile(const std::wstring& path)
{
    const size_t slash = path.rfind(L'\\');
    RWWString below;
    DWORD error = ERROR_CANT_RESOLVE_FILENAME;
    if (slash != std::wstring::npos && LFIL_PathBelow(path.c_str(), m_path.c_str(), below) && !below.isNull()) {
        if (m_folders == nullptr) {
            m_folders = std::make_unique<LFIL_FoldersBeneath>(m_path);
        }
        const HANDLE folder = m_folders->OpenFolder(path.substr(0, slash), false);
        if (folder != INVALID_HANDLE_VALUE && LFIL_Delete(LFIL_NameAt{folder, path.substr(slash + 1), path})) {
            return 0;
        }
        error = GetLastError();
    }
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
        return 0;
    }
    Log('E', __LINE__, L"Could not delete the workspace file " + path + L": error " + std::to_wstring(error));
    return error;
}

std::wstring iAQMW_CopyWorkspace::FilePath(const COMN_Guid& physicalArchiveId, uint64_t pathId) const
{
    return m_path + L"\\" + physicalArchiveId.ToUuidWString() + L"\\" + std::to_wstring(static_cast<int64_t>(pathId));
}

const std::wstring& iAQMW_CopyWorkspace::MakeUniqueFileKey(std::wstring& path) const
{
    if (!IsTaken(path)) {
        return path;
    }
    // Every lengthening below the first free one seen last is still taken,
    // unless a release lowered it since.
    const auto hint = m_firstFree.find(path);
    uint64_t index = hint != m_firstFree.end() ? hint->second : 1;
    std::wstring name = Lengthened(path, index);
    while (IsTaken(name)) {
        name = Lengthened(path, ++index);
    }
    m_firstFree[path] = index;
    path = std::move(name);
    return path;
}

bool iAQMW_CopyWorkspace::IsTaken(const std::wstring& name) const
{
    ++m_nameProbes;
    return HasFile(name);
}

std::wstring iAQMW_CopyWorkspace::Lengthened(const std::wstring& path, uint64_t index)
{
    if (index <= kLetters.size()) {
        return path + std::wstring(kLetters.substr(0, index));
    }
    return path + std::wstring(kLetters) + L"~" + std::to_wstring(index - kLetters.size());
}

void iAQMW_CopyWorkspace::GiveNameBack(const std::wstring& name)
{
    if (m_firstFree.empty()) {
        return;
    }
    const auto lower = [this](std::wstring_view path, uint64_t index) {
        const auto hint = m_firstFree.find(std::wstring(path));
        if (hint != m_firstFree.end() && index < hint->second) {
            hint->second = index;
        }
    };
    const std::wstring_view view(name);
    // <path> and letters "a" up to the name's last letter.
    if (!view.empty() && view.back() >= L'a' && view.back() <= L'z') {
        const size_t letters = static_cast<size_t>(view.back() - L'a') + 1;
        if (view.size() >= letters && view.substr(view.size() - letters) == kLetters.substr(0, letters)) {
            lower(view.substr(0, view.size() - letters), letters);
        }
    }
    // <path>, every letter, "~" and a serial.
    const size_t tilde = view.rfind(L'~');
    if (tilde == std::wstring_view::npos || tilde < kLetters.size() ||
        view.substr(tilde - kLetters.size(), kLetters.size()) != kLetters) {
        return;
    }
    const std::wstring_view digits = view.substr(tilde + 1);
    if (digits.empty() || digits.size() > 19 || digits[0] == L'0' ||
        digits.find_first_not_of(L"0123456789") != std::wstring_view::npos) {
        return;
    }
    const uint64_t serial = std::stoull(std::wstring(digits));
    lower(view.substr(0, tilde - kLetters.size()), kLetters.size() + serial);
}

void iAQMW_CopyWorkspace::AddQueuedFile(const std::wstring& path, uint64_t size)
{
    if (HasFile(path)) {
        DIAG_OnPreconditionFailure(L"!HasFile(path)", nullptr, kFile, __LINE__);
    }
    m_files[path] = 0;
    m_mostFiles = std::max(m_mostFiles, m_files.size());
    m_bytesInUse += size;
}

void iAQMW_CopyWorkspace::AddPoolReference(const std::wstring& path)
{
    auto found = m_files.find(path);
    if (found == m_files.end()) {
        DIAG_OnPreconditionFailure(L"HasFile(path)", nullptr, kFile, __LINE__);
        return;
    }
    ++found->second;
}

uint32_t iAQMW_CopyWorkspace::GetPoolReferences(const std::wstring& path) const
{
    auto found = m_files.find(path);
    return found == m_files.end() ? 0 : found->second;
}

uint32_t iAQMW_CopyWorkspace::DropFailedFile(AELM_ArchiveFileInstance& file)
{
    const std::wstring path = file.GetPath();
    if (GetPoolReferences(path) != 0) {
        DIAG_OnAssertFailure(L"0 == m_fileReferenceCounts[key]", nullptr, kFile, __LINE__);
    }
    const uint32_t error = DeleteWorkspaceFile(path);
    Release(file, path);
    return error;
}

bool iAQMW_CopyWorkspace::ReleaseArchivedFile(AELM_ArchiveFileInstance& file)
{
    const std::wstring path = file.GetPath();
    auto found = m_files.find(path);
    if (found == m_files.end()) {
        DIAG_OnAssertFailure(L"HasFile(path)", nullptr, kFile, __LINE__);
        return false;
    }
    if (found->second > 0) {
        --found->second;
    }
    if (found->second > 0) {
        return false;
    }
    DeleteWorkspaceFile(path);
    Release(file, path);
    return true;
}

void iAQMW_CopyWorkspace::Release(AELM_ArchiveFileInstance& file, const std::wstring& path)
{
    const uint64_t size = file.fileSize();
    m_bytesInUse = size < m_bytesInUse ? m_bytesInUse - size : 0;
    if (m_files.erase(path) != 1) {
        DIAG_OnAssertFailure(L"1 == nRemoved", nullptr, kFile, __LINE__);
    }
    GiveNameBack(path);
}

uint32_t iAQMW_CopyWorkspace::Record(const std::wstring& path)
{
    try {
        CNFG_SoftwareRegKey key;
        key.Connect(HKEY_LOCAL_MACHINE);
        key.CreateKey(kWorkspacesKey);
        key.Open(kWorkspacesKey, KEY_ALL_ACCESS);
        key.SetDWordValue(path.c_str(), 0);
    } catch (const COMN_Exception& error) {
        Log('W', __LINE__, L"Failed to create value in registry. Exception = " + iAQMW_Report(error));
        return static_cast<uint32_t>(error.GetCode());
    }
    return 0;
}

uint32_t iAQMW_CopyWorkspace::Remove(const std::wstring& path, bool logFailure)
{
    RWWString failed;
    if (!IsWorkspacePath(path)) {
        // The registry names the folder: only a folder of the shape this
        // class makes is ever removed as a tree.
        Log('E', __LINE__, L"Not a copy workspace, left in place: " + path);
    } else if (!LFIL_RemoveDirectoryTree(path.c_str(), &failed)) {
        Log('W', __LINE__, L"Could not remove the copy workspace " + path + L": " + failed.std() + L" stays");
    }
    CNFG_SoftwareRegKey key;
    if (!OpenWorkspacesKey(key)) {
        return 0;
    }
    try {
        key.DeleteValue(path.c_str());
    } catch (const COMN_Exception& error) {
        if (!logFailure) {
            return 0;
        }
        Log('W', __LINE__, L"Failed to delete value from registry. Exception = " + iAQMW_Report(error));
        return static_cast<uint32_t>(error.GetCode());
    }
    return 0;
}

uint32_t iAQMW_CopyWorkspace::CleanupFailedCopies()
{
    CNFG_SoftwareRegKey key;
    if (!OpenWorkspacesKey(key)) {
        return 0;
    }
    const DWORD count = key.GetNumberOfValues();
    Log('i', __LINE__, L"Cleaning up for " + std::to_wstring(count) + L" failed copy-tape tasks.");
    uint32_t result = 0;
    // Each removal moves the later values down: the next is at index 0
    // again. A value that cannot be removed is stepped over.
    DWORD index = 0;
    for (DWORD round = 0; round < count; ++round) {
        try {
            RWWString name;
            DWORD size = 0;
            key.EnumerateValues(index, name, nullptr, size);
            Log('i', __LINE__, L"Cleaning up for failed copy-tape task. Temp-work-space = " + name.std());
            const uint32_t removed = Remove(name.std(), true);
            if (removed != 0) {
                result = removed;
                ++index;
            }
        } catch (const COMN_Exception& error) {
            Log('E', __LINE__, L"Failed to clean up registry for copy-service-workspace. Ex = " + iAQMW_Report(error));
            result = static_cast<uint32_t>(error.GetCode());
            ++index;
        }
    }
    return result;
}

bool iAQMW_GetFreeDiskSpace(const std::wstring& folder, uint64_t& freeBytes, uint32_t& error)
{
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) {
        error = GetLastError();
        freeBytes = 0;
        return false;
    }
    error = 0;
    freeBytes = available.QuadPart;
    return true;
}

uint64_t iAQMW_UsableSpace(uint64_t freeBytes, uint64_t reserve)
{
    return reserve > freeBytes ? 0 : freeBytes - reserve;
}

bool iAQMW_IsWorkspaceLargeEnough(uint64_t usable, uint64_t largestArchive, uint64_t totalArchives,
                                  uint64_t maxSpace)
{
    // 11/10 without overflow for archives near the 64-bit limit.
    const uint64_t margin = largestArchive / 10 * 11 + largestArchive % 10 * 11 / 10;
    return usable >= margin && (usable >= totalArchives || usable >= maxSpace);
}

uint64_t iAQMW_MiB(uint64_t bytes) { return bytes / 1048576; }
