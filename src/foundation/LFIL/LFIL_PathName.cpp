/*
 * Splits and joins Windows path text without touching the disk. LFIL_RootText finds the root,
 * either a drive or a server and share, and the split methods cut the string there or at its last
 * separator. Each split returns two pieces that together give the path unchanged, the first one
 * empty when nothing matches.
 */
#include "LFIL/LFIL_PathName.h"

#include "LCMN/LCMN_Assert.h"
#include "LFIL/LFIL_PathText.h"

namespace {

const wchar_t* const kSource = L"LFIL_PathName";

size_t FindSeparator(std::wstring_view text, size_t from)
{
    for (size_t i = from; i < text.size(); ++i) {
        if (LFIL_IsSeparator(text[i])) {
            return i;
        }
    }
    return std::wstring::npos;
}

}  // namespace

// The result is a view into path's own characters and lives no longer than they do. In
// \\srv\share\a the separators at 5 and 11 end server and share, so the root is the first 11
// characters; \\srv has no share and gives an empty view.
std::wstring_view LFIL_RootText(std::wstring_view path)
{
    if (path.size() < 3 || path[0] != L'\\' || path[1] != L'\\') {
        const bool drive = path.size() >= 2 && path[1] == L':';
        return drive ? path.substr(0, 2) : std::wstring_view();
    }
    const size_t serverEnd = FindSeparator(path, 2);
    if (serverEnd == std::wstring_view::npos || serverEnd + 1 == path.size()) {
        return std::wstring_view();
    }
    const size_t shareEnd = FindSeparator(path, serverEnd + 1);
    return shareEnd == std::wstring_view::npos ? path : path.substr(0, shareEnd);
}

bool LFIL_PathName::IsUNC() const { return size() >= 3 && (*this)[0] == L'\\' && (*this)[1] == L'\\'; }

bool LFIL_PathName::IsRoot() const
{
    Pair split = SplitUNC();
    return !split.first.empty() && split.second.empty() && split.first.size() == size();
}

bool LFIL_PathName::HasDrive() const { return size() >= 2 && (*this)[1] == L':'; }

LFIL_PathName::Pair LFIL_PathName::SplitUNC() const
{
    if (!IsUNC()) {
        return Pair(std::wstring(), *this);
    }
    const std::wstring_view root = LFIL_RootText(*this);
    if (root.empty()) {
        return Pair(std::wstring(), *this);
    }
    return Pair(std::wstring(root), substr(root.size()));
}

LFIL_PathName::Pair LFIL_PathName::SplitDrive() const
{
    if (!HasDrive()) {
        return Pair(std::wstring(), *this);
    }
    return Pair(substr(0, 2), substr(2));
}

LFIL_PathName::Pair LFIL_PathName::SplitRoot() const { return IsUNC() ? SplitUNC() : SplitDrive(); }

std::wstring LFIL_PathName::GetRoot() const { return std::wstring(LFIL_RootText(*this)); }

std::wstring LFIL_PathName::GetServer() const
{
    if (!IsUNC()) {
        return std::wstring();
    }
    if (length() <= 2) {
        LCMN_AssertionFailed(L"this->length() > 2", kSource, __LINE__);
    }
    // A separator found at 5 gives a server name of 3 characters; with none, as in \\srv, the rest
    // of the path is the name.
    size_t end = FindSeparator(*this, 2);
    return substr(2, end == std::wstring::npos ? std::wstring::npos : end - 2);
}

LFIL_PathName::Pair LFIL_PathName::SplitDirectory() const
{
    size_t last = std::wstring::npos;
    for (size_t i = size(); i > 0; --i) {
        wchar_t c = (*this)[i - 1];
        // A colon counts only at index 1, so C:a.txt splits into C: and a.txt.
        if (LFIL_IsSeparator(c) || (c == L':' && HasDrive() && i - 1 == 1)) {
            last = i - 1;
            break;
        }
    }
    if (last == std::wstring::npos) {
        return Pair(std::wstring(), *this);
    }
    // In \\srv the last separator is the second leading one; cutting there would make the server
    // look like a file name.
    if (IsUNC() && last == 1) {
        return Pair(*this, std::wstring());
    }
    return Pair(substr(0, last + 1), substr(last + 1));
}

std::wstring LFIL_PathName::GetDirectory() const { return SplitDirectory().first; }

std::wstring LFIL_PathName::GetFileName() const { return SplitDirectory().second; }

std::deque<std::wstring> LFIL_PathName::GetComponents() const
{
    Pair split = SplitRoot();
    // The root takes index 0 even when it is empty, so names start at index 1.
    std::deque<std::wstring> components{split.first};
    const std::wstring& rest = split.second;
    size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && LFIL_IsSeparator(rest[i])) {
            ++i;
        }
        size_t start = i;
        while (i < rest.size() && !LFIL_IsSeparator(rest[i])) {
            ++i;
        }
        if (i > start) {
            components.push_back(rest.substr(start, i - start));
        }
    }
    if (!rest.empty() && LFIL_IsSeparator(rest.back())) {
        components.push_back(std::wstring());
    }
    return components;
}

std::wstring LFIL_PathName::Combine(const std::wstring& path1, const std::wstring& path2)
{
    if (path1.empty()) {
        return path2;
    }
    if (path2.empty()) {
        return LFIL_IsSeparator(path1.back()) ? path1 : path1 + L'\\';
    }
    if (LFIL_IsSeparator(path1.back())) {
        return LFIL_IsSeparator(path2.front()) ? path1 + path2.substr(1) : path1 + path2;
    }
    return LFIL_IsSeparator(path2.front()) ? path1 + path2 : path1 + L'\\' + path2;
}
