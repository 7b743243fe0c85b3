/*
 * Gives tests their common tools: child processes, scratch folders, guards for process-wide state,
 * captures of diagnostic output, checks on sleeping threads and unusual file-system entries.
 * Children on pipes go through RunOnPipes, where ExecChild replaces the program, DrainPipes
 * collects the output and Decode turns the wait status into a ChildResult. The guards change the
 * environment, current folder or failure hook in the constructor and put it back in the
 * destructor, so guards of the same thing must end in reverse order. Children keep their scratch
 * folders in one place, which the owning test process removes.
 */
#include "testsupport/TestSupport.h"

#include "ChildExec.h"
#include "testsupport/Await.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testsupport {

// Blocks until every writer has closed its end, so a process that still holds the other side keeps
// this waiting.
std::string ReadAll(int fd)
{
    std::string out;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n > 0) {
            out.append(buffer, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // end of file, or EIO when a terminal's last writer is gone
        }
    }
    return out;
}

namespace {

// Sets either the exit code or the signal; the other field keeps its initial value, which tells a
// killed child from one that exited.
void Decode(int status, ChildResult& result)
{
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
}

// Reads two pipes to their ends without letting either fill up. A child
// still running after withinMs (0: no limit) is killed, and what it wrote
// is read to the end all the same; answers whether it was killed.
bool DrainPipes(int outFd, int errFd, std::string& out, std::string& err, pid_t pid, int withinMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(withinMs);
    bool killed = false;
    struct pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    int open = 2;
    char buffer[4096];
    while (open > 0) {
        // Minus one waits without a limit. That holds for calls without a limit and again after
        // the kill, when only the remaining output is awaited.
        int wait = -1;
        if (withinMs > 0 && !killed) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // Never below 0, because poll takes a negative time as no limit at all.
            wait = static_cast<int>(std::max<long long>(0, left.count()));
        }
        const int ready = ::poll(fds, 2, wait);
        if (ready < 0 && errno != EINTR) break;
        // The child has not been reaped yet, so its number cannot have passed to another process
        // when the signal is sent.
        if (ready == 0) {
            ::kill(pid, SIGKILL);
            killed = true;
            continue;
        }
        // After an interrupted poll the revents fields mean nothing, so the loop body is skipped
        // unless something is ready.
        for (int i = 0; ready > 0 && i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            ssize_t n = ::read(fds[i].fd, buffer, sizeof(buffer));
            if (n > 0) {
                (i == 0 ? out : err).append(buffer, static_cast<size_t>(n));
            } else {
                // Poll ignores a negative descriptor, so a finished pipe no longer wakes the loop
                // while the other is still read.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    return killed;
}

// Runs a child on pipes; its standard input is /dev/null, or a socket
// that carries input (written with MSG_NOSIGNAL: a child that exits
// without reading it raises no SIGPIPE here).
// With feed, the child's standard input is a stream that feed writes to
// (its descriptor), closed once feed has returned.
ChildResult RunOnPipes(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
                       const std::function<void(int fd)>* feed, int withinMs = 0)
{
    ChildResult result;
    int out[2], err[2], in[2] = {-1, -1};
    // With O_CLOEXEC other children started meanwhile do not keep these ends after their exec,
    // which would delay the end of the output.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (feed != nullptr && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) {
        throw std::runtime_error("socketpair failed");
    }
    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // ExecChild does not return, so the lines after this block run only for a child that is
        // fed.
        if (feed == nullptr) {
            ExecChild(argv, environment, out[1], err[1]);
        }
        ::dup2(in[1], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ExecChild(argv, environment);
    }
    ::close(out[1]);
    ::close(err[1]);
    // Closing the child's end here lets a send fail once the child is gone, and closing the other
    // end after feed gives the child the end of its input.
    if (feed != nullptr) {
        ::close(in[1]);
        (*feed)(in[0]);
        ::close(in[0]);
    }
    if (DrainPipes(out[0], err[0], result.output, result.error, pid, withinMs)) {
        result.error += "\n(still running after " + std::to_string(withinMs) + " ms: ended)";
    }
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    Decode(status, result);
    return result;
}

}  // namespace

// Does not return: either the new program takes over or the child exits with 127. The environment
// given is added to the inherited one and replaces variables of the same name. The first argument
// must be a path, as execv does not search for it.
void ExecChild(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment)
{
    for (const auto& [name, value] : environment) {
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    // Why the program did not run, for the test's failure message (the
    // child of a threaded process may only make async-signal-safe calls).
    const int error = errno;
    const char* parts[] = {"cannot run ", args[0], ": ", ::strerrordesc_np(error), "\n"};
    for (const char* part : parts) {
        // The error text can be null for an unknown number, and that part is then left out.
        if (part != nullptr && ::write(STDERR_FILENO, part, std::strlen(part)) < 0) break;
    }
    ::_exit(127);
}

// The copies that dup2 makes stay open across exec, although the pipes themselves were opened with
// O_CLOEXEC. Without an input descriptor the child reads /dev/null.
void ExecChild(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment, int outFd,
               int errFd, int inFd)
{
    ::dup2(inFd >= 0 ? inFd : ::open("/dev/null", O_RDONLY), STDIN_FILENO);
    ::dup2(outFd, STDOUT_FILENO);
    ::dup2(errFd, STDERR_FILENO);
    ExecChild(argv, environment);
}

namespace {

// The scratch folders of the processes a test process starts or forks go
// into one folder of that process, which it removes at its end: a death
// test's child ends without the destructors of the folders it made (its
// statement exits; a threadsafe one runs the whole test again, its
// fixture's folders included). The environment names the folder, with the
// process that owns it ("PID:FOLDER"); the first child that needs it makes
// it (kChildScratchVariable). The owner's own folders are made as before.
class ChildScratch {
public:
    ChildScratch()
    {
        const char* inherited = std::getenv(kChildScratchVariable);
        if (inherited != nullptr) {
            const std::string value = inherited;
            const size_t colon = value.find(':');
            // A value without a colon, or with nothing after it, counts as not set. "4711:/tmp/x"
            // gives the owner 4711 and the folder /tmp/x.
            if (colon != std::string::npos && colon + 1 < value.size()) {
                m_owner = static_cast<pid_t>(std::atol(value.substr(0, colon).c_str()));
                m_folder = value.substr(colon + 1);
                return;
            }
        }
        // Unique among the runs that share the temporary folder, made only
        // when a child needs it.
        std::random_device random;
        char suffix[16];
        // Eight hexadecimal digits and the closing zero take 9 of the 16 bytes.
        std::snprintf(suffix, sizeof suffix, "%08x", random());
        m_owner = ::getpid();
        m_folder = (std::filesystem::temp_directory_path() /
                    ("velmo-test-" + std::to_string(m_owner) + "-children-" + suffix))
                       .string();
        // Set while the process has a single thread: static initialisation.
        ::setenv(kChildScratchVariable, (std::to_string(m_owner) + ":" + m_folder).c_str(), 1);
    }
    ~ChildScratch()
    {
        // A forked child has a copy of this object and may run its destructor at exit; the folder
        // is still in use by the owner's other children then.
        if (::getpid() != m_owner) return;
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    ChildScratch(const ChildScratch&) = delete;
    ChildScratch& operator=(const ChildScratch&) = delete;

    // Where this process makes its scratch folders.
    std::filesystem::path Parent() const
    {
        // Asked anew at each call, because a forked child inherits the object but has a process
        // number of its own.
        if (::getpid() == m_owner) return std::filesystem::temp_directory_path();
        // Another child may have made the folder first, which is as good.
        if (::mkdir(m_folder.c_str(), 0700) != 0 && errno != EEXIST) {
            throw std::runtime_error("cannot make " + m_folder + ": " + std::strerror(errno));
        }
        struct stat found = {};
        // An entry found there is accepted only if it is a real folder of the current user. With
        // lstat a symbolic link does not pass for the folder it points to.
        if (::lstat(m_folder.c_str(), &found) != 0 || !S_ISDIR(found.st_mode) || found.st_uid != ::geteuid()) {
            throw std::runtime_error(m_folder + " is not a folder of this user's");
        }
        return m_folder;
    }

private:
    pid_t m_owner = 0;
    std::string m_folder;
};

// Made at the first use, so even a TempDir built during static initialisation finds it ready.
const ChildScratch& Scratch()
{
    static const ChildScratch scratch;
    return scratch;
}

// Made before main, so that every child of the process sees it.
[[maybe_unused]] const ChildScratch& g_childScratch = Scratch();

}  // namespace

TempDir::TempDir()
{
    std::string pattern = (Scratch().Parent() / "velmo-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters, so it needs a writable buffer with a
    // closing zero.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = buffer.data();
}

TempDir::~TempDir()
{
    // Errors are dropped, since an exception must not leave a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string Hex(const std::string& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    // Unsigned, so that bytes from 0x80 up do not become negative indexes. The byte 0xa7 splits
    // into 10 and 7 and gives "a7".
    for (unsigned char c : bytes) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Replaces earlier content. The stream closes on return, so a reader started afterwards finds the
// written bytes.
void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// On a terminal, standard output and standard error arrive together in output, and error stays
// empty.
ChildResult RunChild(const std::vector<std::string>& argv,
                     const std::map<std::string, std::string>& environment, bool onTerminal)
{
    if (!onTerminal) {
        return RunOnPipes(argv, environment, nullptr);
    }
    ChildResult result;
    int master = -1;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) throw std::runtime_error("forkpty failed");
    if (pid == 0) ExecChild(argv, environment);
    // Read before waiting: a child that fills the terminal's buffer would otherwise block and
    // never exit.
    result.output = ReadAll(master);
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    Decode(status, result);
    return result;
}

std::vector<std::string> RunProbe(const std::vector<std::string>& argv,
                                  const std::map<std::string, std::string>& environment, int withinMs)
{
    const ChildResult result = RunOnPipes(argv, environment, nullptr, withinMs);
    // Records a test failure with the probe's error text but goes on, so the caller still gets the
    // lines that were printed.
    EXPECT_EQ(result.exitCode, 0) << result.error;
    std::vector<std::string> lines;
    std::istringstream out(result.output);
    for (std::string line; std::getline(out, line);) {
        lines.push_back(line);
    }
    return lines;
}

StartedChild::StartedChild(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment)
{
    m_pid = ::fork();
    if (m_pid < 0) throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        int devnull = ::open("/dev/null", O_WRONLY);
        // Both output streams are discarded, so the child can write any amount without being read.
        ExecChild(argv, environment, devnull, devnull);
    }
}

StartedChild::~StartedChild()
{
    if (m_pid > 0) {
        Kill();
        Wait();
    }
}

void StartedChild::Kill()
{
    if (m_pid > 0) ::kill(m_pid, SIGKILL);
}

// Reaps the child and forgets its number, as the system may give it to another process. A second
// Wait answers an empty result, and a later Kill does nothing.
ChildResult StartedChild::Wait()
{
    ChildResult result;
    int status = 0;
    if (m_pid > 0 && ::waitpid(m_pid, &status, 0) == m_pid) {
        Decode(status, result);
    }
    m_pid = -1;
    return result;
}

namespace {

std::vector<std::string> HolderArguments(const std::string& probe, const std::string& path, const TempDir& dir,
                                         const std::vector<std::string>& arguments)
{
    // The probe gets the path, then the file by which it reports that it holds the path, then the
    // file that tells it to let go, and the caller's extra arguments last.
    std::vector<std::string> argv{probe, path, dir.file("held"), dir.file("release")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

}  // namespace

// Returns when the probe has made its "held" file or the wait has run out; m_held tells which. The
// scratch folder has to be built before the child, whose arguments name files in it.
HeldFile::HeldFile(const std::string& probe, const std::string& path, const std::vector<std::string>& arguments)
    : m_child(HolderArguments(probe, path, m_dir, arguments)),
      m_held(AwaitCondition([this] { return std::filesystem::exists(m_dir.file("held")); }))
{
}

HeldFile::~HeldFile() { Release(); }

// The first call lets the probe go and waits for its end; later calls, the destructor's included,
// answer the stored exit code.
int HeldFile::Release()
{
    if (!m_exitCode) {
        WriteFile(m_dir.file("release"), "");
        m_exitCode = m_child.Wait().exitCode;
    }
    return *m_exitCode;
}

ChildResult RunChildWithInput(const std::vector<std::string>& argv, const std::string& input,
                              const std::map<std::string, std::string>& environment)
{
    // The result of SendAll is not looked at, so a child that exits without reading its input is
    // no error. Holding input by reference works because RunOnPipes calls feed before it returns.
    const std::function<void(int)> feed = [&input](int fd) { SendAll(fd, input); };
    return RunOnPipes(argv, environment, &feed);
}

ChildResult RunChildFeeding(const std::vector<std::string>& argv, const std::function<void(int fd)>& feed,
                            const std::map<std::string, std::string>& environment)
{
    return RunOnPipes(argv, environment, &feed);
}

// Repeats until everything is sent, since one send may take only a part. The descriptor must be a
// socket; a closed other end gives false rather than SIGPIPE.
bool SendAll(int fd, const std::string& bytes)
{
    for (size_t sent = 0; sent < bytes.size();) {
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

DebugOutputCapture::DebugOutputCapture()
{
    const char* previous = std::getenv("VELMO_DEBUG_OUTPUT");
    // Left empty when the variable was not set, so that the destructor can tell unset from set to
    // nothing.
    if (previous) m_previous = previous;
    ::setenv("VELMO_DEBUG_OUTPUT", m_dir.file("debug.txt").c_str(), 1);
}

DebugOutputCapture::~DebugOutputCapture()
{
    if (m_previous) ::setenv("VELMO_DEBUG_OUTPUT", m_previous->c_str(), 1);
    else ::unsetenv("VELMO_DEBUG_OUTPUT");
}

// Empty as long as nothing has created the file.
std::string DebugOutputCapture::Text() const { return ReadFile(m_dir.file("debug.txt")); }

SyslogSink::SyslogSink() : m_path(m_dir.file("syslog.sock"))
{
    m_socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un address;
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    // The last byte stays the zero from memset, so the path is terminated even if it had to be
    // cut.
    std::strncpy(address.sun_path, m_path.c_str(), sizeof(address.sun_path) - 1);
    if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<struct sockaddr*>(&address), sizeof(address)) != 0) {
        throw std::runtime_error("cannot bind the syslog socket");
    }
}

SyslogSink::~SyslogSink() { ::close(m_socket); }

// Answers one datagram per call, and nothing on a timeout or an error. An empty datagram gives an
// empty string, which differs from nothing.
std::optional<std::string> SyslogSink::Receive(int timeoutMs)
{
    struct pollfd fd = {m_socket, POLLIN, 0};
    if (::poll(&fd, 1, timeoutMs) <= 0) return std::nullopt;
    char buffer[65536];
    ssize_t n = ::recv(m_socket, buffer, sizeof(buffer), 0);
    if (n < 0) return std::nullopt;
    return std::string(buffer, static_cast<size_t>(n));
}

// Kept apart from the recorder so that the hook can point at it without knowing the recorder. The
// mutex is there because failures may be reported from any thread while a test reads them.
struct DiagFailureRecorder::State {
    std::mutex mutex;
    std::vector<Report> reports;
};

DiagFailureRecorder::DiagFailureRecorder() : m_state(new State)
{
    State* state = m_state;
    m_previous = DIAG_SetFailureHook([state](const wchar_t* kind, const wchar_t* expression,
                                             const wchar_t* file, int line) {
        std::lock_guard<std::mutex> guard(state->mutex);
        state->reports.push_back({kind, expression, file, line});
    });
}

DiagFailureRecorder::~DiagFailureRecorder()
{
    // The hook goes first: while it is installed, a failure would still write into the state that
    // is deleted next.
    DIAG_SetFailureHook(m_previous);
    delete m_state;
}

std::vector<DiagFailureRecorder::Report> DiagFailureRecorder::Reports() const
{
    std::lock_guard<std::mutex> guard(m_state->mutex);
    return m_state->reports;
}

// Without a value the variable is removed for the scope, which differs from setting it to an empty
// string.
ScopedEnv::ScopedEnv(const std::string& name, const std::optional<std::string>& value) : m_name(name)
{
    const char* previous = std::getenv(name.c_str());
    if (previous) m_previous = previous;
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
}

ScopedEnv::~ScopedEnv()
{
    if (m_previous) ::setenv(m_name.c_str(), m_previous->c_str(), 1);
    else ::unsetenv(m_name.c_str());
}

ScopedZone::ScopedZone(const std::string& zone)
{
    m_tz.emplace("TZ", zone);
    ::tzset();
}

ScopedZone::~ScopedZone()
{
    // The old value must be back before tzset, which reads TZ; in the other order the C library
    // would keep the test's zone.
    m_tz.reset();
    ::tzset();
}

// Runs wait on a thread of its own and calls act once that thread sleeps in one of the system
// calls. If it is not seen sleeping in time, act is left out and the answer is false, but the
// thread is still joined. So wait must be able to end without act.
bool ActWhileThreadWaits(const std::function<void()>& wait, const std::vector<long>& systemCalls,
                         const std::function<void()>& act)
{
    std::atomic<long> waiter{0};
    std::thread thread([&] {
        // The number the kernel uses, as /proc lists threads by it and not by std::thread's id.
        waiter = ::syscall(SYS_gettid);
        wait();
    });
    // The thread's first step: it comes.
    AwaitCondition([&] { return waiter != 0; });
    bool sleeping = AwaitThreadSleepingIn(waiter, systemCalls);
    if (sleeping) act();
    thread.join();
    return sleeping;
}

namespace {

// Whether the task of /proc (a thread of this or another process) sleeps
// in one of the system calls, not woken yet: a thread that has been woken
// is runnable (R) while it may still show the call.
bool TaskSleepsIn(const std::string& task, const std::vector<long>& systemCalls)
{
    std::ifstream calls(task + "/syscall");
    long number = -1;
    calls >> number;
    if (std::find(systemCalls.begin(), systemCalls.end(), number) == systemCalls.end()) {
        return false;
    }
    std::ifstream stat(task + "/stat");
    std::string line;
    std::getline(stat, line);
    // The name stands in parentheses and may itself hold spaces or a ")", so the last one is
    // taken. In "12 (a) b) S 1" the state is two characters further on.
    const size_t name = line.rfind(')');
    return name != std::string::npos && line.size() > name + 2 && line[name + 2] == 'S';
}

}  // namespace

bool ThreadSleepsIn(long threadId, const std::vector<long>& systemCalls)
{
    return TaskSleepsIn("/proc/self/task/" + std::to_string(threadId), systemCalls);
}

// Looks at the process's main thread; its other threads are not considered.
bool ProcessSleepsIn(int pid, const std::vector<long>& systemCalls)
{
    return TaskSleepsIn("/proc/" + std::to_string(pid), systemCalls);
}

long long RealtimeSeconds()
{
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<long long>(now.tv_sec);
}

bool AwaitThreadSleepingIn(long threadId, const std::vector<long>& systemCalls, int timeoutMs)
{
    return AwaitCondition([&] { return ThreadSleepsIn(threadId, systemCalls); }, timeoutMs);
}

// Answers how often the thread gave up the processor by itself, for instance to sleep, or -1 if
// the thread is gone.
long VoluntarySwitches(long threadId)
{
    std::ifstream file("/proc/self/task/" + std::to_string(threadId) + "/status");
    const std::string key = "voluntary_ctxt_switches:";
    for (std::string line; std::getline(file, line);) {
        // Compared at the line's start, so that "nonvoluntary_ctxt_switches:" does not match.
        if (line.rfind(key, 0) == 0) {
            return std::stol(line.substr(key.size()));
        }
    }
    return -1;
}

// Keeps the old folder open, so that the destructor can go back by descriptor whatever its path is
// by then. Linux allows an empty folder to be removed while it is the current one.
CurrentFolderGone::CurrentFolderGone() : m_previous(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
    std::string pattern = (std::filesystem::temp_directory_path() / "velmo-gone-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const char* made = ::mkdtemp(buffer.data());
    if (m_previous < 0 || made == nullptr || ::chdir(made) != 0 || ::rmdir(made) != 0) {
        throw std::runtime_error("cannot leave the current folder behind");
    }
    m_path = made;
}

CurrentFolderGone::~CurrentFolderGone()
{
    // Only reported, since a destructor must not throw.
    if (::fchdir(m_previous) != 0) {
        std::perror("fchdir");
    }
    ::close(m_previous);
}

// Makes two names whose examination fails: "locked/victim", whose folder lets nobody in, and
// "loop", a link to itself. The first works only for callers bound by file permissions; root
// passes unless it runs inside RunBoundByFilePermissions.
void MakeUnexaminableNames(const std::string& folder)
{
    std::filesystem::create_directories(folder + "/locked");
    // Written before the folder's mode drops to 0, after which it might no longer be possible.
    WriteFile(folder + "/locked/victim", "keep");
    if (::chmod((folder + "/locked").c_str(), 0) != 0 || ::symlink("loop", (folder + "/loop").c_str()) != 0) {
        throw std::runtime_error("cannot make the names");
    }
}

// Runs body on a new thread, so the caller keeps its capabilities and nothing has to be restored.
// An exception that leaves body ends the program, as on any std::thread.
void RunBoundByFilePermissions(const std::function<void()>& body)
{
    std::thread thread([&] {
        // Capabilities belong to a thread: the raw call changes this one only.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
        if (::syscall(SYS_capget, &header, data) == 0) {
            for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
                // Capabilities lie in words of 32 bits: number 3 is bit 3 of word 0, and number 33
                // would be bit 1 of word 1. Clearing the effective set is enough for the kernel's
                // file checks.
                data[capability / 32].effective &= ~(1u << (capability % 32));
            }
            ::syscall(SYS_capset, &header, data);
        }
        body();
    });
    thread.join();
}

// Puts mode, inode, size and the two times of change into text, so that comparing two snapshots
// shows an entry that was replaced, rewritten or given another mode. The access time is left out,
// because mere reading may change it. Links are described themselves, with their target, and
// folders with all they contain.
std::string EntrySnapshot(const std::string& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return "<nothing>";
    std::string text = std::to_string(st.st_mode) + " " + std::to_string(st.st_ino) + " " +
                       std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                       std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_ctim.tv_sec) + "." +
                       std::to_string(st.st_ctim.tv_nsec);
    if (S_ISLNK(st.st_mode)) return text + " -> " + std::filesystem::read_symlink(path).string();
    if (S_ISDIR(st.st_mode)) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path))
            names.push_back(entry.path().filename().string());
        // The system lists a folder in no fixed order, so without sorting two snapshots of the
        // same folder could differ.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names)
            text += " [" + name + ": " + EntrySnapshot(path + "/" + name) + "]";
    }
    return text;
}

// Makes one entry of the chosen kind at path; links point into the folder outside, at their own
// name or at a device. Some kinds need rights the test may lack, so failures do not throw and
// m_made tells whether the entry exists.
OddEntry::OddEntry(Kind kind, const std::string& path, const std::string& outside)
    : m_path(path), m_outside(outside)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const bool linked = kind == kLinkToFolder || kind == kLinkToHeldFifo || kind == kDanglingLink ||
                        kind == kLinkToFifo || kind == kLinkToDevice;
    if (linked) fs::create_directories(outside, error);
    std::string target;
    std::string watched;  // the FIFO or device node whose opens are seen
    switch (kind) {
    case kFolder:
        fs::create_directories(path, error);
        WriteFile(path + "/inside", "kept");
        break;
    case kLinkToFolder:
        WriteFile(outside + "/inside", "kept");
        target = outside;
        break;
    case kHeldFifo:
    case kLinkToHeldFifo: {
        const std::string fifo = kind == kHeldFifo ? path : outside + "/fifo";
        // Opening for both reading and writing does not wait for a partner on Linux. While this
        // descriptor is held, others can open the FIFO without waiting too.
        if (::mkfifo(fifo.c_str(), 0600) == 0) m_fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (kind == kLinkToHeldFifo) target = fifo;
        watched = fifo;
        break;
    }
    case kFifo:
    case kLinkToFifo: {
        // Nobody holds this one, so a plain open for reading or writing alone waits for the other
        // side, which shows up code that opens what it should only look at.
        const std::string fifo = kind == kFifo ? path : outside + "/fifo";
        ::mkfifo(fifo.c_str(), 0600);
        if (kind == kLinkToFifo) target = fifo;
        watched = fifo;
        break;
    }
    case kDevice:
        if (::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) watched = path;
        break;
    case kSocket: {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Strictly shorter, so that a closing zero remains. A longer path makes no entry, and
        // m_made becomes false.
        if (path.size() < sizeof address.sun_path) {
            std::memcpy(address.sun_path, path.c_str(), path.size());
            m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        }
        break;
    }
    case kLinkToDevice: {
        const std::string node = outside + "/null";
        const bool own = ::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
        // Without the right to make a node the link points at the system's own device. That one is
        // not watched, since other processes open it as well.
        target = own ? node : "/dev/null";
        if (own) watched = node;
        break;
    }
    case kDanglingLink:
        target = outside + "/missing";
        break;
    case kLinkLoop:
        // A relative target is resolved in the link's own folder, so the link leads back to
        // itself.
        target = fs::path(path).filename().string();
        break;
    case kFile:
        WriteFile(path, "not a folder");
        break;
    }
    if (!target.empty()) fs::create_symlink(target, path, error);
    m_made = EntrySnapshot(path) != "<nothing>";
    if (!watched.empty()) {
        // Set up last, so that the opens made above for the entry itself are not counted.
        m_opens = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_opens >= 0 && ::inotify_add_watch(m_opens, watched.c_str(), IN_OPEN) < 0) {
            ::close(m_opens);
            m_opens = -1;
        }
    }
}

OddEntry::~OddEntry()
{
    if (m_fd >= 0) ::close(m_fd);
    if (m_opens >= 0) ::close(m_opens);
}

// Reads all waiting events and remembers an open in m_opened, since events once read do not come
// again. Kinds without a watch answer true.
bool OddEntry::NeverOpened() const
{
    alignas(inotify_event) char events[4096];
    for (;;) {
        const ssize_t got = m_opens >= 0 ? ::read(m_opens, events, sizeof events) : -1;
        if (got <= 0) return !m_opened;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            m_opened = m_opened || (event->mask & IN_OPEN) != 0;
            // Events vary in length: a name of len bytes may follow the fixed part.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

std::string OddEntry::Snapshot() const { return EntrySnapshot(m_path) + " | " + EntrySnapshot(m_outside); }

// Means something only for a FIFO held open here; every other kind answers true.
bool OddEntry::NothingWritten() const
{
    struct stat st;
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return true;
    char byte = 0;
    // The descriptor is itself a writer, so an empty FIFO gives EAGAIN and not an end of file. A
    // byte that is found is used up by this read.
    return ::read(m_fd, &byte, 1) < 0 && errno == EAGAIN;
}

}  // namespace testsupport
