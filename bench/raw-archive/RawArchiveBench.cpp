// Writes, verifies and retrieves two generated trees as raw disk archives
// (one save set each, as an archive task does) and has GNU tar do the same
// work on the same trees and disk: tar -cf, a plain read of the tar file
// and tar -xf. Each step runs in a child process of its own, so its peak
// RSS is its own; the figures are seconds, MB/s, files/s, peak RSS and our
// time over tar's. Page caches are not dropped (that needs root); both
// sides meet the same cache, in the same order.
//
// usage: bench-raw-archive [--dir DIR] [--large N] [--large-mib N] [--small N] [--keep]
//   defaults: 8 files of 256 MiB; 100,000 files of 1-8 KiB; DIR $TMPDIR.
// Every run works in a new folder of its own below DIR, removed at the end
// unless --keep: repeated runs never meet one another's trees or archives.
// The exit code is 1 when a step failed.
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

#include "../support/BenchChild.h"
#include "../support/BenchFiles.h"
#include "../support/BenchOptions.h"
#include "AELM/AELM_SaveSet.h"
#include "EDSK/EDSK_RawDiskIO.h"
#include "locations/EDSK_DiskLocation.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32PathMap.h"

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

using Result = bench::ChildResult;

// Runs the step in a child process: its time, its peak RSS, its exit code.
Result InChild(const std::function<int()>& step)
{
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    pid_t child = ::fork();
    if (child == 0) {
        std::_Exit(step());
    }
    return bench::WaitForChild(child, start);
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

// Prints the step's figures; true when it failed.
bool Row(const char* what, const Tree& tree, const Result& result, double tarSeconds)
{
    std::printf("%-26s %-6s %9.3f %9.1f %10.0f %9ld %7s%s\n", what, tree.name.c_str(), result.seconds,
                tree.bytes / 1e6 / result.seconds, tree.files / result.seconds, result.peakKiB / 1024,
                tarSeconds > 0 ? (std::to_string(result.seconds / tarSeconds).substr(0, 5)).c_str() : "",
                result.status != 0 ? "  (failed!)" : "");
    return result.status != 0;
}

const char kUsage[] = "usage: bench-raw-archive [--dir DIR] [--large N] [--large-mib N] [--small N] [--keep]";

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!bench::ParseOptions(argc, argv,
                             {bench::Text("--dir", options.dir), bench::Number("--large", options.large, 1, 100000),
                              bench::Number("--large-mib", options.largeMiB, 1, 65536),
                              bench::Number("--small", options.small, 1, 100000000),
                              bench::Flag("--keep", options.keep)},
                             kUsage)) {
        return 2;
    }
    const std::string root =
        bench::FreshFolder(options.dir.empty() ? bench::TemporaryFolder() : options.dir, "velmo-raw-archive.");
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
    bool failed = false;
    for (const Tree& tree : trees) {
        EDSK_RawDiskIO raw(L"\\\\BENCH\\medium\\");
        // Each step builds its save set as a task would (the catalogue's
        // rows become file instances).
        const std::string figures = root + "/" + tree.name + ".figures";
        // The save set of a later task: the archive's location (the
        // figures' first line) and its files with what the write recorded
        // (location, size, CRC, time), as the catalogue would give them.
        auto recorded = [&](const std::string& share) {
            struct Recorded {
                unsigned long long size = 0;
                unsigned long crc = 0;
                unsigned long modified = 0;
            };
            std::map<std::wstring, Recorded> rows;
            std::ifstream in(figures);
            std::string line;
            std::getline(in, line);
            auto* location = new EDSK_DiskLocation;
            location->SetPath(PlatformUtf8ToWide(line));
            const AMDM_MediumLocation::Ptr archive(location);
            while (std::getline(in, line)) {
                const size_t tab = line.find('\t');
                Recorded row;
                std::sscanf(line.c_str() + tab + 1, "%llu\t%lu\t%lu", &row.size, &row.crc, &row.modified);
                rows[PlatformUtf8ToWide(line.substr(0, tab))] = row;
            }
            std::unique_ptr<AELM_SaveSet> written = SaveSetOf(root, tree.name, "online");
            const std::wstring common = written->GetCommonRootPath(false);
            std::unique_ptr<AELM_SaveSet> saveSet = SaveSetOf(root, tree.name, share);
            saveSet->SetLocation(archive);
            saveSet->ResetIterator();
            AELM_ArchiveFileInstance* file = nullptr;
            while (saveSet->NextFile(file)) {
                auto* at = new EDSK_DiskLocation;
                at->SetPath(file->pathName().std().substr(common.size()));
                file->SetLocation(AMDM_MediumLocation::Ptr(at));
                const auto& row = rows[at->GetPath()];
                file->setFileSize(row.size);
                file->SetCrc(static_cast<uint32_t>(row.crc));
                file->setModifiedDateWhenArchived(RWTime(row.modified));
            }
            return saveSet;
        };
        const Result write = InChild([&] {
            std::unique_ptr<AELM_SaveSet> saveSet = SaveSetOf(root, tree.name, "online");
            const ARCH_ErrorCode status = raw.WriteArchive(*saveSet, AMDM_MediumLocation::Ptr());
            if (status.IsError()) {
                return 1;
            }
            std::ofstream out(figures);
            out << PlatformWideToUtf8(saveSet->GetLocation()->toString()) << '\n';
            saveSet->ResetIterator();
            AELM_ArchiveFileInstance* file = nullptr;
            while (saveSet->NextFile(file)) {
                out << PlatformWideToUtf8(file->GetLocation()->toString()) << '\t' << file->fileSize() << '\t'
                    << file->crcWhenArchived() << '\t' << file->modifiedDateWhenArchived().seconds() << '\n';
            }
            return out.flush() ? 0 : 1;
        });
        const Result tarWrite =
            Command({"tar", "-cf", root + "/tar/" + tree.name + ".tar", "-C", root + "/online", tree.name});
        failed |= Row("raw archive write", tree, write, tarWrite.seconds);
        failed |= Row("tar -cf", tree, tarWrite, 0);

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
        failed |= Row("raw archive verify (read)", tree, verify, tarRead.seconds);
        failed |= Row("read of the tar file", tree, tarRead, 0);

        const Result retrieve = InChild([&] {
            std::unique_ptr<AELM_SaveSet> saveSet = recorded("restored");
            return raw.RetrieveArchive(*saveSet, false, true).IsError() ? 1 : 0;
        });
        const Result untar = Command({"tar", "-xf", root + "/tar/" + tree.name + ".tar", "-C", root + "/untarred"});
        failed |= Row("raw archive retrieve", tree, retrieve, untar.seconds);
        failed |= Row("tar -xf", tree, untar, 0);
    }
    if (options.keep) {
        std::printf("kept %s\n", root.c_str());
    } else {
        std::filesystem::remove_all(root);
    }
    return failed ? 1 : 0;
}
