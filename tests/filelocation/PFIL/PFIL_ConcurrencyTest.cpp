// Several threads resolve at once on servers the module has not met yet.
#include <atomic>
#include <functional>
#include <thread>

#include "COMN/COMN_Exception.h"
#include "PFIL/PFIL_Location.h"
#include "PFIL/PFIL_ShareFunctions.h"
#include "PFIL_TestFixture.h"

using pfiltest::Fixture;

namespace {

// What a location resolves to, as one text.
std::wstring Resolved(const std::function<PFIL_Location()>& make, PFIL::idlLocationKind back)
{
    // An exception is turned into text so that it can be compared like any other result; one that
    // left a thread's function would end the whole test program.
    try {
        PFIL_Location location = make();
        RWWString full, path, server, share, zone;
        location.GetFullPath(full);
        location.TranslateTo(back, path, server, share, zone);
        return full.std() + L" | " + server.std() + L" " + share.std() + L" " + path.std() + L" " + zone.std();
    } catch (const COMN_Exception& e) {
        return L"exception " + std::to_wstring(e.GetCode());
    }
}

}  // namespace

// Eight threads run the same six lookups at once, and their answers must equal those of a single
// thread. The tables are installed before the threads start, and nothing may resolve on these
// servers earlier, or the first meeting would no longer be contested.
TEST_F(Fixture, ThreadsResolvingAtOnceGetWhatOneThreadGets)
{
    std::string jobs = Folder("conc/jobs");
    File("conc/jobs/job1/Page.pdf");
    File("conc/winc/Vol/a/b");
    WriteHostFile("sfmhosts", L"[/etc/sfmhosts]\nZone C:Mac C=WINC\n");
    WriteHostFile("otherhosts", L"[/etc/otherhosts]\nZone U:Unix C=UNIXC\n[shares]\nNtHost=UNIXC\nArt=ART\n");
    PlatformShareTableData data;
    // X shares a folder inside JobsOnC. A path given through X is therefore expected back through
    // the outer share, as JobsOnC\job1.
    data.remoteShares[L"CONC"] = {{L"JobsOnC", jobs, L""}, {L"X", jobs + "/job1", L""}};
    data.remoteShares[L"WINC"] = {{L"JobsOnW", Folder("conc/winc"), L""}};
    // Ties the Macintosh volume to a share: Vol lies at E:\Jobs\Vol and JobsOnW at E:\Jobs, so the
    // volume is reached as \\WINC\JobsOnW\Vol.
    data.details[L"WINC"].sharePaths[L"JOBSONW"] = L"E:\\Jobs";
    data.details[L"WINC"].macintosh = PlatformMacintoshService{L"Mac C", L"Zone C", {{L"Vol", L"E:\\Jobs\\Vol"}}};
    data.remoteShares[L"UNIXC"] = {{L"ART", Folder("conc/unix/art"), L""}};
    Install(data);

    std::vector<std::function<std::wstring()>> lookups = {
        [] { return Resolved([] { return PFIL_Location(L"\\\\CONC\\X\\page.pdf", true); },
                             PFIL::PFIL_NTJavaLocationKind); },
        [] { return Resolved([] { return PFIL_Location(L"a:b", L"Mac C", L"Vol", L"Zone C",
                                                       PFIL::PFIL_MacNativeLocationKind); },
                             PFIL::PFIL_MacNativeLocationKind); },
        [] { return Resolved([] { return PFIL_Location(L"x/y", L"Unix C", L"Art", L"*",
                                                       PFIL::PFIL_MacJavaLocationKind); },
                             PFIL::PFIL_MacNativeLocationKind); },
        [] { return Resolved([] { return PFIL_Location(L"\\\\CONC\\Nothing", true); },
                             PFIL::PFIL_NTNativeLocationKind); },
        [] {
            RWWString root;
            return PFIL_ResolveMacVolume(root, L"Vol") ? root.std() : std::wstring(L"no volume");
        },
        [] { return PFIL_IsServerShare(L"Conc", L"x") ? std::wstring(L"share") : std::wstring(L"no share"); },
    };
    constexpr int kThreads = 8;
    constexpr int kRounds = 20;
    // Sized before the threads start and never resized after, so that each thread can append to
    // its own element without a lock.
    std::vector<std::vector<std::wstring>> results(kThreads);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The number t is captured by value because the loop goes on changing it; the rest is
        // captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            ++ready;
            // Holds the threads back until the last has started. Without this the first could have
            // met the servers before the others ran.
            while (ready.load() < kThreads) {
                std::this_thread::yield();
            }
            for (int round = 0; round < kRounds; ++round) {
                for (size_t i = 0; i < lookups.size(); ++i) {
                    // Each thread starts elsewhere in the list.
                    results[t].push_back(lookups[(i + t) % lookups.size()]());
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Computed after the join on purpose: doing it first would make the servers known before the
    // threads reach them.
    std::vector<std::wstring> expected;
    for (const auto& lookup : lookups) {
        expected.push_back(lookup());
    }
    // The server keeps the spelling of whichever thread met it first.
    EXPECT_EQ(PlatformUpperCase(expected[0]), L"\\\\CONC\\JOBSONC\\JOB1\\PAGE.PDF | CONC JOBSONC JOB1/PAGE.PDF ");
    EXPECT_EQ(expected[1], L"\\\\WINC\\JobsOnW\\Vol\\a\\b | Mac C Vol a:b Zone C");
    // The zone was given as "*" and comes back as the one from the host file, while x/y returns in
    // the Macintosh form x:y.
    EXPECT_EQ(expected[2], L"\\\\UNIXC\\ART\\x\\y | Unix C Art x:y Zone U");
    // CONC has no share called Nothing; 67 is the Win32 code ERROR_BAD_NET_NAME.
    EXPECT_EQ(expected[3], L"exception 67");
    EXPECT_EQ(expected[4], L"\\\\WINC\\JobsOnW\\Vol");
    EXPECT_EQ(expected[5], L"share");
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(results[t].size(), kRounds * lookups.size());
        for (size_t n = 0; n < results[t].size(); ++n) {
            // Undoes the shifted start: for thread 3, result 8 is step 2 of its second round, so
            // it came from lookup (2 + 3) % 6 = 5.
            EXPECT_EQ(results[t][n], expected[(n % lookups.size() + t) % lookups.size()]) << "thread " << t;
        }
    }
}
