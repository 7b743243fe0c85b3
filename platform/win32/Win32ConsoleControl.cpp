/*
 * Turns SIGINT, SIGQUIT, SIGHUP and SIGTERM into console control events and offers them to
 * registered handler routines. SetConsoleCtrlHandler keeps the routine list under one lock and,
 * when first needed, blocks the four signals and starts a detached thread that takes them with
 * sigwait. That thread copies the list, runs the routines newest first and, when none claims the
 * event, lets the signal's default action end the process.
 */
#include "win32/Win32ConsoleControl.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <mutex>
#include <vector>

#include "win32/Win32Error.h"

namespace {

struct ConsoleControlState {
    std::mutex lock;
    std::vector<PHANDLER_ROUTINE> routines;
    bool ignoreCtrlC = false;
    bool threadStarted = false;
};

ConsoleControlState& State()
{
    // Never destroyed: the signal thread may still read it during exit.
    static ConsoleControlState* state = new ConsoleControlState;
    return *state;
}

sigset_t ConsoleSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGQUIT);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGTERM);
    return set;
}

DWORD EventOfSignal(int signalNumber)
{
    switch (signalNumber) {
    case SIGINT:
        return CTRL_C_EVENT;
    case SIGQUIT:
        return CTRL_BREAK_EVENT;
    default:
        return CTRL_CLOSE_EVENT;
    }
}

bool Dispatch(DWORD event)
{
    std::vector<PHANDLER_ROUTINE> routines;
    {
        std::lock_guard<std::mutex> hold(State().lock);
        // Reporting an ignored Ctrl+C as handled keeps SignalThread from raising the default
        // action.
        if (event == CTRL_C_EVENT && State().ignoreCtrlC) {
            return true;
        }
        // With a copy the routines run outside the lock, so one of them may call
        // SetConsoleCtrlHandler without deadlock. Its change counts from the next event.
        routines = State().routines;
    }
    for (auto routine = routines.rbegin(); routine != routines.rend(); ++routine) {
        if ((*routine)(event)) {
            return true;
        }
    }
    return false;
}

// The signal's default action: the process ends by it.
void RaiseWithDefaultAction(int signalNumber)
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    // The signal is blocked in this thread; without the unblock, raise would only leave it
    // pending.
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signalNumber);
}

void* SignalThread(void*)
{
    sigset_t set = ConsoleSignals();
    for (;;) {
        int signalNumber = 0;
        if (sigwait(&set, &signalNumber) != 0) {
            continue;
        }
        if (!Dispatch(EventOfSignal(signalNumber))) {
            RaiseWithDefaultAction(signalNumber);
        }
    }
    return nullptr;
}

// Under the state's lock.
bool StartSignalThread()
{
    if (State().threadStarted) {
        return true;
    }
    sigset_t set = ConsoleSignals();
    // Must precede pthread_create: a thread inherits its creator's mask, and sigwait needs the
    // signals blocked.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    pthread_t thread;
    int result = pthread_create(&thread, nullptr, &SignalThread, nullptr);
    if (result != 0) {
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        // pthread_create returns its error and does not set errno, which SetLastErrorFromErrno
        // reads.
        errno = result;
        SetLastErrorFromErrno();
        return false;
    }
    pthread_detach(thread);
    State().threadStarted = true;
    return true;
}

}  // namespace

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE routine, BOOL add)
{
    ConsoleControlState& state = State();
    std::lock_guard<std::mutex> hold(state.lock);
    if (routine == nullptr) {
        state.ignoreCtrlC = add != FALSE;
        return add ? (StartSignalThread() ? TRUE : FALSE) : TRUE;
    }
    auto found = std::find(state.routines.begin(), state.routines.end(), routine);
    if (!add) {
        if (found == state.routines.end()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        state.routines.erase(found);
        return TRUE;
    }
    if (!StartSignalThread()) {
        return FALSE;
    }
    // A routine added twice keeps one entry and its first place, so a single removal is enough.
    if (found == state.routines.end()) {
        state.routines.push_back(routine);
    }
    return TRUE;
}
