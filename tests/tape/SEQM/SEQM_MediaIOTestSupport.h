#pragma once
// A job tree on a share of the scratch folder, a virtual tape drive bound to
// an image there, save sets of the tree and a listener that records what a
// media I/O pass reports, for the sequential media I/O tests.
#include <sys/stat.h>
#include <sys/xattr.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "AELM/AELM_SaveSet.h"
#include "AELM/AELM_SaveSetCallback.h"
#include "ARCH/ARCH_Messages.h"
#include "COMN/COMN_Guid.h"
#include "SEQM/SEQM_SequentialMediaIO.h"
#include "locations/AMDM_MediumLocation.h"
#include "locations/SEQM_IOStatistics.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Error.h"
#include "win32/Win32PathMap.h"
#include "win32/Win32Tape.h"

namespace seqmtest {

inline const wchar_t kTape[] = L"\\\\.\\Tape3";
inline const wchar_t kJobs[] = L"\\\\FILER\\jobs";
inline const wchar_t kMedia[] = L"\\\\FILER\\media";

// Records every event (event number, file path or "", status code) and
// answers as told: abortOn (event) gives 3 the first time it is seen;
// statisticsAnswer goes back for every statistics record.
class Recorder : public AELM_SaveSetCallback {
public:
    struct Event {
        int32_t event;
        std::wstring path;
        uint32_t code;
        uint64_t value;
    };
    std::vector<Event> events;
    std::vector<int32_t> statisticsKinds;
    std::vector<int32_t> statisticsOperations;
    int32_t abortOn = -1;
    int32_t statisticsAnswer = 0;
    // Called with each event before it is answered.
    std::function<void(int32_t)> onEvent;

    int32_t OnSaveSetProgress(int32_t event, uint64_t value, ARCH_ErrorCode status, const std::wstring&,
                              AELM_ArchiveFileInstance* file) override
    {
        events.push_back({event, file ? file->pathName().std() : std::wstring(), status.GetCode(), value});
        if (onEvent) onEvent(event);
        if (event == abortOn) {
            abortOn = -1;
            return 3;
        }
        return 0;
    }
    int32_t ReportStatistics(SEQM_IOStatistics& statistics) override
    {
        statisticsKinds.push_back(statistics.GetErrorKind());
        statisticsOperations.push_back(statistics.GetOperation());
        return statisticsAnswer;
    }
    // The event numbers in order, files' events once per file.
    std::vector<int32_t> Numbers() const
    {
        std::vector<int32_t> numbers;
        for (const Event& e : events) numbers.push_back(e.event);
        return numbers;
    }
    void Clear() { events.clear(); }
};

class MediaIOFixture {
public:
    MediaIOFixture()
    {
        std::filesystem::create_directories(m_dir.file("jobs"));
        std::filesystem::create_directories(m_dir.file("media"));
        std::filesystem::create_directories(m_dir.file("back"));
        PlatformShareTableData table;
        table.remoteShares[L"FILER"] = {{L"jobs", m_dir.file("jobs"), L""},
                                        {L"media", m_dir.file("media"), L""},
                                        {L"back", m_dir.file("back"), L""}};
        table.details[L"FILER"].forkKinds = {{L"JOBS", 1}, {L"MEDIA", 1}, {L"BACK", 1}};
        m_previousShares = PlatformSetShareTable(std::make_shared<PlatformMemoryShareTable>(std::move(table)));
        m_tapes = std::make_shared<PlatformMemoryTapeDriveTable>();
        PlatformTapeBinding binding;
        binding.image = m_dir.file("tape.tap");
        binding.capacity = 1ull << 30;
        m_tapes->Bind(L"Tape3", binding);
        m_previousTapes = PlatformSetTapeDriveTable(m_tapes);
        PlatformTapeResetTestState(L"Tape3");
        RegistryTestStore::SetText(L"Software\\Vesk\\Velmo", L"CurrentRelease", L"1.0");
    }
    ~MediaIOFixture()
    {
        PlatformTapeResetTestState(L"Tape3");
        PlatformSetTapeDriveTable(m_previousTapes);
        PlatformSetShareTable(m_previousShares);
    }

    std::string Path(const std::string& relative) const { return m_dir.file(relative); }
    std::string TapeImage() const { return m_dir.file("tape.tap"); }
    // Unbinds the drive's medium: the drive is there, its tape is not.
    void EjectTape()
    {
        PlatformTapeBinding empty;
        m_tapes->Bind(L"Tape3", empty);
    }

    // A file below jobs/ (folders made), with a named stream when given.
    void Put(const std::string& relative, const std::string& content, const std::string& stream = "")
    {
        const std::string path = m_dir.file("jobs/" + relative);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << content;
        if (!stream.empty()) {
            std::string value = stream + std::string(1, '\0');
            ::setxattr(path.c_str(), "user.DosStream.AFP_Resource:$DATA", value.data(), value.size(), 0);
        }
    }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    static std::string Stream(const std::string& path)
    {
        char value[4096];
        ssize_t size = ::getxattr(path.c_str(), "user.DosStream.AFP_Resource:$DATA", value, sizeof value);
        return size <= 0 ? std::string() : std::string(value, size_t(size));
    }
    static int64_t ModifiedNanoseconds(const std::string& path)
    {
        struct stat info {};
        ::stat(path.c_str(), &info);
        return int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    }
    uint32_t PythonCrc(const std::string& path) const
    {
        return uint32_t(std::stoul(
            testsupport::RunChild({"/usr/bin/python3", "-c",
                                   "import zlib,sys;print(zlib.crc32(open(sys.argv[1],'rb').read()))", path})
                .output));
    }

    // zlib's CRC-32 (Python's) of the bytes.
    uint32_t PythonCrcOf(const std::string& bytes) const
    {
        const std::string path = m_dir.file("crc-input");
        testsupport::WriteFile(path, bytes);
        return PythonCrc(path);
    }

    // A save set of the files below jobs/ (relative names, archived as
    // \\FILER\jobs\<name>).
    std::unique_ptr<AELM_SaveSet> SaveSet(const std::vector<std::string>& files, const wchar_t* name = L"Job 7")
    {
        auto set = std::make_unique<AELM_SaveSet>(m_physical, m_logical, m_medium, name);
        for (const std::string& relative : files) {
            std::wstring path = std::wstring(kJobs) + L"\\" + Wide(relative);
            set->AddFile(AELM_ArchiveFileInstance(path, true, 0, COMN_Guid(), 0, path));
        }
        // The archive header the archive program gives every save set.
        const std::vector<std::wstring> metadata = {
            L"Version",          L"1.0",         L"Jacket Id", m_logical.ToUuidWString(), L"Jacket Name",
            std::wstring(name),  L"Jacket Type", L"3",         L"Next Medium Id",         m_medium.ToUuidWString(),
            L"Next Medium Name", L"Shelf 1"};
        set->AddMetadata(metadata.begin(), metadata.end());
        set->SetCallback(&recorder);
        set->SetStatisticsListener(&recorder);
        return set;
    }
    // A save set that reads back what another recorded, from the stored
    // texts of its locations, every file pending with its recorded CRC,
    // size and time.
    std::unique_ptr<AELM_SaveSet> ReadBack(AELM_SaveSet& written, const std::wstring& newRoot = L"")
    {
        auto set = std::make_unique<AELM_SaveSet>(written.GetPhysicalArchiveId(), written.GetLogicalArchiveId(),
                                                  written.GetMediumId(), written.GetName().c_str());
        set->SetLocation(AMDM_MediumLocation::Create(written.GetLocation()->ToStoredForm()));
        written.ResetIterator();
        AELM_ArchiveFileInstance* file = nullptr;
        while (written.NextFile(file)) {
            std::wstring archived = file->pathName().std();
            std::wstring access = newRoot.empty() ? archived : newRoot + archived.substr(std::wstring(kJobs).size());
            AELM_ArchiveFileInstance copy(archived, file->IsFile(), 0, COMN_Guid(), 0, access);
            if (file->GetLocation().Get() != nullptr) {
                copy.SetLocationFromText(file->GetLocation()->ToStoredForm());
            }
            if (file->HasCrc()) {
                copy.SetCrc(file->crcWhenArchived());
                copy.setFileSize(file->fileSize());
                copy.setModifiedDateWhenArchived(file->modifiedDateWhenArchived());
            }
            set->AddFile(copy);
        }
        set->SetCallback(&recorder);
        set->SetStatisticsListener(&recorder);
        return set;
    }
    // A read-back set ready to verify: every recorded file done.
    std::unique_ptr<AELM_SaveSet> ToVerify(AELM_SaveSet& written)
    {
        auto set = ReadBack(written);
        MarkDone(*set);
        return set;
    }
    // Whether a full verify of what the catalogue would hold of the set
    // succeeds.
    bool VerifiesAgain(SEQM_SequentialMediaIO& io, AELM_SaveSet& written)
    {
        auto set = ToVerify(written);
        return io.VerifyArchive(*set, true, false).GetCode() == 0;
    }
    // Marks every file of a read-back set done (verify reads done files).
    static void MarkDone(AELM_SaveSet& set)
    {
        set.ResetIterator();
        AELM_ArchiveFileInstance* file = nullptr;
        while (set.NextFile(file)) {
            if (file->HasCrc()) file->setDone();
        }
    }
    static int32_t StateOf(AELM_SaveSet& set, const std::wstring& suffix, uint32_t* code = nullptr)
    {
        set.ResetIterator();
        AELM_ArchiveFileInstance* file = nullptr;
        while (set.NextFile(file)) {
            const std::wstring path = file->pathName().std();
            if (path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
                if (code) *code = file->GetStatus().GetCode();
                return file->GetState();
            }
        }
        return -1;
    }
    // Every name below the folder, a link as its target (links are not
    // followed).
    static std::map<std::string, std::string> Entries(const std::string& folder)
    {
        std::map<std::string, std::string> entries;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            const std::string name = std::filesystem::relative(entry.path(), folder).string();
            entries[name] = entry.is_symlink()        ? "-> " + std::filesystem::read_symlink(entry.path()).string()
                            : entry.is_regular_file() ? Read(entry.path().string())
                                                      : "<folder>";
        }
        return entries;
    }

    // The job of the retrieves through links: a folder that will be a link
    // before the retrieve, one swapped for a link during it, one planted
    // then.
    const std::vector<std::string> kLinkedFiles = {"J/a.txt", "J/link/d.txt", "J/sub/b.bin", "J/sub/c.pdf",
                                                   "J/zz/e.txt"};
    void PutLinkedJob()
    {
        Put("J/a.txt", "alpha");
        Put("J/link/d.txt", "delta");
        Put("J/sub/b.bin", std::string(70000, 'b'));
        Put("J/sub/c.pdf", "%PDF-1.4 charlie", "resource fork of c");
        Put("J/zz/e.txt", "echo");
    }

    // Retrieves what the set wrote into back/ while links lead out of it
    // to outside/: J/a.txt is a link to an outside file (replaced as a
    // name), J/link a link to an outside folder planted before (its file is
    // refused), J/sub is swapped for a link once its first file came back
    // (its other file still goes to the folder the retrieve holds) and J/zz
    // planted as one at that moment (its file is refused). Nothing outside
    // changes and no temporary file is left.
    void ExpectRetrieveStaysInside(SEQM_SequentialMediaIO& io, AELM_SaveSet& written)
    {
        namespace fs = std::filesystem;
        const std::string outside = Path("outside");
        for (const char* folder : {"/link", "/sub", "/zz"}) {
            fs::create_directories(outside + folder);
        }
        testsupport::WriteFile(outside + "/a.txt", "outside a");
        testsupport::WriteFile(outside + "/link/d.txt", "outside d");
        testsupport::WriteFile(outside + "/sub/c.pdf", "outside c");
        fs::create_directories(Path("back/J"));
        fs::create_symlink(outside + "/a.txt", Path("back/J/a.txt"));
        fs::create_symlink(outside + "/link", Path("back/J/link"));
        const std::map<std::string, std::string> before = Entries(outside);

        auto back = ReadBack(written, L"\\\\FILER\\back");
        recorder.Clear();
        recorder.onEvent = [&](int32_t event) {
            const std::wstring& path = recorder.events.back().path;
            if (event == 7 && path.size() > 5 && path.substr(path.size() - 5) == L"b.bin") {
                fs::rename(Path("back/J/sub"), Path("back/J/sub.held"));
                fs::create_symlink(outside + "/sub", Path("back/J/sub"));
                fs::create_symlink(outside + "/zz", Path("back/J/zz"));
            }
        };
        const ARCH_ErrorCode status = io.RetrieveArchive(*back, true, true);
        recorder.onEvent = nullptr;
        EXPECT_EQ(status.GetCode(), uint32_t(ARCH_MSG_SOME_FILES_FAILED)) << status.ToString();
        for (const wchar_t* done : {L"a.txt", L"b.bin", L"c.pdf"}) {
            EXPECT_EQ(StateOf(*back, done), AELM_ArchiveFileInstance::kDone) << PlatformWideToUtf8(done);
        }
        for (const wchar_t* refused : {L"d.txt", L"e.txt"}) {
            uint32_t code = 0;
            EXPECT_EQ(StateOf(*back, refused, &code), AELM_ArchiveFileInstance::kFailed) << PlatformWideToUtf8(refused);
            EXPECT_EQ(code, uint32_t(ERROR_CANT_RESOLVE_FILENAME)) << PlatformWideToUtf8(refused);
        }
        EXPECT_EQ(Entries(outside), before);
        EXPECT_FALSE(fs::is_symlink(Path("back/J/a.txt")));
        EXPECT_EQ(Read(Path("back/J/a.txt")), "alpha");
        EXPECT_EQ(Read(Path("back/J/sub.held/b.bin")), std::string(70000, 'b'));
        EXPECT_EQ(Read(Path("back/J/sub.held/c.pdf")), "%PDF-1.4 charlie");
        for (const auto& [name, content] : Entries(Path("back"))) {
            EXPECT_EQ(name.find(".~velmo"), std::string::npos) << name;
        }
    }

    static std::wstring Wide(const std::string& text)
    {
        std::wstring wide;
        for (char c : text) wide += c == '/' ? L'\\' : wchar_t(static_cast<unsigned char>(c));
        return wide;
    }

    Recorder recorder;
    COMN_Guid m_medium{COMN_Guid::kCreate};
    COMN_Guid m_physical{COMN_Guid::kCreate};
    COMN_Guid m_logical{COMN_Guid::kCreate};

protected:
    RegistryTestStore m_store;
    testsupport::TempDir m_dir;

private:
    std::shared_ptr<PlatformShareTable> m_previousShares;
    std::shared_ptr<PlatformMemoryTapeDriveTable> m_tapes;
    std::shared_ptr<PlatformTapeDriveTable> m_previousTapes;
};

}  // namespace seqmtest
