// Writing, fully verifying and retrieving a save set through the sequential
// media I/O, beside tar on the same trees in one run on one disk:
//   - our write       against tar -cf (archive into a file of the work folder)
//   - our full verify against a plain read of that archive (cat > /dev/null)
//   - our retrieve    against tar -xf into an empty folder
// on a tree of large files and a tree of many small files, for each medium:
// a Velmo 1.0 virtual tape, an MTF virtual tape and an MTF .bkf of an "mtf:"
// disk medium (the MTF ones when this program's MTF format is installed).
// Then COMN_Crc32 against zlib's crc32 over one buffer.
//
// Each step runs in a child process of its own, so its peak resident size
// is its own (wait4). Prints seconds, MB/s, files/s, peak RSS and ratios.
//
// usage: bench-seqm WORKDIR [--large N] [--large-mib N] [--small N] [--folders N] [--crc-mib N]
//        (defaults: 8 files of 256 MiB; 100000 files of 1-8 KiB in 1000 folders; 1024 MiB)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "AELM/AELM_SaveSet.h"
#include "CMTF/CMTF_TapeFormat.h"
#include "COMN/COMN_Crc32.h"
#include "COMN/COMN_Guid.h"
#include "NTMS/NTMS_MediumFactory.h"
#include "NTMS/NTMS_RemovableMedium.h"
#include "SEQM/SEQM_SequentialMediaIO.h"
#include "SEQM/SEQM_Velmo10TapeFormat.h"
#include "ntmsapi/NtmsStore.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32PathMap.h"
#include "win32/Win32Tape.h"
#include "../support/BenchFiles.h"

namespace fs = std::filesystem;

namespace {

// Defaults apply to whatever the command line does not name. Parse makes work an absolute path,
// which the share table, the tape binding and the tar commands in main and RunTree are then built
// from.
struct Options {
    std::string work;
    int large = 8;
    int largeMiB = 256;
    int small = 100000;
    int folders = 1000;
    int crcMiB = 1024;
};

// name doubles as the last folder of root and as the argument given to tar, so the two must stay
// equal. bytes and files count file contents as generated, without tar or tape format overhead.
struct Tree {
    std::string name;
    std::string root;  // below WORKDIR/jobs
    uint64_t bytes = 0;
    uint64_t files = 0;
};

// ok stays false until InChild has seen a normal exit with code 0.
struct Figures {
    double seconds = 0;
    long peakKiB = 0;
    bool ok = false;
};

// The engine has a fixed seed, so the same options give the same bytes on each run. With the
// defaults the tree is 8 x 256 MiB = 2147483648 bytes.
Tree LargeTree(const Options& options)
{
    Tree tree{"large", options.work + "/jobs/large"};
    fs::create_directories(tree.root);
    std::minstd_rand random(1);
    for (int i = 0; i < options.large; ++i) {
        const std::string path = tree.root + "/f" + std::to_string(i) + ".bin";
        std::ofstream out(path, std::ios::binary);
        std::vector<char> block(1 << 20);
        for (int m = 0; m < options.largeMiB; ++m) {
            // The block size, 1 MiB, is a multiple of 4, so the last word copied ends exactly at
            // the end of the block.
            for (size_t j = 0; j < block.size(); j += 4) {
                uint32_t word = random();
                std::memcpy(block.data() + j, &word, 4);
            }
            out.write(block.data(), std::streamsize(block.size()));
        }
        tree.bytes += uint64_t(options.largeMiB) << 20;
        ++tree.files;
    }
    return tree;
}

// File i goes to folder i % folders: with the defaults file 1234 lands in d234 and each folder
// gets 100 files. Sizes and contents are drawn from one engine with a fixed seed, so changing how
// many numbers a file draws changes the sizes of the files after it.
Tree SmallTree(const Options& options)
{
    Tree tree{"small", options.work + "/jobs/small"};
    std::minstd_rand random(2);
    // At least one folder, because the modulo below would otherwise divide by zero.
    const int folders = std::max(1, options.folders);
    for (int i = 0; i < options.small; ++i) {
        const std::string folder = tree.root + "/d" + std::to_string(i % folders);
        // The first folders files go to folders 0, 1, 2 and so on, one each, so this creates a
        // folder exactly when its first file arrives. With fewer files than folders, just as many
        // folders as files are made.
        if (i < folders) {
            fs::create_directories(folder);
        }
        // The remainder runs from 0 to 7168, so sizes run from 1024 to 8192 bytes, both included.
        const size_t size = 1024 + random() % (7 * 1024 + 1);
        bench::WriteRandomFile(folder + "/f" + std::to_string(i) + ".dat", size, random);
        tree.bytes += size;
        ++tree.files;
    }
    return tree;
}

// Runs a step in a child process: its seconds and peak RSS.
Figures InChild(const std::function<bool()>& step)
{
    // The child gets a copy of this process's memory, so a step can use the share and tape tables
    // installed in main and the caller's variables. Nothing it changes in memory comes back:
    // beyond the exit code, results have to travel through files. The time runs from just before
    // the fork until the child has been waited for, so it includes setup and teardown inside the
    // step.
    Figures figures;
    // Empties the stdio buffers before the fork; otherwise the child would inherit pending text
    // and its own flush would print it a second time.
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        const bool ok = step();
        // _exit does not flush stdio, so messages the step printed would be lost without this. It
        // also skips the exit handlers and static destructors inherited from the parent.
        std::fflush(nullptr);
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(child, &status, 0, &usage);
    figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Linux reports ru_maxrss in KiB. For a child that waited for processes of its own, as Shell's
    // does, it is the largest single process among them, not their sum.
    figures.peakKiB = usage.ru_maxrss;
    // A child ended by a signal fails the first test, so a crash counts as a failure just like a
    // nonzero exit code.
    figures.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return figures;
}

Figures Shell(const std::string& command)
{
    // system returns 0 when the shell could be started and the command exited with 0, so a missing
    // tool also shows up as a failed step.
    return InChild([&] { return std::system(command.c_str()) == 0; });
}

void Print(const std::string& what, const Tree& tree, const Figures& figures)
{
    // The rate uses the tree's content bytes on each row, the plain read of the tar file included,
    // so rows of one tree compare directly. MB are 10^6 bytes: 2147483648 bytes in 4 s print as
    // 536.9 MB/s. The peak is in MiB, rounded down by the integer division.
    std::printf("  %-44s %8.2f s %9.1f MB/s %10.0f files/s %8ld MiB peak%s\n", what.c_str(), figures.seconds,
                tree.bytes / 1e6 / figures.seconds, tree.files / figures.seconds, figures.peakKiB / 1024,
                figures.ok ? "" : "  FAILED");
}

std::wstring Wide(const std::string& text) { return PlatformUtf8ToWide(text); }

// The tree's files as a save set, archived as \\BENCH\jobs\<tree>\...
std::unique_ptr<AELM_SaveSet> SaveSet(const Tree& tree, const COMN_Guid& medium, const std::string& accessRoot)
{
    // The set is built by walking the folder on disk, not from Tree's counters, so a stray file
    // below root would be archived without being counted in the figures.
    auto set = std::make_unique<AELM_SaveSet>(COMN_Guid(COMN_Guid::kCreate), COMN_Guid(COMN_Guid::kCreate), medium,
                                              Wide("Bench " + tree.name).c_str());
    for (const auto& entry : fs::recursive_directory_iterator(tree.root)) {
        if (!entry.is_regular_file()) {
            continue;
        }
        // Taken relative to the parent of root, so the path keeps the tree's name:
        // jobs/small/d1/f1.dat gives small\d1\f1.dat, archived as \\BENCH\jobs\small\d1\f1.dat.
        std::string relative = fs::relative(entry.path(), fs::path(tree.root).parent_path()).string();
        for (char& c : relative) {
            if (c == '/') c = '\\';
        }
        const std::wstring archived = L"\\\\BENCH\\jobs\\" + Wide(relative);
        const std::wstring access = Wide(accessRoot) + L"\\" + Wide(relative);
        set->AddFile(AELM_ArchiveFileInstance(archived, true, 0, COMN_Guid(), 0, access));
    }
    // The archive header the archive program gives every save set (the
    // Velmo 1.0 header needs its four values).
    const std::vector<std::wstring> header = {L"Jacket Id",        COMN_Guid(COMN_Guid::kCreate).ToUuidWString(),
                                              L"Jacket Name",      Wide("Bench " + tree.name),
                                              L"Jacket Type",      L"0",
                                              L"Next Medium Id",   medium.ToUuidWString(),
                                              L"Next Medium Name", L"Bench"};
    set->AddMetadata(header.begin(), header.end());
    return set;
}

// deviceType decides in RunMedium whether the medium is labelled before the write. device is a
// name from the tables set up in main: \\.\Tape7 leads to the tape image, \\BENCH\media to the
// media folder.
struct Medium {
    std::string name;
    std::wstring format;
    DWORD deviceType;
    std::wstring device;
};

// What a write recorded, as the catalogue would keep it: the set's stored
// location and byte total, then per file its archived path, stored
// location, CRC and size (tab-separated UTF-8 lines).
void SaveRecord(const AELM_SaveSet& set, const std::string& path)
{
    std::ofstream out(path, std::ios::binary);
    out << PlatformWideToUtf8(set.GetLocation()->ToStoredForm()) << "\t" << set.GetTotalBytes() << "\n";
    // Walking the set moves its own iteration position, which needs a non-const set. Call this
    // after a successful write, since the locations are dereferenced without a check.
    AELM_SaveSet& files = const_cast<AELM_SaveSet&>(set);
    files.ResetIterator();
    AELM_ArchiveFileInstance* file = nullptr;
    while (files.NextFile(file)) {
        out << PlatformWideToUtf8(file->pathName().std()) << "\t"
            << PlatformWideToUtf8(file->GetLocation()->ToStoredForm()) << "\t" << file->crcWhenArchived() << "\t"
            << file->fileSize() << "\n";
    }
}

// The recorded set, each file done with its CRC and size; access paths
// below accessRoot (the archived paths' \\BENCH\jobs replaced).
std::unique_ptr<AELM_SaveSet> LoadRecord(const std::string& path, const COMN_Guid& mediumId, const COMN_Guid& archive,
                                         const std::wstring& name, const std::wstring& accessRoot)
{
    // Takes the archive id from the caller because the set has to stand for the archive the write
    // made, while the second id is new for each load.
    auto set = std::make_unique<AELM_SaveSet>(archive, COMN_Guid(COMN_Guid::kCreate), mediumId, name.c_str());
    std::ifstream in(path, std::ios::binary);
    std::string line;
    std::getline(in, line);
    // Takes the text before the first tab. The byte total that follows it on this line is not read
    // back.
    set->SetLocation(AMDM_MediumLocation::Create(PlatformUtf8ToWide(line.substr(0, line.find('\t')))));
    const std::wstring jobs = L"\\\\BENCH\\jobs";
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        // Splits at tabs: when find returns npos, substr takes the rest of the line as the last
        // field and the loop ends. The four fields are used by position, so file names must hold
        // no tab or line break; the generated names have neither.
        for (size_t at = 0;;) {
            const size_t tab = line.find('\t', at);
            fields.push_back(line.substr(at, tab - at));
            if (tab == std::string::npos) break;
            at = tab + 1;
        }
        const std::wstring archived = PlatformUtf8ToWide(fields[0]);
        // Cutting the prefix leaves the backslash after it in place: \\BENCH\jobs\small\d1\f1.dat
        // with the access root \\BENCH\back becomes \\BENCH\back\small\d1\f1.dat. The archived
        // path must begin with that prefix, as SaveSet builds it.
        AELM_ArchiveFileInstance file(archived, true, 0, COMN_Guid(), 0, accessRoot + archived.substr(jobs.size()));
        file.SetLocationFromText(PlatformUtf8ToWide(fields[1]));
        file.SetCrc(uint32_t(std::stoul(fields[2])));
        file.setFileSize(std::stoull(fields[3]));
        set->AddFile(file);
    }
    return set;
}

// Write, full verify and retrieve of one tree on one medium, each in a
// child process of its own (its own peak RSS); the later ones read what
// the write recorded.
void RunMedium(const Options& options, const Medium& medium, const Tree& tree, const Figures& tarCreate,
               const Figures& plainRead, const Figures& tarExtract)
{
    // Each medium starts from an empty media folder, no tape image and an empty retrieve folder.
    // The two tape formats share one image path, so the second would otherwise meet the first
    // one's tape. Removing something that does not exist is not an error.
    fs::remove_all(options.work + "/media");
    fs::create_directories(options.work + "/media");
    fs::remove(options.work + "/tape.tap");
    fs::remove_all(options.work + "/back");
    fs::create_directories(options.work + "/back");
    const std::string record = options.work + "/record.txt";
    // Both ids are made before the first fork so that the three children hold the same values.
    // Made inside a child, they would be lost with it.
    const COMN_Guid mediumId(COMN_Guid::kCreate);
    const COMN_Guid archive(COMN_Guid::kCreate);
    const std::wstring name = Wide("Bench " + tree.name);

    std::printf(" %s, %s tree\n", medium.name.c_str(), tree.name.c_str());
    const Figures write = InChild([&] {
        SEQM_SequentialMediaIO io(medium.format, 0, medium.deviceType, false);
        io.SetDevice(medium.device.c_str(), true);
        // The && keeps InitializeMedium from being called for a disk medium; a tape gets its label
        // here, inside the timed step.
        if (medium.deviceType == SEQM_DeviceKindTape &&
            io.InitializeMedium(mediumId.ToAscii85WString(), L"Bench", nullptr).IsError()) {
            return false;
        }
        auto set = SaveSet(tree, mediumId, "\\\\BENCH\\jobs");
        // Replaces the id the set was created with by the shared one, which LoadRecord gives to
        // the sets for verify and retrieve.
        set->SetPhysicalArchiveId(archive);
        const ARCH_ErrorCode result = io.WriteArchive(*set, AMDM_MediumLocation::Ptr());
        if (result.IsError()) {
            std::printf("  write failed:%s\n", result.ToString().c_str());
            return false;
        }
        // Written inside the child, because the locations and CRCs the write put into the set
        // exist in this process alone. Its cost is part of the write time.
        SaveRecord(*set, record);
        return true;
    });
    const Figures verify = InChild([&] {
        SEQM_SequentialMediaIO io(medium.format, 0, medium.deviceType, false);
        io.SetDevice(medium.device.c_str(), false);
        auto set = LoadRecord(record, mediumId, archive, name, L"\\\\BENCH\\jobs");
        // Rewinds the set and marks its files as done before the verify; the retrieve below passes
        // its set on without this marking.
        set->ResetIterator();
        AELM_ArchiveFileInstance* file = nullptr;
        while (set->NextFile(file)) file->setDone();
        const ARCH_ErrorCode result = io.VerifyArchive(*set, true, false);
        if (result.IsError()) std::printf("  verify failed:%s\n", result.ToString().c_str());
        return !result.IsError();
    });
    const Figures retrieve = InChild([&] {
        SEQM_SequentialMediaIO io(medium.format, 0, medium.deviceType, false);
        io.SetDevice(medium.device.c_str(), false);
        // The access paths lead to the back folder, so the retrieve leaves the source tree
        // untouched for the next medium.
        auto set = LoadRecord(record, mediumId, archive, name, L"\\\\BENCH\\back");
        const ARCH_ErrorCode result = io.RetrieveArchive(*set, true, false);
        if (result.IsError()) std::printf("  retrieve failed:%s\n", result.ToString().c_str());
        return !result.IsError();
    });
    fs::remove(record);
    Print("write", tree, write);
    Print("full verify", tree, verify);
    Print("retrieve into an empty folder", tree, retrieve);
    // Each ratio divides our time by that of the plain tool: a write of 6 s beside a tar -cf of 4
    // s prints 1.50.
    std::printf("  ratios (time, below 1 is faster): write/tar -cf %.2f, retrieve/tar -xf %.2f, "
                "verify/plain read %.2f\n",
                write.seconds / tarCreate.seconds, retrieve.seconds / tarExtract.seconds,
                verify.seconds / plainRead.seconds);
}

// A tape of the virtual library as a medium thread uses it: allocated from
// "\Archive\DLT", mounted and labelled, written and fully verified, then
// mounted again for the retrieve; each step in a child process of its own
// with a factory of its own (the steps' times include the library's work).
void RunLibraryMedium(const Options& options, const Tree& tree, const Figures& tarCreate, const Figures& plainRead,
                      const Figures& tarExtract)
{
    fs::remove_all(options.work + "/rsm");
    fs::remove_all(options.work + "/back");
    fs::create_directories(options.work + "/back");
    {
        // The store object lives in this inner block and is destroyed before the first fork, so no
        // child inherits an open one.
        PlatformNtmsStore store(PlatformNtmsStore::DefaultFolder());
        if (store.Open() != 0 || store.Initialize(1, 1, 1ull << 40) != 0) {
            std::printf("  the virtual library could not be set up\n");
            return;
        }
    }
    const std::string record = options.work + "/record.txt";
    // Here the medium id comes from the allocation inside the write child, so unlike in RunMedium
    // it has to reach the retrieve child through a file.
    const std::string idFile = options.work + "/medium-id.txt";
    const std::wstring name = Wide("Bench " + tree.name);
    // Each child: the library's drives, the media I/O installed, a factory.
    auto step = [&](const std::function<bool(NTMS_MediumFactory&)>& body) {
        return InChild([&] {
            // Replaces the table holding Tape7 that main installed, but in the child's copy of
            // memory. The parent keeps its own, which the next tree's RunMedium still needs.
            PlatformSetTapeDriveTable(std::make_shared<PlatformNtmsTapeDriveTable>());
            SEQM_InstallSequentialMediaIO();
            NTMS_MediumFactory factory;
            // The body runs only when the factory initialised with 0; otherwise the step fails
            // without it.
            return factory.Initialize(true) == 0 && body(factory);
        });
    };
    auto mount = [&](NTMS_MediumFactory& factory, const COMN_Guid& id, bool forWrite, bool newMedium,
                     uint64_t freeBytes) {
        // Takes ownership of the medium from the factory. A null medium, a failed Initialize or a
        // failed Mount each end in an empty pointer, which the callers have to test.
        std::unique_ptr<NTMS_RemovableMedium> medium(
            static_cast<NTMS_RemovableMedium*>(factory.CreateMedium(id, L"Bench", newMedium)));
        std::wstring drive;
        SEQM_StreamBuffer* stream = nullptr;
        if (!medium || medium->Initialize(freeBytes) != 0 ||
            medium->Mount(forWrite, 60000, 1, drive, stream).IsError()) {
            std::printf("  mount failed\n");
            return std::unique_ptr<NTMS_RemovableMedium>();
        }
        return medium;
    };
    // The medium id and the archive id the write recorded.
    auto readIds = [&](COMN_Guid& medium, COMN_Guid& archive) {
        // Reads the two lines in the order the write child put them: first the medium id, then the
        // archive id.
        std::ifstream in(idFile);
        std::string text;
        std::getline(in, text);
        medium = COMN_Guid(text.c_str());
        std::getline(in, text);
        archive = COMN_Guid(text.c_str());
    };

    std::printf(" library tape (allocate, mount, label), %s tree\n", tree.name.c_str());
    const Figures write = step([&](NTMS_MediumFactory& factory) {
        uint64_t freeBytes = 0;
        std::wstring mediumName;
        // Fills freeBytes, which mount passes on to the medium's Initialize. A null id means
        // nothing was allocated, and the mount is then skipped.
        const COMN_Guid id = factory.AllocateMedium(L"\\Archive\\DLT", COMN_Guid(), true, freeBytes, mediumName);
        std::unique_ptr<NTMS_RemovableMedium> medium;
        if (!id.IsNull()) {
            medium = mount(factory, id, true, true, freeBytes);
        }
        if (!medium) {
            return false;
        }
        auto set = SaveSet(tree, id, "\\\\BENCH\\jobs");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement.
        std::ofstream(idFile) << id.ToAscii85String() << "\n" << set->GetPhysicalArchiveId().ToAscii85String() << "\n";
        ARCH_ErrorCode result = medium->CreateArchive(*set, AMDM_MediumLocation::Ptr());
        if (!result.IsError()) {
            SaveRecord(*set, record);
            // The verify works on a set rebuilt from the record file, on the medium that is still
            // mounted, so one child covers both write and verify.
            auto stored = LoadRecord(record, id, set->GetPhysicalArchiveId(), name, L"\\\\BENCH\\jobs");
            stored->ResetIterator();
            AELM_ArchiveFileInstance* file = nullptr;
            while (stored->NextFile(file)) {
                file->setDone();
            }
            result = medium->VerifyArchive(*stored, true, false);
        }
        if (result.IsError()) {
            std::printf("  write or verify failed:%s\n", result.ToString().c_str());
        }
        // After a success the dismount must succeed too, and its time counts. After a failure the
        // && skips the call.
        return !result.IsError() && !medium->Dismount().IsError();
    });
    const Figures retrieve = step([&](NTMS_MediumFactory& factory) {
        COMN_Guid id;
        COMN_Guid archive;
        readIds(id, archive);
        auto medium = mount(factory, id, false, false, 0);
        if (!medium) {
            return false;
        }
        auto set = LoadRecord(record, id, archive, name, L"\\\\BENCH\\back");
        const ARCH_ErrorCode result = medium->ReadArchive(*set, true, false);
        if (result.IsError()) {
            std::printf("  retrieve failed:%s\n", result.ToString().c_str());
        }
        return !result.IsError();
    });
    fs::remove(record);
    fs::remove(idFile);
    Print("write and full verify", tree, write);
    Print("retrieve into an empty folder", tree, retrieve);
    // One child did both write and verify, so its time is set against the sum of both tools: 9 s
    // beside 4 s for tar and 2 s for the read gives 1.50.
    std::printf("  ratios (time, below 1 is faster): write+verify/(tar -cf + plain read) %.2f, "
                "retrieve/tar -xf %.2f\n",
                write.seconds / (tarCreate.seconds + plainRead.seconds), retrieve.seconds / tarExtract.seconds);
}

// The three plain tool steps run once per tree, and their figures serve as the divisor for each
// medium that follows.
void RunTree(const Options& options, const Tree& tree, bool mtf)
{
    const std::string archive = options.work + "/tree.tar";
    fs::remove_all(options.work + "/untar");
    fs::create_directories(options.work + "/untar");
    // -C makes the names in the archive start with the tree's name, so the extraction puts the
    // tree below untar.
    const Figures create = Shell("tar -cf '" + archive + "' -C '" + options.work + "/jobs' " + tree.name);
    const Figures read = Shell("cat '" + archive + "' > /dev/null");
    const Figures extract = Shell("tar -xf '" + archive + "' -C '" + options.work + "/untar'");
    std::printf("\n%s tree: %llu files, %.1f MB\n", tree.name.c_str(), (unsigned long long)tree.files,
                tree.bytes / 1e6);
    Print("tar -cf", tree, create);
    Print("plain read of the tar archive", tree, read);
    Print("tar -xf into an empty folder", tree, extract);
    // Both are gone before the media runs start, so their disk space is free again.
    fs::remove(archive);
    fs::remove_all(options.work + "/untar");

    std::vector<Medium> media = {{"Velmo 1.0 virtual tape", SEQM_GetVelmo10FormatName(), SEQM_DeviceKindTape,
                                  L"\\\\.\\Tape7"}};
    if (mtf) {
        // Uses the same drive as the Velmo 1.0 tape; RunMedium deletes the image before each
        // medium.
        media.push_back({"MTF virtual tape", L"Vesk (MTF)", SEQM_DeviceKindTape, L"\\\\.\\Tape7"});
        media.push_back({"MTF .bkf of an mtf: medium", L"Vesk (MTF)", SEQM_DeviceKindDisk, L"\\\\BENCH\\media"});
    }
    for (const Medium& medium : media) {
        RunMedium(options, medium, tree, create, read, extract);
    }
    RunLibraryMedium(options, tree, create, read, extract);
}

void Crc(const Options& options)
{
    // The cast comes before the shift because an int would overflow from 2048 MiB on. The buffer
    // is filled before either timing, so generating the data and touching its pages is not
    // measured.
    std::vector<unsigned char> data(size_t(options.crcMiB) << 20);
    std::minstd_rand random(3);
    for (size_t i = 0; i < data.size(); i += 4) {
        uint32_t word = random();
        std::memcpy(data.data() + i, &word, 4);
    }
    // Returns the seconds and hands the checksum out through value, so that both results can be
    // compared afterwards.
    auto time = [&](const std::function<uint32_t()>& run, uint32_t& value) {
        const auto start = std::chrono::steady_clock::now();
        value = run();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    uint32_t ours = 0;
    uint32_t plain = 0;
    const double oursSeconds = time(
        [&] {
            COMN_Crc32 crc;
            crc.Update(data.data(), data.size());
            return crc.GetValue();
        },
        ours);
    // crc32_z takes a size_t length, so the whole buffer goes through in one call whatever its
    // size.
    const double zlibSeconds = time([&] { return uint32_t(crc32_z(0, data.data(), data.size())); }, plain);
    std::printf("\nCRC-32 of %d MiB\n", options.crcMiB);
    std::printf("  %-44s %8.3f s %9.1f MB/s  0x%08X\n", "COMN_Crc32", oursSeconds, data.size() / 1e6 / oursSeconds,
                ours);
    std::printf("  %-44s %8.3f s %9.1f MB/s  0x%08X\n", "zlib crc32_z", zlibSeconds, data.size() / 1e6 / zlibSeconds,
                plain);
    // Above 1 means COMN_Crc32 took longer. The timings are only comparable when both checksums
    // agree, so a difference is printed beside them.
    std::printf("  ratio COMN_Crc32/zlib: %.2f (time)%s\n", oursSeconds / zlibSeconds,
                ours == plain ? "" : "  VALUES DIFFER");
}

bool Parse(int argc, char** argv, Options& options)
{
    if (argc < 2) {
        return false;
    }
    options.work = fs::absolute(argv[1]).string();
    // Options come in pairs of name and value after the folder, hence the step of 2. An unknown
    // name ends the run with the usage line.
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (name == "--large") options.large = value;
        else if (name == "--large-mib") options.largeMiB = value;
        else if (name == "--small") options.small = value;
        else if (name == "--folders") options.folders = value;
        else if (name == "--crc-mib") options.crcMiB = value;
        else return false;
    }
    return true;
}

}  // namespace

// Environment, share table, tape table and format are set up before any step is forked, since the
// children get them by inheritance. A failed step shows as FAILED in its row, while the exit code
// stays 0; 2 is returned for a refused command line.
int main(int argc, char** argv)
{
    Options options;
    if (!Parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: bench-seqm WORKDIR [--large N] [--large-mib N] [--small N] [--folders N] [--crc-mib N]\n");
        return 2;
    }
    fs::create_directories(options.work);
    // The virtual tape library lives below the product root.
    if (std::getenv("VELMO_ROOT") == nullptr) {
        ::setenv("VELMO_ROOT", options.work.c_str(), 1);
    }
    // A value already in the environment wins, here as for the root above.
    if (std::getenv("VELMO_REGISTRY") == nullptr) {
        ::setenv("VELMO_REGISTRY", (options.work + "/registry.db").c_str(), 1);
    }
    PlatformShareTableData shares;
    // Maps the UNC names used in the sets to real folders: \\BENCH\back\small leads to
    // WORKDIR/back/small. The names must match those in SaveSet, LoadRecord and the media list.
    shares.remoteShares[L"BENCH"] = {{L"jobs", options.work + "/jobs", L""},
                                     {L"media", options.work + "/media", L""},
                                     {L"back", options.work + "/back", L""}};
    shares.details[L"BENCH"].forkKinds = {{L"JOBS", 1}, {L"MEDIA", 1}, {L"BACK", 1}};
    PlatformSetShareTable(std::make_shared<PlatformMemoryShareTable>(std::move(shares)));
    auto tapes = std::make_shared<PlatformMemoryTapeDriveTable>();
    PlatformTapeBinding binding;
    // The same path RunMedium removes before each medium; changing one means changing the other.
    binding.image = options.work + "/tape.tap";
    binding.capacity = 1ull << 40;
    tapes->Bind(L"Tape7", binding);
    PlatformSetTapeDriveTable(tapes);
    CMTF_InstallTapeFormat();
    // Any value of the variable, even an empty one, turns the MTF media off.
    const bool mtf = std::getenv("BENCH_SEQM_NO_MTF") == nullptr;

    std::printf("bench-seqm in %s (one disk for trees, media and tar)\n", options.work.c_str());
    // Leftovers of an earlier run with other counts would be archived by SaveSet but not counted
    // in the new trees. WORKDIR must hold nothing of value under jobs, media, back, untar or rsm,
    // as the run deletes these folders.
    fs::remove_all(options.work + "/jobs");
    const Tree large = LargeTree(options);
    const Tree small = SmallTree(options);
    RunTree(options, large, mtf);
    RunTree(options, small, mtf);
    // Runs after the last fork, so its large buffer cannot enter the peak size of a child.
    Crc(options);
    fs::remove_all(options.work + "/jobs");
    fs::remove_all(options.work + "/media");
    fs::remove_all(options.work + "/back");
    fs::remove(options.work + "/tape.tap");
    return 0;
}
