#pragma once
// What restores that did not finish left beside the files of a job: a
// restore's file, its fork file and the online file's former fork file
// (FLSY_TemporaryNames.h), each named after the online file's name
// (FLSY_RestoreNameHash). On a share that keeps Macintosh forks in fork
// files such names tell a file whose restore was cut short inside its
// commit: its data and its fork file may be a pairing that never existed,
// and its own fork may lie under one of them. An archive does not take
// such a file, a purge does not delete it nor those names.
//
//   FLSY_UnfinishedRestores unfinished;
//   for (each file) if (!unfinished.Of(path).empty()) ... // not archived, not purged
//
// Each folder asked about is listed once an object (its ".rsrc" folder
// too on a Helios share), and only for the names of that form; a file then
// costs a hash of its name. On shares whose forks travel inside the file
// (named streams: the commit is one rename) nothing is listed and every
// file has none.
#include <string>
#include <unordered_map>
#include <vector>

class FLSY_UnfinishedRestores {
public:
    // The paths of the names unfinished restores of the file at path (a
    // UNC or local path) left in its folder, or in its ".rsrc" folder,
    // sorted; empty when there are none or its folder cannot be listed.
    const std::vector<std::wstring>& Of(const std::wstring& path);

    // "a, b and c": the paths as a message names them.
    static std::wstring List(const std::vector<std::wstring>& paths);

private:
    // A folder's names of that form by the hash they carry; file: a file
    // in it, whose share tells how forks are kept there.
    using ByHash = std::unordered_map<std::wstring, std::vector<std::wstring>>;
    const ByHash& Folder(const std::wstring& folder, const std::wstring& file);

    std::unordered_map<std::wstring, ByHash> m_folders;
};
