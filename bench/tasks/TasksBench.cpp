// Whole tasks of a job of many small files (and large ones on request), as
// the programs run them, beside plain tools doing the same work on the same
// disk in the same run:
//   archive   (an "Archive" task of the whole jacket)   beside tar -cf FILE
//   verify    (a "MediumVerify" task of its medium)      beside cat of the tar file
//   copy      ("MediumLogicalCopy" to a second medium)   beside tar -xf then tar -cf
//   purge     (a "Purge" task of the archived job)       beside rm -r of an extracted copy
//   retrieve  (a "Retrieve" task of the purged job)      beside tar -xf into an empty folder
// for each medium kind: "mtf:" (.bkf files), "raw:" (raw disk trees) and
// tapes of the virtual library. Every file of the job is registered at
// velmo-peers (in an omniNames of the run's own); the catalogue is a SQLite
// file, restored to its empty state before each kind of each round.
//
// Each step runs in a child process (this program again, with --task, for
// ours), so its time and peak RSS are its own. Ours and the peer alternate
// which goes first from round to round; the table shows the best and the
// median of the rounds, the ratio ours/peer of the best and of the medians,
// and the peak RSS. Page caches are not dropped (that needs root); each step
// starts with everything written out (sync), ours and the peer alike.
//
// usage: bench-tasks [--files N] [--folders N] [--large N] [--large-mib N] [--rounds N]
//                    [--media mtf,raw,tape] [--steps archive,verify,copy,purge,retrieve]
//                    [--dir DIR] [--keep] [--no-sync] [--fork-kinds N] [--forks]
//   defaults: 10,000 files of 1-8 KiB in 100 folders, no large files, 3 rounds,
//   every medium kind and step, DIR $TMPDIR. --fork-kinds: the job share's
//   ForkKinds value (1 named streams, the default; 2 AppleDouble companions;
//   3 Helios resource files). --forks: every small file has a resource fork
//   of 1 KiB, kept as that kind keeps it. The run works in a new folder
//   below DIR, removed at the end unless --keep. --no-sync: no sync before a
//   step (the files written just before it are then usually still in the page
//   cache, but not surely). Exit code 1 when a task failed.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../support/BenchChild.h"
#include "../support/BenchFiles.h"
#include "../support/BenchOptions.h"
#include "AMDM/AMDM_MediumFactoryBase.h"
#include "AQMW/AQMW_ArchiveService.h"
#include "AQMW/AQMW_Services.h"
#include "CMTF/CMTF_InstallMediaAndFormats.h"
#include "COMN/COMN_Exception.h"
#include "COMN/COMN_Guid.h"
#include "CORB/CORB_Orb.h"
#include "DBIF/DBIF_DatabaseFactory.h"
#include "DBPS/DBPS_LocationKey.h"
#include "MSGQ/MSGQ_SendTaskMessage.h"
#include "MSGQ/MSGQ_ServiceFinished.h"
#include "PQMW/PQMW_PurgeQMW.h"
#include "XTRM/XTRM_Archiver.h"
#include "XTRM/XTRM_ExtensionScalar.h"
#include "XTRM/XTRM_JobTicket.h"
#include "cataloguetest/CatalogueTestDatabase.h"
#include "testsupport/NamingService.h"
#include "testsupport/PeersServer.h"
#include "testsupport/RegistryTestStore.h"
#include "win32/Win32CodePage.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const char kJacket[] = "00000000-0000-0000-0001-000000000000";
const char kJob[] = "0000000a-0000-0000-0000-00000000000b";
const wchar_t kSettings[] = L"Software\\Vesk\\Velmo\\Settings\\Default\\";
const wchar_t kServer[] = L"Software\\Vesk\\Velmo\\Platform\\Servers\\FILER";

struct Options {
    int files = 10000;
    int folders = 100;
    int large = 0;
    int largeMiB = 256;
    int rounds = 3;
    std::string media = "mtf,raw,tape";
    std::string steps = "archive,verify,copy,purge,retrieve";
    std::string dir;
    bool keep = false;
    bool noSync = false;
    int forkKinds = 1;
    bool forks = false;
};

const char kUsage[] = "usage: bench-tasks [--files N] [--folders N] [--large N] [--large-mib N] [--rounds N]\n"
                      "                   [--media mtf,raw,tape] [--steps archive,verify,copy,purge,retrieve] [--dir "
                      "DIR] [--keep] [--no-sync] [--fork-kinds N] [--forks]";

std::vector<std::string> Split(const std::string& text, char separator = ',')
{
    std::vector<std::string> parts;
    std::stringstream list(text);
    for (std::string part; std::getline(list, part, separator);)
        if (!part.empty()) parts.push_back(part);
    return parts;
}

// VELMO_BENCH_TASK_PREFIX: words put before each task's command (a
// profiler, say "perf record -g -o FILE --"); the figures then include it.
std::string TaskPrefix()
{
    const char* prefix = std::getenv("VELMO_BENCH_TASK_PREFIX");
    return prefix != nullptr ? prefix : "";
}

std::wstring Wide(const std::string& text) { return PlatformUtf8ToWide(text); }

// The Windows form of a Linux path.
std::wstring WindowsForm(const std::string& path)
{
    std::wstring wide = Wide(path);
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    return wide;
}

std::string FileId(int n)
{
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-0000-00f1-%012x", n);
    return text;
}

std::string Uptime()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return "load " + one + " " + five + " " + fifteen;
}

// ---- one task, in a child process ----------------------------------------------------

// Runs the service's task of the ticket as the programs do (the archive
// program's service threads; the purge program's task on its application)
// and writes the task messages to the file: 0 when the task succeeded.
int RunCellarerTask(const std::string& ticketPath, const std::string& serviceName, std::FILE* messages)
{
    if (DBIF_DatabaseFactory::Connect(L"bench_tasks", false) != 0) return 3;
    CMTF_InstallMediaAndFormats();
    AMDM_MediumFactoryBase::Initialize(true);
    auto* ticket = new XTRM_JobTicket;
    ticket->ReadFromFile(XTRM_JobTicket::kOpenFile, RWWString(WindowsForm(ticketPath)));
    MTHR_MessageQueue parent;
    MTHR_MessageQueue poolThread;
    const RWWString name(Wide(serviceName));
    std::unique_ptr<AQMW_ServiceThread> service;
    if (AQMW_ArchiveService::IsServiceName(name)) {
        service = std::make_unique<AQMW_ArchiveService>(parent, poolThread, 17, ticket);
    } else {
        const AQMW_ServiceKind* kind = AQMW_FindServiceKind(name);
        if (kind == nullptr || kind->make == nullptr) return 6;
        service.reset(kind->make(parent, poolThread, 17, ticket));
    }
    if (!service->Start()) return 4;
    bool success = false;
    for (bool finished = false; !finished;) {
        parent.Wait(INFINITE);
        std::unique_ptr<MTHR_MessageBase> message;
        while (parent.Get(message)) {
            if (auto* task = dynamic_cast<MSGQ_SendTaskMessage*>(message.get())) {
                XGEN_TaskMessageData data = task->GetData();
                std::string line = std::to_string(data.GetCode());
                for (const RWWString& parameter : data.GetParams())
                    line += " | " + PlatformWideToUtf8(parameter.std());
                std::fprintf(messages, "%s\n", line.c_str());
            } else if (auto* done = dynamic_cast<MSGQ_ServiceFinished*>(message.get())) {
                success = done->IsSuccess();
                delete done->GetJobTicket();
                finished = true;
            }
        }
    }
    service->Stop();
    service.reset();
    if (AMDM_MediumFactoryBase::Shutdown() != 0) return 5;
    return success ? 0 : 1;
}

int RunPurgeTask(const std::string& ticketPath)
{
    std::string program = "Gleaner", flag = "-s", path = ticketPath, service = "Purge";
    char* argv[] = {program.data(), flag.data(), path.data(), service.data(), nullptr};
    PQMW_PurgeQMW application(4, argv);
    RWWString bootFailure;
    application.InitAfterConnectToCoord(bootFailure);
    XTRM_JobTicket ticket;
    ticket.ReadFromFile(XTRM_JobTicket::kOpenFile, RWWString(WindowsForm(ticketPath)));
    const bool success = application.ProcessTask(17, L"Purge", ticket);
    application.CleanupBeforeCoordDisconnect();
    return success ? 0 : 1;
}

int RunTask(const std::string& ticket, const std::string& service, const std::string& messagesPath)
{
    CORB_Orb::Init(0, nullptr, true, nullptr);
    std::FILE* messages = std::fopen(messagesPath.c_str(), "w");
    if (messages == nullptr) return 7;
    const int status = service == "Purge" ? RunPurgeTask(ticket) : RunCellarerTask(ticket, service, messages);
    std::fclose(messages);
    return status;
}

// ---- child processes and figures --------------------------------------------------------

using Result = bench::ChildResult;

// Runs the program in a child process; its output goes to the file when
// one is named.
Result Spawn(const std::vector<std::string>& argv, const std::string& output)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        if (!output.empty()) {
            const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        std::_Exit(127);
    }
    return bench::WaitForChild(child, start);
}

// The children are started by a launcher process forked at the start,
// while this program is small: the peak RSS of a child counts the pages of
// the process it was forked from, and this one grows with the job's lists.
class Launcher {
public:
    Launcher()
    {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
            std::perror("socketpair");
            std::exit(1);
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(fds[0]);
            Serve(fds[1]);
            std::_Exit(0);
        }
        ::close(fds[1]);
        m_fd = fds[0];
    }
    ~Launcher()
    {
        ::close(m_fd);
        ::waitpid(m_pid, nullptr, 0);
    }
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    // Runs the program with this process's environment.
    Result Run(const std::vector<std::string>& argv, const std::string& output)
    {
        std::fflush(stdout);
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry)
            environment.emplace_back(*entry);
        Send(argv);
        Send({output});
        Send(environment);
        Result result;
        Exactly(::read, m_fd, reinterpret_cast<char*>(&result), sizeof result);
        return result;
    }

private:
    template <typename Io>
    static bool Exactly(Io io, int fd, char* data, size_t size)
    {
        for (size_t done = 0; done < size;) {
            const ssize_t moved = io(fd, data + done, size - done);
            if (moved <= 0) return false;
            done += static_cast<size_t>(moved);
        }
        return true;
    }
    static void Put(int fd, uint32_t value) { Exactly(::write, fd, reinterpret_cast<char*>(&value), sizeof value); }
    static bool Get(int fd, uint32_t& value)
    {
        return Exactly(::read, fd, reinterpret_cast<char*>(&value), sizeof value);
    }

    void Send(const std::vector<std::string>& texts) const
    {
        Put(m_fd, static_cast<uint32_t>(texts.size()));
        for (const std::string& text : texts) {
            Put(m_fd, static_cast<uint32_t>(text.size()));
            Exactly(::write, m_fd, const_cast<char*>(text.data()), text.size());
        }
    }
    static bool Receive(int fd, std::vector<std::string>& texts)
    {
        uint32_t count = 0;
        if (!Get(fd, count)) return false;
        texts.assign(count, std::string());
        for (std::string& text : texts) {
            uint32_t size = 0;
            if (!Get(fd, size)) return false;
            text.resize(size);
            if (!Exactly(::read, fd, text.data(), size)) return false;
        }
        return true;
    }

    static void Serve(int fd)
    {
        std::vector<std::string> argv, output, environment;
        while (Receive(fd, argv) && Receive(fd, output) && Receive(fd, environment) && !argv.empty()) {
            ::clearenv();
            for (std::string& entry : environment)
                ::putenv(entry.data());
            Result result = Spawn(argv, output.empty() ? std::string() : output.front());
            Exactly(::write, fd, reinterpret_cast<char*>(&result), sizeof result);
        }
    }

    pid_t m_pid = -1;
    int m_fd = -1;
};

Launcher* g_launcher = nullptr;

Result Run(const std::vector<std::string>& argv, const std::string& output = std::string())
{
    return g_launcher->Run(argv, output);
}

struct Samples {
    std::vector<double> seconds;
    long peakKiB = 0;
    bool failed = false;

    void Add(const Result& result)
    {
        seconds.push_back(result.seconds);
        peakKiB = std::max(peakKiB, result.peakKiB);
        failed |= result.status != 0;
    }
    double Best() const { return seconds.empty() ? 0 : *std::min_element(seconds.begin(), seconds.end()); }
    double Median() const
    {
        if (seconds.empty()) return 0;
        std::vector<double> sorted = seconds;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
};

// ---- the run's world ---------------------------------------------------------------------

std::wstring Section(const wchar_t* name) { return std::wstring(kSettings) + name; }

void SetText(const wchar_t* section, const wchar_t* name, const std::wstring& value)
{
    RegistryTestStore::SetText(Section(section).c_str(), name, value);
}

void Share(const wchar_t* share, const std::string& folder, int forkKinds = 1)
{
    fs::create_directories(folder);
    RegistryTestStore::SetText(kServer, share, Wide(folder));
    RegistryTestStore::SetNumber((std::wstring(kServer) + L"\\ForkKinds").c_str(), share, forkKinds);
}

struct Job {
    unsigned long files = 0;
    unsigned long forkFiles = 0;  // companions and resource files beside them
    unsigned long long bytes = 0;
    std::vector<std::string> relative;  // below the job folder, '/' separated
};

// Gives the file a resource fork as the share's fork kind keeps it: a
// named stream, an AppleDouble companion with the fork's entry, a Helios
// resource file (an empty record, the fork from byte 512).
void WriteFork(const std::string& path, int forkKinds, const std::string& fork)
{
    const fs::path file(path);
    if (forkKinds == 1) {
        ::setxattr(path.c_str(), "user.DosStream.AFP_Resource:$DATA", fork.data(), fork.size(), 0);
        return;
    }
    std::string bytes;
    fs::path holder;
    if (forkKinds == 2) {
        bytes = std::string("\x00\x05\x16\x07\x00\x02\x00\x00", 8) + std::string(16, '\0') + std::string("\x00\x01", 2);
        for (const uint32_t field : {2u, 26u + 12u, static_cast<uint32_t>(fork.size())}) {
            for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>(field >> shift));
        }
        holder = file.parent_path() / ("._" + file.filename().string());
    } else {
        bytes = std::string(512, '\0');
        holder = file.parent_path() / ".rsrc" / file.filename();
        fs::create_directories(holder.parent_path());
    }
    bytes += fork;
    bench::WriteBytes(holder.string(), bytes.data(), bytes.size());
}

// The job folder: options.files files of 1-8 KiB in options.folders
// folders and options.large files of options.largeMiB MiB.
Job MakeJob(const Options& options, const std::string& folder)
{
    Job job;
    std::minstd_rand random(7);
    std::vector<char> data(8192);
    for (char& c : data)
        c = static_cast<char>(random());
    for (int i = 0; i < options.files; ++i) {
        const std::string sub = "d" + std::to_string(i % options.folders);
        if (i < options.folders) fs::create_directories(folder + "/" + sub);
        const std::string relative = sub + "/f" + std::to_string(i) + ".bin";
        const size_t size = 1024 + random() % 7169;
        bench::WriteBytes(folder + "/" + relative, data.data(), size);
        if (options.forks) {
            WriteFork(folder + "/" + relative, options.forkKinds, std::string(data.data(), 1024));
            job.forkFiles += options.forkKinds == 1 ? 0 : 1;
        }
        job.relative.push_back(relative);
        job.bytes += size;
    }
    if (options.large > 0) fs::create_directories(folder + "/large");
    std::vector<char> block(1 << 20);
    for (int i = 0; i < options.large; ++i) {
        const std::string relative = "large/L" + std::to_string(i) + ".bin";
        std::FILE* out = std::fopen((folder + "/" + relative).c_str(), "wb");
        for (int m = 0; m < options.largeMiB; ++m) {
            for (size_t j = 0; j < block.size(); j += 64)
                block[j] = static_cast<char>(random());
            std::fwrite(block.data(), 1, block.size(), out);
        }
        std::fclose(out);
        job.relative.push_back(relative);
        job.bytes += uint64_t(options.largeMiB) << 20;
    }
    job.files = job.relative.size();
    // Whole seconds, as the catalogue records them: a purge confirms the
    // archived time to the second.
    const struct timespec times[2] = {{std::time(nullptr) - 60, 0}, {std::time(nullptr) - 60, 0}};
    for (const std::string& relative : job.relative)
        ::utimensat(AT_FDCWD, (folder + "/" + relative).c_str(), times, 0);
    return job;
}

// The peers' fixture: the jacket "Job 1" with every file of the job
// registered, online or (as a purge leaves them) not.
void WriteFixture(const std::string& path, const Job& job, bool online)
{
    auto location = [](const std::string& relative) {
        std::string windows = "Job 1\\" + relative;
        std::replace(windows.begin(), windows.end(), '/', '\\');
        return json{{"server", "FILER"}, {"share", "JobsOnA"}, {"path", windows}};
    };
    json files = json::array();
    for (size_t i = 0; i < job.relative.size(); ++i)
        files.push_back(
            {{"id", FileId(static_cast<int>(i + 1))},
             {"location", location(job.relative[i])},
             {"pathKind", 1},
             {"fileState", online ? 0 : 1}});
    json jacket = {{"id", kJacket},
                   {"name", "Job 1"},
                   {"rootFolder", json{{"server", "FILER"}, {"share", "JobsOnA"}, {"path", "Job 1"}}},
                   {"files", files},
                   {"hotFolders", json::array()},
                   {"virtualPrinters", true}};
    std::ofstream(path) << json({{"jackets", {jacket}}}).dump();
}

// The number of regular files below the folder.
unsigned long CountFiles(const std::string& folder)
{
    unsigned long count = 0;
    std::error_code error;
    for (auto entry = fs::recursive_directory_iterator(folder, error); entry != fs::recursive_directory_iterator();
         entry.increment(error))
        count += entry->is_regular_file() ? 1 : 0;
    return count;
}

class World {
public:
    World(const Options& options, const std::string& root, const char* self)
        : m_options(options), m_root(root), m_self(self)
    {
        ::setenv("VELMO_ROOT", (root + "/product").c_str(), 1);
        ::setenv("HOME", (root + "/product").c_str(), 1);
        ::setenv("VELMO_LOG_FILE", (root + "/task.log").c_str(), 1);
        fs::create_directories(root + "/product/etc");
        // The message catalogue, as the installation puts it there.
        fs::copy_file(VELMO_SOURCE_DIR "/etc/HLOG.properties", root + "/product/etc/HLOG.properties");
        m_db = std::make_unique<cataloguetest::CatalogueTestDatabase>(DBIF_Backend::SQLite);
        RegistryTestStore::SetText(L"Software\\Vesk\\Velmo", L"CurrentRelease", L"1.0");
        RegistryTestStore::SetText(L"Software\\Vesk\\Velmo\\1.0\\Default", L"Created", L"by the benchmark");
        SetText(L"SYSTEM", L"HomeDirectory", Wide(root + "/product"));
        SetText(L"SYSTEM", L"PrimaryNodeName", L"127.0.0.1");
        SetText(L"AELM", L"ArchiveLogFile", L"ArchiveLog.txt");
        SetText(L"TORB", L"NameServiceObjectKey", L"NameService");
        RegistryTestStore::SetNumber(Section(L"TORB").c_str(), L"DefaultNSPort", m_naming.Port());
        RegistryTestStore::SetNumber(Section(L"CORB").c_str(), L"DefaultRetryValue", 0);
        RegistryTestStore::SetNumber(Section(L"CORB").c_str(), L"DefaultCORBAInvocationTimeout", 600000);
        RegistryTestStore::SetNumber(Section(L"Archiver").c_str(), L"CopySpaceReservedForOthers", 0);
        std::wstring paths;
        for (const char* share : {"arch1", "arch2"}) {
            Share(Wide(share).c_str(), root + "/media/" + share);
            paths += (paths.empty() ? L"" : L";") + std::wstring(L"\\\\FILER\\") + Wide(share);
        }
        SetText(L"Archiver", L"DiskArchivePath", paths);
        Share(L"JobsOnA", root + "/jobs", options.forkKinds);
        Share(L"Work", root + "/work");
        std::printf("making the job in %s ...\n", (root + "/jobs/Job 1").c_str());
        m_job = MakeJob(options, root + "/jobs/Job 1");
        WriteFixture(root + "/peers.json", m_job, true);
        // The peers read the whole fixture before they are ready: a fifth
        // of a millisecond a file on top of a test's bound, so that a
        // million files on a busy machine do not time out.
        m_peers = std::make_unique<testsupport::PeersServer>(testsupport::PeersServer::Settings{
            VELMO_PEERS, root + "/peers.json", root + "/peers.log", m_naming.HostPort(), "PEERNODE",
            30000 + static_cast<int>(m_job.files / 5)});
        for (const char* folder : {"tar", "work", "peer"})
            fs::create_directories(root + "/" + folder);
        // The workspace limit of a copy, in GB.
        m_workspaceGB = static_cast<int>(m_job.bytes * 3 / 1000000000ull) + 1;
    }

    const Job& GetJob() const { return m_job; }

    // What the registered-file service says of the job's files: a purge
    // marks them not online, and a retrieve then checks each restored file
    // against the catalogue as it would after a real purge.
    void SetFilesOnline(bool online)
    {
        WriteFixture(m_root + "/peers.json", m_job, online);
        m_peers->Restart();
    }
    std::string Path(const std::string& relative) const { return m_root + "/" + relative; }
    std::string JobFolder() const { return Path("jobs/Job 1"); }

    // An empty catalogue (but for the job's record), empty disk media and a
    // fresh tape library.
    void Reset()
    {
        for (const char* table :
             {"dbcs_archivefile", "dbcs_archioerr", "dbcs_physicalarchive", "dbcs_logicalarchive", "dbcs_archmedm",
              "dbcs_regfileusage", "dbcs_regfile", "dbcs_jckdloclistitem", "dbcs_jckd"})
            m_db->Execute(std::string("DELETE FROM ") + table);
        // The job's active record, which a retrieve asks for.
        m_db->Execute("INSERT INTO dbcs_jckd (elmntid, name, fileservername, sharename, pathname) VALUES (" +
                      cataloguetest::Quote(COMN_Guid(kJob).ToAscii85String()) +
                      ", 'Job 1', 'FILER', 'JobsOnA', 'Job 1')");
        RegisterJobFiles();
        for (const char* share : {"arch1", "arch2"}) {
            fs::remove_all(Path("media/") + share);
            fs::create_directories(Path("media/") + share);
        }
        fs::remove_all(Path("work"));
        fs::create_directories(Path("work"));
        const Result init = Run({VELMO_RSM, "init", "--drives", "2", "--tapes", "4"});
        if (init.status != 0) std::fprintf(stderr, "velmo-rsm init failed\n");
    }

    // Our task of the ticket: its time, peak RSS and status; its messages
    // go to the file messages.txt of the run.
    Result Task(const std::string& ticket, const char* service)
    {
        fs::remove(Path("task.log"));
        std::vector<std::string> argv = Split(TaskPrefix(), ' ');
        for (const std::string& arg :
             {m_self, std::string("--task"), ticket, std::string(service), Path("messages.txt")})
            argv.push_back(arg);
        const Result result = Run(argv, Path("output.txt"));
        if (result.status != 0) {
            std::fprintf(stderr, "%s task failed (status %d); its messages: %s, the log: %s\n", service, result.status,
                         Path("messages.txt").c_str(), Path("task.log").c_str());
            if (m_options.keep) return result;
            // Keep what explains the failure beside the run's folder.
            fs::copy_file(Path("messages.txt"), m_root + ".failed-messages.txt", fs::copy_options::overwrite_existing);
            fs::copy_file(Path("task.log"), m_root + ".failed-task.log", fs::copy_options::overwrite_existing);
            std::fprintf(stderr, "kept as %s.failed-*\n", m_root.c_str());
        }
        return result;
    }

    std::string ArchiveTicket(const std::wstring& pool)
    {
        return NewTicket(pool, [](XTRM_JobTicket&) {});
    }
    std::string RetrieveTicket(const std::wstring& pool)
    {
        return NewTicket(pool, [](XTRM_JobTicket& ticket) { ticket.SetOverwriteExistingFiles(false); });
    }
    std::string PurgeTicket(const std::wstring& pool)
    {
        return NewTicket(pool, [](XTRM_JobTicket& ticket) { ticket.SetMarkJobCompleteIfPurgeSucceeds(false); });
    }
    std::string VerifyTicket(const std::string& mediumId)
    {
        return MediumTicket(mediumId, [](XTRM_JobTicket&) {});
    }
    std::string CopyTicket(const std::string& mediumId, const std::wstring& pool)
    {
        const int limit = m_workspaceGB;
        const std::wstring workspace = L"\\\\FILER\\Work";
        return MediumTicket(mediumId, [&](XTRM_JobTicket& ticket) {
            ticket.GetEntry<XTRM_ExtensionInt>("KVR_MaxCopyDiskWorkspace").SetValue(limit);
            ticket.GetEntry<XTRM_ExtensionPath>("KVR_DiskWorkspaceLocation").SetValue(RWWString(workspace));
            ticket.SetSettingList(XTRM_JobTicket::FindSetting("KVR_ArchiveMediaPoolList")->row,
                                  std::vector<RWWString>{RWWString(pool)});
        });
    }

    // The UUID text of the medium that holds the first archive.
    std::string ArchivedMedium() const
    {
        COMN_Guid id;
        id.FromString(
            m_db->Query("SELECT physicalarchivemedmid FROM dbcs_physicalarchive ORDER BY rowid LIMIT 1").c_str());
        return id.ToUuidString();
    }

private:
    // Every file of the job registered in the catalogue, as the registration
    // of a real job leaves it (the rows the tasks update as they archive,
    // purge and retrieve; the usages, which no task reads, are left out).
    void RegisterJobFiles() const
    {
        const size_t kBatch = 500;
        std::string sql;
        for (size_t i = 0; i < m_job.relative.size(); ++i) {
            std::string path = "Job 1\\" + m_job.relative[i];
            std::replace(path.begin(), path.end(), '/', '\\');
            sql += sql.empty() ? "INSERT INTO dbcs_regfile (regfileid, fileservername, sharename, pathname, "
                                 "locationkey, pathkind) VALUES "
                               : ", ";
            sql += "(" + cataloguetest::Quote(COMN_Guid(FileId(static_cast<int>(i + 1)).c_str()).ToAscii85String()) +
                   ", 'FILER', 'JobsOnA', " + cataloguetest::Quote(path) + ", " +
                   cataloguetest::Quote(DBPS_LocationKey(L"FILER", L"JobsOnA", Wide(path))) + ", 1)";
            if ((i + 1) % kBatch == 0 || i + 1 == m_job.relative.size()) {
                m_db->Execute(sql);
                sql.clear();
            }
        }
    }

    template <class More>
    std::string NewTicket(const std::wstring& pool, More more)
    {
        const std::string path = Path("ticket" + std::to_string(++m_tickets) + ".pdf");
        XTRM_JobTicket ticket;
        ticket.ReadFromFile(XTRM_JobTicket::kNewTicket, RWWString(WindowsForm(path)));
        ticket.SetSettingList(XTRM_JobTicket::FindSetting("KVR_ArchiveMediaPoolList")->row,
                              std::vector<RWWString>{RWWString(pool)});
        ticket.SetLockJob(false);
        ticket.SetMaxArchivalErrors(0);
        ticket.GetEntry<XTRM_ExtensionBool>("KVR_VerifyArchive").SetValue(false);
        ticket.GetEntry<XTRM_ExtensionString>("KVR_JobId").SetValue(RWWString(Wide(kJob)));
        XTRM_Archiver archiver;
        archiver.SetArchiveId(COMN_Guid(kJacket));
        archiver.SetArchiveValue(3);
        ticket.GetContents().SetArchiver(archiver);
        more(ticket);
        ticket.Write();
        return path;
    }

    template <class More>
    std::string MediumTicket(const std::string& mediumId, More more)
    {
        const std::string path = Path("ticket" + std::to_string(++m_tickets) + ".pdf");
        XTRM_JobTicket ticket;
        ticket.ReadFromFile(XTRM_JobTicket::kNewTicket, RWWString(WindowsForm(path)));
        ticket.SetLockJob(false);
        ticket.GetEntry<XTRM_ExtensionString>("KVR_ArchiveMediumId").SetValue(RWWString(Wide(mediumId)));
        more(ticket);
        ticket.Write();
        return path;
    }

    const Options& m_options;
    std::string m_root;
    std::string m_self;
    std::unique_ptr<cataloguetest::CatalogueTestDatabase> m_db;
    testsupport::NamingService m_naming;
    std::unique_ptr<testsupport::PeersServer> m_peers;
    Job m_job;
    int m_tickets = 0;
    int m_workspaceGB = 1;
};

struct Medium {
    std::string name;
    std::wstring pool;      // archived to
    std::wstring copyPool;  // copied to
};

const std::vector<Medium>& Media()
{
    static const std::vector<Medium> media = {
        {"mtf", L"mtf:\\\\FILER\\arch1\\", L"mtf:\\\\FILER\\arch2\\"},
        {"raw", L"raw:\\\\FILER\\arch1\\", L"raw:\\\\FILER\\arch2\\"},
        // The virtual library has one archive pool: a copy into it would
        // find every file already there and copy none, so a tape's files
        // are copied to a disk pool.
        {"tape", L"\\Archive\\DLT", L"mtf:\\\\FILER\\arch2\\"},
    };
    return media;
}

// The figures of one step on one medium: ours and the peer's.
struct Step {
    std::string name;
    std::string medium;
    std::string peer;
    Samples ours;
    Samples theirs;
};

void PrintTable(const std::vector<Step>& steps, const Job& job)
{
    std::printf("\n%lu files, %.1f MB; %s\n", job.files, job.bytes / 1e6, Uptime().c_str());
    std::printf("%-9s %-5s %9s %9s %-20s %9s %9s %7s %7s %9s %9s\n", "step", "media", "ours best", "median", "peer",
                "best", "median", "ratio", "r.med", "ours MiB", "peer MiB");
    for (const Step& step : steps) {
        std::printf("%-9s %-5s %9.2f %9.2f %-20s %9.2f %9.2f %7.1f %7.1f %9ld %9ld%s\n", step.name.c_str(),
                    step.medium.c_str(), step.ours.Best(), step.ours.Median(), step.peer.c_str(), step.theirs.Best(),
                    step.theirs.Median(), step.ours.Best() / std::max(step.theirs.Best(), 1e-6),
                    step.ours.Median() / std::max(step.theirs.Median(), 1e-6), step.ours.peakKiB / 1024,
                    step.theirs.peakKiB / 1024, step.ours.failed || step.theirs.failed ? "  (failed!)" : "");
    }
    std::fflush(stdout);
}

int RunBenchmark(const Options& options, const std::string& root, const std::vector<std::string>& kinds,
                 const std::vector<std::string>& wanted);

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--task") == 0) {
        return RunTask(argv[2], argv[3], argv[4]);
    }
    Launcher launcher;
    g_launcher = &launcher;
    Options options;
    if (!bench::ParseOptions(argc, argv,
                             {bench::Number("--files", options.files, 0, 10000000),
                              bench::Number("--folders", options.folders, 1, 1000000),
                              bench::Number("--large", options.large, 0, 100000),
                              bench::Number("--large-mib", options.largeMiB, 1, 65536),
                              bench::Number("--rounds", options.rounds, 1, 100), bench::Text("--media", options.media),
                              bench::Text("--steps", options.steps), bench::Text("--dir", options.dir),
                              bench::Flag("--keep", options.keep), bench::Flag("--no-sync", options.noSync),
                              bench::Number("--fork-kinds", options.forkKinds, 1, 3),
                              bench::Flag("--forks", options.forks)},
                             kUsage)) {
        return 2;
    }
    const std::vector<std::string> kinds = Split(options.media);
    const std::vector<std::string> wanted = Split(options.steps);
    for (const std::string& kind : kinds) {
        if (kind != "mtf" && kind != "raw" && kind != "tape") {
            std::fprintf(stderr, "unknown medium kind: %s\n%s\n", kind.c_str(), kUsage);
            return 2;
        }
    }
    for (const std::string& step : wanted) {
        if (step != "archive" && step != "verify" && step != "copy" && step != "purge" && step != "retrieve") {
            std::fprintf(stderr, "unknown step: %s\n%s\n", step.c_str(), kUsage);
            return 2;
        }
    }
    const std::string root =
        bench::FreshFolder(options.dir.empty() ? bench::TemporaryFolder() : options.dir, "velmo-tasks.");
    std::printf("%s at the start\n", Uptime().c_str());
    try {
        return RunBenchmark(options, root, kinds, wanted);
    } catch (const COMN_Exception& failure) {
        std::fprintf(stderr, "failed: %s\n", PlatformWideToUtf8(failure.GetText()).c_str());
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "failed: %s\n", failure.what());
    }
    if (!options.keep) fs::remove_all(root);
    return 1;
}

namespace {

int RunBenchmark(const Options& options, const std::string& root, const std::vector<std::string>& kinds,
                 const std::vector<std::string>& wanted)
{
    auto wants = [&](const char* step) { return std::find(wanted.begin(), wanted.end(), step) != wanted.end(); };
    // The tasks run a copy of this program of the run's own: a build while
    // the benchmark runs does not change what it measures.
    const std::string self = root + "/bench-tasks";
    fs::copy_file(fs::canonical("/proc/self/exe"), self);
    World world(options, root, self.c_str());
    const Job& job = world.GetJob();
    const std::string tarFile = world.Path("tar/job.tar");
    const std::string jobs = world.Path("jobs");

    std::vector<Step> steps;
    auto stepOf = [&](const char* name, const std::string& medium, const char* peer) -> Step& {
        for (Step& step : steps)
            if (step.name == name && step.medium == medium) return step;
        steps.push_back({name, medium, peer, {}, {}});
        return steps.back();
    };
    bool failed = false;
    for (int round = 0; round < options.rounds; ++round) {
        const bool oursFirst = round % 2 == 0;
        for (const Medium& medium : Media()) {
            if (std::find(kinds.begin(), kinds.end(), medium.name) == kinds.end()) continue;
            world.Reset();
            std::printf("round %d, %s: ", round + 1, medium.name.c_str());
            // Runs ours and the peer in this round's order. Each starts with
            // everything written to disk (untimed): deleting a file already
            // written out costs far more than one still in the page cache
            // (with discard, up to milliseconds), so both delete, read and
            // write alike whatever ran before them.
            auto timed = [&](const std::function<Result()>& run) {
                if (!options.noSync) ::sync();
                return run();
            };
            auto pair = [&](const char* name, const char* peerName, const std::function<Result()>& ours,
                            const std::function<Result()>& peer) {
                Step& step = stepOf(name, medium.name, peerName);
                std::printf("%s ", name);
                if (oursFirst) step.ours.Add(timed(ours));
                step.theirs.Add(timed(peer));
                if (!oursFirst) step.ours.Add(timed(ours));
                failed |= step.ours.failed || step.theirs.failed;
            };
            const std::string archiveTicket = world.ArchiveTicket(medium.pool);
            pair(
                "archive", "tar -cf", [&] { return world.Task(archiveTicket, "Archive"); },
                [&] {
                    return Run({"tar", "-cf", tarFile, "-C", jobs, "Job 1"});
                });
            if (!wants("verify") && !wants("copy") && !wants("purge") && !wants("retrieve")) continue;
            const std::string mediumId = world.ArchivedMedium();
            if (wants("verify")) {
                const std::string ticket = world.VerifyTicket(mediumId);
                pair(
                    "verify", "cat the tar file", [&] { return world.Task(ticket, "MediumVerify"); },
                    [&] {
                        return Run({"cat", tarFile}, "/dev/null");
                    });
            }
            if (wants("copy")) {
                const std::string ticket = world.CopyTicket(mediumId, medium.copyPool);
                const std::string peerDir = world.Path("peer");
                pair(
                    "copy", "tar -xf; tar -cf", [&] { return world.Task(ticket, "MediumLogicalCopy"); },
                    [&] {
                        return Run({"sh", "-c", "tar -xf \"$1\" -C \"$2\" && tar -cf \"$3\" -C \"$2\" 'Job 1'", "sh",
                                    tarFile, peerDir, world.Path("tar/copy.tar")});
                    });
            }
            if (wants("purge") || wants("retrieve")) {
                const std::string ticket = world.PurgeTicket(medium.pool);
                const std::string extracted = world.Path("peer/Job 1");
                if (!fs::exists(extracted)) Run({"tar", "-xf", tarFile, "-C", world.Path("peer")});
                pair(
                    "purge", "rm -r", [&] { return world.Task(ticket, "Purge"); },
                    [&] {
                        return Run({"rm", "-r", extracted});
                    });
                const unsigned long left = CountFiles(world.JobFolder());
                if (left != 0) {
                    std::printf("(the purge left %lu files) ", left);
                    failed = true;
                }
            }
            if (wants("retrieve")) {
                const std::string ticket = world.RetrieveTicket(medium.pool);
                if (wants("purge")) world.SetFilesOnline(false);
                pair(
                    "retrieve", "tar -xf", [&] { return world.Task(ticket, "Retrieve"); },
                    [&] {
                        return Run({"tar", "-xf", tarFile, "-C", world.Path("peer")});
                    });
                if (wants("purge")) world.SetFilesOnline(true);
                fs::remove_all(world.Path("peer/Job 1"));
            }
            const unsigned long present = CountFiles(world.JobFolder());
            if (present != job.files + job.forkFiles) {
                // The next round needs the whole job: take it from the tar
                // file. A purge without a retrieve after it leaves none.
                const bool emptiedByPurge = present == 0 && wants("purge") && !wants("retrieve");
                if (!emptiedByPurge) {
                    std::printf("(the job has %lu of %lu files; restored from tar) ", present,
                                job.files + job.forkFiles);
                    failed = true;
                }
                fs::remove_all(world.JobFolder());
                Run({"tar", "-xf", tarFile, "-C", jobs});
            }
            std::printf("\n");
        }
    }
    PrintTable(steps, job);
    if (options.keep) {
        std::printf("kept %s\n", root.c_str());
    } else {
        fs::remove_all(root);
    }
    return failed ? 1 : 0;
}

}  // namespace
