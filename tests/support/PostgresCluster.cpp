/*
 * Runs a private PostgreSQL server in a scratch folder, with a random password and a port on
 * 127.0.0.1. The constructor prepares the folders, starts a watcher process, runs initdb and then
 * tries ports until the server starts. Stop and Start let a test cause an outage without losing
 * the data or the port. The watcher holds the reading end of a pipe: when the cluster is destroyed
 * or the test program dies, the pipe ends and the watcher stops the server and removes the folder.
 */
#include "testsupport/PostgresCluster.h"

#include <fcntl.h>
#include <glob.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "testsupport/ServerProcess.h"

namespace testsupport {

namespace {

// The folder of the newest installed server's programs.
std::string ServerPrograms()
{
    std::string best;
    int bestVersion = -1;
    glob_t found{};
    if (glob("/usr/lib/postgresql/*/bin/pg_ctl", 0, nullptr, &found) == 0) {
        for (size_t i = 0; i < found.gl_pathc; ++i) {
            const std::string path = found.gl_pathv[i];
            // Reading stops at the slash after the digits, so "/usr/lib/postgresql/15/bin/pg_ctl"
            // gives 15. Comparing numbers ranks 10 above 9, which the text order of glob would
            // not.
            const int version = std::atoi(path.c_str() + std::string("/usr/lib/postgresql/").size());
            const std::string bin = path.substr(0, path.rfind('/'));
            // A folder without an executable initdb is passed over, since no cluster could be made
            // with it.
            if (version > bestVersion && access((bin + "/initdb").c_str(), X_OK) == 0) {
                best = bin;
                bestVersion = version;
            }
        }
    }
    globfree(&found);
    if (best.empty()) {
        throw std::runtime_error("PostgreSQL is not installed (scripts/install-deps.sh installs it)");
    }
    return best;
}

bool AsRoot() { return ::geteuid() == 0; }

// The program that runs another as the server's user (children are started
// without a search of the path).
std::string RunUser()
{
    for (const char* path : {"/usr/sbin/runuser", "/sbin/runuser", "/usr/bin/runuser"}) {
        if (access(path, X_OK) == 0) return path;
    }
    throw std::runtime_error("runuser is not installed");
}

// Gives the path to the server's user (root runs the server as postgres).
void HandOver(const std::string& path)
{
    // Without root the server runs as the test's own user, who owns the files already.
    if (!AsRoot()) return;
    const passwd* user = ::getpwnam("postgres");
    if (user == nullptr || ::chown(path.c_str(), user->pw_uid, user->pw_gid) != 0) {
        throw std::runtime_error("cannot give " + path + " to the user postgres");
    }
}

std::string RandomPassword()
{
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    std::string password;
    for (int i = 0; i < 24; ++i) {
        // The array's size includes the closing zero byte, which must not become part of the
        // password; hence the 1 taken off.
        password += kLetters[random() % (sizeof kLetters - 1)];
    }
    return password;
}

}  // namespace

PostgresCluster::PostgresCluster()
    : m_bin(ServerPrograms()), m_server(m_dir.file("server")), m_password(RandomPassword())
{
    namespace fs = std::filesystem;
    // The server's user passes through the scratch folder into its own.
    fs::permissions(m_dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::create_directories(m_server + "/sockets");
    HandOver(m_server);
    HandOver(m_server + "/sockets");
    // Started ahead of initdb, so that the folder is cleaned up even if the test program dies
    // during the steps below.
    StartWatcher();
    const std::string passwordFile = m_server + "/password";
    WriteFile(passwordFile, m_password + "\n");
    HandOver(passwordFile);
    RunTool("initdb", {"-D", m_server + "/data", "-U", m_user, "--pwfile=" + passwordFile, "--auth=scram-sha-256",
                       "--encoding=UTF8", "--locale=C.UTF-8", "--no-sync", "--no-instructions"});
    // Only initdb reads the password from the file; m_password keeps it for the test.
    fs::remove(passwordFile);
    // Another process can take the port between FreeTcpPort and the server's start, so a failed
    // start is tried again on a new port, five times in all.
    for (int attempt = 1;; ++attempt) {
        if (StartOn(std::to_string(FreeTcpPort()))) break;
        if (attempt == 5) throw std::runtime_error("the test's PostgreSQL did not start:\n" + ServerLog());
    }
}

// Closing the pipe sets the watcher to work, and waiting for it means that the folder has been
// dealt with when the destructor returns.
PostgresCluster::~PostgresCluster()
{
    try {
        Stop();
    } catch (const std::exception&) {
        // The watcher stops it.
    }
    // The watcher removes the folder (and stops a server still running)
    // and ends.
    ::close(m_watchFd);
    int status = 0;
    ::waitpid(m_watcher, &status, 0);
}

void PostgresCluster::StartWatcher()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // The whole command is built before the fork, because allocating memory is not allowed in the
    // child of a threaded program.
    std::string stop = "'" + m_bin + "/pg_ctl' -D '" + m_server + "/data' -m immediate stop";
    if (AsRoot()) stop = "'" + RunUser() + "' -u postgres -- " + stop;
    const std::string command = stop + " >/dev/null 2>&1; rm -rf '" + m_dir.path() + "'";
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // The child of a threaded program makes only the calls a signal
        // handler may: it holds nothing of the test's but its end of the
        // pipe, and waits for the pipe's end, which comes when the
        // cluster's destructor closes it or the test program ends.
        ::dup2(fds[0], 3);
        // The child has also inherited the pipe's writing end. Closing everything from 4 up
        // removes it; otherwise the child would keep its own pipe open and wait forever.
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::close_range(4, ~0U, 0);
        char byte = 0;
        // Nothing is ever written to the pipe, so the read returns at its end; a signal only makes
        // it start again.
        while (::read(3, &byte, 1) < 0 && errno == EINTR) {
        }
        ::execv(argv[0], const_cast<char**>(argv));
        ::_exit(127);
    }
    ::close(fds[0]);
    m_watchFd = fds[1];
    m_watcher = pid;
}

// Made at the first call and destroyed when the program exits, so tests that share it also share
// its data and its running state.
PostgresCluster& PostgresCluster::Shared()
{
    static PostgresCluster cluster;
    return cluster;
}

// Runs a server program to its end, as postgres when the test is root, and turns a non-zero exit
// code into an exception with the program's output.
void PostgresCluster::RunTool(const std::string& tool, const std::vector<std::string>& arguments) const
{
    std::vector<std::string> argv;
    if (AsRoot()) argv = {RunUser(), "-u", "postgres", "--"};
    argv.push_back(m_bin + "/" + tool);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const ChildResult result = RunChild(argv);
    if (result.exitCode != 0) {
        throw std::runtime_error(tool + " failed: " + result.output + result.error);
    }
}

// Answers false instead of throwing, so that the constructor can try another port. The port is
// stored only after a successful start.
bool PostgresCluster::StartOn(const std::string& port)
{
    try {
        RunTool("pg_ctl", {"-D", m_server + "/data", "-l", m_server + "/server.log", "-w", "-t", "60", "-o",
                           "-p " + port + " -k " + m_server + "/sockets -c listen_addresses=127.0.0.1" +
                               " -c fsync=off -c max_connections=100",
                           "start"});
    } catch (const std::runtime_error&) {
        return false;
    }
    m_port = port;
    m_running = true;
    return true;
}

void PostgresCluster::Start()
{
    if (m_running) return;
    // Uses the old port and no other, so connection settings handed out before the outage stay
    // valid.
    if (!StartOn(m_port)) {
        throw std::runtime_error("the test's PostgreSQL did not start again on its port " + m_port + ":\n" +
                                 ServerLog());
    }
}

void PostgresCluster::Stop()
{
    if (!m_running) return;
    // If this throws, m_running stays true, and a later Stop tries again.
    RunTool("pg_ctl", {"-D", m_server + "/data", "-m", "fast", "-w", "-t", "60", "stop"});
    m_running = false;
}

std::string PostgresCluster::ServerLog() const { return ReadFile(m_server + "/server.log"); }

}  // namespace testsupport
