// The folder purge over real folders on a scratch share, with a SQLite
// catalogue of the test's own: only excluded files the catalogue does not
// know are deleted, every other file stays with the folders above it, and
// nothing a symbolic link leads to is touched. A purge whose file the task
// deleted is still listed waits for it; one whose folder removal is denied
// tries once more without the backup privilege.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../catalogue/DBAR/ArchiveCatalogueTest.h"
#include "AELM/AELM_FileExclusionFilter.h"
#include "AELM/AELM_Messages.h"
#include "ARCH/ARCH_Messages.h"
#include "DBIF/DBIF_DBConnection.h"
#include "FileSystemClock.h"
#include "LFIL/LFIL_DirectoryTree.h"
#include "PQMW/PQMW_NewForks.h"
#include "PQMW/PQMW_PurgeQMW.h"
#include "testsupport/PeersCalls.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/TaskLeftovers.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"
#include "win32/Win32PathMap.h"

namespace {

namespace fs = std::filesystem;
using dbartest::Id;

const std::wstring kJob = L"\\\\FILER\\jobs\\J";
const std::wstring kSub = kJob + L"\\sub";

// Code and parameters of each message, as text.
std::vector<std::vector<std::wstring>> Texts(const std::vector<XGEN_TaskMessageData>& messages)
{
    std::vector<std::vector<std::wstring>> texts;
    for (const XGEN_TaskMessageData& message : messages) {
        std::vector<std::wstring> text{std::to_wstring(message.GetCode())};
        for (unsigned i = 0; i < message.NumberOfParameters(); ++i) {
            RWWString parameter;
            message.GetParameter(parameter, i);
            text.push_back(parameter.std());
        }
        texts.push_back(text);
    }
    return texts;
}

// Runs the action on a thread of its own once the folder has been listed
// (opened and closed again, as a walk does) the given number of times; the
// destructor waits for it. Nothing runs when that does not happen within
// ten seconds.
class AfterListings {
public:
    AfterListings(const std::string& folder, int listings, std::function<void()> action)
        : m_fd(inotify_init1(IN_CLOEXEC))
    {
        if (m_fd < 0 || inotify_add_watch(m_fd, folder.c_str(), IN_CLOSE_NOWRITE) < 0) return;
        m_thread = std::thread([this, listings, action] {
            if (Await(listings)) action();
        });
    }
    ~AfterListings()
    {
        if (m_thread.joinable()) m_thread.join();
        if (m_fd >= 0) ::close(m_fd);
    }
    AfterListings(const AfterListings&) = delete;
    AfterListings& operator=(const AfterListings&) = delete;

private:
    bool Await(int listings)
    {
        alignas(inotify_event) char buffer[4096];
        while (listings > 0) {
            pollfd ready{m_fd, POLLIN, 0};
            if (::poll(&ready, 1, 10000) <= 0) return false;
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len == 0 && (event->mask & IN_CLOSE_NOWRITE) != 0) --listings;  // the folder itself
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return true;
    }

    int m_fd;
    std::thread m_thread;
};

class FolderPurge : public dbartest::ArchiveCatalogueTest {
protected:
    void SetUp() override
    {
        dbartest::ArchiveCatalogueTest::SetUp();
        fs::create_directories(scratch.file("jobs/J/sub"));
        fs::create_directories(scratch.file("outside"));
        m_previous = PlatformSetShareTable(Shares(1));
    }
    void TearDown() override { PlatformSetShareTable(m_previous); }

    // The share table: the jobs share keeps its forks as kind says (1 named
    // streams, 2 AppleDouble companions, 3 Helios resource files).
    std::shared_ptr<PlatformShareTable> Shares(DWORD kind)
    {
        PlatformShareTableData table;
        table.remoteShares[L"FILER"] = {{L"jobs", scratch.file("jobs"), L""}};
        table.details[L"FILER"].forkKinds = {{L"JOBS", kind}};
        return std::make_shared<PlatformMemoryShareTable>(std::move(table));
    }

    // The task begins once the job folder's file system gives a change now
    // a later time than it gave each of the files (so that they are older
    // than the task, not of the same step of its clock).
    void BeginTaskAfter(const std::vector<std::string>& relatives)
    {
        std::vector<std::string> paths;
        for (const std::string& relative : relatives) paths.push_back(scratch.file(relative));
        AwaitFileSystemClockPast(paths);
        ASSERT_TRUE(forks.Begin(kJob));
    }

    void Write(const std::string& relative, const std::string& text = "x")
    {
        fs::create_directories(fs::path(scratch.file(relative)).parent_path());
        testsupport::WriteFile(scratch.file(relative), text);
    }

    // The path of a file below sub, given with slashes.
    static std::wstring InSub(const std::string& relative)
    {
        std::wstring path = kSub + L"\\" + PlatformUtf8ToWide(relative);
        std::replace(path.begin(), path.end(), L'/', L'\\');
        return path;
    }

    uint32_t Pass(const std::wstring& folder = kSub)
    {
        const AELM_FileExclusionFilter filter(kJob);
        messages.clear();
        return PQMW_PurgeQMW::DeleteFolderContents(kJob, folder, filter, purged, forks, messages);
    }

    // The program's application without a coordinator: the task messages it
    // sends are written to the log in the words of the shipped catalogue.
    PQMW_PurgeQMW& Application()
    {
        static char name[] = "Gleaner";
        static char* argv[] = {name, nullptr};
        if (!m_application) {
            fs::create_directories(scratch.file("home/etc"));
            fs::copy_file(VELMO_SOURCE_DIR "/etc/HLOG.properties", scratch.file("home/etc/HLOG.properties"));
            RegistryTestStore::SetText(L"Software\\Vesk\\Velmo\\Settings\\Default\\SYSTEM", L"HomeDirectory",
                                       PlatformUtf8ToWide(scratch.file("home")));
            m_application = std::make_unique<PQMW_PurgeQMW>(1, argv);
        }
        return *m_application;
    }

    // The whole folder purge of the folder.
    void PurgeFolder(const std::wstring& folder = kSub)
    {
        const AELM_FileExclusionFilter filter(kJob);
        Application().PurgeFolder(7, L"Purge", kJob, folder, filter, purged, forks);
    }

    // How many task messages the program sent whose text starts so, as its
    // log shows them (each goes out twice, as composed and attached to the
    // system's object, and is logged once).
    static size_t Sent(const std::string& log, const std::string& text)
    {
        return Count(log, "SendTaskMessage: " + text);
    }

    // How often the text occurs in the log.
    static size_t Count(const std::string& log, const std::string& text)
    {
        size_t count = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
            ++count;
        }
        return count;
    }

    std::unordered_set<std::wstring> purged;
    // Begun by the tests of fork files only: until then every fork file
    // counts as new.
    PQMW_NewForks forks;
    std::vector<XGEN_TaskMessageData> messages;
    std::shared_ptr<PlatformShareTable> m_previous;
    std::unique_ptr<PQMW_PurgeQMW> m_application;
};

INSTANTIATE_TEST_SUITE_P(Backends, FolderPurge, testing::Values(DBIF_Backend::SQLite), dbartest::BackendName);

TEST_P(FolderPurge, OnlyExcludedUnregisteredFilesGoAndWhatStaysIsReported)
{
    const std::wstring code1054533 = std::to_wstring(AELM_MSG_FOLDER_NOT_EMPTY);
    struct Case {
        const char* name;
        const char* file;  // below jobs/J/sub, or none
        bool registered;
        bool purgedByTask;
        uint32_t result;
        std::vector<std::vector<std::wstring>> messages;
        bool fileStays;
    };
    const std::wstring ds = kSub + L"\\.DS_Store";
    const std::wstring pdf = kSub + L"\\a.pdf";
    const Case cases[] = {
        {"empty folder", nullptr, false, false, 0, {}, false},
        {"litter", ".DS_Store", false, false, 0, {}, false},
        {"registered litter",
         ".DS_Store",
         true,
         false,
         0,
         {{std::to_wstring(AELM_MSG_EXCLUDED_FILE_REGISTERED), ds}, {code1054533, kSub}},
         true},
        {"unregistered file", "a.pdf", false, false, ERROR_DIR_NOT_EMPTY, {{code1054533, kSub}}, true},
        {"registered file not purged",
         "a.pdf",
         true,
         false,
         0,
         {{std::to_wstring(AELM_MSG_REGISTERED_FILE_STAYS), pdf}, {code1054533, kSub}},
         true},
        {"registered file purged moments ago", "b.pdf", true, true, ARCH_MSG_FILE_NOT_IN_DATABASE, {}, true},
        // What a killed deletion left is for the next purge to put back.
        {"litter in a folder a deletion moved a name aside into",
         ".~velmo-delete-1-2-0000000a-3/.DS_Store",
         false,
         false,
         ERROR_DIR_NOT_EMPTY,
         {{code1054533, kSub + L"\\.~velmo-delete-1-2-0000000a-3"}, {code1054533, kSub}},
         true},
        // Names a user gave, like a deletion's: the job's, as any other.
        {"litter in a user's folder named like a deletion's", ".~velmo-delete-old/.DS_Store", false, false, 0, {},
         false},
        {"a registered file named like a deletion's entry",
         ".~velmo-delete-notes.pdf",
         true,
         false,
         0,
         {{std::to_wstring(AELM_MSG_REGISTERED_FILE_STAYS), kSub + L"\\.~velmo-delete-notes.pdf"}, {code1054533, kSub}},
         true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(scratch.file("jobs/J/sub"));
        purged.clear();
        std::wstring path;
        if (c.file != nullptr) {
            Write(std::string("jobs/J/sub/") + c.file);
            path = kSub + L"\\" + PlatformUtf8ToWide(c.file);
            if (c.registered) SeedRegisteredFile(Id(static_cast<unsigned char>(++n)), path.substr(13));
            if (c.purgedByTask) purged.insert(path);
        }
        EXPECT_EQ(Pass(), c.result);
        EXPECT_EQ(Texts(messages), c.messages);
        if (c.file != nullptr) {
            EXPECT_EQ(fs::exists(scratch.file(std::string("jobs/J/sub/") + c.file)), c.fileStays);
        }
        EXPECT_EQ(fs::exists(scratch.file("jobs/J/sub")), c.fileStays);
        EXPECT_TRUE(fs::exists(scratch.file("jobs/J")));
        fs::remove_all(scratch.file("jobs/J/sub"));
    }
}

TEST_P(FolderPurge, FoldersGoInnermostFirstWhateverTheirAttributes)
{
    Write("jobs/J/sub/a/b/.DS_Store");
    fs::create_directories(scratch.file("jobs/J/sub/ro/inner"));
    fs::create_directories(scratch.file("jobs/J/sub/hidden"));
    ASSERT_TRUE(SetFileAttributesW((kSub + L"\\ro").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(SetFileAttributesW((kSub + L"\\hidden").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    EXPECT_EQ(Pass(), 0u);
    EXPECT_TRUE(messages.empty()) << Texts(messages).size();
    EXPECT_FALSE(fs::exists(scratch.file("jobs/J/sub")));
}

TEST_P(FolderPurge, NothingALinkLeadsToIsTouched)
{
    // Litter and a file outside the job, reached through links inside it.
    Write("outside/.DS_Store");
    Write("outside/keep.pdf");
    fs::create_directory_symlink(scratch.file("outside"), scratch.file("jobs/J/sub/out"));
    fs::create_symlink(scratch.file("outside/.DS_Store"), scratch.file("jobs/J/sub/.DS_Store"));
    Pass();
    EXPECT_TRUE(fs::exists(scratch.file("outside/.DS_Store")));
    EXPECT_TRUE(fs::exists(scratch.file("outside/keep.pdf")));

    // The folder itself swapped for a link: nothing of its target goes.
    fs::remove_all(scratch.file("jobs/J/sub"));
    fs::create_directory_symlink(scratch.file("outside"), scratch.file("jobs/J/sub"));
    EXPECT_EQ(Pass(), static_cast<uint32_t>(ERROR_CANT_RESOLVE_FILENAME));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].GetCode(), AELM_MSG_FOLDER_NOT_REMOVED);
    EXPECT_TRUE(fs::exists(scratch.file("outside/.DS_Store")));
    EXPECT_TRUE(fs::exists(scratch.file("outside/keep.pdf")));
    EXPECT_TRUE(fs::is_symlink(scratch.file("jobs/J/sub")));

    // A folder behind a link: nothing of it goes either.
    Write("outside/deeper/.DS_Store");
    EXPECT_EQ(Pass(kSub + L"\\deeper"), static_cast<uint32_t>(ERROR_CANT_RESOLVE_FILENAME));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].GetCode(), AELM_MSG_FOLDER_NOT_REMOVED);
    EXPECT_TRUE(fs::exists(scratch.file("outside/deeper/.DS_Store")));
}

// The swap a claim of a catalogue connection makes, once: the folder moves
// away and a link to the other folder takes its place.
struct Swap {
    std::string folder;
    std::string movedTo;
    std::string linkTarget;
    bool done = false;
};
Swap s_swap;

void SwapOnce()
{
    if (s_swap.done) return;
    s_swap.done = true;
    fs::rename(s_swap.folder, s_swap.movedTo);
    fs::create_directory_symlink(s_swap.linkTarget, s_swap.folder);
}

TEST_P(FolderPurge, AFolderSwappedForALinkAfterTheChecksLeadsNoDeletionOut)
{
    // The walk lists the litter, then asks the catalogue whether it knows
    // it: the folder on its way becomes a link to a folder outside the job
    // in between, just before the deletion.
    Write("jobs/J/sub/inner/.DS_Store", "inside");
    Write("outside/.DS_Store", "outside");
    const AELM_FileExclusionFilter filter(kJob);
    s_swap = {scratch.file("jobs/J/sub/inner"), scratch.file("jobs/J/moved"), scratch.file("outside")};
    DBIF_DBConnection::SetClaimHook(SwapOnce);
    PQMW_PurgeQMW::DeleteFolderContents(kJob, kSub, filter, purged, forks, messages);
    DBIF_DBConnection::SetClaimHook(nullptr);

    ASSERT_TRUE(s_swap.done);
    EXPECT_EQ(testsupport::ReadFile(scratch.file("outside/.DS_Store")), "outside");
    EXPECT_EQ(testsupport::ReadFile(scratch.file("jobs/J/moved/.DS_Store")), "inside");
    const std::vector<std::vector<std::wstring>> texts = Texts(messages);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0][0], std::to_wstring(AELM_MSG_FILE_CHECK_SYSTEM_ERROR));
    EXPECT_EQ(texts[0][1], kSub + L"\\inner\\.DS_Store");
    EXPECT_NE(texts[0][2].find(std::to_wstring(ERROR_CANT_RESOLVE_FILENAME)), std::wstring::npos) << texts[0][2];
}

TEST_P(FolderPurge, OnlyTheLitterExaminedGoesNotAFilePutInItsPlace)
{
    // The walk examines the litter; as its deletion starts, another file is
    // saved under its name (written elsewhere, renamed over it): that one
    // stays, reported, and so does the folder.
    Write("jobs/J/sub/.DS_Store", "litter");
    const std::string litter = scratch.file("jobs/J/sub/.DS_Store");
    PlatformSetDeleteHook(
        [](PlatformDeleteStep step, LPCWSTR, void* context) {
            if (step != PlatformDeleteStep::BeforeMove) return;
            const std::string& path = *static_cast<const std::string*>(context);
            testsupport::WriteFile(path + ".saving", "saved meanwhile");
            fs::rename(path + ".saving", path);
        },
        const_cast<std::string*>(&litter));
    const uint32_t result = Pass();
    PlatformSetDeleteHook(nullptr, nullptr);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(testsupport::ReadFile(litter), "saved meanwhile");
    const std::vector<std::vector<std::wstring>> texts = Texts(messages);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0][0], std::to_wstring(AELM_MSG_FILE_CHECK_SYSTEM_ERROR));
    EXPECT_EQ(texts[0][1], kSub + L"\\.DS_Store");
    EXPECT_NE(texts[0][2].find(std::to_wstring(ERROR_FILE_INVALID)), std::wstring::npos) << texts[0][2];
    EXPECT_EQ(texts[1], (std::vector<std::wstring>{std::to_wstring(AELM_MSG_FOLDER_NOT_EMPTY), kSub}));

    // Left alone, it goes.
    EXPECT_EQ(Pass(), 0u);
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(fs::exists(scratch.file("jobs/J/sub")));
}

TEST_P(FolderPurge, AFolderThatIsNotThereEndsThePassWithTheListingsError)
{
    const uint32_t result = Pass(kJob + L"\\missing");
    EXPECT_TRUE(result == ERROR_FILE_NOT_FOUND || result == ERROR_PATH_NOT_FOUND) << result;
    EXPECT_NE(Log().find("FindFirstFile failed, rc = "), std::string::npos) << Log();
}

TEST_P(FolderPurge, AFileTheTaskDeletedThatIsStillListedIsWaitedFor)
{
    // b.pdf is registered and was deleted by the task, yet still listed (its
    // deletion pending). First it goes once the first pass has seen it: a
    // later pass finds the folder empty and removes it. Then it stays: the
    // purge looks six times, after which the folder stays with nothing to
    // report. Each pass that meets it logs it.
    const std::wstring path = kSub + L"\\b.pdf";
    const std::string pending = "File '" + PlatformWideToUtf8(path) + "', which the task deleted, is still listed";
    SeedRegisteredFile(Id(1), path.substr(13));
    purged.insert(path);
    Write("jobs/J/sub/b.pdf");
    {
        AfterListings remove(scratch.file("jobs/J/sub"), 1, [this] { fs::remove(scratch.file("jobs/J/sub/b.pdf")); });
        PurgeFolder();
    }
    EXPECT_FALSE(fs::exists(scratch.file("jobs/J/sub")));
    const size_t waited = Count(Log(), pending);
    EXPECT_GE(waited, 1u) << "the folder was purged without waiting for the pending file" << Log();
    EXPECT_EQ(Log().find("errors encountered while deleting folder"), std::string::npos) << Log();

    fs::create_directories(scratch.file("jobs/J/sub"));
    Write("jobs/J/sub/b.pdf");
    const size_t logged = Log().size();
    PurgeFolder();
    const std::string after = Log().substr(logged);
    EXPECT_EQ(Count(after, pending), 6u) << after;
    EXPECT_TRUE(fs::exists(scratch.file("jobs/J/sub/b.pdf")));
    EXPECT_NE(after.find("0 errors encountered while deleting folder '" + PlatformWideToUtf8(kSub) + "'"),
              std::string::npos)
        << after;
    EXPECT_EQ(testsupport::Occurrences(after, "SendTaskMessage: "), 0u) << after;
}

TEST_P(FolderPurge, ADeniedRemovalIsTriedOnceMoreWithoutTheBackupPrivilege)
{
    // The backup privilege is on as the program starts with it (where the
    // process may hold it); the purge puts it back whatever its passes did.
    const bool privileged = Application().EnablePrivilege(L"SeBackupPrivilege") == 0;
    const std::wstring inner = kSub + L"\\inner";
    struct Case {
        const char* name;
        int denials;  // of the removal of sub\inner
        bool stays;
    };
    const Case cases[] = {{"denied once", 1, false}, {"denied on both passes", 3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t logged = Log().size();
        fs::create_directories(scratch.file("jobs/J/sub/inner"));
        Write("jobs/J/sub/inner/.DS_Store");
        ASSERT_TRUE(PlatformFailRemoveDirectory(inner.c_str(), ERROR_ACCESS_DENIED, c.denials));
        PurgeFolder();
        EXPECT_FALSE(fs::exists(scratch.file("jobs/J/sub/inner/.DS_Store")));
        EXPECT_EQ(fs::exists(scratch.file("jobs/J/sub/inner")), c.stays);
        EXPECT_EQ(Application().IsPrivilegeEnabled(L"SeBackupPrivilege"), privileged);
        // Only the second pass's messages go out: inner was denied, so sub
        // is not empty.
        const std::string after = Log().substr(logged);
        EXPECT_EQ(after.find("2 errors encountered while deleting folder '" + PlatformWideToUtf8(kSub) + "'") !=
                      std::string::npos,
                  c.stays)
            << after;
        const std::string sub = PlatformWideToUtf8(kSub);
        EXPECT_EQ(Sent(after, "Could not remove folder " + sub + "\\inner: "), c.stays ? 1u : 0u) << after;
        EXPECT_EQ(Sent(after, "Folder " + sub + " is not empty"), c.stays ? 1u : 0u);
        if (c.stays) {
            // Exactly two passes tried the removal: the third denial is left.
            EXPECT_FALSE(RemoveDirectoryW(inner.c_str()));
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
            EXPECT_TRUE(RemoveDirectoryW(inner.c_str()));
        }
        PlatformFailRemoveDirectory(inner.c_str(), 0, 0);
        fs::remove_all(scratch.file("jobs/J/sub"));
    }
}

TEST_P(FolderPurge, ACompanionGoesWithItsFileOrAsAnOrphanNeverWithoutItsFile)
{
    // On a share of AppleDouble companions the filter takes every "._"
    // file for litter. One whose file is there is that file's fork: it
    // stays while its file stays (a file nobody registered, one registered
    // and not purged), and goes with it only when its file is litter too.
    // An orphan goes, and so does the companion of a folder, which the
    // purge removes once emptied. None of them is newer than the task.
    PlatformSetShareTable(Shares(2));
    const std::wstring code1054533 = std::to_wstring(AELM_MSG_FOLDER_NOT_EMPTY);
    struct Case {
        const char* name;
        std::vector<std::string> files;  // below jobs/J/sub; "x/" a folder
        const char* registered;          // or none
        std::vector<std::string> staying;
        uint32_t result;
        std::vector<std::vector<std::wstring>> messages;
    };
    const Case cases[] = {
        {"the companion of a file nobody registered",
         {"a.pdf", "._a.pdf"},
         nullptr,
         {"._a.pdf", "a.pdf"},
         ERROR_DIR_NOT_EMPTY,
         {{code1054533, kSub}}},
        {"the companion of a registered file not purged",
         {"r.pdf", "._r.pdf"},
         "r.pdf",
         {"._r.pdf", "r.pdf"},
         0,
         {{std::to_wstring(AELM_MSG_REGISTERED_FILE_STAYS), kSub + L"\\r.pdf"}, {code1054533, kSub}}},
        {"an orphan", {"._gone.pdf"}, nullptr, {}, 0, {}},
        {"litter with its companion", {".DS_Store", "._.DS_Store"}, nullptr, {}, 0, {}},
        {"the companion of a folder", {"dir/", "._dir"}, nullptr, {}, 0, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(scratch.file("jobs/J/sub"));
        std::vector<std::string> made;
        for (const std::string& file : c.files) {
            const std::string relative = "jobs/J/sub/" + file;
            if (file.back() == '/') {
                fs::create_directories(scratch.file(relative));
            } else {
                Write(relative, "fork or data");
            }
            made.push_back(relative);
        }
        if (c.registered != nullptr) {
            SeedRegisteredFile(Id(static_cast<unsigned char>(++n)),
                               (kSub + L"\\" + PlatformUtf8ToWide(c.registered)).substr(13));
        }
        forks = PQMW_NewForks();
        BeginTaskAfter(made);
        EXPECT_EQ(Pass(), c.result);
        EXPECT_EQ(Texts(messages), c.messages);
        std::vector<std::string> staying;
        if (fs::exists(scratch.file("jobs/J/sub"))) {
            for (const auto& entry : fs::directory_iterator(scratch.file("jobs/J/sub"))) {
                staying.push_back(entry.path().filename().string());
            }
        }
        std::sort(staying.begin(), staying.end());
        EXPECT_EQ(staying, c.staying);
        EXPECT_TRUE(forks.TakeUnreported().empty());
        fs::remove_all(scratch.file("jobs/J/sub"));
    }
}

// What tasks that did not finish left in a folder (made by the code that
// makes it, in probes that end themselves there), on a share of AppleDouble
// companions: a restore's files with their companions, the online file's
// companion a commit moved aside (a user's fork, perhaps, whose file the
// commit did not replace), a copy's file and what a deletion moved aside
// stay, and so does the folder; the AppleDouble file a restore was writing
// goes as any orphan does. (Before, the companion the commit moved aside
// went as an orphan too.)
TEST_P(FolderPurge, WhatUnfinishedTasksLeftStaysWithItsFolderAndOnlyOrphanCompanionsGo)
{
    PlatformSetShareTable(Shares(2));
    const std::vector<testsupport::TaskLeftover> left = testsupport::MakeTaskLeftovers(
        {FLSY_LEFTOVERS_PROBE, WIN32_DELETION_PROBE}, scratch.file("jobs/J/sub"), scratch.path());
    std::vector<std::string> made;
    std::vector<std::string> staying;
    for (const testsupport::TaskLeftover& entry : left) {
        made.push_back("jobs/J/sub/" + entry.name);
        const bool orphan = entry.maker == "companion" && entry.name.rfind("._", 0) == 0;
        if (!orphan) staying.push_back(entry.name);
    }
    staying.push_back("e.pdf");
    std::sort(staying.begin(), staying.end());
    BeginTaskAfter(made);
    EXPECT_EQ(Pass(), static_cast<uint32_t>(ERROR_DIR_NOT_EMPTY));
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(scratch.file("jobs/J/sub"))) {
        found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, staying);
    EXPECT_TRUE(forks.TakeUnreported().empty());
}

TEST_P(FolderPurge, AForkFileStaysWhileItsFileStaysOnEitherKindOfShare)
{
    // A file with its fork file ("._NAME" beside it on a share of
    // AppleDouble companions, ".rsrc/NAME" on one of Helios resource
    // files), the fork file excluded (the built-in AppleDouble orphan rule,
    // an entry for ".rsrc" folders, a folder excluded whole), older than
    // the task and unknown to the catalogue. While its file stays, for
    // whatever reason, it stays byte for byte, and so do the folders that
    // hold it; the fork file of a file gone goes, and the fork file of
    // litter goes with it, whatever the letter case of its name.
    const std::wstring code1054533 = std::to_wstring(AELM_MSG_FOLDER_NOT_EMPTY);
    RegistryTestStore::SetText(L"Software\\Vesk\\Velmo\\Settings\\Default\\Archiver", L"ExcludeFiles",
                               L"...\\ex\\...;...\\.rsrc\\...");
    struct Kind {
        const char* name;
        DWORD forkKinds;
        std::string (*fork)(const std::string& folder, const std::string& file);
    };
    const Kind kinds[] = {
        {"AppleDouble", 2, [](const std::string& folder, const std::string& file) { return folder + "._" + file; }},
        {"Helios", 3, [](const std::string& folder, const std::string& file) { return folder + ".rsrc/" + file; }},
    };
    struct Case {
        const char* name;
        const char* folder;  // below jobs/J/sub: "" or "ex/"
        const char* file;    // or none; "x/" a folder
        const char* forkOf;  // the name the fork file is named after
        bool registered;
        bool stays;
        uint32_t result;
        std::wstring message;  // about the file, or none
    };
    const Case cases[] = {
        {"a registered file in an excluded folder", "ex/", "a.pdf", "a.pdf", true, true, 0,
         std::to_wstring(AELM_MSG_EXCLUDED_FILE_REGISTERED)},
        {"an unregistered file", "", "a.pdf", "a.pdf", false, true, ERROR_DIR_NOT_EMPTY, L""},
        {"a registered file not purged", "", "r.pdf", "r.pdf", true, true, 0,
         std::to_wstring(AELM_MSG_REGISTERED_FILE_STAYS)},
        {"an unregistered file, its fork file named in another letter case", "", "a.pdf", "A.PDF", false, true,
         ERROR_DIR_NOT_EMPTY, L""},
        {"a registered file in an excluded folder, its fork file named in another letter case", "ex/", "a.pdf", "A.pdf",
         true, true, 0, std::to_wstring(AELM_MSG_EXCLUDED_FILE_REGISTERED)},
        {"no file: an orphan", "", nullptr, "gone.pdf", false, false, 0, L""},
        {"a folder of that name", "", "dir/", "dir", false, false, 0, L""},
        {"litter", "ex/", "l.pdf", "l.pdf", false, false, 0, L""},
        {"litter, its fork file named in another letter case", "ex/", "l.pdf", "L.PDF", false, false, 0, L""},
    };
    for (const Kind& kind : kinds) {
        PlatformSetShareTable(Shares(kind.forkKinds));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind.name) + ": " + c.name);
            const std::string sub = "jobs/J/sub/";
            fs::create_directories(scratch.file(sub + c.folder));
            std::vector<std::string> made;
            if (c.file != nullptr) {
                const std::string file = sub + c.folder + c.file;
                if (file.back() == '/') {
                    fs::create_directories(scratch.file(file));
                } else {
                    Write(file, "data");
                }
                made.push_back(file);
            }
            const std::string fork = kind.fork(c.folder, c.forkOf);
            Write(sub + fork, "fork of " + fork);
            made.push_back(sub + fork);
            if (c.registered) {
                SeedRegisteredFile(Id(1), InSub(std::string(c.folder) + c.file).substr(13));
            }
            forks = PQMW_NewForks();
            BeginTaskAfter(made);
            EXPECT_EQ(Pass(), c.result);

            // What stays: the file and its fork file with the folders
            // that hold them, innermost first as their messages come.
            std::vector<std::string> staying;
            std::vector<std::vector<std::wstring>> expected;
            if (!c.message.empty()) expected.push_back({c.message, InSub(std::string(c.folder) + c.file)});
            if (c.stays) {
                staying = {std::string(c.folder) + c.file, fork};
                EXPECT_EQ(testsupport::ReadFile(scratch.file(sub + fork)), "fork of " + fork);
                for (std::string folder = fs::path(fork).parent_path().string(); !folder.empty();
                     folder = fs::path(folder).parent_path().string()) {
                    staying.push_back(folder);
                    expected.push_back({code1054533, InSub(folder)});
                }
                expected.push_back({code1054533, kSub});
            }
            EXPECT_EQ(Texts(messages), expected);
            std::vector<std::string> found;
            if (fs::exists(scratch.file("jobs/J/sub"))) {
                for (const auto& entry : fs::recursive_directory_iterator(scratch.file("jobs/J/sub"))) {
                    found.push_back(fs::relative(entry.path(), scratch.file("jobs/J/sub")).string());
                }
            }
            std::sort(found.begin(), found.end());
            std::sort(staying.begin(), staying.end());
            EXPECT_EQ(found, staying);
            EXPECT_EQ(fs::exists(scratch.file("jobs/J/sub")), c.stays);
            EXPECT_TRUE(forks.TakeUnreported().empty());
            fs::remove_all(scratch.file("jobs/J/sub"));
            db->Execute("DELETE FROM dbcs_regfile");
        }
    }
}

TEST_P(FolderPurge, AForkFileMadeOrChangedAfterTheTaskBeganStaysAndIsReportedOnce)
{
    // Below sub, on a share of AppleDouble companions, fork files ("._"
    // files, anything in ".rsrc") older than the task, and others made or
    // changed after it began: a new orphan companion, an old one whose
    // stream was written since, a new companion of old litter (.DS_Store),
    // a new resource file. Two old orphan companions a killed deletion had
    // moved aside are put back by the task's sweep, which moves their
    // change times: one is litter as before, the other was changed since.
    // What is older than the task goes; the rest stays with its folder and
    // is reported by its path, once however many passes meet it.
    PlatformSetShareTable(Shares(2));
    const std::string boot = testsupport::ReadFile("/proc/sys/kernel/random/boot_id").substr(0, 8);
    const std::vector<std::string> old = {
        "jobs/J/sub/._old.pdf", "jobs/J/sub/._touched.pdf", "jobs/J/sub/a/.DS_Store", "jobs/J/sub/b/.DS_Store",
        "jobs/J/sub/.rsrc/.DS_Store", "jobs/J/sub/.~velmo-delete-0-0-" + boot + "-1-._p.pdf",
        "jobs/J/sub/.~velmo-delete-0-0-" + boot + "-2-._q.pdf"};
    for (const std::string& relative : old) Write(relative, "old");
    BeginTaskAfter(old);
    std::vector<LFIL_SetAside> found;
    ASSERT_TRUE(LFIL_PutBackSetAside(kSub.c_str(), found));
    ASSERT_EQ(found.size(), 2u);
    for (const LFIL_SetAside& entry : found) {
        EXPECT_EQ(entry.state, PlatformSetAsideState::PutBack);
        forks.NotePutBack(entry.placed);
    }
    for (const char* relative : {"jobs/J/sub/._new.pdf", "jobs/J/sub/b/._.DS_Store", "jobs/J/sub/.rsrc/new.pdf"}) {
        Write(relative, "new");
    }
    for (const char* relative : {"jobs/J/sub/._touched.pdf", "jobs/J/sub/._q.pdf"}) {
        ASSERT_EQ(::setxattr(scratch.file(relative).c_str(), "user.DosStream.AFP_AfpInfo:$DATA", "info", 4, 0), 0);
    }

    PurgeFolder();
    PurgeFolder();
    // The old litter whose companion is new stays with it, unreported.
    EXPECT_TRUE(fs::exists(scratch.file("jobs/J/sub/b/.DS_Store")));
    const std::vector<std::string> staying = {"._new.pdf", "._q.pdf", "._touched.pdf", ".rsrc/new.pdf",
                                              "b/._.DS_Store"};
    for (const std::string& name : staying) {
        EXPECT_TRUE(fs::exists(scratch.file("jobs/J/sub/" + name))) << name;
        std::string windows = name;
        std::replace(windows.begin(), windows.end(), '/', '\\');
        EXPECT_EQ(Sent(Log(), "Fork file " + PlatformWideToUtf8(kSub) + "\\" + windows + " was made or changed"), 1u)
            << name << Log();
    }
    for (const char* name : {"._old.pdf", "._p.pdf", "a", ".rsrc/.DS_Store"}) {
        EXPECT_FALSE(fs::exists(scratch.file(std::string("jobs/J/sub/") + name))) << name;
    }
    EXPECT_EQ(Sent(Log(), "Fork file "), staying.size());
    EXPECT_EQ(Sent(Log(), "Folder " + PlatformWideToUtf8(kSub) + " is not empty"), 2u);
}

// A save the catalogue's second claim makes once the walk of the files has
// listed and left one of two folders: into the folder whose litter went
// already (the walk came there first), a file of the name given.
struct LateSave {
    std::string folders[2];
    std::string name;
    int claims = 0;
};
LateSave s_lateSave;

void SaveIntoTheFolderLeft()
{
    if (++s_lateSave.claims != 2) return;
    for (const std::string& folder : s_lateSave.folders) {
        if (fs::exists(folder + "/.DS_Store")) continue;
        const std::string path = folder + "/" + s_lateSave.name;
        fs::create_directories(fs::path(path).parent_path());
        testsupport::WriteFile(path + ".saving", "saved after the listing");
        fs::rename(path + ".saving", path);
    }
}

TEST_P(FolderPurge, AForkFileSavedAfterItsFolderWasListedIsReportedOnce)
{
    // sub holds the folders a and b, each with litter older than the task.
    // Once the walk of the files has listed and left one of them, a Mac
    // client saves a fork file there: a "._" companion or a resource file in
    // a new ".rsrc" folder, whose file is not there (or a file that is no
    // fork file). The walk never meets it; the folder stays with it, and so
    // do the folders above. A fork file is reported by its path, as one the
    // walk met is (before, only the folders were: 1054533); another file
    // only through its folders.
    struct Case {
        DWORD forkKinds;
        const char* saved;
        bool reported;
    };
    const Case cases[] = {{2, "._late.pdf", true}, {3, ".rsrc/late.pdf", true}, {2, "late.pdf", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saved);
        PlatformSetShareTable(Shares(c.forkKinds));
        for (const char* litter : {"jobs/J/sub/a/.DS_Store", "jobs/J/sub/b/.DS_Store"}) Write(litter, "litter");
        forks = PQMW_NewForks();
        BeginTaskAfter({"jobs/J/sub/a/.DS_Store", "jobs/J/sub/b/.DS_Store"});
        s_lateSave = {{scratch.file("jobs/J/sub/a"), scratch.file("jobs/J/sub/b")}, c.saved, 0};
        const size_t logged = Log().size();
        DBIF_DBConnection::SetClaimHook(SaveIntoTheFolderLeft);
        PurgeFolder();
        DBIF_DBConnection::SetClaimHook(nullptr);
        const std::string after = Log().substr(logged);

        std::string saved;
        for (const char* folder : {"a", "b"}) {
            const std::string relative = std::string("jobs/J/sub/") + folder + "/" + c.saved;
            if (fs::exists(scratch.file(relative))) saved = std::string(folder) + "/" + c.saved;
        }
        ASSERT_FALSE(saved.empty()) << "nothing was saved";
        std::string windows = saved;
        std::replace(windows.begin(), windows.end(), '/', '\\');
        EXPECT_EQ(Sent(after, "Fork file " + PlatformWideToUtf8(kSub) + "\\" + windows + " was made or changed"),
                  c.reported ? 1u : 0u)
            << after;
        EXPECT_EQ(Sent(after, "Fork file "), c.reported ? 1u : 0u) << after;
        EXPECT_EQ(Sent(after, "Folder " + PlatformWideToUtf8(kSub) + " is not empty"), 1u) << after;
        EXPECT_FALSE(fs::exists(scratch.file("jobs/J/sub/a/.DS_Store")));
        EXPECT_FALSE(fs::exists(scratch.file("jobs/J/sub/b/.DS_Store")));
        fs::remove_all(scratch.file("jobs/J/sub"));
    }
}

}  // namespace
