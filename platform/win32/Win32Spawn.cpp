/*
 * Runs a program found through PATH with this process's environment, waits for it and returns its
 * exit code, or -1 with errno set when it cannot be started or waited for.
 */
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "win32/Win32Process.h"

extern char** environ;

int PlatformRunProgram(const std::vector<std::string>& arguments)
{
    if (arguments.empty()) {
        errno = EINVAL;
        return -1;
    }
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t child = 0;
    const int error = posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ);
    if (error != 0) {
        errno = error;
        return -1;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child ended by a signal is reported as shells do it: signal 9 gives 137.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}
