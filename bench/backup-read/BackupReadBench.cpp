// Reads every file of a tree through the backup reader with the CRC on (as
// an archive run does), beside GNU tar writing the same tree to an archive
// file (tar would skip reading for /dev/null itself): a warm-up of each,
// then rounds in which the two take turns going first; MB/s of each round
// and of the best.
// Without --tree it makes a tree of its own in a new folder of the run in
// the temporary folder (removed at the end): large files, small files and
// sparse files with named streams. The exit code is 1 when a file could
// not be read.
//
// usage: bench-backup-read [--tree DIR] [--large N] [--large-mib N] [--small N] [--sparse N] [--rounds N]
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "../support/BenchFiles.h"
#include "../support/BenchOptions.h"
#include "FLSY/FLSY_BkReadSFM.h"
#include "win32/Win32CodePage.h"

namespace {

struct Options {
    std::string tree;
    int large = 4;
    int largeMiB = 256;
    int small = 20000;
    int sparse = 200;
    int rounds = 3;
};

void MakeTree(const Options& options, const std::string& root)
{
    std::minstd_rand random(1);
    std::filesystem::create_directories(root + "/large");
    for (int i = 0; i < options.large; ++i) {
        std::string path = root + "/large/" + std::to_string(i);
        int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        std::vector<char> block(1 << 20);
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
    }
    for (int i = 0; i < options.small; ++i) {
        std::string folder = root + "/small/" + std::to_string(i / 1000);
        std::filesystem::create_directories(folder);
        bench::WriteRandomFile(folder + "/" + std::to_string(i), 1024 + random() % 7168, random);
    }
    std::filesystem::create_directories(root + "/sparse");
    for (int i = 0; i < options.sparse; ++i) {
        std::string path = root + "/sparse/" + std::to_string(i);
        int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        std::vector<char> block(64 * 1024, 's');
        for (off_t at : {off_t(0), off_t(1) << 20, off_t(3) << 20}) {
            if (::pwrite(fd, block.data(), block.size(), at) != static_cast<ssize_t>(block.size())) {
                std::perror(path.c_str());
                std::exit(1);
            }
        }
        if (::ftruncate(fd, off_t(4) << 20) != 0) {
            std::perror(path.c_str());
        }
        ::close(fd);
        std::string fork(2000, 'r');
        ::setxattr(path.c_str(), "user.DosStream.AFP_Resource:$DATA", fork.c_str(), fork.size() + 1, 0);
    }
}

struct Figures {
    double seconds = 0;
    unsigned long long bytes = 0;
    unsigned long files = 0;
    unsigned long failures = 0;
};

Figures ReadTree(const std::string& root)
{
    Figures figures;
    std::vector<BYTE> buffer(1 << 20);
    FLSY_BkReadSFM reader;
    auto start = std::chrono::steady_clock::now();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        reader.Open(PlatformUtf8ToWide(entry.path().string()).c_str(), 0, true, nullptr);
        while (reader.IsOpen() && reader.IsMoreData() && !reader.IsError()) {
            figures.bytes += reader.Read(static_cast<DWORD>(buffer.size()), buffer.data());
        }
        figures.failures += reader.IsError() ? 1 : 0;
        ++figures.files;
        reader.Close();
    }
    figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return figures;
}

// GNU tar writing the tree to an archive file (removed after), which it
// has to read whole for.
double TarTree(const std::string& root, const std::string& archive)
{
    std::string command = "tar -cf '" + archive + "' -C '" + root + "' .";
    auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "tar failed\n");
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::filesystem::remove(archive);
    return seconds;
}

unsigned long long DenseBytes(const std::string& root)
{
    unsigned long long total = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            total += entry.file_size();
        }
    }
    return total;
}

const char kUsage[] =
    "usage: bench-backup-read [--tree DIR] [--large N] [--large-mib N] [--small N] [--sparse N] [--rounds N]";

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!bench::ParseOptions(argc, argv,
                             {bench::Text("--tree", options.tree), bench::Number("--large", options.large, 0, 100000),
                              bench::Number("--large-mib", options.largeMiB, 1, 65536),
                              bench::Number("--small", options.small, 0, 100000000),
                              bench::Number("--sparse", options.sparse, 0, 100000000),
                              bench::Number("--rounds", options.rounds, 1, 1000)},
                             kUsage)) {
        return 2;
    }
    std::string root = options.tree;
    const bool own = root.empty();
    if (own) {
        root = bench::FreshFolder(bench::TemporaryFolder(), "velmo-backup-read.");
        std::printf("making the tree in %s ...\n", root.c_str());
        MakeTree(options, root);
    } else if (!std::filesystem::is_directory(root)) {
        std::fprintf(stderr, "not a folder: %s\n%s\n", root.c_str(), kUsage);
        return 2;
    }
    unsigned long long dense = DenseBytes(root);
    const std::string scratch = bench::FreshFolder(bench::TemporaryFolder(), "velmo-backup-read-tar.");
    const std::string archive = scratch + "/tree.tar";
    // A warm-up of each first; then the two take turns going first.
    ReadTree(root);
    TarTree(root, archive);
    std::printf("%-40s %10s %10s %10s\n", "round", "seconds", "MB/s", "files");
    bool failed = false;
    double bestOurs = 0;
    double bestTar = 0;
    for (int round = 1; round <= options.rounds; ++round) {
        double tar = round % 2 == 0 ? TarTree(root, archive) : 0;
        Figures ours = ReadTree(root);
        if (round % 2 != 0) {
            tar = TarTree(root, archive);
        }
        failed = failed || ours.failures > 0;
        bestOurs = round == 1 ? ours.seconds : std::min(bestOurs, ours.seconds);
        bestTar = round == 1 ? tar : std::min(bestTar, tar);
        std::printf("%-40s %10.3f %10.1f %10lu%s\n", ("backup reader with CRC, round " + std::to_string(round)).c_str(),
                    ours.seconds, dense / 1e6 / ours.seconds, ours.files, ours.failures > 0 ? "  (failures!)" : "");
        std::printf("%-40s %10.3f %10.1f\n", ("tar -cf FILE, round " + std::to_string(round)).c_str(), tar,
                    dense / 1e6 / tar);
    }
    std::printf("%-40s %10.3f %10.1f\n", "backup reader with CRC, best", bestOurs, dense / 1e6 / bestOurs);
    std::printf("%-40s %10.3f %10.1f   ours/tar %.2f\n", "tar -cf FILE, best", bestTar, dense / 1e6 / bestTar,
                bestOurs / bestTar);
    std::filesystem::remove_all(scratch);
    std::printf("dense bytes of the tree: %llu (MB/s count dense bytes for both)\n", dense);
    if (own) {
        std::filesystem::remove_all(root);
    }
    return failed ? 1 : 0;
}
