#pragma once
// Questions of a path's text read in place, for those asked of every file
// (which server, which share, which root): the answers are views of the
// path's own text, so nothing is copied.
#include <string_view>

// The split of a UNC path "\\server\share\rest" as LFIL_SplitUNCPath
// splits it. False for a text that is no UNC path, the parts untouched but
// the server where one is followed by an empty share ("\\srv\\x").
bool LFIL_SplitUNCPath(std::wstring_view path, std::wstring_view& server, std::wstring_view& share,
                       std::wstring_view& rest);

// The path's root as LFIL_PathName::GetRoot answers it: "\\server\share"
// (the whole path when nothing follows the share, empty when no share
// does), "X:" for a drive, else empty.
std::wstring_view LFIL_RootText(std::wstring_view path);
