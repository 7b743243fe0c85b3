/*
 * Reaches names and folders one component at a time from a root, each step going through the
 * parent folder's open handle. m_levels is the chain now open: the root at index 0, then one level
 * per component. A request is split into root and components, Reach keeps the matching start of
 * the chain and opens the rest, and the last level serves the answer. With a nonzero m_keep,
 * dropped folders may wait in m_kept under their path and are checked again before reuse. Handles
 * given out stay owned by the object, and a later call may close them.
 */
#include "LFIL/LFIL_FoldersBeneath.h"

#include <algorithm>

#include "LFIL/LFIL_DirectoryTree.h"
#include "LFIL/LFIL_FileUtils.h"
#include "LFIL/LFIL_NotFound.h"
#include "LFIL/LFIL_PathName.h"
#include "private/iLFIL_Failure.h"
#include "private/iLFIL_Text.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"
#include "win32/Win32Handle.h"

namespace {

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// A component holds at most 255 bytes, so as many UTF-16 units.
const DWORD kNameUnits = 512;

std::vector<std::wstring> Components(const std::wstring& below)
{
    std::vector<std::wstring> components;
    size_t start = 0;
    while (start < below.size()) {
        size_t end = below.find(L'\\', start);
        end = end == std::wstring::npos ? below.size() : end;
        if (end > start) {
            components.push_back(below.substr(start, end - start));
        }
        start = end + 1;
    }
    return components;
}

// The name in folder as it lies there (see PlatformFindNameAt); kind is
// INVALID_FILE_ATTRIBUTES when nothing does.
bool FindName(HANDLE folder, std::wstring& name, DWORD& kind)
{
    wchar_t found[kNameUnits];
    if (PlatformFindNameAt(folder, name.c_str(), found, kNameUnits, &kind)) {
        name = found;
        return true;
    }
    // A missing name is an answer, not a failure, and leaves name as asked. For other errors false
    // is returned and the callers read GetLastError for the reason.
    if (GetLastError() != ERROR_FILE_NOT_FOUND) {
        return false;
    }
    kind = INVALID_FILE_ATTRIBUTES;
    return true;
}

}  // namespace

LFIL_FoldersBeneath::LFIL_FoldersBeneath(const std::wstring& root, size_t keep)
    : m_root(root), m_rootPrefix(root.c_str()), m_keep(keep)
{
}

// The chain is closed directly instead of being moved to m_kept, then the kept folders and the
// folder above the root follow.
LFIL_FoldersBeneath::~LFIL_FoldersBeneath()
{
    Drop(0, false);
    for (const auto& kept : m_kept) {
        CloseHandle(kept.second);
    }
    if (m_aboveRoot != nullptr) {
        CloseHandle(m_aboveRoot);
    }
}

// Makes the same choice of root as Locate, but without opening anything; an empty path gives an
// empty root.
std::wstring LFIL_FoldersBeneath::RootOf(const std::wstring& path, const std::wstring& root)
{
    RWWString below;
    if (!root.empty() && LFIL_PathBelow(path.c_str(), root.c_str(), below)) {
        return root;
    }
    return path.empty() ? std::wstring() : LFIL_GetPathRoot(path.c_str()).std();
}

// The configured root wins when the path lies below it: with root C:\data, C:\data\a\b gives the
// components a and b. Other paths start from their own path root. The root itself gives no
// components, which callers must handle apart.
bool LFIL_FoldersBeneath::Locate(const std::wstring& path, std::wstring& root, std::vector<std::wstring>& components)
{
    RWWString below;
    if (!m_root.empty() && m_rootPrefix.Below(path.c_str(), below)) {
        root = m_root;
    } else {
        root = path.empty() ? std::wstring() : LFIL_GetPathRoot(path.c_str()).std();
        if (root.empty() || !LFIL_PathBelow(path.c_str(), root.c_str(), below)) {
            return iLFIL_Fail(ERROR_INVALID_NAME, "Cannot find the root of " + iLFIL_Narrow(path.c_str()) + ": error ");
        }
    }
    components = Components(below.std());
    return true;
}

bool LFIL_FoldersBeneath::OpenName(const std::wstring& path, bool makeFolders, LFIL_NameAt& name, DWORD* kind)
{
    std::wstring root;
    std::vector<std::wstring> components;
    if (!Locate(path, root, components)) {
        return false;
    }
    if (components.empty()) {
        return NameOfRoot(root, name, kind);
    }
    return OpenBelow(path, root, components, makeFolders, name, kind);
}

bool LFIL_FoldersBeneath::OpenBelowRoot(const std::wstring& relative, const std::wstring& path, bool makeFolders,
                                        LFIL_NameAt& name, DWORD* kind)
{
    std::wstring below = relative;
    // Components splits at backslashes only, so forward slashes are turned first.
    std::replace(below.begin(), below.end(), L'/', L'\\');
    std::vector<std::wstring> components = Components(below);
    if (m_root.empty() || components.empty()) {
        // An empty list must stop here, since OpenBelow takes the last component without testing
        // for one.
        return iLFIL_Fail(ERROR_INVALID_NAME, "No name below the root in " + iLFIL_Narrow(path.c_str()) + ": error ");
    }
    return OpenBelow(path, m_root, std::move(components), makeFolders, name, kind);
}

// Looks the name up against the folders as they lie now, not as they were when opened: levels that
// no longer match their names are closed before the walk. It serves only names below the
// configured root and makes no folders.
bool LFIL_FoldersBeneath::OpenNameAsNow(const std::wstring& path, LFIL_NameAt& name, DWORD* kind)
{
    RWWString below;
    if (m_root.empty() || !m_rootPrefix.Below(path.c_str(), below) || below.isNull()) {
        return iLFIL_Fail(ERROR_CANT_RESOLVE_FILENAME, "");
    }
    Drop(StillHeld(), false);
    return OpenBelow(path, m_root, Components(below.std()), false, name, kind);
}

bool LFIL_FoldersBeneath::OpenBelow(const std::wstring& path, const std::wstring& root,
                                    std::vector<std::wstring> components, bool makeFolders, LFIL_NameAt& name,
                                    DWORD* kind)
{
    // The last component is looked up, not opened, so only the folders before it are reached. The
    // list must not be empty.
    std::wstring last = components.back();
    components.pop_back();
    if (!Reach(root, components, makeFolders, nullptr)) {
        return false;
    }
    DWORD found = INVALID_FILE_ATTRIBUTES;
    if (!FindName(m_levels.back().folder, last, found)) {
        return iLFIL_Fail(GetLastError(), "Cannot look up " + iLFIL_Narrow(path.c_str()) + ": error ");
    }
    // The folder handle is borrowed from m_levels and lasts only until a later call drops that
    // level. The name carries the spelling FindName found, or the asked one when nothing is there.
    name = LFIL_NameAt{m_levels.back().folder, last, path};
    if (kind != nullptr) {
        *kind = found;
    }
    return iLFIL_Succeed();
}

// Counts the levels, from the root down, that still lie under their names. The count stops at the
// first mismatch because deeper levels were reached through that folder.
size_t LFIL_FoldersBeneath::StillHeld() const
{
    if (m_levels.empty() || !PlatformIsHeldFolderAt(nullptr, m_heldRoot.c_str(), m_levels.front().folder)) {
        return 0;
    }
    size_t held = 1;
    while (held < m_levels.size() &&
           PlatformIsHeldFolderAt(m_levels[held - 1].folder, m_levels[held].component.c_str(), m_levels[held].folder)) {
        ++held;
    }
    return held;
}

// The handle belongs to the chain, so the caller must not close it. A path that is the root itself
// gives the root's handle.
HANDLE LFIL_FoldersBeneath::OpenFolder(const std::wstring& path, bool make, LPSECURITY_ATTRIBUTES security)
{
    std::wstring root;
    std::vector<std::wstring> components;
    if (!Locate(path, root, components) || !Reach(root, components, make, security)) {
        return INVALID_HANDLE_VALUE;
    }
    iLFIL_Succeed();
    return m_levels.back().folder;
}

bool LFIL_FoldersBeneath::Reach(const std::wstring& root, const std::vector<std::wstring>& components, bool make,
                                LPSECURITY_ATTRIBUTES security)
{
    // The chain serves one root at a time; another root means starting over.
    if (m_levels.empty() || root != m_heldRoot) {
        Drop(0);
        if (!OpenRoot(root, make)) {
            return false;
        }
    }
    // Level k holds component k - 1, as level 0 is the root. With a, b, c open and a, b, d asked
    // for, kept stops at 3, c is dropped and the loop below starts at index 2 to open d.
    size_t kept = 1;
    while (kept < m_levels.size() && kept - 1 < components.size() && m_levels[kept].component == components[kept - 1]) {
        ++kept;
    }
    Drop(kept);
    for (size_t i = kept - 1; i < components.size(); ++i) {
        const Level& parent = m_levels.back();
        // The path serves only as the key in m_kept, so it is built only when folders are kept.
        std::wstring path = m_keep > 0 ? parent.path + L'\\' + components[i] : std::wstring();
        HANDLE next = TakeKept(path, parent.folder, components[i]);
        if (next == nullptr) {
            next = PlatformOpenFolderBeneathAt(parent.folder, components[i].c_str(), make, security);
        }
        if (next == INVALID_HANDLE_VALUE) {
            // The error is read before the message is built. Levels opened so far stay in the
            // chain, and the next call can reuse them.
            const DWORD error = GetLastError();
            return iLFIL_Fail(error, "Cannot reach the folder " + iLFIL_Narrow(components[i].c_str()) + " below " +
                                         iLFIL_Narrow(root.c_str()) + " without passing a link: error ");
        }
        m_levels.push_back(Level{components[i], next, std::move(path)});
    }
    return true;
}

// Makes the next request open its root anew.
void LFIL_FoldersBeneath::Restart() { Drop(0); }

// Hands a kept folder back to the caller, who then owns it, or gives null when there is none to
// use. A null parent means that name is a full path, as for the root.
HANDLE LFIL_FoldersBeneath::TakeKept(const std::wstring& path, HANDLE parent, const std::wstring& name)
{
    if (m_kept.empty()) {
        return nullptr;
    }
    const auto found = m_kept.find(path);
    if (found == m_kept.end()) {
        return nullptr;
    }
    HANDLE folder = found->second;
    // The entry leaves the map before the check, so the handle has a single owner whether it is
    // returned or closed.
    m_kept.erase(found);
    if (PlatformIsHeldFolderAt(parent, name.c_str(), folder)) {
        return folder;
    }
    CloseHandle(folder);
    return nullptr;
}

bool LFIL_FoldersBeneath::OpenRoot(const std::wstring& root, bool make)
{
    HANDLE folder = TakeKept(root, nullptr, root);
    if (folder == nullptr) {
        folder = PlatformOpenFolderBeneath(root.c_str(), L"");
    }
    // Only a root that is missing is made, and only on request; another error, such as denied
    // access, goes to the failure below.
    if (folder == INVALID_HANDLE_VALUE && make && LFIL_IsNotFound(GetLastError())) {
        // The root is trusted by its path: it is made as paths are.
        if (!LFIL_CreateDirectoryTree(root.c_str())) {
            return false;
        }
        folder = PlatformOpenFolderBeneath(root.c_str(), L"");
    }
    if (folder == INVALID_HANDLE_VALUE) {
        return iLFIL_Fail(GetLastError(), "Cannot open the folder " + iLFIL_Narrow(root.c_str()) + ": error ");
    }
    // The root's component stays empty because Reach compares names from level 1 on.
    m_levels.push_back(Level{std::wstring(), folder, m_keep > 0 ? root : std::wstring()});
    m_heldRoot = root;
    return true;
}

// Closes levels from the deepest up until only the first from levels remain.
void LFIL_FoldersBeneath::Drop(size_t from, bool keep)
{
    while (m_levels.size() > from) {
        Level& level = m_levels.back();
        // The handle moves to m_kept only if keeping is asked for, there is room and the path is
        // not there yet; otherwise it is closed, so no handle is left without an owner.
        if (!keep || m_kept.size() >= m_keep || !m_kept.emplace(std::move(level.path), level.folder).second) {
            CloseHandle(level.folder);
        }
        m_levels.pop_back();
    }
}

// The root has no parent in the chain, so the folder above it is opened separately and the name
// looked up there.
bool LFIL_FoldersBeneath::NameOfRoot(const std::wstring& root, LFIL_NameAt& name, DWORD* kind)
{
    const RWWString stripped = LFIL_StripTrailingBackslashes(root.c_str());
    if (LFIL_IsRootPath(stripped)) {
        name = LFIL_NameAt::OfPath(root);
        if (kind != nullptr) {
            *kind = FILE_ATTRIBUTE_DIRECTORY;
        }
        return iLFIL_Succeed();
    }
    // Only one folder above a root is held. Asking again closes it, and with it the handle inside
    // a name given out earlier.
    if (m_aboveRoot != nullptr) {
        CloseHandle(m_aboveRoot);
    }
    const LFIL_PathName::Pair parts = LFIL_PathName(stripped.std()).SplitDirectory();
    m_aboveRoot =
        CreateFileW(parts.first.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (m_aboveRoot == INVALID_HANDLE_VALUE) {
        // The destructor and the next call test for null only, so the invalid handle value must
        // not stay here.
        m_aboveRoot = nullptr;
        return iLFIL_Fail(GetLastError(), "Cannot open the folder above " + iLFIL_Narrow(root.c_str()) + ": error ");
    }
    std::wstring last = parts.second;
    DWORD found = INVALID_FILE_ATTRIBUTES;
    if (!FindName(m_aboveRoot, last, found)) {
        return iLFIL_Fail(GetLastError(), "Cannot look up " + iLFIL_Narrow(root.c_str()) + ": error ");
    }
    name = LFIL_NameAt{m_aboveRoot, last, stripped.std()};
    if (kind != nullptr) {
        *kind = found;
    }
    return iLFIL_Succeed();
}
