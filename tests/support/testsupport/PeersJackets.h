#pragma once
// Registered files of velmo-peers' jacket fixtures: file n has the id
// "00000000-0000-0000-00f1-0000000000NN" (n in hexadecimal), lies on the
// share FILER\jobs and carries the catalogue path id 1000 + n.
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

namespace testsupport {

inline std::string FileId(int n)
{
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-0000-00f1-%012x", n);
    return text;
}

inline nlohmann::json Location(const std::string& path)
{
    return {{"server", "FILER"}, {"share", "jobs"}, {"path", path}};
}

// pathKind 1 is a file, 2 a folder.
inline nlohmann::json RegisteredFile(int n, const std::string& path, int pathKind = 1)
{
    return {{"id", FileId(n)}, {"location", Location(path)}, {"pathKind", pathKind}, {"kind", 1000 + n}};
}

}  // namespace testsupport
