/*
 * Checks the error-injection hook from outside and inside: the inject tool builds a table file
 * below a private product root, this process or a probe attaches to an entry by device name, and
 * the tests compare states, counters and the file's own bytes. An entry moves from free to
 * attached to attached twice and back, and a caller that cannot have a shared entry gets a private
 * one that never fires. The table outlives a single process, so tool, probes and test all work on
 * the same file, found through VELMO_ROOT. A table has to be made before anything attaches, and
 * the one held open by this process is closed before another takes its place.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "ARCH/ARCH_ErrorInjector.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/ServerProcess.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32Wait.h"

namespace {

const wchar_t kArchiverSection[] = L"Software\\Vesk\\Velmo\\Settings\\Default\\Archiver";

// The test process and its probes run with the hook allowed, as a test
// installation would; one probe runs with a store of its own that forbids it.
class InjectionAllowed : public ::testing::Environment {
public:
    // The store comes first, because the static setters take no store argument and write to the
    // one in force. The release is set along with the switch, as the configuration is kept under a
    // release.
    void SetUp() override
    {
        m_store = new RegistryTestStore();
        RegistryTestStore::SetText(L"Software\\Vesk\\Velmo", L"CurrentRelease", L"1.0");
        RegistryTestStore::SetNumber(kArchiverSection, L"EnableErrorInjection", 1);
    }
    void TearDown() override { delete m_store; }

private:
    // A pointer, because the environment object is built during static initialization while the
    // store is to exist only from SetUp to TearDown.
    RegistryTestStore* m_store = nullptr;
};

::testing::Environment* const s_allowed = ::testing::AddGlobalTestEnvironment(new InjectionAllowed);

// Each test has a product root, and so a table, of its own.
class SharedTable : public ::testing::Test {
protected:
    // Runs after m_root and m_env are built, so the next Attach looks for the table under this
    // test's root and not at one still open from the test before.
    void SetUp() override { ARCH_ErrorInjector::CloseShared(); }
    void TearDown() override { ARCH_ErrorInjector::CloseShared(); }

    // Children get the same root as this process has through m_env, plus a log file that the delay
    // tests read back.
    std::map<std::string, std::string> Env() const
    {
        return {{"VELMO_ROOT", m_root.path()}, {"VELMO_LOG_FILE", m_root.file("probe.log")}};
    }
    // Takes the arguments by value so that the program's path can be put in front of them.
    testsupport::ChildResult Tool(std::vector<std::string> args) const
    {
        args.insert(args.begin(), VELMO_INJECT);
        return testsupport::RunChild(args, Env());
    }
    // Makes a table of four entries and fills one by "set". The ASSERTs need a void function and
    // leave only this one; the calling test goes on after a failure here.
    void MakeTable(std::vector<std::string> set) const
    {
        ASSERT_EQ(Tool({"create", "4"}).exitCode, 0);
        set.insert(set.begin(), "set");
        testsupport::ChildResult result = Tool(set);
        ASSERT_EQ(result.exitCode, 0) << result.error;
    }
    std::string TableFile() const { return m_root.path() + "/run/ARCH_ErrorInjectMemory"; }
    // Gives names only, in a set, so that two snapshots compare equal whatever order the directory
    // is read in. The folder may not exist yet, and directory_iterator would throw on that, hence
    // the check.
    std::set<std::string> RunFiles() const
    {
        std::set<std::string> names;
        if (std::filesystem::exists(m_root.path() + "/run")) {
            for (const auto& item : std::filesystem::directory_iterator(m_root.path() + "/run")) {
                names.insert(item.path().filename().string());
            }
        }
        return names;
    }
    // Entry 0 as an outside reader sees the file, at the table's offsets.
    std::string ReadEntryZero() const
    {
        // The layout it reads: a 16-byte header with the tag in 8 bytes and the count behind it,
        // then entry 0 with 32 bytes of name, four 40-byte delay points, four 20-byte counters and
        // the state. So point 1 is at 32 + 40 = 72, the counters at 32 + 4 * 40 = 192 and the
        // state at 192 + 4 * 20 = 272 within the entry. The file is opened for writing because
        // Python's mmap asks for a writable mapping by default.
        const char* script = R"(import mmap, struct, sys
with open(sys.argv[1], 'r+b') as f:
    m = mmap.mmap(f.fileno(), 0)
    tag, count = m[0:8], struct.unpack_from('<i', m, 8)[0]
    e = 16
    name = m[e:e + 32].decode('utf-16le').split('\0')[0]
    point1 = e + 32 + 40
    enabled = struct.unpack_from('<I', m, point1)[0]
    suffix = m[point1 + 24:point1 + 40].decode('utf-16le').split('\0')[0]
    counter0 = struct.unpack_from('<iiiii', m, e + 192)
    state = struct.unpack_from('<I', m, e + 272)[0]
    print(tag, count, name, enabled, suffix, counter0[:4], state))";
        testsupport::ChildResult result = testsupport::RunChild({"/usr/bin/python3", "-c", script, TableFile()});
        EXPECT_EQ(result.exitCode, 0) << result.error;
        return result.output;
    }

    testsupport::TempDir m_root;
    testsupport::ScopedEnv m_env{"VELMO_ROOT", m_root.path()};
};

// Follows one entry through its states 0, 1, 2, 1 and 0, checking both the object and the file.
// Names match without regard to case: tape0 and Tape0 both find TAPE0.
TEST_F(SharedTable, AttachingTakesTheEntryOfTheNameAndDetachingFreesIt)
{
    MakeTable({"TAPE0", "--read", "10,5", "--delay", "1"});
    // From "--read 10,5" the file holds the maximum 5 and a 9, one less than the 10 given. The
    // suffix 0_1 is entry 0, point 1, and ends the names of that point's mutex and event.
    EXPECT_EQ(ReadEntryZero(), "b'SeqmEv1\\x00' 4 TAPE0 1 0_1 (1, 0, 5, 9) 0\n");

    ARCH_ErrorInjector* first = ARCH_ErrorInjector::Attach(L"tape0", false);
    EXPECT_EQ(first, ARCH_ErrorInjector::SharedEntry(0));
    EXPECT_EQ(ReadEntryZero(), "b'SeqmEv1\\x00' 4 TAPE0 1 0_1 (1, 0, 5, 9) 1\n");
    // The enabled point's objects exist from the attach on.
    EXPECT_EQ(RunFiles().count("ARCH_WaitMutex_0_1"), 1u);
    EXPECT_EQ(RunFiles().count("ARCH_WaitEvent_0_1"), 1u);

    // With false a second attachment is not allowed, so the caller gets a private entry and the
    // shared one stays in state 1.
    ARCH_ErrorInjector* refused = ARCH_ErrorInjector::Attach(L"TAPE0", false);
    EXPECT_EQ(refused->m_state, ARCH_EntryPrivate);
    ARCH_ErrorInjector::Detach(refused);
    // Allowing a second attachment does not help a name that the table does not hold.
    ARCH_ErrorInjector* other = ARCH_ErrorInjector::Attach(L"TAPE1", true);
    EXPECT_EQ(other->m_state, ARCH_EntryPrivate);
    ARCH_ErrorInjector::Detach(other);

    ARCH_ErrorInjector* second = ARCH_ErrorInjector::Attach(L"Tape0", true);
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->m_state, ARCH_EntryAttachedTwice);
    // The first of two detaches only steps the state back from 2 to 1; name and counters stay
    // until the last one. The delay point keeps its enabled flag and suffix even then.
    ARCH_ErrorInjector::Detach(second);
    EXPECT_EQ(first->m_state, ARCH_EntryAttached);
    EXPECT_EQ(ReadEntryZero(), "b'SeqmEv1\\x00' 4 TAPE0 1 0_1 (1, 0, 5, 9) 1\n");
    ARCH_ErrorInjector::Detach(first);
    // Free again, its name and counters cleared.
    EXPECT_EQ(ReadEntryZero(), "b'SeqmEv1\\x00' 4  1 0_1 (0, 0, 0, 0) 0\n");
}

// Each case spoils a freshly made table before the attach, since the attach is what opens and
// checks it.
TEST_F(SharedTable, ADamagedOrForeignTableGivesPrivateEntries)
{
    struct Case {
        const char* what;
        std::function<void(const std::string& file)> spoil;
    };
    // Opening for both input and output keeps the rest of the file; output alone would truncate
    // it, and every case would turn into a short file.
    auto write = [](const std::string& file, long offset, const void* bytes, size_t size) {
        std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
        stream.seekp(offset);
        stream.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    };
    // The count sits in bytes 8 to 11. A 5 there claims one entry more than the four the file was
    // made for, and a cut to 10 bytes ends in the middle of the count. The 0666 case leaves the
    // contents as they were, so the file's mode alone must cause the refusal.
    const Case cases[] = {
        {"another tag", [&](const std::string& f) { write(f, 0, "SeqmEv2", 8); }},
        {"a count past its size",
         [&](const std::string& f) {
             int32_t n = 5;
             write(f, 8, &n, 4);
         }},
        {"a negative count",
         [&](const std::string& f) {
             int32_t n = -1;
             write(f, 8, &n, 4);
         }},
        {"others may write it", [](const std::string& f) { ::chmod(f.c_str(), 0666); }},
        {"cut short", [](const std::string& f) { std::filesystem::resize_file(f, 10); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Lets go of the table from the round before, so that the attach below opens the new file.
        // In the first round there is no table to remove, and the exit code of "remove" is not
        // checked.
        ARCH_ErrorInjector::CloseShared();
        Tool({"remove"});
        MakeTable({"TAPE0", "--read", "1,1000"});
        c.spoil(TableFile());
        ARCH_ErrorInjector* entry = ARCH_ErrorInjector::Attach(L"TAPE0", false);
        EXPECT_EQ(entry->m_state, ARCH_EntryPrivate);
        EXPECT_FALSE(entry->Counter(ARCH_CounterMediumRead).ShouldFail());
        ARCH_ErrorInjector::Detach(entry);
        // Shows that the whole table was refused, not merely that the name was not found in it.
        EXPECT_EQ(ARCH_ErrorInjector::SharedEntryCount(), 0);
    }
}

TEST_F(SharedTable, SharedCountersFireAsOftenAsSetAndNoMoreThanTheirMaximum)
{
    // The read counter has a maximum it cannot reach in this run, so its rate alone decides; the
    // write counter is stopped by its maximum of 5; a rate of 0 never fires although its maximum
    // is 5; the disk write counter is left unset.
    MakeTable({"TAPE0", "--read", "100,1000000", "--write", "10,5", "--disk-read", "0,5"});
    ARCH_ErrorInjector* entry = ARCH_ErrorInjector::Attach(L"TAPE0", false);
    ASSERT_EQ(entry->m_state, ARCH_EntryAttached);
    long fired[ARCH_CounterCount] = {};
    for (int i = 0; i < 1000000; ++i) {
        for (int c = 0; c < ARCH_CounterCount; ++c) {
            fired[c] += entry->m_counter[c].ShouldFail() ? 1 : 0;
        }
    }
    // Once per 101 calls on average (countdowns from 1 to 201).
    EXPECT_GT(fired[ARCH_CounterMediumRead], 1000000 / 101 * 8 / 10);
    // 1000000 / 101 is 9900 in whole numbers, so the count must lie between 7920 and 11880, a
    // fifth to either side, as the countdowns are random.
    EXPECT_LT(fired[ARCH_CounterMediumRead], 1000000 / 101 * 12 / 10);
    EXPECT_EQ(entry->m_counter[ARCH_CounterMediumRead].m_injected, fired[ARCH_CounterMediumRead]);
    EXPECT_EQ(fired[ARCH_CounterMediumWrite], 5);
    EXPECT_EQ(fired[ARCH_CounterDiskRead], 0);
    EXPECT_EQ(fired[ARCH_CounterDiskWrite], 0);
    ARCH_ErrorInjector::Detach(entry);
}

TEST_F(SharedTable, WithoutTheSettingOrTheTableTheHookIsInertAndMakesNothing)
{
    // No table: nothing is made below the product root's run folder.
    testsupport::ChildResult noTable = testsupport::RunChild({ARCH_INJECT_PROBE, "inert", "TAPE0"}, Env());
    // State 3 is the private entry, and none of the 10^6 checks of each counter may fire.
    EXPECT_EQ(noTable.output, "state 3 fired 0\n") << noTable.error;
    EXPECT_TRUE(RunFiles().empty());

    // A live table, but a configuration that does not allow the hook.
    MakeTable({"TAPE0", "--read", "1,1000", "--write", "1,1000", "--disk-read", "1,1000", "--disk-write", "1,1000",
               "--delay", "0", "1", "2", "3"});
    // Taken after the tool has made its files, so that any difference later comes from the probe.
    std::set<std::string> before = RunFiles();
    {
        // Replaces the allowing store only within this block; the probe run after it finds the
        // hook allowed again. The release is the same in both, which leaves the setting as the
        // only difference.
        RegistryTestStore forbidding;  // the setting at its default, 0
        RegistryTestStore::SetText(L"Software\\Vesk\\Velmo", L"CurrentRelease", L"1.0");
        testsupport::ChildResult forbidden = testsupport::RunChild({ARCH_INJECT_PROBE, "inert", "TAPE0"}, Env());
        EXPECT_EQ(forbidden.output, "state 3 fired 0\n") << forbidden.error;
    }
    EXPECT_EQ(RunFiles(), before);
    EXPECT_EQ(testsupport::ReadFile(m_root.file("probe.log")).find("delaying"), std::string::npos);

    // The same table with the hook allowed is live.
    testsupport::ChildResult allowed = testsupport::RunChild({ARCH_INJECT_PROBE, "inert", "TAPE0"}, Env());
    // rfind from position 0 gives 0 only when the text begins this way. State 1 is a shared
    // attachment, and the next check asks that at least one counter fired.
    EXPECT_EQ(allowed.output.rfind("state 1 fired ", 0), 0u) << allowed.output << allowed.error;
    EXPECT_NE(allowed.output, "state 1 fired 0\n");
}

// A hold ends in one of three ways; each frees the program waiting at the
// point, which then gives the point up.
void CheckHeldDelay(const std::map<std::string, std::string>& env, const std::string& logFile,
                    const std::function<void(testsupport::ServerProcess&)>& endHold)
{
    // The hold must be in place before the program reaches the point, otherwise the program would
    // pass without waiting.
    testsupport::ServerProcess hold({VELMO_INJECT, "hold", "TAPE0", "1"}, "holding", env, 30000, true);
    testsupport::ServerProcess program({ARCH_INJECT_PROBE, "delay", "TAPE0", "1"}, "attached 1", env);
    testsupport::ChildResult waited =
        testsupport::RunChild({VELMO_INJECT, "wait", "TAPE0", "1", "--timeout", "30"}, env);
    ASSERT_EQ(waited.exitCode, 0) << waited.error;
    // Once the tool's "wait" has seen the program at the point, the program must stay there: no
    // "released" within 200 ms while the hold lasts.
    EXPECT_FALSE(program.WaitForLine("released", 200));
    std::string log = testsupport::ReadFile(logFile);
    EXPECT_NE(log.find(std::string(75, '*')), std::string::npos);
    EXPECT_NE(log.find("Warning, archiver delaying for testing on Global\\ARCH_WaitMutex_0_1"), std::string::npos)
        << log;

    // The tool learns that the program gave the point up.
    HANDLE clear = OpenEventW(EVENT_ALL_ACCESS, FALSE, L"Global\\ARCH_ClearEvent_0_1");
    ASSERT_NE(clear, nullptr);
    // Starts as a failure because WAIT_OBJECT_0 is 0: a wait that never ran must not look like a
    // success.
    DWORD cleared = WAIT_FAILED;
    // The waiting thread is to be blocked in futex before the hold ends, so the event has to wake
    // a waiter that is already there.
    ASSERT_TRUE(testsupport::ActWhileThreadWaits([&] { cleared = WaitForSingleObject(clear, 30000); }, {SYS_futex},
                                                 [&] {
                                                     endHold(hold);
                                                     EXPECT_TRUE(program.WaitForLine("released", 30000));
                                                 }));
    EXPECT_EQ(cleared, static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_NE(testsupport::ReadFile(logFile).find("Archiver testing delay released on Global\\ARCH_WaitMutex_0_1"),
              std::string::npos);
    CloseHandle(clear);
}

TEST_F(SharedTable, AHeldDelayPointKeepsAProgramWaitingUntilTheHoldEnds)
{
    struct Ending {
        const char* how;
        std::function<void(testsupport::ServerProcess&)> end;
    };
    // SIGKILL cannot be caught, so the tool gets no chance to give anything up itself, and the
    // program must still be freed.
    const Ending endings[] = {
        {"SIGTERM", [](testsupport::ServerProcess& hold) { hold.Stop(SIGTERM); }},
        {"SIGKILL", [](testsupport::ServerProcess& hold) { hold.Stop(SIGKILL); }},
        {"input closed", [](testsupport::ServerProcess& hold) { hold.CloseInput(); }},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.how);
        // Each ending gets a new table. No CloseShared is needed between them, as only child
        // processes attach here.
        Tool({"remove"});
        MakeTable({"TAPE0", "--delay", "1"});
        CheckHeldDelay(Env(), m_root.file("probe.log"), ending.end);
    }
}

TEST_F(SharedTable, AttachesAndDetachesOfManyThreadsKeepTheStateInRange)
{
    MakeTable({"TAPE0", "--read", "10,5"});
    // One attachment held throughout keeps the name in the table; the
    // churn then moves the state between 1 and 2 only.
    ARCH_ErrorInjector* held = ARCH_ErrorInjector::Attach(L"TAPE0", false);
    ASSERT_EQ(held->m_state, ARCH_EntryAttached);
    testsupport::ChildResult results[2];
    std::thread children[2];
    for (int i = 0; i < 2; ++i) {
        // i is captured by value because the loop goes on changing it while the thread runs. Each
        // thread writes only its own result, read after the join.
        children[i] = std::thread([&, i] {
            results[i] = testsupport::RunChild({ARCH_INJECT_PROBE, "churn", "TAPE0", "4", "1000"}, Env());
        });
    }
    for (std::thread& child : children)
        child.join();
    for (const testsupport::ChildResult& result : results) {
        // Two processes of four threads contend for the one attachment left beside the held one.
        // The probe exits with 1 when it saw a state other than 1 or 2, and "shared 0" would mean
        // it never got the attachment and so tested nothing.
        EXPECT_EQ(result.exitCode, 0) << result.output << result.error;
        EXPECT_EQ(result.output.rfind("shared ", 0), 0u) << result.output;
        EXPECT_NE(result.output, "shared 0\n");
    }
    EXPECT_EQ(held->m_state, ARCH_EntryAttached);
    ARCH_ErrorInjector::Detach(held);
    // The table stays open after the last detach, so the entry can still be looked at.
    EXPECT_EQ(ARCH_ErrorInjector::SharedEntry(0)->m_state, ARCH_EntryFree);
}

}  // namespace
