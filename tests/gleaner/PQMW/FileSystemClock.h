#pragma once
// Waiting for the clock of a file system: tests that need files older than
// a purge task make them, then wait until a change made now gets a later
// time on that file system (its clock moves in steps of its own).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "LFIL/LFIL_DirectoryTree.h"
#include "testsupport/Await.h"
#include "win32/Win32CodePage.h"

// Waits until the file system holding the files (Linux paths, in one
// folder) gives a change now a later time than it gave each of them: they
// are older than whatever begins then.
inline void AwaitFileSystemClockPast(const std::vector<std::string>& paths)
{
    LONGLONG newest = 0;
    for (const std::string& path : paths) {
        struct stat st;
        ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
        newest = std::max<LONGLONG>(
            newest, (static_cast<LONGLONG>(st.st_ctim.tv_sec) + 11644473600LL) * 10000000LL + st.st_ctim.tv_nsec / 100);
    }
    const std::wstring folder = PlatformUtf8ToWide(std::filesystem::path(paths.front()).parent_path().string());
    ASSERT_TRUE(testsupport::AwaitCondition([&] {
        LONGLONG now = 0;
        return LFIL_ChangeTimeNow(folder.c_str(), now) && now > newest;
    }));
}
