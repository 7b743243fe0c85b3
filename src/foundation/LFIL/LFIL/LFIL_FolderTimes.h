#pragma once
// The last-write times of the folders a restore brings back. Every name
// made, renamed or removed in a folder moves the folder's last-write time,
// so a folder restored before its files would end with the time its last
// file came back. A restore records each folder it brings back with its
// archived time and sets the times once the folders' contents are back:
// Apply sets them deepest folder first (the last time recorded for a path
// wins) and forgets them; the destructor applies whatever is still
// recorded, so a restore that ends early, through an error or an
// exception, still gives the folders it restored their times.
//
// Recording makes no system call; applying makes one time set per folder
// (an open for attribute writing, the set, the close). Only the last-write
// time is set: the other times of a folder do not move as names come and
// go in it. A restore that must stay inside a tree hands its walk over
// (LFIL_FoldersBeneath): each folder is then reached from the walk's root
// without passing a link, and a folder that cannot be is not touched.
#include <string>
#include <vector>

#include "win32/Win32Time.h"
#include "win32/Win32Types.h"

class LFIL_FoldersBeneath;

class LFIL_FolderTimes {
public:
    struct Failure {
        std::wstring path;
        DWORD error;
    };

    // folders (not owned) must outlive this object; null sets the times
    // through the folders' paths.
    explicit LFIL_FolderTimes(LFIL_FoldersBeneath* folders = nullptr) : m_walk(folders) {}
    ~LFIL_FolderTimes();
    LFIL_FolderTimes(const LFIL_FolderTimes&) = delete;
    LFIL_FolderTimes& operator=(const LFIL_FolderTimes&) = delete;

    void Record(const std::wstring& path, const FILETIME& lastWrite);
    // Sets the recorded times and forgets them; answers the folders whose
    // time could not be set (each also reported on the debug stream).
    std::vector<Failure> Apply();
    size_t Size() const { return m_folders.size(); }

private:
    struct Folder {
        std::wstring path;
        FILETIME lastWrite;
        size_t depth;
    };
    std::vector<Folder> m_folders;
    LFIL_FoldersBeneath* m_walk;
};
