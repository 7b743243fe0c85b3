#pragma once
// A wide path with pure text operations: UNC test, root, server, directory
// and file name, components. "\" and "/" both separate; separators are
// kept where the file utilities would strip them. Touches no file.
#include <deque>
#include <string>
#include <utility>

inline bool LFIL_IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

class LFIL_PathName : public std::wstring {
public:
    typedef std::pair<std::wstring, std::wstring> Pair;

    LFIL_PathName() = default;
    LFIL_PathName(const std::wstring& path) : std::wstring(path) {}
    LFIL_PathName(const wchar_t* path) : std::wstring(path != nullptr ? path : L"") {}
    LFIL_PathName& operator=(const std::wstring& path)
    {
        std::wstring::operator=(path);
        return *this;
    }

    bool IsUNC() const;
    // Exactly \\server\share, nothing after it.
    bool IsRoot() const;
    bool HasDrive() const;
    Pair SplitUNC() const;
    Pair SplitDrive() const;
    Pair SplitRoot() const;
    std::wstring GetRoot() const;
    std::wstring GetServer() const;
    Pair SplitDirectory() const;
    std::wstring GetDirectory() const;
    std::wstring GetFileName() const;
    std::deque<std::wstring> GetComponents() const;

    static std::wstring Combine(const std::wstring& path1, const std::wstring& path2);
};
