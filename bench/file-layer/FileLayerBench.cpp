// Walking, opening and reading every file of a tree: a plain loop of Linux
// calls beside the same work done through the file stand-in and LFIL, on
// Linux paths and through a share path. scripts/bench.sh file-layer runs it.
//
//     bench_file_layer make-tree DIR FILES FOLDERS MIN_BYTES MAX_BYTES
//     bench_file_layer make-large DIR COUNT MIB
//     bench_file_layer run DIR [LARGE_DIR] [ROUNDS]
//     bench_file_layer loop NAME DIR
//
// "run" times every loop ROUNDS times (the best round counts) and prints
// files per second and the ratio to the plain loop; "loop" runs one loop
// once, for counting its system calls. The share BENCH of this computer is
// mapped to DIR in a registry store of the benchmark's own.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "LFIL/LFIL_CreateFile.h"
#include "LFIL/LFIL_FindFileRecursive.h"
#include "registry/Registry.h"
#include "win32/Windows.h"

namespace {

struct Totals {
    unsigned long files = 0;
    unsigned long long bytes = 0;
};

using Loop = std::function<Totals(const std::string& dir, size_t buffer)>;

[[noreturn]] void Die(const std::string& text)
{
    std::fprintf(stderr, "bench_file_layer: %s\n", text.c_str());
    std::exit(1);
}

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

HANDLE OpenWithCreateFile(const wchar_t* path)
{
    return CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                       nullptr);
}

HANDLE OpenWithLfil(const wchar_t* path)
{
    return LFIL_CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                           nullptr, false);
}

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
        while (ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) && got > 0) {
            totals.bytes += got;
        }
        CloseHandle(file);
        ++totals.files;
    }
    if (error != 0) {
        Die("the walk ended with error " + std::to_string(error));
    }
    return totals;
}

std::wstring SharePattern()
{
    return L"\\\\" + PlatformComputerName() + L"\\BENCH\\*";
}

std::wstring LinuxPattern(const std::string& dir)
{
    return PlatformWindowsFormOfLinuxPath(std::filesystem::absolute(dir).lexically_normal().string()) + L"\\*";
}

struct NamedLoop {
    const char* name;
    const char* title;
    Loop loop;
};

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

// A registry store of the benchmark's own, with the share BENCH of this
// computer at dir.
class OwnRegistry {
public:
    explicit OwnRegistry(const std::string& dir)
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/velmo-bench-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (::mkdtemp(name.data()) == nullptr) {
            Die("cannot make a scratch folder");
        }
        m_scratch = name.data();
        ::setenv("VELMO_ROOT", m_scratch.c_str(), 1);
        ::setenv("VELMO_REGISTRY", (m_scratch + "/registry.db").c_str(), 1);
        ::setenv("VELMO_LOG_FILE", "-", 1);
        HKEY key = nullptr;
        std::wstring folder = PlatformUtf8ToWide(std::filesystem::absolute(dir).lexically_normal().string());
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Vesk\\Velmo\\Platform\\Shares", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS ||
            RegSetValueExW(key, L"BENCH", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                           static_cast<DWORD>((folder.size() + 1) * sizeof(WCHAR))) != ERROR_SUCCESS) {
            Die("cannot write the share table");
        }
        RegCloseKey(key);
    }
    ~OwnRegistry()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_scratch, ignored);
    }

private:
    std::string m_scratch;
};

double Seconds(const std::function<Totals()>& body, Totals& totals)
{
    auto start = std::chrono::steady_clock::now();
    totals = body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void WriteBytes(const std::string& path, size_t size, std::mt19937& random)
{
    std::vector<char> data(size);
    for (char& c : data) {
        c = static_cast<char>(random());
    }
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) {
        Die("cannot write " + path);
    }
    ::close(fd);
}

int MakeTree(const std::string& dir, unsigned long files, unsigned long folders, size_t minBytes, size_t maxBytes)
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
        std::snprintf(name, sizeof(name), "/d%05lu/f%07lu.dat", file % folders, file);
        WriteBytes(dir + name, size(random), random);
    }
    return 0;
}

int MakeLarge(const std::string& dir, unsigned long count, size_t mebibytes)
{
    std::filesystem::create_directories(dir);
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
            if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
                Die("cannot write " + path);
            }
        }
        ::close(fd);
    }
    return 0;
}

const size_t kSmallBuffer = 64 * 1024;
const size_t kLargeBuffer = 1024 * 1024;

int Run(const std::string& dir, const std::string& largeDir, int rounds)
{
    OwnRegistry registry(dir);
    std::vector<NamedLoop> loops = Loops();
    // One pass first, so that every loop meets a warm page cache.
    PlainLoop(dir, kSmallBuffer);
    std::vector<double> best(loops.size(), 0);
    Totals totals;
    for (int round = 0; round < rounds; ++round) {
        for (size_t i = 0; i < loops.size(); ++i) {
            double seconds = Seconds([&] { return loops[i].loop(dir, kSmallBuffer); }, totals);
            if (round == 0 || seconds < best[i]) {
                best[i] = seconds;
            }
        }
    }
    std::printf("small files: %lu files, %.1f MiB, best of %d rounds\n", totals.files,
                static_cast<double>(totals.bytes) / (1 << 20), rounds);
    std::printf("  %-52s %9s %11s %7s\n", "loop", "seconds", "files/s", "ratio");
    for (size_t i = 0; i < loops.size(); ++i) {
        std::printf("  %-52s %9.3f %11.0f %6.2fx\n", loops[i].title, best[i], totals.files / best[i],
                    best[i] / best[0]);
    }
    if (largeDir.empty()) {
        return 0;
    }
    OwnRegistry largeRegistry(largeDir);
    PlainLoop(largeDir, kLargeBuffer);
    double plain = 0;
    double ours = 0;
    for (int round = 0; round < rounds; ++round) {
        double a = Seconds([&] { return PlainLoop(largeDir, kLargeBuffer); }, totals);
        double b = Seconds([&] { return OurLoop(SharePattern(), kLargeBuffer, OpenWithCreateFile); }, totals);
        plain = round == 0 ? a : std::min(plain, a);
        ours = round == 0 ? b : std::min(ours, b);
    }
    double mib = static_cast<double>(totals.bytes) / (1 << 20);
    std::printf("large files: %lu files, %.0f MiB\n", totals.files, mib);
    std::printf("  %-52s %9.3f %9.0f MiB/s\n", "plain loop", plain, mib / plain);
    std::printf("  %-52s %9.3f %9.0f MiB/s %6.2fx\n", "LFIL walk + CreateFileW, share path", ours, mib / ours,
                ours / plain);
    return 0;
}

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

int Usage()
{
    std::fprintf(stderr,
                 "usage: bench_file_layer make-tree DIR FILES FOLDERS MIN_BYTES MAX_BYTES\n"
                 "       bench_file_layer make-large DIR COUNT MIB\n"
                 "       bench_file_layer run DIR [LARGE_DIR|-] [ROUNDS]\n"
                 "       bench_file_layer loop plain|linux|share|lfil-share DIR\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 6 && args[0] == "make-tree") {
        return MakeTree(args[1], std::stoul(args[2]), std::stoul(args[3]), std::stoul(args[4]), std::stoul(args[5]));
    }
    if (args.size() == 4 && args[0] == "make-large") {
        return MakeLarge(args[1], std::stoul(args[2]), std::stoul(args[3]));
    }
    if (args.size() >= 2 && args.size() <= 4 && args[0] == "run") {
        std::string large = args.size() >= 3 && args[2] != "-" ? args[2] : std::string();
        return Run(args[1], large, args.size() == 4 ? std::stoi(args[3]) : 3);
    }
    if (args.size() == 3 && args[0] == "loop") {
        return RunOne(args[1], args[2]);
    }
    return Usage();
}
