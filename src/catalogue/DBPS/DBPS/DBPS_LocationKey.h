#pragma once
// The key under which the catalogue finds a registered file's location:
// server, share and path joined by backslashes and case-folded (the
// committed full case folding, so that the key never changes with the C
// library and both backends agree), as UTF-8. Two locations that Windows
// would take for one file have one key. Tests and benchmarks that write
// registered-file rows of their own make the key with it.
#include <string>

std::string DBPS_LocationKey(const std::wstring& server, const std::wstring& share, const std::wstring& path);
