#include "LFIL/LFIL_FindFileRecursive.h"

#include <string>

#include "COMN/COMN_Win32Exception.h"
#include "COMN/COMN_new.h"
#include "LCMN/LCMN_Assert.h"
#include "LFIL/LFIL_FileUtils.h"
#include "win32/Win32Error.h"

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
    : m_find(INVALID_HANDLE_VALUE), m_nested(nullptr), m_predicate(nullptr)
{
}

LFIL_FindFileRecursive::~LFIL_FindFileRecursive()
{
    if (m_find != INVALID_HANDLE_VALUE && m_find != nullptr) {
        FindClose(m_find);
    }
    delete m_nested;
    delete m_predicate;
}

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
    delete m_predicate;
    m_predicate = predicate.Clone();
    int directoryError = 0;
    m_directory = LFIL_GetDirectoryPart(pattern, &directoryError);
    if (directoryError != 0) {
        if (error != nullptr) {
            *error = directoryError;
        }
        return false;
    }
    m_find = FindFirstFileW(pattern, entry);
    if (m_find == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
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
    if (!Advance(entry, !LFIL_IsRootPath(m_directory))) {
        return false;
    }
    return Seek(entry, fullPath, error);
}

bool LFIL_FindFileRecursive::Seek(WIN32_FIND_DATAW* entry, RWWString* fullPath, int* error)
{
    for (;;) {
        if (!IsDots(entry->cFileName)) {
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
        if (!Advance(entry, true)) {
            return false;
        }
    }
}

// Starts the nested search of the folder in the buffer. False when it ended
// with an error (passed out); otherwise found tells whether it gave a
// result, and when not, the buffer holds the folder's own entry again.
bool LFIL_FindFileRecursive::Descend(WIN32_FIND_DATAW* entry, RWWString* fullPath, int* error, bool& found)
{
    RWWString pattern = MakeFullPath(MakeFullPath(m_directory, entry->cFileName), L"*");
    m_nested = new (__FILE__, __LINE__) LFIL_FindFileRecursive();
    int nestedError = 0;
    found = m_nested->FindFirst(pattern, entry, *m_predicate, fullPath, &nestedError);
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
// is read into the buffer when readOwn is set (for the parent to test).
bool LFIL_FindFileRecursive::Advance(WIN32_FIND_DATAW* entry, bool readOwn)
{
    if (FindNextFileW(m_find, entry)) {
        return true;
    }
    DWORD code = GetLastError();
    if (code != ERROR_NO_MORE_FILES) {
        ThrowError(code, __LINE__);
    }
    if (readOwn) {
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
        *fullPath = MakeFullPath(m_directory, entry->cFileName);
    }
    return true;
}

void LFIL_FindFileRecursive::ReadOwnEntry(WIN32_FIND_DATAW* entry)
{
    HANDLE own = FindFirstFileW(m_directory, entry);
    if (own == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        if (code != ERROR_NO_MORE_FILES && code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
            ThrowError(code, __LINE__);
        }
        return;
    }
    FindClose(own);
}
