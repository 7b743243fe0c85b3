#include "LFIL/LFIL_FileUtils.h"

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <functional>
#include <string>
#include <string_view>

#include "LCMN/LCMN_Assert.h"
#include "LCMN/LCMN_AutoHandles.h"
#include "LCMN/LCMN_DebugStream.h"
#include "LFIL/LFIL_PathText.h"
#include "private/iLFIL_Text.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"
#include "win32/Win32Find.h"
#include "win32/Win32Messages.h"
#include "win32/Win32PathMap.h"

namespace {

const wchar_t* const kSource = L"LFIL_FileUtils";
const DWORD kFullPathBuffer = MAX_PATH + 1;

void AssertNotNull(const void* pointer, const wchar_t* expression, int line)
{
    if (pointer == nullptr) {
        LCMN_AssertionFailed(expression, kSource, line);
    }
}

// GetFullPathNameW into a buffer of MAX_PATH + 1 characters: false (and the
// empty result) for a failure or an over-long path.
bool FullPath(const wchar_t* path, std::wstring& full, std::wstring* filePart, int* error)
{
    full.clear();
    if (path == nullptr || *path == L'\0') {
        return false;
    }
    WCHAR buffer[kFullPathBuffer];
    LPWSTR part = nullptr;
    DWORD dw = GetFullPathNameW(path, kFullPathBuffer, buffer, &part);
    if (dw == 0 && GetLastError() == ERROR_FILENAME_EXCED_RANGE) {
        // A current folder too long to name gives a full path too long too.
        dw = kFullPathBuffer + 1;
    }
    if (dw == 0) {
        std::wstring text = L"dw > 0; dw = (" + std::to_wstring(dw) + L"), 0 = (0)";
        LCMN_AssertionFailed(text.c_str(), kSource, __LINE__);
        return false;
    }
    if (dw > MAX_PATH) {
        if (error != nullptr) {
            *error = ERROR_FILENAME_EXCED_RANGE;
        }
        return false;
    }
    full.assign(buffer, dw);
    if (filePart != nullptr) {
        *filePart = part != nullptr ? std::wstring(part) : std::wstring();
    }
    return true;
}

PlatformWindowsPath TextPath(const wchar_t* path) { return PlatformParseWindowsPath(path, PlatformPathSyntax::Text); }

// LFIL_IsUNCPath of the path the parse was made of: longer than 4
// characters, a server name, and a character after its backslash.
bool IsUncText(const PlatformWindowsPath& parsed, const wchar_t* path)
{
    size_t length = std::wcslen(path);
    return parsed.kind == PlatformPathKind::Unc && length > 4 && !parsed.server.empty() && parsed.serverEnded &&
           length > parsed.server.size() + 3;
}

bool HasDotComponent(const std::wstring& text)
{
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of(L"\\/", start);
        end = end == std::wstring::npos ? text.size() : end;
        const size_t length = end - start;
        if ((length == 1 || length == 2) && text.compare(start, length, L"..", length) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// The rest of path after prefix (a full path made plain, ending in its
// separator) when path begins with it as written and goes on with plain
// names only: none empty (no doubled separator, none at the end), "." or
// "..", none holding a "/". Such a path is its own full text, so what lies
// below the prefix is that rest as it stands.
bool PlainRest(const wchar_t* path, const std::wstring& prefix, std::wstring_view& rest)
{
    if (std::wcsncmp(path, prefix.c_str(), prefix.size()) != 0) {
        return false;
    }
    rest = std::wstring_view(path + prefix.size());
    size_t start = 0;
    while (start <= rest.size()) {
        const size_t end = std::min(rest.find(L'\\', start), rest.size());
        const std::wstring_view name = rest.substr(start, end - start);
        if (name.empty() || name == L"." || name == L".." || name.find(L'/') != std::wstring_view::npos) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// The path with "." and ".." resolved as GetFullPathNameW resolves them;
// false when that cannot be done, or leaves any (a \\?\ path).
bool Normalised(const wchar_t* path, std::wstring& out)
{
    out = PlatformFullPathText(path);
    return !out.empty() && !HasDotComponent(out);
}

// The path's last part after its root (empty for a root or a path that
// ends in a separator), a view of the path's own text.
std::wstring_view LastName(const wchar_t* path)
{
    const std::wstring_view whole(path);
    const std::wstring_view rest = whole.substr(PlatformPlainRootLength(whole, PlatformPathSyntax::Text));
    const size_t slash = rest.find_last_of(L"\\/");
    return slash == std::wstring_view::npos ? rest : rest.substr(slash + 1);
}

// Whether the text holds a '*' or '?' anywhere. A loop of its own: wcspbrk
// looks for each letter through wcschr, about 20 instructions a letter of
// every path whose attributes are asked.
bool HasWildcardLetter(std::wstring_view text)
{
    for (const wchar_t c : text) {
        if (c == L'*' || c == L'?') {
            return true;
        }
    }
    return false;
}

// Whether the path's last part is a name that a find examines itself: not
// a root, no separator at the end, no wildcard, not "." or "..".
bool NamesOneEntry(const wchar_t* path)
{
    const std::wstring_view name = LastName(path);
    return !name.empty() && name != L"." && name != L".." && !HasWildcardLetter(name);
}

// No attributes, with the error kept; logged unless the name is missing.
DWORD NoAttributes(const wchar_t* path, DWORD error)
{
    SetLastError(error);
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
        LCMN_DebugStream << "Could not get attributes for " << iLFIL_Narrow(path) << ". Error " << LFIL_LastErrorText()
                         << std::endl;
        SetLastError(error);
    }
    return INVALID_FILE_ATTRIBUTES;
}

// The attributes of the very name, as a look-up by path gives them; a
// missing name answers as a missing plain name does below.
DWORD ExactAttributes(const wchar_t* path)
{
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        return attributes;
    }
    const DWORD error = GetLastError();
    return NoAttributes(path, error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error);
}

}  // namespace

DWORD LFIL_GetAttributes(const wchar_t* path)
{
    AssertNotNull(path, L"szPath != 0", __LINE__);
    if (path == nullptr) {
        return INVALID_FILE_ATTRIBUTES;
    }
    if (HasWildcardLetter(path) && HasWildcardLetter(LastName(path))) {
        // "*" and "?" are plain letters of a Linux name: a find would take
        // them as a pattern and answer for another name that matches it.
        return ExactAttributes(path);
    }
    WIN32_FIND_DATAW data;
    LCMN_AutoFindHandle find(FindFirstFileW(path, &data));
    if (find.IsValid()) {
        return data.dwFileAttributes;
    }
    DWORD error = GetLastError();
    if (NamesOneEntry(path) && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)) {
        // A plain last name that is not found is no folder either: a look
        // inside it could only miss again (at the cost of a folder listing),
        // with the error it would give.
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    // Roots are not found themselves; one that lists anything is a folder.
    RWWString inside = LFIL_CombinePath(path, L"*", L'\\');
    find.Reset(FindFirstFileW(inside, &data));
    if (find.IsValid()) {
        return FILE_ATTRIBUTE_DIRECTORY;
    }
    return NoAttributes(path, GetLastError());
}

namespace {

DWORD AttributesWithError(const wchar_t* path, int* error)
{
    DWORD attributes = LFIL_GetAttributes(path);
    if (error != nullptr) {
        *error = static_cast<int>(GetLastError());
    }
    return attributes;
}

}  // namespace

bool LFIL_IsFile(const wchar_t* path, int* error)
{
    DWORD attributes = AttributesWithError(path, error);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool LFIL_IsDirectory(const wchar_t* path, int* error)
{
    DWORD attributes = AttributesWithError(path, error);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool LFIL_Exists(const wchar_t* path, int* error)
{
    return AttributesWithError(path, error) != INVALID_FILE_ATTRIBUTES;
}

bool LFIL_DirectoryExists(const wchar_t* dirName)
{
    AssertNotNull(dirName, L"dirName != 0", __LINE__);
    if (dirName == nullptr) {
        return false;
    }
    DWORD attributes = GetFileAttributesW(dirName);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

RWWString LFIL_GetFullPathName(const wchar_t* path, int* error)
{
    std::wstring full;
    FullPath(path, full, nullptr, error);
    return full;
}

RWWString LFIL_GetDirectoryPart(const wchar_t* path, int* error)
{
    std::wstring full;
    std::wstring filePart;
    if (!FullPath(path, full, &filePart, error)) {
        return RWWString();
    }
    if (LFIL_IsRootPath(full.c_str()) || filePart.empty()) {
        return LFIL_StripTrailingBackslashes(full.c_str());
    }
    return LFIL_StripTrailingBackslashes(full.substr(0, full.size() - filePart.size()).c_str());
}

RWWString LFIL_GetFileNamePart(const wchar_t* path, int* error)
{
    std::wstring full;
    std::wstring filePart;
    if (!FullPath(path, full, &filePart, error) || LFIL_IsRootPath(full.c_str())) {
        return RWWString();
    }
    return filePart;
}

RWWString LFIL_GetPathRoot(const wchar_t* path)
{
    AssertNotNull(path, L"szPath != 0", __LINE__);
    if (path == nullptr) {
        return RWWString();
    }
    PlatformWindowsPath parsed = TextPath(path);
    if (parsed.kind == PlatformPathKind::Drive) {
        return std::wstring(path).substr(0, 3);
    }
    if (IsUncText(parsed, path)) {
        // The text before the fourth backslash: \\server\share.
        return parsed.root;
    }
    if (parsed.kind == PlatformPathKind::Rooted) {
        return RWWString(L"\\");
    }
    LCMN_DebugStream << "Couldn't get the root portion of the path " << iLFIL_Narrow(path) << std::endl;
    return RWWString();
}

bool LFIL_IsRootPath(const wchar_t* path)
{
    if (path == nullptr) {
        return false;
    }
    RWWString root = LFIL_GetPathRoot(path);
    return PlatformNamesEqual(LFIL_StripTrailingBackslashes(path).std(), root.std());
}

bool LFIL_IsUNCPath(const wchar_t* path)
{
    if (path == nullptr) {
        return false;
    }
    return IsUncText(TextPath(path), path);
}

bool LFIL_HasDriveLetter(const wchar_t* path)
{
    return path != nullptr && TextPath(path).kind == PlatformPathKind::Drive;
}

void iLFIL_CombineInto(std::wstring& out, const wchar_t* first, const wchar_t* second, wchar_t separator)
{
    size_t firstLength = std::wcslen(first);
    size_t secondLength = std::wcslen(second);
    if (firstLength == 0 || secondLength == 0) {
        out.assign(firstLength == 0 ? second : first, firstLength == 0 ? secondLength : firstLength);
        return;
    }
    while (firstLength > 0 && first[firstLength - 1] == separator) {
        --firstLength;
    }
    size_t skip = 0;
    while (skip < secondLength && second[skip] == separator) {
        ++skip;
    }
    out.reserve(firstLength + 1 + secondLength - skip);
    out.assign(first, firstLength).append(1, separator).append(second + skip, secondLength - skip);
}

RWWString LFIL_CombinePath(const wchar_t* path1, const wchar_t* path2, wchar_t separator)
{
    AssertNotNull(path1, L"szPath1 != 0", __LINE__);
    AssertNotNull(path2, L"szPath2 != 0", __LINE__);
    std::wstring joined;
    iLFIL_CombineInto(joined, path1 != nullptr ? path1 : L"", path2 != nullptr ? path2 : L"", separator);
    return RWWString(std::move(joined));
}

RWWString LFIL_StripTrailingBackslashes(const wchar_t* path)
{
    AssertNotNull(path, L"szPath != 0", __LINE__);
    if (path == nullptr) {
        return RWWString();
    }
    std::wstring text = path;
    size_t keep = LFIL_HasDriveLetter(path) ? 3 : 1;
    while (text.size() > keep && text.back() == L'\\') {
        text.pop_back();
    }
    return text;
}

bool LFIL_IsPathUnder(const wchar_t* path, const wchar_t* directory)
{
    return LFIL_FolderPrefix(directory).IsUnder(path);
}

bool LFIL_PathBelow(const wchar_t* path, const wchar_t* directory, RWWString& below)
{
    return LFIL_FolderPrefix(directory).Below(path, below);
}

LFIL_FolderPrefix::LFIL_FolderPrefix(const wchar_t* directory)
{
    // Both sides with "." and ".." resolved: C:\\jobs\\job1\\..\\x is not under C:\\jobs\\job1.
    std::wstring folder;
    if (directory == nullptr || *directory == L'\0' || !Normalised(directory, folder)) {
        return;
    }
    m_folder = LFIL_StripTrailingBackslashes(folder.c_str()).std();
    // A root keeps its backslash (C:\\): it is not doubled.
    m_prefix = m_folder;
    if (m_prefix.empty() || m_prefix.back() != L'\\') {
        m_prefix += L'\\';
    }
    m_valid = true;
}

bool LFIL_FolderPrefix::Below(const wchar_t* path, RWWString& below) const
{
    below = RWWString();
    if (!m_valid || path == nullptr) {
        return false;
    }
    // Most paths tested are a file's below its job folder as the folder
    // was written: they need no full path made (most of this test's cost).
    std::wstring_view rest;
    if (PlainRest(path, m_prefix, rest)) {
        below.std().assign(rest);
        return true;
    }
    std::wstring text;
    if (*path == L'\0' || !Normalised(path, text)) {
        return false;
    }
    text = LFIL_StripTrailingBackslashes(text.c_str()).std();
    if (PlatformNamesEqual(text, m_folder)) {
        return true;
    }
    if (m_prefix.size() >= text.size() || !PlatformNamesEqual(text.substr(0, m_prefix.size()), m_prefix)) {
        return false;
    }
    below = text.substr(m_prefix.size());
    return true;
}

bool LFIL_FolderPrefix::IsUnder(const wchar_t* path) const
{
    RWWString below;
    return Below(path, below) && !below.isNull();
}

// Read as the text parser reads a UNC path (two backslashes, the server up
// to the next backslash, the share up to the one after), without making the
// parsed path: this runs several times for every file of a task.
bool LFIL_SplitUNCPath(const wchar_t* path, RWWString& server, RWWString& share, RWWString& rest)
{
    if (path == nullptr) {
        return false;
    }
    const std::wstring_view text(path);
    const auto holds = [&text](const RWWString& part) {
        const std::less_equal<const wchar_t*> atMost;
        return atMost(part.std().data(), text.data()) && atMost(text.data(), part.std().data() + part.std().size());
    };
    if (holds(server) || holds(share) || holds(rest)) {
        // The path is one of the parts' own text, which the split overwrites.
        const std::wstring copy(text);
        return LFIL_SplitUNCPath(copy.c_str(), server, share, rest);
    }
    // A server part with no text behind it is one the split did not set.
    std::wstring_view serverPart, sharePart, restPart;
    const bool split = LFIL_SplitUNCPath(text, serverPart, sharePart, restPart);
    if (serverPart.data() != nullptr) {
        server.std().assign(serverPart);
    }
    if (!split) {
        return false;
    }
    share.std().assign(sharePart);
    rest.std().assign(restPart);
    return true;
}

bool LFIL_SplitUNCPath(std::wstring_view text, std::wstring_view& server, std::wstring_view& share,
                       std::wstring_view& rest)
{
    if (text.size() <= 4 || text[0] != L'\\' || text[1] != L'\\') {
        return false;
    }
    // The server's backslash must be followed by at least one character.
    const size_t serverEnd = text.find(L'\\', 2);
    if (serverEnd == std::wstring_view::npos || text.size() <= serverEnd + 1) {
        return false;
    }
    server = text.substr(2, serverEnd - 2);
    const size_t shareEnd = std::min(text.find(L'\\', serverEnd + 1), text.size());
    if (shareEnd == serverEnd + 1) {
        return false;
    }
    share = text.substr(serverEnd + 1, shareEnd - serverEnd - 1);
    rest = shareEnd < text.size() ? text.substr(shareEnd + 1) : std::wstring_view();
    return true;
}

RWWString LFIL_GetAppleDoubleCompanion(const wchar_t* path)
{
    RWWString name = L"._" + LFIL_GetFileNamePart(path).std();
    return LFIL_CombinePath(LFIL_GetDirectoryPart(path), name, L'\\');
}

namespace {

// The attributes of what lies hidden under the companion's name, whatever
// it is; INVALID_FILE_ATTRIBUTES when nothing hidden lies there. Its path
// is stored when asked for.
DWORD HiddenCompanionAttributes(const wchar_t* path, RWWString* companion)
{
    RWWString candidate = LFIL_GetAppleDoubleCompanion(path);
    DWORD attributes = LFIL_GetAttributes(candidate);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_HIDDEN) == 0) {
        return INVALID_FILE_ATTRIBUTES;
    }
    if (companion != nullptr) {
        *companion = candidate;
    }
    return attributes;
}

}  // namespace

bool LFIL_FindHiddenCompanion(const wchar_t* path, RWWString* companion)
{
    const DWORD attributes = HiddenCompanionAttributes(path, companion);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

namespace {

// Narrow text of a piece; false when it cannot be made or used the default
// character (reported through usedDefault).
bool ToNarrow(const std::wstring& piece, std::string& narrow, bool& usedDefault)
{
    usedDefault = false;
    BOOL defaulted = FALSE;
    int size = WideCharToMultiByte(CP_ACP, WC_COMPOSITECHECK | WC_SEPCHARS, piece.c_str(),
                                   static_cast<int>(piece.size()), nullptr, 0, nullptr, &defaulted);
    if (size == 0 && !piece.empty()) {
        return false;
    }
    narrow.assign(static_cast<size_t>(size), '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_ACP, WC_COMPOSITECHECK | WC_SEPCHARS, piece.c_str(), static_cast<int>(piece.size()),
                            narrow.data(), size, nullptr, &defaulted);
    }
    usedDefault = defaulted != FALSE;
    return true;
}

std::string Quoted(const std::wstring& text) { return "\"" + iLFIL_Narrow(text.c_str()) + "\""; }

// The narrow form of a piece that must convert as it is (a server and
// share); false after the line that says why.
bool NarrowAsIs(const std::wstring& piece, const std::wstring& text, std::string& narrow)
{
    bool usedDefault = false;
    if (!ToNarrow(piece, narrow, usedDefault)) {
        LCMN_DebugStream << "Error: WideCharToMultiByte() failed on " << Quoted(text) << "; error: " << GetLastError()
                         << "." << std::endl;
        return false;
    }
    if (usedDefault) {
        LCMN_DebugStream << "Error: WideCharToMultiByte() failed on " << Quoted(text) << "." << std::endl;
        return false;
    }
    return true;
}

// The narrow root of a path and where its components start (npos for a
// path of no known form, which has none); false after the line that says why.
bool NarrowRoot(const std::wstring& text, std::string& out, size_t& at)
{
    PlatformWindowsPath parsed = PlatformParseWindowsPath(text, PlatformPathSyntax::Text);
    switch (parsed.kind) {
    case PlatformPathKind::Unc:
        if (!parsed.serverEnded) {
            LCMN_DebugStream << "Error: incomplete UNC PathName: " << Quoted(text) << "." << std::endl;
            return false;
        }
        // Server and share are never replaced by other names.
        if (!NarrowAsIs(parsed.root, text, out)) {
            return false;
        }
        if (!parsed.rest.empty()) {
            out += '\\';
        }
        at = parsed.rest.empty() ? text.size() : parsed.root.size() + 1;
        return true;
    case PlatformPathKind::Drive:
        out = iLFIL_Narrow(text.substr(0, 2).c_str());
        at = 2;
        if (!parsed.rest.empty() && parsed.rest[0] == L'\\') {
            out += '\\';
            at = 3;
        }
        return true;
    case PlatformPathKind::Rooted:
        out = "\\";
        at = 1;
        return true;
    default:
        at = std::wstring::npos;
        return true;
    }
}

// The alternate (8.3) name of the path so far, in narrow form.
bool NarrowAlternate(const std::wstring& sofar, std::string& narrow)
{
    WIN32_FIND_DATAW data;
    LCMN_AutoFindHandle find(FindFirstFileW(sofar.c_str(), &data));
    if (!find.IsValid()) {
        LCMN_DebugStream << "Error: cannot locate " << Quoted(sofar) << "; error: " << GetLastError() << "."
                         << std::endl;
        return false;
    }
    if (data.cAlternateFileName[0] == L'\0') {
        LCMN_DebugStream << "Error: cannot obtain alternate name for " << Quoted(sofar) << "." << std::endl;
        return false;
    }
    return NarrowAsIs(data.cAlternateFileName, data.cAlternateFileName, narrow);
}

// Appends the narrow form of the component text[start, end): its own text,
// or its alternate name when the code page cannot carry it.
bool AppendNarrowComponent(const std::wstring& text, size_t start, size_t end, std::string& out)
{
    std::wstring component = text.substr(start, end - start);
    std::string narrow;
    bool usedDefault = false;
    if (!ToNarrow(component, narrow, usedDefault)) {
        LCMN_DebugStream << "Error: WideCharToMultiByte() failed on " << Quoted(component) << "." << std::endl;
        return false;
    }
    if (usedDefault && !NarrowAlternate(text.substr(0, end), narrow)) {
        return false;
    }
    out += narrow;
    return true;
}

}  // namespace

bool LFIL_GetNarrowPath(char* narrowPath, const wchar_t* path, size_t bufferSize)
{
    if (narrowPath == nullptr || path == nullptr || bufferSize == 0) {
        return false;
    }
    narrowPath[0] = '\0';
    std::wstring text = path;
    // A path longer than the buffer of 260 characters is refused, never cut
    // to a shorter one that names another file.
    if (text.size() >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    for (wchar_t& c : text) {
        c = c == L'/' ? L'\\' : c;
    }
    std::string out;
    size_t at = 0;
    if (!NarrowRoot(text, out, at)) {
        return false;
    }
    if (at == std::wstring::npos) {
        return true;
    }
    while (at < text.size()) {
        size_t end = std::min(text.find(L'\\', at), text.size());
        if (!AppendNarrowComponent(text, at, end, out)) {
            return false;
        }
        if (end < text.size()) {
            out += '\\';
        }
        at = end + 1;
    }
    if (out.size() + 1 > bufferSize) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    out.copy(narrowPath, out.size());
    narrowPath[out.size()] = '\0';
    return true;
}

bool LFIL_GetNarrowSafePath(const wchar_t* path, RWWString& widePath)
{
    RWWString full = LFIL_StripTrailingBackslashes(LFIL_GetFullPathName(path));
    char narrow[MAX_PATH];
    if (!LFIL_GetNarrowPath(narrow, full, sizeof(narrow))) {
        LCMN_DebugStream << "Could not get the narrow path for " << Quoted(full.std()) << "." << std::endl;
        return false;
    }
    WCHAR wide[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, narrow, -1, wide, MAX_PATH) == 0) {
        LCMN_DebugStream << "Error: MultiByteToWideChar() failed on \"" << narrow << "\"; error: " << GetLastError()
                         << "." << std::endl;
        return false;
    }
    widePath = wide;
    return true;
}

bool LFIL_GetLongFullPath(const wchar_t* path, RWWString& longPath, RWWString* failedPath)
{
    RWWString full = LFIL_StripTrailingBackslashes(LFIL_GetFullPathName(path));
    if (full.isNull()) {
        if (failedPath != nullptr) {
            *failedPath = path != nullptr ? path : L"";
        }
        return false;
    }
    if (LFIL_IsRootPath(full)) {
        longPath = full;
        return true;
    }
    RWWString parent;
    if (!LFIL_GetLongFullPath(LFIL_GetDirectoryPart(full), parent, failedPath)) {
        return false;
    }
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(full, &data);
    if (find == INVALID_HANDLE_VALUE) {
        if (failedPath != nullptr) {
            *failedPath = full;
        }
        LCMN_DebugStream << "Could not get the FULL path for " << iLFIL_Narrow(full) << ". Error "
                         << LFIL_LastErrorText() << std::endl;
        return false;
    }
    if (!FindClose(find)) {
        LCMN_AssertionFailed(L"::FindClose(hFind)", kSource, __LINE__);
    }
    longPath = LFIL_CombinePath(parent, data.cFileName, L'\\');
    return true;
}

RWCString LFIL_LastErrorText()
{
    DWORD code = GetLastError();
    LPSTR buffer = nullptr;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, 0x400,
                                  reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) {
        LCMN_DebugStream << "FormatMessage failed, error " << GetLastError() << std::endl << std::endl;
        SetLastError(code);
        return RWCString(("error " + std::to_string(static_cast<int>(code))).c_str());
    }
    RWCString text(buffer);
    LocalFree(buffer);
    SetLastError(code);
    return text;
}
