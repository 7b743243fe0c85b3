// A program with devices, as the archive program attaches them:
//   inert NAME          attach, 10^6 checks of each counter, wait at each
//                       point, detach; prints "state S fired F"
//   delay NAME P        attach, print "attached S", wait at point P, print
//                       "released", detach
//   churn NAME THREADS ROUNDS
//                       threads attach (second allowed) and detach, past
//                       the rounds until one attach was shared; prints
//                       "shared N" or "bad state S"
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ARCH/ARCH_ErrorInjector.h"
#include "win32/Win32CodePage.h"

namespace {

int Inert(const std::wstring& name)
{
    ARCH_ErrorInjector* entry = ARCH_ErrorInjector::Attach(name.c_str(), false);
    long fired = 0;
    for (ARCH_ErrorCounter& counter : entry->m_counter) {
        for (int i = 0; i < 1000000; ++i) {
            fired += counter.ShouldFail() ? 1 : 0;
        }
    }
    for (ARCH_DelayPoint& point : entry->m_delay) {
        point.Wait();
    }
    std::printf("state %u fired %ld\n", entry->m_state, fired);
    ARCH_ErrorInjector::Detach(entry);
    return 0;
}

int Delay(const std::wstring& name, int point)
{
    ARCH_ErrorInjector* entry = ARCH_ErrorInjector::Attach(name.c_str(), false);
    std::printf("attached %u\n", entry->m_state);
    std::fflush(stdout);
    entry->Delay(static_cast<ARCH_DelayIndex>(point)).Wait();
    std::printf("released\n");
    std::fflush(stdout);
    ARCH_ErrorInjector::Detach(entry);
    return 0;
}

int Churn(const std::wstring& name, int threads, int rounds)
{
    std::atomic<long> shared{0};
    std::atomic<uint32_t> bad{0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            // Past its rounds a thread goes on until the process has held the
            // second attachment once: a process whose rounds all fell while
            // the other held it gets it once the other is done.
            for (int r = 0; r < rounds || (shared == 0 && std::chrono::steady_clock::now() < deadline); ++r) {
                ARCH_ErrorInjector* entry = ARCH_ErrorInjector::Attach(name.c_str(), true);
                if (entry->m_state != ARCH_EntryPrivate) {
                    ++shared;
                    // Ours is one of at most two attachments.
                    ARCH_ErrorInjector::OpenShared(0);
                    uint32_t state = entry->m_state;
                    ARCH_ErrorInjector::ReleaseShared();
                    if (state != ARCH_EntryAttached && state != ARCH_EntryAttachedTwice) {
                        bad = state + 100;
                    }
                }
                ARCH_ErrorInjector::Detach(entry);
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    if (bad != 0) {
        std::printf("bad state %u\n", bad - 100);
        return 1;
    }
    std::printf("shared %ld\n", shared.load());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string mode = argc > 2 ? argv[1] : "";
    std::wstring name = argc > 2 ? PlatformUtf8ToWide(argv[2]) : L"";
    if (mode == "inert") return Inert(name);
    if (mode == "delay" && argc == 4) return Delay(name, std::atoi(argv[3]));
    if (mode == "churn" && argc == 5) return Churn(name, std::atoi(argv[3]), std::atoi(argv[4]));
    std::fprintf(stderr, "usage: ARCH_inject_probe inert NAME | delay NAME P | churn NAME THREADS ROUNDS\n");
    return 2;
}
