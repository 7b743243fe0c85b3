#pragma once
// A server in a child process for the tests: started with its arguments,
// ready once it has written a line holding a marker (standard output and
// error share one pipe), stopped by its process id. Its lines are read all
// the time, so that it never blocks on a full pipe, and kept for
// WaitForLine. The child is killed when the thread that started it ends,
// so a test that dies leaves no server behind.
#include <signal.h>
#include <sys/types.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class ServerProcess {
public:
    // Throws std::runtime_error, with the child's output, when the child
    // ends or does not write the marker within the time.
    // With withInput the child reads a pipe that stays open until
    // CloseInput (else /dev/null).
    ServerProcess(const std::vector<std::string>& argv, const std::string& readyMarker,
                  const std::map<std::string, std::string>& environment = {}, int timeoutMs = 30000,
                  bool withInput = false);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    pid_t Pid() const { return m_pid; }
    const std::string& ReadyLine() const { return m_readyLine; }

    // The first line holding the text after the lines taken so far (the
    // ready line and earlier answers of WaitForLine); nothing when the
    // child's output ends or the time runs out first.
    std::optional<std::string> WaitForLine(const std::string& text, int timeoutMs = 10000);
    // Every line the child has written so far.
    std::vector<std::string> Lines() const;

    // Closes the child's input (with withInput): it reads its end.
    void CloseInput();

    // Sends the signal (0: none, waits for the child to end by itself) and
    // waits for the end, with SIGKILL after the time;
    // answers the wait status. Later calls answer the first status.
    int Stop(int signal = SIGTERM, int timeoutMs = 10000);

private:
    void ReadLines(int fd);
    void EndReader();
    std::string Output() const;

    pid_t m_pid = -1;
    int m_wakeFd = -1;
    int m_inputFd = -1;
    std::optional<int> m_status;
    std::string m_readyLine;
    std::thread m_reader;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
    size_t m_next = 0;
    bool m_ended = false;
};

// A TCP port of 127.0.0.1 that nothing listened on a moment ago. Another
// process may take it before the caller does: servers started on it are
// started again on a new port when they fail (StartOnFreePort).
int FreeTcpPort();

// Starts a server on FreeTcpPort() ports until one starts (at most five
// tries); start(port) throws std::runtime_error when the server fails.
template <class Start>
auto StartOnFreePort(Start start) -> decltype(start(0))
{
    for (int attempt = 1;; ++attempt) {
        try {
            return start(FreeTcpPort());
        } catch (const std::runtime_error&) {
            if (attempt == 5) throw;
        }
    }
}

}  // namespace testsupport
