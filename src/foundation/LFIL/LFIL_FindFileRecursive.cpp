#include "LFIL/LFIL_FindFileRecursive.h"

#include <string>

#include "COMN/COMN_Win32Exception.h"
#include "COMN/COMN_new.h"
#include "LCMN/LCMN_Assert.h"
#include "LFIL/LFIL_FileUtils.h"
#include "private/iLFIL_Text.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"
#include "win32/Win32Handle.h"

namespace {

const wchar_t* const kSource = L"LFIL_FindFileRecursive";

[[noreturn]] void ThrowError(DWORD error, int line)
{
    throw COMN_Win32Exception(static_cast<int32_t>(error), L"", kSource, line);
}

bool IsDots(const wchar_t* name) { return std::wstring(name) == L"." || std::wstring(name) == L".."; }

bool ExpectedEnd(DWORD error)
{
    return error == ERROR_NO_MORE_FILES || error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
           error == ERROR_BAD_NETPATH;
}

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool IsValid(HANDLE handle) { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }

// The folder a search pattern lists and the pattern's own last component.
void SplitPattern(const std::wstring& pattern, std::wstring& folder, std::wstring& name)
{
    size_t slash = pattern.find_last_of(L"\\/");
    if (slash != std::wstring::npos) {
        folder = pattern.substr(0, slash + 1);
        name = pattern.substr(slash + 1);
        return;
    }
    bool drive = LFIL_HasDriveLetter(pattern.c_str());
    folder = drive ? pattern.substr(0, 2) + L"\\" : L".";
    name = drive ? pattern.substr(2) : pattern;
}

}  // namespace

bool LFIL_FindFileRecursive::IsFile::Matches(WIN32_FIND_DATAW* entry)
{
    return (entry->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

LFIL_FindFilePredicate* LFIL_FindFileRecursive::IsFile::Clone() const { return new (__FILE__, __LINE__) IsFile(*this); }

bool LFIL_FindFileRecursive::IsDir::Matches(WIN32_FIND_DATAW* entry)
{
    return (entry->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

LFIL_FindFilePredicate* LFIL_FindFileRecursive::IsDir::Clone() const { return new (__FILE__, __LINE__) IsDir(*this); }

LFIL_FindFileRecursive::LFIL_FindFileRecursive()
    : m_find(INVALID_HANDLE_VALUE), m_nested(nullptr), m_predicate(nullptr), m_folder(INVALID_HANDLE_VALUE)
{
}

LFIL_FindFileRecursive::~LFIL_FindFileRecursive() { Reset(); }

RWWString LFIL_FindFileRecursive::MakeFullPath(const wchar_t* directory, const wchar_t* fileName)
{
    if (fileName == nullptr) {
        LCMN_AssertionFailed(L"0 != pFilename", kSource, __LINE__);
    }
    if (directory == nullptr) {
        LCMN_AssertionFailed(L"0 != pFullPathname", kSource, __LINE__);
    }
    return LFIL_CombinePath(directory != nullptr ? directory : L"", fileName != nullptr ? fileName : L"", L'\\');
}

HANDLE LFIL_FindFileRecursive::HeldFolder(size_t up) const
{
    size_t depth = 0;
    for (const LFIL_FindFileRecursive* level = m_nested; level != nullptr; level = level->m_nested) {
        ++depth;
    }
    if (up > depth) {
        return nullptr;
    }
    const LFIL_FindFileRecursive* level = this;
    for (size_t down = depth - up; down > 0; --down) {
        level = level->m_nested;
    }
    return IsValid(level->m_folder) ? level->m_folder : nullptr;
}

void LFIL_FindFileRecursive::SetPassOver(PassOver passOver, void* context)
{
    m_passOver = passOver;
    m_passOverContext = context;
}

void LFIL_FindFileRecursive::SetPassOverFolders(PassOver passOverFolder, void* context)
{
    m_passOverFolder = passOverFolder;
    m_passOverFolderContext = context;
}

bool LFIL_FindFileRecursive::FindFirstFile(const wchar_t* pattern, WIN32_FIND_DATAW* entry, RWWString* fullPath,
                                           int* error)
{
    return FindFirst(pattern, entry, IsFile(), fullPath, error);
}

bool LFIL_FindFileRecursive::FindFirst(const wchar_t* pattern, WIN32_FIND_DATAW* entry,
                                       const LFIL_FindFilePredicate& predicate, RWWString* fullPath, int* error)
{
    if (pattern == nullptr) {
        LCMN_AssertionFailed(L"0 != pFileName", kSource, __LINE__);
        return false;
    }
    if (entry == nullptr) {
        LCMN_AssertionFailed(L"0 != pFindFileData", kSource, __LINE__);
        return false;
    }
    if (error != nullptr) {
        *error = 0;
    }
    Reset();
    m_predicate = predicate.Clone();
    int directoryError = 0;
    m_directory = LFIL_GetDirectoryPart(pattern, &directoryError);
    if (directoryError != 0) {
        if (error != nullptr) {
            *error = directoryError;
        }
        return false;
    }
    bool empty = false;
    DWORD code = StartTop(pattern, entry, empty);
    if (empty) {
        ReadOwnEntry(entry);
        return false;
    }
    if (code != ERROR_SUCCESS) {
        if (!ExpectedEnd(code)) {
            ThrowError(code, __LINE__);
        }
        if (error != nullptr) {
            *error = static_cast<int>(code);
        }
        return false;
    }
    return Seek(entry, fullPath, error);
}

void LFIL_FindFileRecursive::Reset()
{
    delete m_nested;
    m_nested = nullptr;
    if (IsValid(m_find)) {
        FindClose(m_find);
    }
    if (IsValid(m_folder)) {
        CloseHandle(m_folder);
    }
    m_find = INVALID_HANDLE_VALUE;
    m_folder = INVALID_HANDLE_VALUE;
    delete m_predicate;
    m_predicate = nullptr;
}

// Opens the folder of the pattern (as the caller names it) and lists it.
DWORD LFIL_FindFileRecursive::StartTop(const wchar_t* pattern, WIN32_FIND_DATAW* entry, bool& empty)
{
    empty = false;
    std::wstring folder;
    std::wstring name;
    SplitPattern(pattern, folder, name);
    m_folder = CreateFileW(folder.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (!IsValid(m_folder)) {
        // A folder of the search that is missing is a path not found.
        DWORD code = GetLastError();
        return code == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : code;
    }
    if (name.empty()) {
        return ERROR_FILE_NOT_FOUND;
    }
    DWORD code = ListFolder(name.c_str(), entry);
    // A pattern that takes "." finds at least that on Windows: an empty
    // folder ends the search quietly.
    empty = code == ERROR_FILE_NOT_FOUND && PlatformWildcardMatch(name, L".");
    return code == ERROR_DIRECTORY ? ERROR_PATH_NOT_FOUND : code;
}

// Starts the search of a folder found in the parent's listing: the folder is
// opened inside the parent's open folder, without following a link put in
// its place meanwhile; such a name, like an empty folder, gives nothing and
// leaves the folder's own entry in the buffer.
bool LFIL_FindFileRecursive::FindIn(HANDLE parent, const wchar_t* name, const RWWString& directory,
                                    WIN32_FIND_DATAW* entry, const LFIL_FindFilePredicate& predicate,
                                    RWWString* fullPath, int* error)
{
    *error = 0;
    m_predicate = predicate.Clone();
    m_directory = directory;
    m_folder = PlatformCreateFileAt(parent, name, 0, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT);
    DWORD code = IsValid(m_folder) ? ListFolder(L"*", entry) : GetLastError();
    if (code == ERROR_FILE_NOT_FOUND && IsValid(m_folder)) {
        ReadOwnEntry(entry);
        return false;
    }
    if (code == ERROR_DIRECTORY) {
        return false;
    }
    if (code != ERROR_SUCCESS) {
        if (!ExpectedEnd(code)) {
            ThrowError(code, __LINE__);
        }
        // A folder gone meanwhile ends the search as a missing folder does.
        *error = static_cast<int>(code == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : code);
        return false;
    }
    return Seek(entry, fullPath, error);
}

// Lists this level's open folder; answers 0 or the listing's error.
DWORD LFIL_FindFileRecursive::ListFolder(const wchar_t* pattern, WIN32_FIND_DATAW* entry)
{
    m_find = PlatformFindFirstFileAt(m_folder, pattern, entry);
    return IsValid(m_find) ? ERROR_SUCCESS : GetLastError();
}

bool LFIL_FindFileRecursive::FindNext(WIN32_FIND_DATAW* entry, RWWString* fullPath, int* error)
{
    if (entry == nullptr) {
        LCMN_AssertionFailed(L"0 != pFindFileData", kSource, __LINE__);
        return false;
    }
    if (error != nullptr) {
        *error = 0;
    }
    if (m_find == INVALID_HANDLE_VALUE || m_predicate == nullptr) {
        return false;
    }
    if (m_nested != nullptr) {
        int nestedError = 0;
        if (m_nested->FindNext(entry, fullPath, &nestedError)) {
            return true;
        }
        if (!EndNested(nestedError, error)) {
            return false;
        }
        // The nested level left its folder's own entry in the buffer.
        if (Accept(entry, fullPath)) {
            return true;
        }
    }
    if (!Advance(entry, true)) {
        return false;
    }
    return Seek(entry, fullPath, error);
}

bool LFIL_FindFileRecursive::Seek(WIN32_FIND_DATAW* entry, RWWString* fullPath, int* error)
{
    for (;;) {
        if (!IsDots(entry->cFileName) && !IsPassedOverFolder(entry)) {
            bool folder = (entry->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            // A link is never followed: what it leads to is not this tree's.
            bool link = (entry->dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
            if (folder && !link && (m_predicate->Matches(entry) || m_predicate->Recurse())) {
                bool found = false;
                if (!Descend(entry, fullPath, error, found) || found) {
                    return found;
                }
            }
            if (Accept(entry, fullPath)) {
                return true;
            }
        }
        if (!Advance(entry, false)) {
            return false;
        }
    }
}

// Starts the nested search of the folder in the buffer. False when it ended
// with an error (passed out); otherwise found tells whether it gave a
// result, and when not, the buffer holds the folder's own entry again.
bool LFIL_FindFileRecursive::Descend(WIN32_FIND_DATAW* entry, RWWString* fullPath, int* error, bool& found)
{
    m_nested = new (__FILE__, __LINE__) LFIL_FindFileRecursive();
    m_nested->SetPassOver(m_passOver, m_passOverContext);
    m_nested->SetPassOverFolders(m_passOverFolder, m_passOverFolderContext);
    int nestedError = 0;
    RWWString name = entry->cFileName;
    found =
        m_nested->FindIn(m_folder, name, MakeFullPath(m_directory, name), entry, *m_predicate, fullPath, &nestedError);
    if (found) {
        return true;
    }
    return EndNested(nestedError, error);
}

// Ends the nested search; false when it ended with an error, which is
// passed out.
bool LFIL_FindFileRecursive::EndNested(int nestedError, int* error)
{
    delete m_nested;
    m_nested = nullptr;
    if (nestedError != 0 && error != nullptr) {
        *error = nestedError;
    }
    return nestedError == 0;
}

// Moves to this level's next entry; at the end the level's own folder entry
// is read into the buffer (for the parent to test), unless exceptAtRoot is
// set and the level lists a root.
bool LFIL_FindFileRecursive::Advance(WIN32_FIND_DATAW* entry, bool exceptAtRoot)
{
    const auto passOver = [](const wchar_t* name, void* context) {
        auto* level = static_cast<LFIL_FindFileRecursive*>(context);
        iLFIL_CombineInto(level->m_passOverPath.std(), level->m_directory, name, L'\\');
        return level->m_passOver(level->m_passOverPath, level->m_passOverContext);
    };
    const BOOL next = m_passOver != nullptr ? PlatformFindNextFilePassing(m_find, entry, passOver, this)
                                            : FindNextFileW(m_find, entry);
    if (next) {
        return true;
    }
    DWORD code = GetLastError();
    if (code != ERROR_NO_MORE_FILES) {
        ThrowError(code, __LINE__);
    }
    if (!exceptAtRoot || !LFIL_IsRootPath(m_directory)) {
        ReadOwnEntry(entry);
    }
    return false;
}

// Whether this level's entry is a result; its full path is made when it is.
bool LFIL_FindFileRecursive::Accept(WIN32_FIND_DATAW* entry, RWWString* fullPath)
{
    if (!m_predicate->Matches(entry)) {
        return false;
    }
    if (fullPath != nullptr) {
        iLFIL_CombineInto(fullPath->std(), m_directory, entry->cFileName, L'\\');
    }
    return true;
}

// Whether the entry is a folder, not a link, that the folder pass-over
// takes (its full path made only for that question).
bool LFIL_FindFileRecursive::IsPassedOverFolder(const WIN32_FIND_DATAW* entry)
{
    const DWORD kind = entry->dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
    if (m_passOverFolder == nullptr || kind != FILE_ATTRIBUTE_DIRECTORY) {
        return false;
    }
    iLFIL_CombineInto(m_passOverPath.std(), m_directory, entry->cFileName, L'\\');
    return m_passOverFolder(m_passOverPath, m_passOverFolderContext);
}

// The level's own folder as an entry, read through the folder held open.
void LFIL_FindFileRecursive::ReadOwnEntry(WIN32_FIND_DATAW* entry)
{
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(m_folder, &information)) {
        DWORD code = GetLastError();
        if (code != ERROR_NO_MORE_FILES && code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
            ThrowError(code, __LINE__);
        }
        return;
    }
    *entry = WIN32_FIND_DATAW{};
    entry->dwFileAttributes = information.dwFileAttributes;
    entry->ftCreationTime = information.ftCreationTime;
    entry->ftLastAccessTime = information.ftLastAccessTime;
    entry->ftLastWriteTime = information.ftLastWriteTime;
    std::wstring directory = m_directory.std();
    std::wstring name = directory.substr(directory.find_last_of(L"\\/") + 1);
    name.copy(entry->cFileName, MAX_PATH - 1);
}
