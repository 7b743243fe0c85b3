/*
 * Starts a server as a child, waits until it prints a ready line, and collects its output until it
 * ends. A reader thread splits the output into lines under m_mutex, and WaitForLine sleeps on
 * m_changed until a line matches, the output ends or the time is over. Shutdown has a fixed order:
 * Stop ends and reaps the child, EndReader ends the thread, and CloseInput closes the child's
 * input.
 */
#include "testsupport/ServerProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "ChildExec.h"

namespace testsupport {

namespace {

// Waits for the child's end for at most the time; true when it ended.
bool AwaitExit(pid_t pid, int timeoutMs, int& status)
{
    // A process descriptor becomes readable when the process ends, which gives a wait with a time
    // limit that waitpid lacks.
    int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidFd >= 0) {
        struct pollfd fd = {pidFd, POLLIN, 0};
        int ready;
        do {
            ready = ::poll(&fd, 1, timeoutMs);
        } while (ready < 0 && errno == EINTR);
        ::close(pidFd);
        return ready > 0 && ::waitpid(pid, &status, 0) == pid;
    }
    // Kernels without process descriptors: wait without a limit.
    return ::waitpid(pid, &status, 0) == pid;
}

}  // namespace

ServerProcess::ServerProcess(const std::vector<std::string>& argv, const std::string& readyMarker,
                             const std::map<std::string, std::string>& environment, int timeoutMs, bool withInput)
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    int in[2] = {-1, -1};
    if (withInput && ::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // Must exist before the reader thread starts, because the thread polls it from the beginning.
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC);
    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid < 0) throw std::runtime_error("fork failed");
    if (m_pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal would come. The parent's
        // number from before the fork shows this, and the child leaves.
        if (::getppid() != parent) ::_exit(127);
        // Standard output and standard error share one pipe, so Lines holds both in the order they
        // were written.
        ExecChild(argv, environment, out[1], out[1], in[0]);
    }
    ::close(out[1]);
    if (withInput) {
        ::close(in[0]);
        m_inputFd = in[1];
    }
    // This process's copy of the writing end is closed by now; with it open, the reader would
    // never see the pipe's end.
    m_reader = std::thread(&ServerProcess::ReadLines, this, out[0]);

    std::optional<std::string> ready = WaitForLine(readyMarker, timeoutMs);
    if (!ready) {
        // The destructor does not run for a constructor that throws, so its steps are done here. A
        // thread still joinable would end the whole program, and joining it first puts the last
        // lines into the message.
        Stop(SIGKILL);
        EndReader();
        CloseInput();
        throw std::runtime_error(argv[0] + " did not get ready; its output:\n" + Output());
    }
    m_readyLine = *ready;
}

ServerProcess::~ServerProcess()
{
    Stop();
    EndReader();
    CloseInput();
}

void ServerProcess::CloseInput()
{
    if (m_inputFd >= 0) {
        ::close(m_inputFd);
        m_inputFd = -1;
    }
}

// The reader ends at the pipe's end; the wake-up ends it also while a
// child of the server still holds the pipe.
void ServerProcess::EndReader()
{
    uint64_t one = 1;
    // If the wake-up cannot be written, joining might wait forever, so the thread is left to
    // itself.
    if (::write(m_wakeFd, &one, sizeof one) == sizeof one) {
        m_reader.join();
    } else {
        m_reader.detach();
    }
    ::close(m_wakeFd);
}

void ServerProcess::ReadLines(int fd)
{
    std::string partial;
    char buffer[4096];
    struct pollfd fds[2] = {{fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Looked at before the pipe, so a wake-up ends the loop even if output is still waiting
        // there.
        if (fds[1].revents != 0) break;
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        partial.append(buffer, static_cast<size_t>(n));
        std::lock_guard<std::mutex> lock(m_mutex);
        // Moves whole lines out and keeps the rest for the next read: "ab\ncd" adds the line "ab"
        // and leaves "cd".
        for (size_t end; (end = partial.find('\n')) != std::string::npos; partial.erase(0, end + 1)) {
            m_lines.push_back(partial.substr(0, end));
        }
        m_changed.notify_all();
    }
    ::close(fd);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Output that ends without a line end still counts as a last line.
    if (!partial.empty()) m_lines.push_back(partial);
    m_ended = true;
    m_changed.notify_all();
}

// Each line is looked at once over all calls, since m_next moves past both matches and misses.
// Waiting for a later line therefore gives up those before it; Lines still has them all.
std::optional<std::string> ServerProcess::WaitForLine(const std::string& text, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(m_mutex);
    bool timedOut = false;
    for (;;) {
        for (; m_next < m_lines.size(); ++m_next) {
            if (m_lines[m_next].find(text) != std::string::npos) return m_lines[m_next++];
        }
        if (m_ended || timedOut) return std::nullopt;
        // A timeout does not return at once: the loop looks through the lines one last time, in
        // case one came just as the time ran out.
        timedOut = m_changed.wait_until(lock, deadline) == std::cv_status::timeout;
    }
}

std::vector<std::string> ServerProcess::Lines() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

std::string ServerProcess::Output() const
{
    std::string text;
    for (const std::string& line : Lines())
        text += line + "\n";
    return text;
}

// Answers the raw status of waitpid, not an exit code. The first call stores it and later calls
// answer it without a signal, because the number of a reaped process may belong to another one by
// then.
int ServerProcess::Stop(int signal, int timeoutMs)
{
    if (m_status) return *m_status;
    int status = 0;
    ::kill(m_pid, signal);
    if (!AwaitExit(m_pid, timeoutMs, status)) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, &status, 0);
    }
    m_status = status;
    return status;
}

// Binds to port 0, so the system picks a free port, and reads back which one. The port is not
// reserved after the return, so callers must be ready to find it taken.
int FreeTcpPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<struct sockaddr*>(&address), &length) != 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("no free TCP port on 127.0.0.1");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

}  // namespace testsupport
