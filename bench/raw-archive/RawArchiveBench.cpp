// Writes, verifies and retrieves two generated trees as raw disk archives
// (one save set each, as an archive task does) and has GNU tar do the same
// work on the same trees and disk: tar -cf, a plain read of the tar file
// and tar -xf. Each step runs in a child process of its own, so its peak
// RSS is its own; the figures are seconds, MB/s, files/s, peak RSS and our
// time over tar's. Page caches are not dropped (that needs root); both
// sides meet the same cache, in the same order.
//
// usage: bench-raw-archive [--dir DIR] [--large N] [--large-mib N] [--small N] [--keep]
//   defaults: 8 files of 256 MiB; 100,000 files of 1-8 KiB; DIR in $TMPDIR.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "AELM/AELM_SaveSet.h"
#include "EDSK/EDSK_DiskLocation.h"
#include "EDSK/EDSK_RawDiskIO.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32PathMap.h"
#include "../support/BenchFiles.h"

namespace {

struct Options {
    std::string dir;
    int large = 8;
    int largeMiB = 256;
    int small = 100000;
    bool keep = false;
};

struct Tree {
    std::string name;
    unsigned long long bytes = 0;
    unsigned long files = 0;
};

Tree MakeLarge(const Options& options, const std::string& root)
{
    Tree tree{"large", 0, 0};
    std::minstd_rand random(1);
    std::filesystem::create_directories(root);
    std::vector<char> block(1 << 20);
    for (int i = 0; i < options.large; ++i) {
        const std::string path = root + "/" + std::to_string(i);
        int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        for (int m = 0; m < options.largeMiB; ++m) {
            for (size_t j = 0; j < block.size(); j += 64) {
                block[j] = static_cast<char>(random());
            }
            if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
                std::perror(path.c_str());
                std::exit(1);
            }
        }
        ::close(fd);
        tree.bytes += uint64_t(options.largeMiB) << 20;
        ++tree.files;
    }
    return tree;
}

Tree MakeSmall(const Options& options, const std::string& root)
{
    Tree tree{"small", 0, 0};
    std::minstd_rand random(2);
    std::vector<char> data(8192);
    for (char& c : data) {
        c = static_cast<char>(random());
    }
    for (int i = 0; i < options.small; ++i) {
        const std::string folder = root + "/" + std::to_string(i / 1000);
        if (i % 1000 == 0) {
            std::filesystem::create_directories(folder);
        }
        const size_t size = 1024 + random() % 7169;
        bench::WriteBytes(folder + "/" + std::to_string(i), data.data(), size);
        tree.bytes += size;
        ++tree.files;
    }
    return tree;
}

// The Windows path of a Linux path below the share root.
std::wstring Unc(const std::string& share, const std::string& relative)
{
    std::wstring path = L"\\\\BENCH\\" + PlatformUtf8ToWide(share) + L"\\" + PlatformUtf8ToWide(relative);
    for (wchar_t& c : path) {
        c = c == L'/' ? L'\\' : c;
    }
    return path;
}

// A save set of every file and folder below root/tree, with its access
// paths on the share given (the same relative paths).
std::unique_ptr<AELM_SaveSet> SaveSetOf(const std::string& root, const std::string& tree, const std::string& share)
{
    auto saveSet = std::make_unique<AELM_SaveSet>(COMN_Guid(COMN_Guid::kCreate), COMN_Guid(COMN_Guid::kCreate),
                                                  COMN_Guid(COMN_Guid::kCreate), PlatformUtf8ToWide(tree).c_str());
    saveSet->SetMediumKind(1, 1);
    const std::vector<std::wstring> metadata = {L"Version", L"1.0"};
    saveSet->AddMetadata(metadata.begin(), metadata.end());
    uint64_t pathId = 1;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root + "/online/" + tree)) {
        const std::string relative =
            tree + "/" + std::filesystem::relative(entry.path(), root + "/online/" + tree).string();
        const bool isFile = entry.is_regular_file();
        saveSet->AddFile(
            AELM_ArchiveFileInstance(Unc("online", relative), isFile, pathId++, COMN_Guid(), 0, Unc(share, relative)));
    }
    return saveSet;
}

struct Result {
    double seconds = 0;
    long peakKiB = 0;
    int status = 0;
};

// Runs the step in a child process: its time, its peak RSS, its exit code.
Result InChild(const std::function<int()>& step)
{
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = ::fork();
    if (child == 0) {
        std::_Exit(step());
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(child, &status, 0, &usage);
    Result result;
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.peakKiB = usage.ru_maxrss;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

Result Command(const std::vector<std::string>& argv)
{
    return InChild([&] {
        std::vector<char*> args;
        for (const std::string& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        return 127;
    });
}

void Row(const char* what, const Tree& tree, const Result& result, double tarSeconds)
{
    std::printf("%-26s %-6s %9.3f %9.1f %10.0f %9ld %7s%s\n", what, tree.name.c_str(), result.seconds,
                tree.bytes / 1e6 / result.seconds, tree.files / result.seconds, result.peakKiB / 1024,
                tarSeconds > 0 ? (std::to_string(result.seconds / tarSeconds).substr(0, 5)).c_str() : "",
                result.status != 0 ? "  (failed!)" : "");
}

int Usage()
{
    std::fprintf(stderr, "usage: bench-raw-archive [--dir DIR] [--large N] [--large-mib N] [--small N] [--keep]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--keep") {
            options.keep = true;
            continue;
        }
        if (i + 1 >= argc) {
            return Usage();
        }
        const std::string value = argv[++i];
        if (arg == "--dir") {
            options.dir = value;
        } else if (arg == "--large") {
            options.large = std::atoi(value.c_str());
        } else if (arg == "--large-mib") {
            options.largeMiB = std::atoi(value.c_str());
        } else if (arg == "--small") {
            options.small = std::atoi(value.c_str());
        } else {
            return Usage();
        }
    }
    std::string root = options.dir;
    if (root.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        root = std::string(tmp != nullptr ? tmp : "/tmp") + "/velmo-raw-archive-" + std::to_string(::getpid());
    }
    for (const char* folder : {"online", "medium", "restored", "tar", "untarred"}) {
        std::filesystem::create_directories(root + "/" + folder);
    }
    PlatformShareTableData table;
    table.remoteShares[L"BENCH"] = {
        {L"online", root + "/online", L""}, {L"medium", root + "/medium", L""}, {L"restored", root + "/restored", L""}};
    table.details[L"BENCH"].forkKinds = {{L"ONLINE", 1}, {L"MEDIUM", 1}, {L"RESTORED", 1}};
    PlatformSetShareTable(std::make_shared<PlatformMemoryShareTable>(std::move(table)));

    std::printf("making the trees in %s ...\n", root.c_str());
    const std::vector<Tree> trees = {MakeLarge(options, root + "/online/large"),
                                     MakeSmall(options, root + "/online/small")};
    std::printf("%-26s %-6s %9s %9s %10s %9s %7s\n", "step", "tree", "seconds", "MB/s", "files/s", "peak MiB",
                "ours/tar");
    for (const Tree& tree : trees) {
        EDSK_RawDiskIO raw(L"\\\\BENCH\\medium\\");
        // Each step builds its save set as a task would (the catalogue's
        // rows become file instances); the archive location of the write
        // is the first number of the tree's folder.
        auto location = [&](AELM_SaveSet& saveSet) {
            auto* at = new EDSK_DiskLocation;
            at->SetPath(PlatformUtf8ToWide(tree.name) + L"\\1");
            saveSet.SetLocation(AMDM_MediumLocation::Ptr(at));
        };
        const std::string figures = root + "/" + tree.name + ".figures";
        // The save set of a later task: its files carry what the write
        // recorded (location, size, CRC), as the catalogue would give them.
        auto recorded = [&](const std::string& share) {
            std::map<std::wstring, std::pair<uint64_t, uint32_t>> rows;
            std::ifstream in(figures);
            std::string line;
            while (std::getline(in, line)) {
                const size_t tab = line.find('\t');
                unsigned long long size = 0;
                unsigned long crc = 0;
                std::sscanf(line.c_str() + tab + 1, "%llu\t%lu", &size, &crc);
                rows[PlatformUtf8ToWide(line.substr(0, tab))] = {size, static_cast<uint32_t>(crc)};
            }
            std::unique_ptr<AELM_SaveSet> written = SaveSetOf(root, tree.name, "online");
            const std::wstring common = written->GetCommonRootPath(false);
            std::unique_ptr<AELM_SaveSet> saveSet = SaveSetOf(root, tree.name, share);
            location(*saveSet);
            saveSet->ResetIterator();
            AELM_ArchiveFileInstance* file = nullptr;
            while (saveSet->NextFile(file)) {
                auto* at = new EDSK_DiskLocation;
                at->SetPath(file->pathName().std().substr(common.size()));
                file->SetLocation(AMDM_MediumLocation::Ptr(at));
                const auto& row = rows[at->GetPath()];
                file->setFileSize(row.first);
                file->SetCrc(row.second);
            }
            return saveSet;
        };
        const Result write = InChild([&] {
            std::unique_ptr<AELM_SaveSet> saveSet = SaveSetOf(root, tree.name, "online");
            const ARCH_ErrorCode status = raw.WriteArchive(*saveSet, AMDM_MediumLocation::Ptr());
            std::ofstream out(figures);
            saveSet->ResetIterator();
            AELM_ArchiveFileInstance* file = nullptr;
            while (saveSet->NextFile(file)) {
                out << PlatformWideToUtf8(file->GetLocation()->toString()) << '\t' << file->fileSize() << '\t'
                    << file->crcWhenArchived() << '\n';
            }
            return status.IsError() ? 1 : 0;
        });
        const Result tarWrite =
            Command({"tar", "-cf", root + "/tar/" + tree.name + ".tar", "-C", root + "/online", tree.name});
        Row("raw archive write", tree, write, tarWrite.seconds);
        Row("tar -cf", tree, tarWrite, 0);

        const Result verify = InChild([&] {
            std::unique_ptr<AELM_SaveSet> saveSet = recorded("online");
            saveSet->ResetIterator();
            AELM_ArchiveFileInstance* file = nullptr;
            while (saveSet->NextFile(file)) {
                file->setDone();
            }
            return raw.VerifyArchive(*saveSet, false, true).IsError() ? 1 : 0;
        });
        const Result tarRead = InChild([&] {
            // A plain read of the tar file, as cat would, without the output.
            int fd = ::open((root + "/tar/" + tree.name + ".tar").c_str(), O_RDONLY);
            std::vector<char> buffer(1 << 20);
            while (fd >= 0 && ::read(fd, buffer.data(), buffer.size()) > 0) {
            }
            return fd >= 0 && ::close(fd) == 0 ? 0 : 1;
        });
        Row("raw archive verify (read)", tree, verify, tarRead.seconds);
        Row("read of the tar file", tree, tarRead, 0);

        const Result retrieve = InChild([&] {
            std::unique_ptr<AELM_SaveSet> saveSet = recorded("restored");
            return raw.RetrieveArchive(*saveSet, false, true).IsError() ? 1 : 0;
        });
        const Result untar = Command({"tar", "-xf", root + "/tar/" + tree.name + ".tar", "-C", root + "/untarred"});
        Row("raw archive retrieve", tree, retrieve, untar.seconds);
        Row("tar -xf", tree, untar, 0);
    }
    if (!options.keep) {
        std::filesystem::remove_all(root);
    }
    return 0;
}
