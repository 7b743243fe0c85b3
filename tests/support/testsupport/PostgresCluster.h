#pragma once
// A PostgreSQL server of the test program's own, for tests that stop and
// start a catalogue's server around a task (never the shared server of
// scripts/services.sh, which the tests of other checkouts use): a cluster
// made by initdb in a scratch folder, served on a loopback port that it
// keeps from start to start, its superuser logging on there with a
// password. Run as root, the server runs as the user postgres, as the
// shared one does. Stopped, it cuts every session (a fast shutdown) and
// refuses new ones; started again, it serves the same databases. A test
// program that dies leaves no server behind: a watcher process stops it
// and removes its folder once the program has ended.
#include <sys/types.h>

#include <string>
#include <vector>

#include "testsupport/TestSupport.h"

namespace testsupport {

class PostgresCluster {
public:
    // Makes the cluster and starts it; throws std::runtime_error (with the
    // server's log where there is one) when either fails.
    PostgresCluster();
    // Stops the server; the folder goes with it.
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster&) = delete;
    PostgresCluster& operator=(const PostgresCluster&) = delete;

    // The test program's one, made and started at the first call, stopped
    // when the program ends: a test that stops it starts it again before
    // it ends (or the next test's first Start does).
    static PostgresCluster& Shared();

    void Stop();
    // Starts it on its port again (nothing when it runs).
    void Start();
    bool IsRunning() const { return m_running; }

    const std::string& Host() const { return m_host; }
    const std::string& Port() const { return m_port; }
    const std::string& User() const { return m_user; }
    const std::string& Password() const { return m_password; }

private:
    // Runs one of the server's programs as the server's user; throws with
    // what it wrote when it fails.
    void RunTool(const std::string& tool, const std::vector<std::string>& arguments) const;
    bool StartOn(const std::string& port);
    // The process that outlives the test program only to stop the server
    // and remove the folder when the program ended without doing so.
    void StartWatcher();
    std::string ServerLog() const;

    TempDir m_dir;
    std::string m_bin;
    std::string m_server;  // the server's own folder (data, sockets, log)
    std::string m_host = "127.0.0.1";
    std::string m_port;
    std::string m_user = "velmo";
    std::string m_password;
    bool m_running = false;
    pid_t m_watcher = -1;
    int m_watchFd = -1;
};

}  // namespace testsupport
