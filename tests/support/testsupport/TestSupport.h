#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "diag/DIAG_Assert.h"

namespace testsupport {

// A scratch folder removed with everything in it at the end of its scope.
// One made by a process that a test process started or forked (a death
// test's child, which may end without that end) lies in a folder of the
// test process, which removes it at its own end; the environment variable
// kChildScratchVariable names that folder for its children.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};
inline constexpr char kChildScratchVariable[] = "VELMO_TEST_CHILD_SCRATCH";

std::string ReadFile(const std::string& path);
// The bytes as lower-case hexadecimal digits, two per byte.
std::string Hex(const std::string& bytes);
void WriteFile(const std::string& path, const std::string& content);

struct ChildResult {
    int exitCode = -1;  // the exit code, or -1 when a signal ended the child
    int signal = 0;     // the signal that ended the child, or 0
    std::string output; // standard output and error together when run on a terminal
    std::string error;  // standard error when run on pipes
};

// Runs a program with extra environment variables. On a terminal, standard
// input, output and error all are one pseudo-terminal and everything
// written comes back in output; otherwise output and error come from pipes.
ChildResult RunChild(const std::vector<std::string>& argv,
                     const std::map<std::string, std::string>& environment = {},
                     bool onTerminal = false);
// Runs a probe program (on pipes) whose steps each print one line, and
// answers its lines of standard output; a failing exit code fails the
// test, with the probe's standard error. A probe still running after
// withinMs (0: no limit) is killed, which fails the test: for a probe
// that might never end.
std::vector<std::string> RunProbe(const std::vector<std::string>& argv,
                                  const std::map<std::string, std::string>& environment = {}, int withinMs = 0);
// The same on pipes, with input on the child's standard input (closed
// after it; a child that stops reading early does not end the test).
ChildResult RunChildWithInput(const std::vector<std::string>& argv, const std::string& input,
                              const std::map<std::string, std::string>& environment = {});
// The same with a standard input that feed writes as it likes (SendAll to
// the descriptor it is handed), closed once feed returns: for a child that
// must answer before its input ends.
ChildResult RunChildFeeding(const std::vector<std::string>& argv, const std::function<void(int fd)>& feed,
                            const std::map<std::string, std::string>& environment = {});
// Writes the bytes to a stream socket; false once the reader has gone.
bool SendAll(int fd, const std::string& bytes);

// A child started with standard input, output and error on /dev/null,
// for tests that kill it or run several at once. The destructor kills and
// reaps a child that is still running.
class StartedChild {
public:
    explicit StartedChild(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& environment = {});
    ~StartedChild();
    StartedChild(const StartedChild&) = delete;
    StartedChild& operator=(const StartedChild&) = delete;

    void Kill();
    int Pid() const { return m_pid; }
    // Its exit code or signal (output and error stay empty).
    ChildResult Wait();

private:
    int m_pid;
};

// A file another process holds open until the test lets it go. The probe
// program is called as PROBE PATH MARKER RELEASE [ARGUMENTS...]: it writes
// MARKER once it holds the file and closes it once RELEASE exists. The
// constructor returns once the file is held (or the wait for it has failed:
// Held()); the destructor lets the file go.
class HeldFile {
public:
    HeldFile(const std::string& probe, const std::string& path, const std::vector<std::string>& arguments = {});
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    bool Held() const { return m_held; }
    // Lets the file go and answers the probe's exit code once it has ended.
    int Release();

private:
    TempDir m_dir;
    StartedChild m_child;
    bool m_held;
    std::optional<int> m_exitCode;
};

// Reads a descriptor to its end (or, for a terminal's master side, until
// the last writer has gone).
std::string ReadAll(int fd);

// What lies under a name, as far as a change of it would show: its kind,
// identity, size, modification and change times, a symbolic link's target
// (not followed), and a folder's names with what each holds; "<nothing>"
// when nothing lies there.
std::string EntrySnapshot(const std::string& path);
// An entry made at path for a test where a program may expect a regular
// file (or a folder), but that is not one; what a link leads to is made
// below the folder outside. A held FIFO has a writer of the test's own for
// the entry's life (a read of it waits for that writer for ever), a socket
// stays bound as long. Every open of a FIFO or of a device node the entry
// made, from its making on, is seen (inotify's IN_OPEN, which a look that
// opens nothing, O_PATH or stat, never raises): NeverOpened.
class OddEntry {
public:
    enum Kind {
        kFolder,          // with a file in it
        kLinkToFolder,    // a folder with a file in it
        kHeldFifo,
        kLinkToHeldFifo,
        kSocket,
        kLinkToDevice,    // a null device node of its own outside (/dev/null where none may be made)
        kDanglingLink,
        kLinkLoop,        // a link to itself
        kFile,            // a regular file (where a folder is expected)
        kFifo,            // nobody holds it
        kLinkToFifo,      // nobody holds it
        kDevice,          // a null device node (character 1, 3); not made without the right to make one
    };

    OddEntry(Kind kind, const std::string& path, const std::string& outside);
    ~OddEntry();
    OddEntry(const OddEntry&) = delete;
    OddEntry& operator=(const OddEntry&) = delete;

    bool Made() const { return m_made; }
    // EntrySnapshot of the entry and of what its link leads to.
    std::string Snapshot() const;
    // False once anything came into a held FIFO.
    bool NothingWritten() const;
    // Whether the opens of the FIFO or device node it made are watched.
    bool OpensWatched() const { return m_opens >= 0; }
    // False once anything opened that FIFO or device node (reading, writing
    // or both, also through a link), the entry's own opens before it was
    // made whole aside.
    bool NeverOpened() const;

private:
    std::string m_path;
    std::string m_outside;
    int m_fd = -1;
    int m_opens = -1;  // inotify watching the FIFO or device node
    mutable bool m_opened = false;
    bool m_made = false;
};

// Sets VELMO_DEBUG_OUTPUT to a scratch file for its scope.
class DebugOutputCapture {
public:
    DebugOutputCapture();
    ~DebugOutputCapture();
    std::string Text() const;

private:
    TempDir m_dir;
    std::optional<std::string> m_previous;
};

// A syslog socket of the test's own, named by VELMO_SYSLOG_SOCKET.
class SyslogSink {
public:
    SyslogSink();
    ~SyslogSink();
    const std::string& path() const { return m_path; }
    // The next message, or nothing after the timeout.
    std::optional<std::string> Receive(int timeoutMs = 2000);

private:
    TempDir m_dir;
    std::string m_path;
    int m_socket;
};

// Records the diagnostics library's failed-check reports for its scope.
class DiagFailureRecorder {
public:
    struct Report {
        std::wstring kind;
        std::wstring expression;
        std::wstring file;
        int line;
    };
    DiagFailureRecorder();
    ~DiagFailureRecorder();
    std::vector<Report> Reports() const;

private:
    struct State;
    State* m_state;
    DIAG_FailureHook m_previous;
};

// Sets or clears an environment variable for a scope.
class ScopedEnv {
public:
    ScopedEnv(const std::string& name, const std::optional<std::string>& value);
    ~ScopedEnv();

private:
    std::string m_name;
    std::optional<std::string> m_previous;
};

// The process's time zone (TZ, read again at once) until the scope ends,
// then the zone it had before.
class ScopedZone {
public:
    explicit ScopedZone(const std::string& zone);
    ~ScopedZone();
    ScopedZone(const ScopedZone&) = delete;
    ScopedZone& operator=(const ScopedZone&) = delete;

private:
    std::optional<ScopedEnv> m_tz;
};

// The seconds of the precise real-time clock. time() may read a coarser
// clock that lags it by a tick, so a check that brackets a stamp taken
// from the precise clock takes its bounds here.
long long RealtimeSeconds();

// Whether the thread (a kernel thread id) sleeps now in one of the system
// calls (SYS_poll, SYS_futex ...), not woken yet.
bool ThreadSleepsIn(long threadId, const std::vector<long>& systemCalls);
// The same for the main thread of a process of the test's own.
bool ProcessSleepsIn(int pid, const std::vector<long>& systemCalls);

// Waits until the thread sleeps in one of the system calls, so that a test
// can act while the thread is known to wait; false when it does not within
// the time.
bool AwaitThreadSleepingIn(long threadId, const std::vector<long>& systemCalls, int timeoutMs = 60000);

// Runs wait in a thread of its own and act once that thread sleeps in one of
// the system calls, then joins it; false (act not run) when it never sleeps there.
bool ActWhileThreadWaits(const std::function<void()>& wait, const std::vector<long>& systemCalls,
                         const std::function<void()>& act);

// How many times the thread has given up its processor to wait (each wait
// that blocked counts once), or -1 when it is gone.
long VoluntarySwitches(long threadId);

// Makes the current folder one of the test's own and removes it, so that
// the process has a current folder that is gone; the previous one comes
// back at the end of the scope.
class CurrentFolderGone {
public:
    CurrentFolderGone();
    ~CurrentFolderGone();
    CurrentFolderGone(const CurrentFolderGone&) = delete;
    CurrentFolderGone& operator=(const CurrentFolderGone&) = delete;
    // Where the current folder was.
    const std::string& path() const { return m_path; }

private:
    int m_previous;
    std::string m_path;
};

// Makes below folder names that cannot be examined: locked/victim (a file in
// a folder no one may search) and loop (a link to itself).
void MakeUnexaminableNames(const std::string& folder);

// Runs body in a thread of its own that file permissions bind even when
// the tests run as root (that thread alone gives up the capabilities that
// bypass them), and waits for it.
void RunBoundByFilePermissions(const std::function<void()>& body);

}  // namespace testsupport

// Readable test failure output for the tools-library strings.
#include <ostream>

#include "rwtools/RWCString.h"
#include "rwtools/RWWString.h"
#include "win32/Win32CodePage.h"

inline void PrintTo(const RWCString& s, std::ostream* out) { *out << '"' << s.std() << '"'; }
inline void PrintTo(const RWWString& s, std::ostream* out) { *out << "L\"" << PlatformWideToUtf8(s.std()) << '"'; }
