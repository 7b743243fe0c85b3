// The names this system gives files and folders for a while: exactly those
// its restores, AppleDouble writer, deletions and copies make, as they
// leave them when their task does not finish; any other name, however
// like them, is a name of the job.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "FLSY/FLSY_TemporaryNames.h"
#include "testsupport/TaskLeftovers.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32CodePage.h"

namespace {

using Form = FLSY_TemporaryForm;

Form FormOf(const std::string& name, bool folder) { return FLSY_TemporaryFormOf(PlatformUtf8ToWide(name), folder); }

}  // namespace

TEST(TemporaryNames, WhatUnfinishedTasksLeaveHasTheirFormsAndTheUsersLikeNamesAreTheJobs)
{
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir.file("job"));
    const std::vector<testsupport::TaskLeftover> left =
        testsupport::MakeTaskLeftovers({FLSY_LEFTOVERS_PROBE, WIN32_DELETION_PROBE}, dir.file("job"), dir.path());
    // Each maker leaves the forms it makes: the restores their files and
    // fork files (two restores: four names), the commit the online fork
    // file it moved aside, the writer of a restore's AppleDouble file that
    // file beside the restore's file, the copy one file, the deletions an
    // entry and a folder of its own.
    const std::map<std::string, std::pair<std::multiset<Form>, bool>> expected = {
        {"restore", {{Form::kRestore, Form::kRestore, Form::kRestore, Form::kRestore}, false}},
        {"commit", {{Form::kRestore}, false}},
        {"companion", {{Form::kRestore, Form::kCompanion}, false}},
        {"copy", {{Form::kCopy}, false}},
        {"delete", {{Form::kSetAside, Form::kSetAside}, false}},
    };
    std::map<std::string, std::multiset<Form>> found;
    for (const testsupport::TaskLeftover& entry : left) {
        SCOPED_TRACE(entry.maker + ": " + entry.name);
        found[entry.maker].insert(FormOf(entry.name, entry.folder));
        // As a folder, only a deletion's names are temporary ones.
        EXPECT_EQ(FormOf(entry.name, true), entry.maker == "delete" ? Form::kSetAside : Form::kNone);
    }
    for (const auto& [maker, forms] : expected) {
        EXPECT_EQ(found[maker], forms.first) << maker;
    }

    // Names a user may give, files or folders: the job's. So is any name a
    // form allows only as a file, as a folder.
    const std::pair<const char*, bool> users[] = {
        {".~velmo-notes.txt", false},
        {".~velmo-old", true},
        {".~velmo-restore", false},
        {".~velmo-restore.", false},
        {".~velmo-restore.0123456789abcde", false},         // fifteen digits
        {".~velmo-restore.0123456789ABCDEF", false},        // upper case
        {".~velmo-restore.0123456789abcdefg", false},
        {".~velmo-restore.0123456789abcdef.1", false},      // a process without its serial
        {".~velmo-restore.0123456789abcdef.1.x", false},
        {".~velmo-restore.0123456789abcdef.old", false},
        {".~velmo-restore.0123456789abcdef", true},         // a restore writes no folder
        {"._.~velmo-restore", false},
        {"._.~velmo-new", false},                           // the companion of no name
        {".~velmo-new", false},
        {"a.~velmo-new", false},
        {"._a.~velmo-new.pdf", false},
        {"._a.~velmo-new", true},
        {".~velmo-copy-", false},
        {".~velmo-copy-abc12", false},                      // five letters
        {".~velmo-copy-abc1234", false},
        {".~velmo-copy-abc-12", false},
        {".~velmo-copy-abc123", true},
        {".~velmo-delete-", false},
        {".~velmo-delete-notes.txt", false},
        {".~velmo-delete-old", true},
        {".~velmo-delete-1-2-0000000-3", false},            // seven digits of the boot
        {".~velmo-delete-1-2-0000000A-3", false},
        {".~velmo-delete-1-2-0000000a-3-", false},          // no name after the dash
        {".~velmo-delete-1-2-0000000a-x-a.pdf", false},
        {".~velmo-delete-12345678901-2-0000000a-3-a.pdf", false},  // an id of eleven digits
        {".~velmo-delete-1-2-3", false},
        {".~velmo-object-abc123", false},
        {".~velmo-", false},
        {"~velmo-restore.0123456789abcdef", false},
        {"Seiten", true},
        {"a.pdf", false},
        {".", true},
    };
    for (const auto& [name, folder] : users) {
        EXPECT_EQ(FormOf(name, folder), Form::kNone) << name << (folder ? " (a folder)" : "");
    }
    // The older form of a deletion's name, which tells no name: still the
    // deletions' (the purge reports it and leaves it), never a job's.
    EXPECT_EQ(FormOf(".~velmo-delete-1234-5", false), Form::kSetAside);
    EXPECT_EQ(FormOf(".~velmo-delete-1234-5", true), Form::kSetAside);
}
