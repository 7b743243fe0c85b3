#include "private/iFLSY_Companions.h"

#include "COMN/COMN_MessageText.h"
#include "FLSY/FLSY_MacFormats.h"
#include "LFIL/LFIL_CheckedFile.h"
#include "LFIL/LFIL_NotFound.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"

namespace {

// The folder part of a path (up to its last separator); empty for none.
std::wstring FolderPathOf(const std::wstring& path)
{
    const size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator);
}

}  // namespace

HANDLE iFLSY_Companions::FolderOf(const LFIL_NameAt& name)
{
    if (name.folder != nullptr) {
        return name.folder;
    }
    if (!m_pathFolder.IsValid()) {
        const std::wstring folder = FolderPathOf(name.name);
        if (folder.empty()) {
            ::SetLastError(ERROR_PATH_NOT_FOUND);
            return nullptr;
        }
        m_pathFolder.Reset(CreateFileW(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    }
    return m_pathFolder.IsValid() ? m_pathFolder.Get() : nullptr;
}

bool iFLSY_Companions::OpenResources(const LFIL_NameAt& name, bool create)
{
    if (m_resources.IsValid()) {
        return true;
    }
    HANDLE folder = FolderOf(name);
    if (folder == nullptr) {
        return false;
    }
    m_resources.Reset(PlatformOpenFolderBeneathAt(folder, LFIL_HeliosResourceFolder, create ? TRUE : FALSE, nullptr));
    return m_resources.IsValid();
}

bool iFLSY_Companions::Of(const LFIL_NameAt& name, LFIL_NameAt& companion)
{
    if (m_kind == FLSY_BackupFactory::KindAppleDouble) {
        companion = name.Sibling(L"._" + name.LastComponent());
        return true;
    }
    if (m_kind != FLSY_BackupFactory::KindHelios) {
        ::SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }
    if (!OpenResources(name, false)) {
        return false;
    }
    companion = LFIL_NameAt{m_resources.Get(), name.LastComponent(), FLSY_GetHeliosResourcePath(name.path)};
    return true;
}

bool iFLSY_Companions::MakeOf(const LFIL_NameAt& name, LFIL_NameAt& companion, bool& made)
{
    made = false;
    if (Of(name, companion)) {
        return true;
    }
    if (m_kind != FLSY_BackupFactory::KindHelios || !LFIL_IsNotFound(::GetLastError())) {
        return false;
    }
    // Nothing there opens as a folder: it is made, unless something else
    // holds the name (the open then fails again).
    if (!OpenResources(name, true)) {
        return false;
    }
    made = true;
    companion = LFIL_NameAt{m_resources.Get(), name.LastComponent(), FLSY_GetHeliosResourcePath(name.path)};
    return true;
}

std::wstring iFLSY_Companions::FolderFault(const LFIL_NameAt& name, const std::wstring& shownPath, DWORD error)
{
    std::wstring text = L"the Helios resource folder " + FolderPathOf(FLSY_GetHeliosResourcePath(shownPath));
    if (error == ERROR_CANT_RESOLVE_FILENAME) {
        return text + L" is a symbolic link";
    }
    HANDLE folder = FolderOf(name);
    if (LFIL_IsNotFound(error) && folder != nullptr &&
        PlatformGetFileAttributesAt(folder, LFIL_HeliosResourceFolder) != INVALID_FILE_ATTRIBUTES) {
        return text + L" is not a folder";
    }
    return text + L" cannot be made: " + COMN_SystemText(error);
}

bool iFLSY_Companions::FolderIsLink(const LFIL_NameAt& name)
{
    HANDLE folder = m_kind == FLSY_BackupFactory::KindHelios ? FolderOf(name) : nullptr;
    wchar_t found[MAX_PATH];
    DWORD kind = 0;
    return folder != nullptr && PlatformFindNameAt(folder, LFIL_HeliosResourceFolder, found, MAX_PATH, &kind) &&
           kind == FILE_ATTRIBUTE_REPARSE_POINT;
}
