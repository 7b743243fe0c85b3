// Walking, opening and reading every file of a tree: a plain loop of Linux
// calls beside the same work done through the file stand-in and LFIL, on
// Linux paths and through a share path (the share BENCH of this computer,
// in a registry store of the benchmark's own), with GNU tar writing the
// same tree to an archive file for reference (best of the rounds after a
// warm-up); then large files. With strace at
// hand it counts the system calls per file of each loop on a smaller tree.
//
//     bench-file-layer [--tree DIR] [--files N] [--folders N] [--large N]
//                      [--large-mib N] [--rounds N] [--count-files N]
//
// Defaults: 100000 files of 1-8 KiB in 1000 folders (made in a scratch
// folder unless --tree names one), 8 large files of 256 MiB (0 leaves them
// out), the best of 3 rounds, 5000 files for the counts.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../support/BenchFiles.h"
#include "LFIL/LFIL_CreateFile.h"
#include "LFIL/LFIL_FindFileRecursive.h"
#include "registry/Registry.h"
#include "win32/Windows.h"

namespace {

// Compares several ways of walking and reading a tree, each wrapped as a loop that takes a folder
// and a buffer size and answers what it read. Bench makes the trees, then RunSmall and RunLarge
// time the loops in this process. For the system call counts the program starts itself again under
// strace, where main hands over to RunOne, and CountCalls reads the trace. The share loops ignore
// the folder they are given, so an OwnRegistry for that folder must be set up before they run.
struct Totals {
    unsigned long files = 0;
    unsigned long long bytes = 0;
};

using Loop = std::function<Totals(const std::string& dir, size_t buffer)>;

// Declared noreturn so that a function such as RunOne may end in it without returning a value.
[[noreturn]] void Die(const std::string& text)
{
    std::fprintf(stderr, "bench_file_layer: %s\n", text.c_str());
    std::exit(1);
}

// The baseline: its times are what the ratios of the other loops are measured against.
Totals PlainLoop(const std::string& dir, size_t bufferSize)
{
    Totals totals;
    std::vector<char> buffer(bufferSize);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            Die("cannot open " + entry.path().string());
        }
        ssize_t got = 0;
        while ((got = ::read(fd, buffer.data(), buffer.size())) > 0) {
            totals.bytes += static_cast<unsigned long long>(got);
        }
        ::close(fd);
        ++totals.files;
    }
    return totals;
}

using Opener = HANDLE (*)(const wchar_t* path);

// Shares its signature with OpenWithLfil so that OurLoop can take either. Both pass the same
// access, sharing and flags, which leaves the route of the call as the difference.
HANDLE OpenWithCreateFile(const wchar_t* path)
{
    return CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

HANDLE OpenWithLfil(const wchar_t* path)
{
    return LFIL_CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                           nullptr, false);
}

// The walk fills path for the next file and the opener is given exactly that, so the pattern alone
// decides whether Linux or share paths are exercised.
Totals OurLoop(const std::wstring& pattern, size_t bufferSize, Opener open)
{
    Totals totals;
    std::vector<char> buffer(bufferSize);
    LFIL_FindFileRecursive search;
    WIN32_FIND_DATAW data;
    RWWString path;
    int error = 0;
    for (bool more = search.FindFirstFile(pattern.c_str(), &data, &path, &error); more;
         more = search.FindNext(&data, &path, &error)) {
        HANDLE file = open(path.data());
        if (file == INVALID_HANDLE_VALUE) {
            Die("cannot open " + PlatformWideToUtf8(path.std()) + ", error " + std::to_string(GetLastError()));
        }
        DWORD got = 0;
        // At the end of the file ReadFile still succeeds but delivers 0 bytes, so both conditions
        // are needed to stop.
        while (ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) && got > 0) {
            totals.bytes += got;
        }
        CloseHandle(file);
        ++totals.files;
    }
    // The walk answers false both when it is finished and when it fails; only the error value
    // tells the two apart.
    if (error != 0) {
        Die("the walk ended with error " + std::to_string(error));
    }
    return totals;
}

std::wstring SharePattern() { return L"\\\\" + PlatformComputerName() + L"\\BENCH\\*"; }

// Made absolute and normalized first, so a relative --tree such as ./data also gives a full path
// for the pattern.
std::wstring LinuxPattern(const std::string& dir)
{
    return PlatformWindowsFormOfLinuxPath(std::filesystem::absolute(dir).lexically_normal().string()) + L"\\*";
}

struct NamedLoop {
    // The short name is also the argument with which CountLoopCalls starts the program again and
    // which RunOne looks up.
    const char* name;
    const char* title;
    Loop loop;
};

// The plain loop has to stay first, because RunSmall divides by entry 0 for its ratios.
std::vector<NamedLoop> Loops()
{
    return {
        {"plain", "plain loop (directory iterator, open/read/close)", PlainLoop},
        {"linux", "LFIL walk + CreateFileW, Linux paths",
         [](const std::string& dir, size_t size) { return OurLoop(LinuxPattern(dir), size, OpenWithCreateFile); }},
        {"share", "LFIL walk + CreateFileW, share path",
         [](const std::string&, size_t size) { return OurLoop(SharePattern(), size, OpenWithCreateFile); }},
        {"lfil-share", "LFIL walk + LFIL_CreateFile, share path",
         [](const std::string&, size_t size) { return OurLoop(SharePattern(), size, OpenWithLfil); }},
    };
}

// A scratch folder removed with everything in it at the end.
class Scratch {
public:
    Scratch()
    {
        // An empty TMPDIR is treated like an unset one.
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/velmo-bench-XXXXXX";
        // mkdtemp writes the chosen letters over the X's in place, so it needs a writable,
        // null-terminated copy.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (::mkdtemp(name.data()) == nullptr) {
            Die("cannot make a scratch folder");
        }
        m_path = name.data();
    }
    ~Scratch()
    {
        // The form with an error code doesn't throw on failure, which matters in a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// A registry store of the benchmark's own, with the share BENCH of this
// computer at dir.
class OwnRegistry {
public:
    // The environment variables are set before the first registry call, so that the share is
    // written to the scratch store. Each instance names its own folder as BENCH, so the object has
    // to be alive while share paths are used.
    explicit OwnRegistry(const std::string& dir)
    {
        ::setenv("VELMO_ROOT", m_scratch.path().c_str(), 1);
        ::setenv("VELMO_REGISTRY", (m_scratch.path() + "/registry.db").c_str(), 1);
        ::setenv("VELMO_LOG_FILE", "-", 1);
        HKEY key = nullptr;
        std::wstring folder = PlatformUtf8ToWide(std::filesystem::absolute(dir).lexically_normal().string());
        // A REG_SZ value is measured in bytes and includes its terminator: a folder name of 10
        // characters is written as 11 times the size of a WCHAR.
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Vesk\\Velmo\\Platform\\Shares", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS ||
            RegSetValueExW(key, L"BENCH", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                           static_cast<DWORD>((folder.size() + 1) * sizeof(WCHAR))) != ERROR_SUCCESS) {
            Die("cannot write the share table");
        }
        RegCloseKey(key);
    }

private:
    // As a member it is created before the constructor's body needs its path, and it takes the
    // store with it when the object goes.
    Scratch m_scratch;
};

// The result of body goes out through totals, so that the time can be the return value.
double Seconds(const std::function<Totals()>& body, Totals& totals)
{
    auto start = std::chrono::steady_clock::now();
    totals = body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The processor time this process has used so far (user and system), which
// other work on a busy machine disturbs less than the elapsed time.
double ProcessorSeconds()
{
    struct timespec now {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    // Seconds and nanoseconds are joined: 2 s and 500000000 ns give 2.5.
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The fixed seed yields the same sequence of sizes on each run. folders must not be 0, since it is
// a divisor below.
void MakeTree(const std::string& dir, unsigned long files, unsigned long folders, size_t minBytes, size_t maxBytes)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<size_t> size(minBytes, maxBytes);
    for (unsigned long folder = 0; folder < folders; ++folder) {
        char name[32];
        std::snprintf(name, sizeof(name), "/d%05lu", folder);
        std::filesystem::create_directories(dir + name);
    }
    for (unsigned long file = 0; file < files; ++file) {
        char name[64];
        // Deals the files out in turn: with 1000 folders, file 12345 becomes /d00345/f0012345.dat.
        // The folders end up equally full, give or take one file.
        std::snprintf(name, sizeof(name), "/d%05lu/f%07lu.dat", file % folders, file);
        bench::WriteRandomFile(dir + name, size(random), random);
    }
}

void MakeLarge(const std::string& dir, unsigned long count, size_t mebibytes)
{
    std::filesystem::create_directories(dir);
    // One random block of 1 MiB is written again and again, so making the files costs little
    // besides the writing.
    std::vector<char> block(1 << 20);
    std::mt19937 random(11);
    for (char& c : block) {
        c = static_cast<char>(random());
    }
    for (unsigned long file = 0; file < count; ++file) {
        std::string path = dir + "/large" + std::to_string(file) + ".dat";
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            Die("cannot write " + path);
        }
        for (size_t i = 0; i < mebibytes; ++i) {
            // A short write is treated as a failure, so a large file is never left smaller than
            // asked without notice.
            if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
                Die("cannot write " + path);
            }
        }
        ::close(fd);
    }
}

const size_t kSmallBuffer = 64 * 1024;
const size_t kLargeBuffer = 1024 * 1024;

// Times every loop over the tree of small files; answers the number of files.
unsigned long RunSmall(const std::string& dir, int rounds)
{
    // Stays alive for the whole function, since two of the loops reach dir through its share.
    OwnRegistry registry(dir);
    std::vector<NamedLoop> loops = Loops();
    // One pass first, so that every loop meets a warm page cache.
    PlainLoop(dir, kSmallBuffer);
    std::vector<double> best(loops.size(), 0);
    std::vector<double> bestProcessor(loops.size(), 0);
    Totals totals;
    for (int round = 0; round < rounds; ++round) {
        // The loops take turns within a round instead of running all their rounds in a row, so a
        // slow spell of the machine is less likely to hit just one of them.
        for (size_t i = 0; i < loops.size(); ++i) {
            double processor = ProcessorSeconds();
            double seconds = Seconds([&] { return loops[i].loop(dir, kSmallBuffer); }, totals);
            processor = ProcessorSeconds() - processor;
            // The first round always sets the value, because the initial 0 would beat any real
            // time. The processor time is kept separately, so its best may come from another
            // round.
            if (round == 0 || seconds < best[i]) {
                best[i] = seconds;
            }
            if (round == 0 || processor < bestProcessor[i]) {
                bestProcessor[i] = processor;
            }
        }
    }
    std::printf("small files: %lu files, %.1f MiB, best of %d rounds (elapsed; processor time beside it)\n",
                totals.files, static_cast<double>(totals.bytes) / (1 << 20), rounds);
    std::printf("  %-52s %9s %11s %7s %9s %7s\n", "loop", "seconds", "files/s", "ratio", "cpu s", "ratio");
    for (size_t i = 0; i < loops.size(); ++i) {
        // The ratios compare times, so more than 1 means slower: 0.3 s against 0.2 s for the plain
        // loop prints 1.50x.
        std::printf("  %-52s %9.3f %11.0f %6.2fx %9.3f %6.2fx\n", loops[i].title, best[i], totals.files / best[i],
                    best[i] / best[0], bestProcessor[i], bestProcessor[i] / bestProcessor[0]);
    }
    return totals.files;
}

// Large files through the share path beside the plain loop.
void RunLarge(const std::string& dir, int rounds)
{
    // A registry of its own is needed here because BENCH has to lead to the folder of large files.
    OwnRegistry registry(dir);
    // An untimed pass that fills the page cache, so that the first timed loop doesn't pay for the
    // disk.
    PlainLoop(dir, kLargeBuffer);
    double plain = 0;
    double ours = 0;
    Totals totals;
    for (int round = 0; round < rounds; ++round) {
        double a = Seconds([&] { return PlainLoop(dir, kLargeBuffer); }, totals);
        double b = Seconds([&] { return OurLoop(SharePattern(), kLargeBuffer, OpenWithCreateFile); }, totals);
        plain = round == 0 ? a : std::min(plain, a);
        ours = round == 0 ? b : std::min(ours, b);
    }
    double mib = static_cast<double>(totals.bytes) / (1 << 20);
    std::printf("large files: %lu files, %.0f MiB\n", totals.files, mib);
    std::printf("  %-52s %9.3f %9.0f MiB/s\n", "plain loop", plain, mib / plain);
    std::printf("  %-52s %9.3f %9.0f MiB/s %6.2fx\n", "LFIL walk + CreateFileW, share path", ours, mib / ours,
                ours / plain);
}

// Runs a single loop in the process that strace watches. The file count is all it prints on
// success, because CountLoopCalls parses the output as a number.
int RunOne(const std::string& name, const std::string& dir)
{
    OwnRegistry registry(dir);
    for (const NamedLoop& loop : Loops()) {
        if (name == loop.name) {
            Totals totals = loop.loop(dir, kSmallBuffer);
            std::printf("%lu\n", totals.files);
            return 0;
        }
    }
    Die("unknown loop " + name);
}

// A program's standard output, with its standard error thrown away; false
// when it does not end well.
bool Capture(const std::vector<std::string>& arguments, std::string& output)
{
    int pipes[2];
    // Close-on-exec drops both pipe ends in the started program; the copies made by dup2 don't
    // inherit the flag, so its standard output stays connected.
    if (::pipe2(pipes, O_CLOEXEC) != 0) {
        return false;
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(pipes[1], STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        std::vector<char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        // execvp finds the end of the arguments by this null pointer. If it fails, the child
        // leaves through _exit with 127 and so runs none of the parent's destructors, which would
        // delete the scratch folder.
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipes[1]);
    char buffer[4096];
    ssize_t got = 0;
    // The parent has closed its own write end, otherwise the read would never report the end.
    // Draining the pipe before waiting also matters: a program with much output would block on a
    // full pipe and never finish.
    while ((got = ::read(pipes[0], buffer, sizeof(buffer))) > 0) {
        output.append(buffer, static_cast<size_t>(got));
    }
    ::close(pipes[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A program killed by a signal counts as failed, just like one with a nonzero exit code.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool HasProgram(const std::string& name)
{
    std::string ignored;
    // The name is passed as $0 instead of being pasted into the script, so the shell doesn't
    // interpret its characters.
    return Capture({"sh", "-c", "command -v \"$0\"", name}, ignored);
}

// GNU tar writing the tree to an archive file in the scratch folder, for
// reference: a warm-up run, then the best of the rounds.
void TarReference(const std::string& dir, const std::string& scratch, unsigned long files, int rounds)
{
    if (!HasProgram("tar")) {
        return;
    }
    const std::string archive = scratch + "/reference.tar";
    double best = 0;
    // Round 0 is the warm-up and is not counted, so 3 rounds mean 4 runs.
    for (int round = 0; round <= rounds; ++round) {
        std::string ignored;
        auto start = std::chrono::steady_clock::now();
        Capture({"tar", "-cf", archive, "-C", dir, "."}, ignored);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Removed after the time is taken, so deleting isn't measured and each round writes a new
        // file.
        std::filesystem::remove(archive);
        if (round == 1 || (round > 1 && seconds < best)) {
            best = seconds;
        }
    }
    std::printf("  %-52s %9.3f %11.0f\n", "GNU tar -cf FILE (reference)", best, files / best);
}

// The calls of a trace (strace -f -o), by name; calls strace has no name
// for count too (strace -c leaves them out).
std::map<std::string, unsigned long> CountCalls(const std::string& trace, unsigned long& total)
{
    std::map<std::string, unsigned long> calls;
    std::ifstream in(trace);
    std::string line;
    total = 0;
    while (std::getline(in, line)) {
        // With -f each line begins with a process id. In a line such as 4711  read(3, ... this
        // skips to position 6, and the name runs from there to the parenthesis.
        size_t at = line.find_first_not_of("0123456789 ");
        // A call that was interrupted in the trace appears twice, first as unfinished and later as
        // resumed; skipping the second line counts it once. Lines starting with +++ or --- report
        // exits and signals, not calls.
        if (at == std::string::npos || line.find("resumed>") != std::string::npos || line.compare(at, 3, "+++") == 0 ||
            line.compare(at, 3, "---") == 0) {
            continue;
        }
        size_t paren = line.find('(', at);
        if (paren == std::string::npos) {
            continue;
        }
        std::string name = line.substr(at, paren - at);
        // The numbered form and the name go into one count, so the result doesn't depend on
        // whether strace knows this call.
        ++calls[name == "syscall_0x1d0" ? "getxattrat" : name];
        ++total;
    }
    return calls;
}

void CountLoopCalls(const std::string& self, const std::string& scratch, const std::string& loop,
                    const std::string& tree)
{
    std::string trace = scratch + "/trace-" + loop;
    std::string output;
    // The trace goes to a file through -o, which leaves only the loop's own output to be captured.
    if (!Capture({"strace", "-f", "-qq", "-o", trace, self, "loop", loop, tree}, output)) {
        std::printf("  %-12s (strace failed)\n", loop.c_str());
        return;
    }
    // Held as a double so that the divisions below keep their fractions: 12500 calls for 5000
    // files are 2.50.
    double files = std::stod(output);
    unsigned long total = 0;
    std::map<std::string, unsigned long> calls = CountCalls(trace, total);
    std::printf("  %-12s %6.2f calls per file:", loop.c_str(), total / files);
    for (const auto& [name, count] : calls) {
        // Hides rare calls, which mostly belong to starting up: with 5000 files a name needs at
        // least 250 calls to be listed. The total printed before still includes them.
        if (count / files >= 0.05) {
            std::printf(" %s %.2f", name.c_str(), count / files);
        }
    }
    std::printf("\n");
}

struct Options {
    std::string tree;
    unsigned long files = 100000;
    unsigned long folders = 1000;
    unsigned long large = 8;
    unsigned long largeMib = 256;
    int rounds = 3;
    unsigned long countFiles = 5000;
};

int Usage()
{
    std::fprintf(stderr, "usage: bench-file-layer [--tree DIR] [--files N] [--folders N] [--large N] [--large-mib N]\n"
                         "                        [--rounds N] [--count-files N]\n");
    return 2;
}

// Reads the words in pairs of name and value; a repeated option overwrites the earlier one. An odd
// number of words leaves the last one unread and is rejected at the end.
bool ParseOptions(const std::vector<std::string>& args, Options& options)
{
    for (size_t i = 0; i + 1 < args.size(); i += 2) {
        const std::string& name = args[i];
        const std::string& value = args[i + 1];
        if (name == "--tree") {
            options.tree = value;
        } else if (name == "--files") {
            options.files = std::stoul(value);
        } else if (name == "--folders") {
            options.folders = std::stoul(value);
        } else if (name == "--large") {
            options.large = std::stoul(value);
        } else if (name == "--large-mib") {
            options.largeMib = std::stoul(value);
        } else if (name == "--rounds") {
            options.rounds = std::stoi(value);
        } else if (name == "--count-files") {
            options.countFiles = std::stoul(value);
        } else {
            return false;
        }
    }
    // Zero folders would mean dividing by zero in MakeTree, and zero rounds would leave no time to
    // report.
    return args.size() % 2 == 0 && options.folders > 0 && options.rounds > 0;
}

int Bench(const Options& options)
{
    // Holds the trees, the tar file and the traces, and removes them on return. A tree named with
    // --tree lies elsewhere and is kept.
    Scratch scratch;
    std::string tree = options.tree;
    if (tree.empty()) {
        tree = scratch.path() + "/small";
        std::printf("making %lu files in %lu folders under %s ...\n", options.files, options.folders, tree.c_str());
        std::fflush(stdout);
        MakeTree(tree, options.files, options.folders, 1024, 8192);
    }
    std::string large;
    // Either option at 0 leaves large empty, which later skips RunLarge.
    if (options.large > 0 && options.largeMib > 0) {
        large = scratch.path() + "/large";
        std::printf("making %lu files of %lu MiB under %s ...\n", options.large, options.largeMib, large.c_str());
        std::fflush(stdout);
        MakeLarge(large, options.large, options.largeMib);
    }
    struct utsname host {};
    ::uname(&host);
    std::printf("host: %u cores, %s %s\n", std::thread::hardware_concurrency(), host.sysname, host.release);
    unsigned long files = RunSmall(tree, options.rounds);
    TarReference(tree, scratch.path(), files, options.rounds);
    if (!large.empty()) {
        RunLarge(large, options.rounds);
    }
    if (!HasProgram("strace")) {
        std::printf("(strace is not installed: no system call counts)\n");
        return 0;
    }
    std::string count = scratch.path() + "/count";
    // Uses 100 files a folder, so 5000 files get 50; the lower bound of 1 keeps the folder count
    // from reaching 0 when there are fewer than 100 files.
    MakeTree(count, options.countFiles, std::max(options.countFiles / 100, 1UL), 1024, 8192);
    std::printf("system calls per file (a full strace -f, %lu files):\n", options.countFiles);
    // Resolves to the running program itself, so strace finds it whatever the working folder or
    // the name it was started by.
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    for (const NamedLoop& loop : Loops()) {
        CountLoopCalls(self, scratch.path(), loop.name, count);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    // Checked before the options, and no valid option list is lost by it: three words are an odd
    // number, which ParseOptions would refuse.
    if (args.size() == 3 && args[0] == "loop") {
        return RunOne(args[1], args[2]);
    }
    Options options;
    if (!ParseOptions(args, options)) {
        return Usage();
    }
    // Line buffering makes progress show at once even when the output goes to a pipe or a file. It
    // has to be set before anything is printed.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    return Bench(options);
}
