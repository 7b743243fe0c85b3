#pragma once
// A step of a benchmark run in a child process of its own, so that its time
// and peak RSS are its own. Header only: each benchmark is one program of
// its own folder's sources.
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>

namespace bench {

struct ChildResult {
    double seconds = 0;
    long peakKiB = 0;
    int status = 0;  // the exit code, 128 + the signal that ended it
};

// Waits for the child started at start: its time since then, its peak RSS
// and how it ended.
inline ChildResult WaitForChild(pid_t child, std::chrono::steady_clock::time_point start)
{
    int status = 0;
    struct rusage usage {};
    ::wait4(child, &status, 0, &usage);
    ChildResult result;
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.peakKiB = usage.ru_maxrss;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace bench
