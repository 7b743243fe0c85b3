#pragma once
// Waiting in tests for what a test can only see by looking.
#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

// Waits until done() answers true, asking every few milliseconds; false when
// it does not within the time. The time is generous: a loaded machine may
// be slow to get there, and a test that gets there goes on at once.
inline bool AwaitCondition(const std::function<bool()>& done, int timeoutMs = 60000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Joins the thread once done() answers true. When it does not within the
// time, the thread is left behind (detached) and the answer is false: the
// test has failed, and a thread stuck for good must not keep it from ending.
inline bool JoinOnceDone(std::thread& thread, const std::function<bool()>& done, int timeoutMs = 60000)
{
    if (!AwaitCondition(done, timeoutMs)) {
        thread.detach();
        return false;
    }
    thread.join();
    return true;
}

}  // namespace testsupport
