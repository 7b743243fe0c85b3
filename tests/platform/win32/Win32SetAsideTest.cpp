// A deletion of a checked file moves the file and its companion aside
// before it removes them or moves them back; what a process killed in
// between leaves is found by the names alone and put back
// (PlatformPutBackSetAside). The deletions run in a probe program that ends
// itself with SIGKILL at a chosen step.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/ServerProcess.h"
#include "testsupport/TestSupport.h"
#include "win32/Windows.h"

namespace {

namespace fs = std::filesystem;

const char kPrefix[] = ".~velmo-delete-";

struct Found {
    std::string folder;
    std::string aside;
    std::string name;
    PlatformSetAsideState state;
    DWORD error;
};

void Note(const PlatformSetAside& entry, void* context)
{
    static_cast<std::vector<Found>*>(context)->push_back({PlatformWideToUtf8(entry.folder),
                                                          PlatformWideToUtf8(entry.aside),
                                                          PlatformWideToUtf8(entry.name), entry.state, entry.error});
}

bool IsAside(const std::string& name) { return name.rfind(kPrefix, 0) == 0; }

class SetAside : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(Job()); }

    std::string Job(const std::string& rest = "") const { return m_dir.file("job") + rest; }

    // Deletes the job's file in the probe, which ends as end says.
    testsupport::ChildResult Delete(const std::string& name, const std::string& end, const std::string& save = "")
    {
        std::vector<std::string> argv{WIN32_DELETION_PROBE, Job(), name, end};
        if (!save.empty()) argv.push_back(save);
        return testsupport::RunChild(argv);
    }

    // Deletes f.pdf ("data") with its companion ._f.pdf ("fork"), both
    // examined as a check examines them, in this process, the hook called
    // at the deletion's steps (its context the job folder's path); the
    // deletion fails as a change found makes it fail. The name the file
    // was left under.
    std::string DeleteInThisProcess(PlatformDeleteHook hook)
    {
        testsupport::WriteFile(Job("/f.pdf"), "data");
        testsupport::WriteFile(Job("/._f.pdf"), "fork");
        PlatformExaminedFile examined{};
        PlatformExaminedFile companion{};
        for (auto [name, into] : {std::pair{"/f.pdf", &examined}, std::pair{"/._f.pdf", &companion}}) {
            HANDLE file = CreateFileW(PlatformUtf8ToWide(Job(name)).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
            EXPECT_NE(file, INVALID_HANDLE_VALUE);
            EXPECT_TRUE(GetFileInformationByHandle(file, &into->information));
            CloseHandle(file);
        }
        const std::string job = Job();
        HANDLE folder = PlatformOpenFolderBeneath(PlatformUtf8ToWide(job).c_str(), L"");
        EXPECT_NE(folder, INVALID_HANDLE_VALUE);
        PlatformSetDeleteHook(hook, const_cast<std::string*>(&job));
        WCHAR aside[MAX_PATH] = {};
        EXPECT_FALSE(PlatformDeleteFileAtIfSame(folder, L"f.pdf", examined, L"._f.pdf", &companion, aside));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_INVALID));
        PlatformSetDeleteHook(nullptr, nullptr);
        CloseHandle(folder);
        return PlatformWideToUtf8(aside);
    }

    // The sweep of the job folder: what it reported.
    std::vector<Found> Sweep()
    {
        std::vector<Found> found;
        HANDLE folder = PlatformOpenFolderBeneath(PlatformUtf8ToWide(Job()).c_str(), L"");
        EXPECT_NE(folder, INVALID_HANDLE_VALUE);
        EXPECT_EQ(PlatformPutBackSetAside(folder, Note, &found), static_cast<DWORD>(ERROR_SUCCESS));
        CloseHandle(folder);
        return found;
    }

    // The names reported in the state, sorted.
    static std::vector<std::string> Reported(const std::vector<Found>& found, PlatformSetAsideState state)
    {
        std::vector<std::string> names;
        for (const Found& entry : found) {
            if (entry.state == state) names.push_back(entry.name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // What each name of the folder holds (the entries moved aside apart).
    std::map<std::string, std::string> Contents(const std::string& folder) const
    {
        std::map<std::string, std::string> contents;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (!IsAside(name)) contents[name] = testsupport::ReadFile(entry.path().string());
        }
        return contents;
    }

    // The entries moved aside in the folder.
    std::vector<std::string> Asides(const std::string& folder) const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (IsAside(name)) names.push_back(name);
        }
        return names;
    }

    testsupport::TempDir m_dir;
};

TEST_F(SetAside, WhatADeletionKilledAtAnyStepLeftAsideGoesBackUnderItsNames)
{
    // f.pdf with its companion ._f.pdf, deleted by a process killed at one
    // step, a new companion saved during the deletion or a name taken after
    // the kill; then the sweep, twice.
    struct Case {
        const char* name;
        const char* end;        // the probe's step to end at
        const char* saveStep;   // when a new companion is saved during the deletion
        const char* takenName;  // a new file saved under this name after the kill
        std::vector<std::string> putBack;
        std::map<std::string, std::string> contents;  // afterwards
    };
    const std::map<std::string, std::string> both{{"._f.pdf", "fork"}, {"f.pdf", "data"}};
    const std::map<std::string, std::string> newFork{{"._f.pdf", "saved by the probe"}, {"f.pdf", "data"}};
    const Case cases[] = {
        {"before the move aside", "0/1", nullptr, nullptr, {}, both},
        {"the file moved aside, its companion not yet", "1/1", nullptr, nullptr, {"f.pdf"}, both},
        {"both moved aside, before either is removed", "2/1", nullptr, nullptr, {"._f.pdf", "f.pdf"}, both},
        {"the file removed, its companion not yet", "2/2", nullptr, nullptr, {"._f.pdf"}, {{"._f.pdf", "fork"}}},
        // The new companion keeps the file: both are moved back, one after
        // the other.
        {"a new companion saved meanwhile, killed before either is back",
         "3/1",
         "1/1",
         nullptr,
         {"._f.pdf", "f.pdf"},
         newFork},
        {"a new companion saved meanwhile, killed once the file is back", "3/2", "1/1", nullptr, {"._f.pdf"}, newFork},
        {"its name taken since", "1/1", nullptr, "f.pdf", {}, {{"._f.pdf", "fork"}, {"f.pdf", "newer"}}},
        {"its name taken in another letter case since",
         "1/1",
         nullptr,
         "F.PDF",
         {},
         {{"._f.pdf", "fork"}, {"F.PDF", "newer"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Job());
        fs::create_directories(Job());
        testsupport::WriteFile(Job("/f.pdf"), "data");
        testsupport::WriteFile(Job("/._f.pdf"), "fork");
        const testsupport::ChildResult killed =
            Delete("f.pdf", c.end, c.saveStep != nullptr ? std::string(c.saveStep) + "=" + Job("/._f.pdf") : "");
        ASSERT_EQ(killed.signal, SIGKILL) << killed.error;
        if (c.takenName != nullptr) testsupport::WriteFile(Job("/") + c.takenName, "newer");

        const std::vector<Found> found = Sweep();
        EXPECT_EQ(Reported(found, PlatformSetAsideState::PutBack), c.putBack);
        const std::vector<std::string> taken =
            c.takenName != nullptr ? std::vector<std::string>{"f.pdf"} : std::vector<std::string>{};
        EXPECT_EQ(Reported(found, PlatformSetAsideState::NameTaken), taken);
        EXPECT_EQ(found.size(), c.putBack.size() + taken.size());
        EXPECT_EQ(Contents(Job()), c.contents);
        // A file whose name is taken stays aside as it was; the next sweep
        // finds it again and nothing else.
        const std::vector<std::string> asides = Asides(Job());
        ASSERT_EQ(asides.size(), taken.size());
        for (const std::string& aside : asides) {
            EXPECT_EQ(testsupport::ReadFile(Job("/") + aside), "data");
        }
        const std::vector<Found> again = Sweep();
        EXPECT_EQ(Reported(again, PlatformSetAsideState::NameTaken), taken);
        EXPECT_EQ(again.size(), taken.size());
    }
}

// Every regular file below the folder by its path there ("/" between
// names), the entries moved aside apart.
std::map<std::string, std::string> Tree(const std::string& folder)
{
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string relative = fs::relative(entry.path(), folder).string();
        if (entry.is_regular_file() && relative.find(kPrefix) == std::string::npos) {
            tree[relative] = testsupport::ReadFile(entry.path().string());
        }
    }
    return tree;
}

// Where each entry reported in the state came from ("folder\name"), sorted.
std::vector<std::string> Where(const std::vector<Found>& found, PlatformSetAsideState state)
{
    std::vector<std::string> names;
    for (const Found& entry : found) {
        if (entry.state == state) names.push_back(entry.folder.empty() ? entry.name : entry.folder + "\\" + entry.name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(SetAside, AForkFileSetAsideGoesBackOnlyWithItsFile)
{
    // f.pdf with its fork file, in a "._" companion or (where the folder
    // holds ".rsrc") a resource file, deleted by a process killed at one
    // step; a new file saved under f.pdf after the kill (or a new fork
    // during the deletion). The fork file goes back only with its file:
    // where f.pdf holds another file, the fork file that was set aside
    // stays aside too, both reported, until the name is free again.
    // (Before, the fork file went back beside the new f.pdf, to be archived
    // as its fork.)
    struct Case {
        const char* name;
        const char* end;       // the probe's step to end at
        const char* saveStep;  // when a new fork is saved during the deletion
        bool taken;            // a new f.pdf saved after the kill
        bool putBackFile;      // the sweep puts f.pdf back
        bool putBackFork;      // and its fork file
        bool fileStays;        // f.pdf's entry stays, its name taken
        bool forkStays;        // the fork file's entry stays with its file
        const char* fork;      // the fork file afterwards (null: none)
    };
    const Case cases[] = {
        {"both aside, the name free", "2/1", nullptr, false, true, true, false, false, "fork"},
        {"both aside, a new file under the name", "2/1", nullptr, true, false, false, true, true, nullptr},
        {"the file removed, its fork file aside, the name free", "2/2", nullptr, false, false, true, false, false,
         "fork"},
        {"the file removed, its fork file aside, a new file under the name", "2/2", nullptr, true, false, false, false,
         true, nullptr},
        {"a new fork saved meanwhile, killed before either is back, a new file under the name", "3/1", "1/1", true,
         false, false, true, true, nullptr},
        // Killed once the file was back: the fork file was on its way back
        // with it, and goes, whatever was saved into the file since.
        {"a new fork saved meanwhile, killed once the file is back", "3/2", "1/1", false, false, true, false, false,
         "saved by the probe"},
        {"a new fork saved meanwhile, killed once the file is back, the file saved again", "3/2", "1/1", true, false,
         true, false, false, "saved by the probe"},
    };
    for (const bool helios : {false, true}) {
        const std::string forkName = helios ? ".rsrc/f.pdf" : "._f.pdf";
        const std::string forkWhere = helios ? ".rsrc\\f.pdf" : "._f.pdf";
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(helios ? "Helios: " : "AppleDouble: ") + c.name);
            fs::remove_all(Job());
            fs::create_directories(Job(helios ? "/.rsrc" : ""));
            testsupport::WriteFile(Job("/f.pdf"), "data");
            testsupport::WriteFile(Job("/") + forkName, "fork");
            const testsupport::ChildResult killed = Delete(
                "f.pdf", c.end, c.saveStep != nullptr ? std::string(c.saveStep) + "=" + Job("/") + forkName : "");
            ASSERT_EQ(killed.signal, SIGKILL) << killed.error;
            if (c.taken) testsupport::WriteFile(Job("/f.pdf"), "newer");

            const std::vector<Found> found = Sweep();
            std::vector<std::string> putBack;
            if (c.putBackFork) putBack.push_back(forkWhere);
            if (c.putBackFile) putBack.push_back("f.pdf");
            std::sort(putBack.begin(), putBack.end());
            EXPECT_EQ(Where(found, PlatformSetAsideState::PutBack), putBack);
            const std::vector<std::string> fileStays =
                c.fileStays ? std::vector<std::string>{"f.pdf"} : std::vector<std::string>{};
            const std::vector<std::string> forkStays =
                c.forkStays ? std::vector<std::string>{forkWhere} : std::vector<std::string>{};
            EXPECT_EQ(Where(found, PlatformSetAsideState::NameTaken), fileStays);
            EXPECT_EQ(Where(found, PlatformSetAsideState::WithItsFile), forkStays);
            EXPECT_EQ(found.size(), putBack.size() + fileStays.size() + forkStays.size());
            for (const Found& entry : found) {
                if (entry.state == PlatformSetAsideState::WithItsFile) {
                    EXPECT_EQ(entry.error, static_cast<DWORD>(ERROR_FILE_EXISTS));
                }
            }
            std::map<std::string, std::string> expected{{"f.pdf", c.taken ? "newer" : "data"}};
            if (c.fork != nullptr) expected[forkName] = c.fork;
            // The probe killed once it removed the file.
            if (std::string(c.end) == "2/2" && !c.taken) expected.erase("f.pdf");
            EXPECT_EQ(Tree(Job()), expected);
            if (!c.forkStays) continue;

            // Nothing changes until the name is free; then both go back.
            const std::vector<Found> again = Sweep();
            EXPECT_EQ(Where(again, PlatformSetAsideState::WithItsFile), forkStays);
            EXPECT_EQ(again.size(), fileStays.size() + forkStays.size());
            fs::rename(Job("/f.pdf"), m_dir.file("newer.pdf"));
            const std::vector<Found> freed = Sweep();
            EXPECT_EQ(Where(freed, PlatformSetAsideState::PutBack).size(), fileStays.size() + 1);
            EXPECT_EQ(freed.size(), fileStays.size() + 1);
            EXPECT_EQ(Tree(Job()).count(forkName), 1u);
            EXPECT_EQ(Tree(Job()).count("f.pdf"), fileStays.size());
        }
    }
}

// A new companion and a new version of the file saved while the file is
// aside, in this process: the deletion puts the companion back, but not the
// file, whose name is taken. What it leaves is no deletion under way of
// this process: the next sweep here reports it.
void SaveBothWhileAside(PlatformDeleteStep step, LPCWSTR, void* context)
{
    if (step != PlatformDeleteStep::Moved) return;
    const std::string& job = *static_cast<const std::string*>(context);
    for (const char* name : {"/._f.pdf", "/f.pdf"}) {
        testsupport::WriteFile(job + name + ".saving", "new");
        fs::rename(job + name + ".saving", job + name);
    }
}

TEST_F(SetAside, WhatADeletionCouldNotPutBackIsReportedByTheNextSweepOfItsOwnProcess)
{
    const std::string aside = DeleteInThisProcess(SaveBothWhileAside);
    EXPECT_EQ(Contents(Job()), (std::map<std::string, std::string>{{"._f.pdf", "new"}, {"f.pdf", "new"}}));
    ASSERT_EQ(Asides(Job()), std::vector<std::string>{aside});
    EXPECT_EQ(testsupport::ReadFile(Job("/") + aside), "data");

    const std::vector<Found> found = Sweep();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].state, PlatformSetAsideState::NameTaken);
    EXPECT_EQ(found[0].name, "f.pdf");
    EXPECT_EQ(found[0].aside, aside);
}

// The file changes while it is aside (written to under its aside name) and
// a new version is saved under its name, in this process: the deletion
// cannot put the file back, and the companion it examined, unchanged,
// stays aside with it instead of going back beside the new version. The
// next sweep here reports both. (Before, the companion went back.)
void ChangeAsideAndSaveNew(PlatformDeleteStep step, LPCWSTR, void* context)
{
    if (step != PlatformDeleteStep::Moved) return;
    const std::string& job = *static_cast<const std::string*>(context);
    for (const auto& entry : fs::directory_iterator(job)) {
        const std::string name = entry.path().filename().string();
        if (IsAside(name) && name.size() > 6 && name.compare(name.size() - 6, 6, "-f.pdf") == 0) {
            testsupport::WriteFile(entry.path().string(), "data written while aside");
        }
    }
    testsupport::WriteFile(job + "/f.pdf.saving", "new");
    fs::rename(job + "/f.pdf.saving", job + "/f.pdf");
}

TEST_F(SetAside, TheCompanionOfAFileADeletionCannotPutBackStaysAsideWithIt)
{
    const std::string aside = DeleteInThisProcess(ChangeAsideAndSaveNew);
    EXPECT_EQ(Contents(Job()), (std::map<std::string, std::string>{{"f.pdf", "new"}}));
    EXPECT_EQ(Asides(Job()).size(), 2u);
    EXPECT_EQ(testsupport::ReadFile(Job("/") + aside), "data written while aside");

    const std::vector<Found> found = Sweep();
    EXPECT_EQ(Reported(found, PlatformSetAsideState::NameTaken), std::vector<std::string>{"f.pdf"});
    EXPECT_EQ(Reported(found, PlatformSetAsideState::WithItsFile), std::vector<std::string>{"._f.pdf"});
    EXPECT_EQ(found.size(), 2u);
}

TEST_F(SetAside, ANameTooLongToTellBesideTheMarkGoesAsideInAFolderOfItsOwn)
{
    const std::string name = std::string(240, 'n') + ".pdf";
    testsupport::WriteFile(Job("/") + name, "data");
    ASSERT_EQ(Delete(name, "1/1").signal, SIGKILL);
    const std::vector<std::string> asides = Asides(Job());
    ASSERT_EQ(asides.size(), 1u);
    EXPECT_TRUE(fs::is_directory(Job("/") + asides[0]));
    EXPECT_EQ(testsupport::ReadFile(Job("/") + asides[0] + "/" + name), "data");

    const std::vector<Found> found = Sweep();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].state, PlatformSetAsideState::PutBack);
    EXPECT_EQ(found[0].name, name);
    EXPECT_EQ(found[0].aside, asides[0] + "\\" + name);
    EXPECT_EQ(Contents(Job()), (std::map<std::string, std::string>{{name, "data"}}));
    EXPECT_TRUE(Asides(Job()).empty());

    // A deletion that runs to its end leaves nothing of that folder.
    EXPECT_EQ(Delete(name, "9/1").exitCode, 3);
    EXPECT_TRUE(fs::is_empty(Job()));
}

TEST_F(SetAside, TheSweepWalksEveryFolderBelowButNoLinkAndMovesNothingOutOfOne)
{
    // Entries left in folders below the job folder, a fork folder among
    // them, and one in a folder beyond a link inside the job.
    for (const char* folder : {"/Seiten", "/Seiten/.rsrc", "/.AppleDouble"}) {
        fs::create_directories(Job(folder));
        testsupport::WriteFile(Job(folder) + "/f.pdf", "data");
        testsupport::ChildResult killed = testsupport::RunChild({WIN32_DELETION_PROBE, Job(folder), "f.pdf", "1/1"});
        ASSERT_EQ(killed.signal, SIGKILL) << folder;
    }
    const std::string outside = m_dir.file("outside");
    fs::create_directories(outside);
    testsupport::WriteFile(outside + "/f.pdf", "data");
    ASSERT_EQ(testsupport::RunChild({WIN32_DELETION_PROBE, outside, "f.pdf", "1/1"}).signal, SIGKILL);
    fs::create_directory_symlink(outside, Job("/out"));
    // A link named as the folder of its own of an ended process's entry,
    // leading to a folder outside: nothing is moved out of it.
    const std::vector<std::string> left = Asides(outside);
    ASSERT_EQ(left.size(), 1u);
    const std::string ownFolder = left[0].substr(0, left[0].size() - std::string("-f.pdf").size());
    fs::create_directories(m_dir.file("elsewhere"));
    testsupport::WriteFile(m_dir.file("elsewhere/passwd"), "secret");
    fs::create_directory_symlink(m_dir.file("elsewhere"), Job("/") + ownFolder);

    const std::vector<Found> found = Sweep();
    std::vector<std::string> folders;
    for (const Found& entry : found) {
        if (entry.aside == ownFolder) {
            EXPECT_EQ(entry.state, PlatformSetAsideState::Unknown);
            continue;
        }
        EXPECT_EQ(entry.state, PlatformSetAsideState::PutBack) << entry.aside;
        folders.push_back(entry.folder);
    }
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<std::string>{".AppleDouble", "Seiten", "Seiten\\.rsrc"}));
    EXPECT_EQ(found.size(), 4u);
    for (const char* folder : {"/Seiten", "/Seiten/.rsrc", "/.AppleDouble"}) {
        EXPECT_EQ(testsupport::ReadFile(Job(folder) + "/f.pdf"), "data") << folder;
    }
    EXPECT_EQ(Asides(outside).size(), 1u);
    EXPECT_FALSE(fs::exists(outside + "/f.pdf"));
    EXPECT_EQ(testsupport::ReadFile(m_dir.file("elsewhere/passwd")), "secret");
    EXPECT_FALSE(fs::exists(Job("/passwd")));
}

// The first eight hex digits of this boot's id: "0-0-<boot>" marks entries
// of no process, which every sweep of this boot takes for ended.
std::string BootMark()
{
    return testsupport::ReadFile("/proc/sys/kernel/random/boot_id").substr(0, 8);
}

TEST_F(SetAside, TwoSweepsAtOnceReportAsStayingOnlyWhatStays)
{
    // Two purges of one job sweep it at the same moment (two programs, or
    // two tasks): 1,500 entries left aside by an ended process, every tenth
    // whose name holds another file since. Each entry goes back once, by
    // whichever sweep comes to it first; the other says nothing of it. Only
    // the entries whose names are taken are reported as staying, by both.
    constexpr int kEntries = 1500;
    const std::string mark = ".~velmo-delete-0-0-" + BootMark() + "-";
    std::vector<std::string> taken;
    for (int i = 0; i < kEntries; ++i) {
        const std::string name = "f" + std::to_string(i) + ".pdf";
        testsupport::WriteFile(Job("/") + mark + std::to_string(i) + "-" + name, "aside " + name);
        if (i % 10 == 0) {
            testsupport::WriteFile(Job("/") + name, "newer");
            taken.push_back(name);
        }
    }
    std::sort(taken.begin(), taken.end());
    HANDLE start = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(start, nullptr);
    std::vector<Found> found[2];
    std::vector<std::thread> sweeps;
    for (std::vector<Found>& into : found) {
        sweeps.emplace_back([this, start, &into] {
            HANDLE folder = PlatformOpenFolderBeneath(PlatformUtf8ToWide(Job()).c_str(), L"");
            WaitForSingleObject(start, INFINITE);
            EXPECT_EQ(PlatformPutBackSetAside(folder, Note, &into), static_cast<DWORD>(ERROR_SUCCESS));
            CloseHandle(folder);
        });
    }
    SetEvent(start);
    for (std::thread& sweep : sweeps) sweep.join();
    CloseHandle(start);

    std::vector<std::string> putBack;
    for (int sweep = 0; sweep < 2; ++sweep) {
        SCOPED_TRACE(sweep);
        EXPECT_EQ(Reported(found[sweep], PlatformSetAsideState::NameTaken), taken);
        const std::vector<std::string> back = Reported(found[sweep], PlatformSetAsideState::PutBack);
        putBack.insert(putBack.end(), back.begin(), back.end());
        EXPECT_EQ(found[sweep].size(), taken.size() + back.size());
    }
    EXPECT_EQ(putBack.size(), static_cast<size_t>(kEntries) - taken.size());
    std::sort(putBack.begin(), putBack.end());
    EXPECT_EQ(std::adjacent_find(putBack.begin(), putBack.end()), putBack.end()) << "an entry put back twice";
    const std::map<std::string, std::string> contents = Contents(Job());
    ASSERT_EQ(contents.size(), static_cast<size_t>(kEntries));
    for (int i = 0; i < kEntries; ++i) {
        const std::string name = "f" + std::to_string(i) + ".pdf";
        EXPECT_EQ(contents.at(name), i % 10 == 0 ? "newer" : "aside " + name);
    }
    EXPECT_EQ(Asides(Job()).size(), taken.size());
}

// A file's change time in the units of FILE_BASIC_INFO's ChangeTime.
LONGLONG ChangeTimeOf(const std::string& path)
{
    struct stat st;
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return (static_cast<LONGLONG>(st.st_ctim.tv_sec) + 11644473600LL) * 10000000LL + st.st_ctim.tv_nsec / 100;
}

TEST_F(SetAside, TheChangeTimeNowIsTheFileSystemsAndLeavesNothingBehind)
{
    // A file changed before the call and one changed after it, on both
    // ways of reading the file system's time: a file without a name, and a
    // folder of the deletions' form where the file system makes no such
    // file. Neither leaves anything in the folder; the folder of that form
    // that a process ending in between leaves is removed by the next sweep,
    // silently.
    for (BOOL refuseUnnamed : {FALSE, TRUE}) {
        SCOPED_TRACE(refuseUnnamed ? "a folder made and removed" : "a file without a name");
        testsupport::WriteFile(Job("/before.pdf"), "before");
        HANDLE folder = PlatformOpenFolderBeneath(PlatformUtf8ToWide(Job()).c_str(), L"");
        ASSERT_NE(folder, INVALID_HANDLE_VALUE);
        PlatformRefuseUnnamedFiles(refuseUnnamed);
        LONGLONG now = 0;
        const BOOL read = PlatformChangeTimeNow(folder, &now);
        PlatformRefuseUnnamedFiles(FALSE);
        CloseHandle(folder);
        ASSERT_TRUE(read) << GetLastError();
        testsupport::WriteFile(Job("/after.pdf"), "after");
        EXPECT_LE(ChangeTimeOf(Job("/before.pdf")), now);
        EXPECT_GE(ChangeTimeOf(Job("/after.pdf")), now);
        EXPECT_EQ(Contents(Job()), (std::map<std::string, std::string>{{"after.pdf", "after"}, {"before.pdf", "before"}}));
        EXPECT_TRUE(Asides(Job()).empty());
        fs::remove(Job("/before.pdf"));
        fs::remove(Job("/after.pdf"));
    }
    const std::string left = ".~velmo-delete-0-0-" + BootMark() + "-7";
    fs::create_directory(Job("/") + left);
    EXPECT_TRUE(Sweep().empty());
    EXPECT_TRUE(fs::is_empty(Job()));
}

// Names a user gave that begin like a deletion's but have none of its
// forms are the job's: the sweep reports none of them and looks into such
// a folder as into any other, putting back what a killed deletion left
// there.
TEST_F(SetAside, NamesLikeADeletionsThatHaveNoneOfItsFormsAreNoEntries)
{
    const std::string folder = Job("/.~velmo-delete-old");
    fs::create_directories(folder);
    testsupport::WriteFile(Job("/.~velmo-delete-notes.txt"), "notes");
    testsupport::WriteFile(Job("/.~velmo-delete-1-2-0000000A-3-a.pdf"), "upper-case boot");
    testsupport::WriteFile(folder + "/a.pdf", "a");
    ASSERT_EQ(testsupport::RunChild({WIN32_DELETION_PROBE, folder, "a.pdf", "1/1"}).signal, SIGKILL);
    ASSERT_FALSE(fs::exists(folder + "/a.pdf"));

    const std::vector<Found> found = Sweep();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].folder, ".~velmo-delete-old");
    EXPECT_EQ(found[0].name, "a.pdf");
    EXPECT_EQ(found[0].state, PlatformSetAsideState::PutBack);
    EXPECT_EQ(testsupport::ReadFile(folder + "/a.pdf"), "a");
    EXPECT_EQ(testsupport::ReadFile(Job("/.~velmo-delete-notes.txt")), "notes");
    EXPECT_EQ(testsupport::ReadFile(Job("/.~velmo-delete-1-2-0000000A-3-a.pdf")), "upper-case boot");
}

// A process's start in clock ticks after boot (/proc/<id>/stat, field 22).
unsigned long long StartTick(int pid)
{
    const std::string stat = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int n = 3; n <= 22; ++n) fields >> field;
    return std::stoull(field);
}

TEST_F(SetAside, EntriesOfARunningProcessOrThatTellNoNameStay)
{
    // A deletion held after its move aside, running; one killed whose
    // entry names the running process's id (an id that came back: another
    // start); an entry that tells no name (the older form).
    testsupport::WriteFile(Job("/held.pdf"), "held");
    testsupport::WriteFile(Job("/reused.pdf"), "reused");
    testsupport::WriteFile(Job("/.~velmo-delete-1234-5"), "older");
    testsupport::ServerProcess held({WIN32_DELETION_PROBE, Job(), "held.pdf", "hold:1/1"}, "held", {}, 30000, true);
    ASSERT_EQ(Delete("reused.pdf", "1/1").signal, SIGKILL);
    std::string killed;
    for (const std::string& aside : Asides(Job())) {
        if (aside.find("-reused.pdf") != std::string::npos) killed = aside;
    }
    ASSERT_FALSE(killed.empty());
    // ".~velmo-delete-<id>-<start>-...": the same entry under the running
    // process's id with another start (the two probes may have started in
    // one clock tick).
    const size_t idEnd = killed.find('-', sizeof kPrefix - 1);
    const size_t startEnd = killed.find('-', idEnd + 1);
    const std::string reused = kPrefix + std::to_string(held.Pid()) + "-" +
                               std::to_string(StartTick(held.Pid()) + 1) + killed.substr(startEnd);
    fs::rename(Job("/") + killed, Job("/") + reused);

    const std::vector<Found> found = Sweep();
    ASSERT_EQ(found.size(), 2u);
    for (const Found& entry : found) {
        if (entry.state == PlatformSetAsideState::PutBack) {
            EXPECT_EQ(entry.name, "reused.pdf");
            EXPECT_EQ(entry.aside, reused);
        } else {
            EXPECT_EQ(entry.state, PlatformSetAsideState::Unknown);
            EXPECT_EQ(entry.aside, ".~velmo-delete-1234-5");
            EXPECT_EQ(entry.name, "");
        }
    }
    EXPECT_EQ(Contents(Job()), (std::map<std::string, std::string>{{"reused.pdf", "reused"}}));
    EXPECT_EQ(Asides(Job()).size(), 2u);

    // The held deletion goes on as if nothing had happened.
    held.CloseInput();
    const int status = held.Stop(0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(Asides(Job()), (std::vector<std::string>{".~velmo-delete-1234-5"}));
    EXPECT_EQ(Contents(Job()), (std::map<std::string, std::string>{{"reused.pdf", "reused"}}));
}

}  // namespace
