// Whole purge tasks through the real program: Gleaner takes them from the
// fake coordinator, asks velmo-peers (in the test's own omniNames) for the
// jacket's registered files, its root folder and its hot folders, reads a
// SQLite catalogue of the test's own and the states of disk media on
// scratch shares, and deletes real files. A file goes only when the
// catalogue confirms its archived copy (CRC-32 and modification time) on a
// usable medium in every requested pool; nothing outside the job folder
// goes at all.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "AELM/AELM_Messages.h"
#include "ARCH/ARCH_Messages.h"
#include "COMN/COMN_MessageText.h"
#include "CORB/CORB_ObjectId.h"
#include "DBAR/DBAR_ArchiveRegistration.h"
#include "DBAR/DBAR_LogicalArchive.h"
#include "DBAR/DBAR_Medium.h"
#include "DBAR/DBAR_MediumCatalogue.h"
#include "DBIF/DBIF_DatabaseFactory.h"
#include "DBIF/DBIF_Messages.h"
#include "DBPS/DBPS_LocationKey.h"
#include "FLSY/FLSY_FileInfo.h"
#include "FakeCoordinator.h"
#include "FileSystemClock.h"
#include "XTRM/XTRM_ExtensionScalar.h"
#include "XTRM/XTRM_JobTicket.h"
#include "cataloguetest/CatalogueTestDatabase.h"
#include "testsupport/NamingService.h"
#include "testsupport/PeersCalls.h"
#include "testsupport/PeersJackets.h"
#include "testsupport/PeersServer.h"
#include "testsupport/PostgresCluster.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/ServerOutage.h"
#include "testsupport/ServerProcess.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32Backup.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32File.h"
#include "win32/Win32Handle.h"
#include "win32/Win32Process.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testsupport::FileId;
using testsupport::Occurrences;
using testsupport::RegisteredFile;

const wchar_t kSettings[] = L"Software\\Vesk\\Velmo\\Settings\\Default\\";
const wchar_t kPlatform[] = L"Software\\Vesk\\Velmo\\Platform\\Servers\\FILER";
const char kJob1[] = "00000000-0000-0000-0001-000000000000";
const char kJob2[] = "00000000-0000-0000-0002-000000000000";
const char kJob3[] = "00000000-0000-0000-0003-000000000000";
const char kJob4[] = "00000000-0000-0000-0004-000000000000";
const char kJob5[] = "00000000-0000-0000-0005-000000000000";
const char kJob6[] = "00000000-0000-0000-0006-000000000000";
const char kJob7[] = "00000000-0000-0000-0007-000000000000";
const char kJob8[] = "00000000-0000-0000-0008-000000000000";
const char kJob9[] = "00000000-0000-0000-0009-000000000000";
const char kArch1[] = "00000000-0000-0000-00d1-000000000001";  // \\FILER\arch1\: usable
const char kDead[] = "00000000-0000-0000-00d1-000000000002";   // \\FILER\dead\: offline
const char kGone[] = "00000000-0000-0000-00d1-000000000003";   // known to no factory
const char kSystemObject[] = "66666666777777776666666677777777";

std::wstring Section(const wchar_t* name) { return std::wstring(kSettings) + name; }

// One message as the coordinator receives it: code, severity, object kind
// (and id), then the parameters, decoded from its byte form.
struct Received {
    int code = 0;
    int severity = 0;
    int kind = 0;
    std::string object;
    std::vector<std::string> parameters;
};

Received Decode(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    Received message;
    size_t at = bytes.find(std::string("\x01\x00", 2));
    if (at == std::string::npos) return message;
    at += 2;
    message.code = static_cast<int>(std::stoul(bytes.substr(at, 8), nullptr, 16));
    message.severity = bytes[at + 8] - '0';
    message.kind = std::stoi(bytes.substr(at + 10, 2), nullptr, 16);
    at += 12;
    if (message.kind != 0) {
        message.object = bytes.substr(at, 32);
        at += 32;
    }
    while (at + 1 < bytes.size() && bytes[at] == '\x06' && bytes[at + 1] == '\0') {
        at += 2;
        std::u16string units;
        while (at + 1 < bytes.size()) {
            const char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(bytes[at]) |
                                                        (static_cast<unsigned char>(bytes[at + 1]) << 8));
            if (unit == 0 || unit == 6) break;
            units.push_back(unit);
            at += 2;
        }
        std::wstring wide(units.begin(), units.end());
        message.parameters.push_back(PlatformWideToUtf8(wide));
    }
    return message;
}

const char kResourceStream[] = "user.DosStream.AFP_Resource:$DATA";

// An AppleDouble companion that holds a resource fork.
std::string AppleDoubleCompanion(const std::string& fork)
{
    std::string bytes("\x00\x05\x16\x07\x00\x02\x00\x00", 8);
    bytes += std::string(16, '\0');
    bytes += std::string("\x00\x01", 2);
    for (uint32_t field : {2u, 26u + 12u, static_cast<uint32_t>(fork.size())}) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            bytes.push_back(static_cast<char>(field >> shift));
        }
    }
    return bytes + fork;
}

std::string CompanionOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return path.substr(0, slash + 1) + "._" + path.substr(slash + 1);
}

// A Helios resource file that holds a resource fork: an empty record, the
// fork from byte 512.
std::string HeliosResourceFile(const std::string& fork) { return std::string(512, '\0') + fork; }

// The path of a file's Helios resource file: its name in the ".rsrc" folder
// beside it.
std::string ResourceFileOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return path.substr(0, slash + 1) + ".rsrc/" + path.substr(slash + 1);
}

// A program that saves something new of files the moment inotify reports
// the close of a file that its rule picks, counting the closes of each file
// in the folders it watches (for kResourceFile: the ".rsrc" folders, each
// close of a resource file counting for its file). What it saves:
// - kData: a new version, the usual way (written under another name, then
//   renamed over the old one);
// - kCompanion: a new resource fork in a new AppleDouble companion, the same
//   way over the file's "._" companion, and only over one that is there (a
//   fork saved once its file is gone is an orphan, which the purge leaves
//   and reports: AForkSavedWhileItsFileIsDeletedStaysWithTheJobFolder...);
// - kResourceFile: the same with a new Helios resource file over the file's
//   ".rsrc" one, only over one that is there, while the program holds the
//   file itself open (a deletion meanwhile waits for it);
// - kStream: a new resource fork written into the file's named stream in
//   place, as a file server keeps it in the extended attribute: the file's
//   size, index and last-write time stay as they were.
// A stream write by path (setxattr) looks the name up first and writes the
// inode it found: one whose look-up came before the purge moved the file
// aside can land after the purge's last look at it, on a file being
// unlinked, and no deletion can order such a write (Linux has no "unlink if
// unchanged", an unlinked inode cannot be linked back, and a stream write
// breaks no lease). With MarkSavesIn, such saves are told apart. A marker
// is made just before each setxattr, in a folder this program watches
// outside the job share, and the job folders are watched for the stream's
// write landing on the file under its name (IN_ATTRIB, which the write
// raises once it is made) and for the file's move aside (IN_MOVED_FROM);
// one inotify queue keeps its events in the order they came. A file moved
// aside after its save's marker and before its write landed under its name
// had a save under way as it was moved (Raced): the write lands on the file
// moved aside, maybe after the purge's last look. A save whose write landed
// under the file's name before the move was made before the purge moved
// the file, and so before its look after the move: it must stay. The saves
// of companions and resource files are renames (RENAME_EXCHANGE), which
// look their names up under the folder's lock that the purge's moves take
// too: they are ordered against the moves, and have no such window.
class Saver {
public:
    typedef bool (*Rule)(const std::string& name, int closes);
    enum What { kData, kCompanion, kResourceFile, kStream };

    explicit Saver(What what = kData)
        : m_what(what), m_inotify(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)), m_stop(::eventfd(0, EFD_CLOEXEC))
    {
    }
    ~Saver()
    {
        Stop();
        ::close(m_inotify);
        ::close(m_stop);
    }

    void Watch(const std::string& folder, Rule rule)
    {
        const std::string watched = m_what == kResourceFile ? folder + "/.rsrc" : folder;
        const uint32_t landings = m_what == kStream ? IN_MOVED_FROM | IN_ATTRIB : 0;
        const int watch = ::inotify_add_watch(m_inotify, watched.c_str(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | landings);
        ASSERT_GE(watch, 0) << watched;
        m_folders[watch] = {folder, rule};
    }
    // kStream, before Start: markers of the saves in folder (see the class).
    void MarkSavesIn(const std::string& folder)
    {
        fs::create_directories(folder);
        m_markers = ::inotify_add_watch(m_inotify, folder.c_str(), IN_CREATE);
        ASSERT_GE(m_markers, 0) << folder;
        m_markerFolder = folder;
    }
    void Start()
    {
        m_thread = std::thread([this] { Loop(); });
    }
    // The files whose stream was being written, its write not yet landed,
    // when the purge moved the file aside (after Stop).
    const std::set<std::string>& Raced() const { return m_raced; }
    // What the file at path holds now of what is saved (its data, its
    // companion or its resource stream); empty when that is gone.
    static std::string Current(What what, const std::string& path)
    {
        if (what == kStream) {
            char value[256];
            const ssize_t size = ::getxattr(path.c_str(), kResourceStream, value, sizeof value);
            return size < 0 ? std::string() : std::string(value, static_cast<size_t>(size));
        }
        const std::string file = what == kData ? path : what == kCompanion ? CompanionOf(path) : ResourceFileOf(path);
        return fs::exists(file) ? testsupport::ReadFile(file) : std::string();
    }

    // kResourceFile, before Start: the program has the file open from now
    // until it saved its resource file, so a deletion of the file waits for
    // that save.
    void Hold(const std::string& path)
    {
        const HANDLE hold = Open(path);
        ASSERT_NE(hold, INVALID_HANDLE_VALUE) << path;
        m_holds[path] = hold;
    }

    // Stops once the events that came so far are handled (letting go of
    // the files still held); every file saved, with what was saved of it.
    std::map<std::string, std::string> Stop()
    {
        if (m_thread.joinable()) {
            const uint64_t one = 1;
            EXPECT_EQ(::write(m_stop, &one, sizeof one), static_cast<ssize_t>(sizeof one));
            m_thread.join();
        }
        for (const auto& [path, hold] : m_holds) {
            CloseHandle(hold);
        }
        m_holds.clear();
        return m_saved;
    }

private:
    struct Folder {
        std::string path;
        Rule rule;
    };

    void Loop()
    {
        for (;;) {
            pollfd waits[2] = {{m_inotify, POLLIN, 0}, {m_stop, POLLIN, 0}};
            if (::poll(waits, 2, -1) < 0 && errno != EINTR) return;
            const bool stopping = (waits[1].revents & POLLIN) != 0;
            Drain();
            if (stopping) return;
        }
    }

    void Drain()
    {
        alignas(inotify_event) char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(m_inotify, buffer, sizeof buffer);
            if (got <= 0) return;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->len == 0) continue;
                if (event->wd == m_markers) {
                    Marked(event->name);
                    continue;
                }
                if (m_folders.count(event->wd) == 0) continue;
                const Folder& folder = m_folders.at(event->wd);
                const std::string name = event->name;
                const std::string path = folder.path + "/" + name;
                if ((event->mask & (IN_MOVED_FROM | IN_ATTRIB)) != 0) {
                    // Landed under its name, or moved aside before it did.
                    if (m_underWay.erase(path) != 0 && (event->mask & IN_MOVED_FROM) != 0) m_raced.insert(path);
                    continue;
                }
                if (m_saved.count(path) == 0 && folder.rule(name, ++m_closes[path])) Save(path);
            }
        }
    }

    // The marker of save n, made just before its write.
    void Mark(size_t n)
    {
        if (m_markers < 0) return;
        const int made =
            ::open((m_markerFolder + "/" + std::to_string(n)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        EXPECT_GE(made, 0) << m_markerFolder;
        if (made >= 0) ::close(made);
    }

    // The marker's event: the save's write is under way until it lands
    // under the file's name.
    void Marked(const std::string& marker) { m_underWay.insert(m_marked.at(std::stoul(marker))); }

    void Save(const std::string& path)
    {
        if (m_what == kStream) {
            const std::string value = "new fork of " + path + std::string(1, '\0');
            m_marked.push_back(path);
            Mark(m_marked.size() - 1);
            if (::setxattr(path.c_str(), kResourceStream, value.data(), value.size(), XATTR_REPLACE) == 0) {
                m_saved[path] = value;
            }
            return;
        }
        if (m_what == kResourceFile) {
            // The program holds the file open while it saves the file's
            // resource file (open already, or opened now); a file gone
            // already gets none (a fork saved then would be an orphan).
            const auto held = m_holds.find(path);
            const HANDLE hold = held != m_holds.end() ? held->second : Open(path);
            if (held != m_holds.end()) m_holds.erase(held);
            if (hold == INVALID_HANDLE_VALUE) return;
            SaveFork(path);
            CloseHandle(hold);
            return;
        }
        SaveFork(path);
    }

    // The file open for reading, sharing all but its deletion.
    static HANDLE Open(const std::string& path)
    {
        return CreateFileW(PlatformUtf8ToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    }

    // The new version or fork, written under another name and renamed over
    // the old one.
    void SaveFork(const std::string& path)
    {
        const std::string target = m_what == kData        ? path
                                   : m_what == kCompanion ? CompanionOf(path)
                                                          : ResourceFileOf(path);
        const std::string fork = "new fork of " + path;
        const std::string content = m_what == kData        ? "new version of " + path
                                    : m_what == kCompanion ? AppleDoubleCompanion(fork)
                                                           : HeliosResourceFile(fork);
        const size_t slash = target.rfind('/');
        const std::string temporary = target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".saving";
        testsupport::WriteFile(temporary, content);
        // The temporary is litter to the purge: once every registered file
        // of the job is gone, the folder's purge may delete it before the
        // rename, and that save fails as it would for the program.
        if (m_what != kData) {
            const bool swapped =
                ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0;
            ::unlink(temporary.c_str());
            if (swapped) m_saved[path] = content;
            return;
        }
        std::error_code error;
        fs::rename(temporary, target, error);
        if (error) {
            return;
        }
        m_saved[path] = content;
    }

    What m_what;
    int m_inotify;
    int m_stop;
    std::map<int, Folder> m_folders;
    std::map<std::string, int> m_closes;
    std::map<std::string, std::string> m_saved;
    std::map<std::string, HANDLE> m_holds;
    int m_markers = -1;  // the watch of the markers' folder
    std::string m_markerFolder;
    std::vector<std::string> m_marked;  // the file of each save marked, by its number
    std::set<std::string> m_underWay;   // the files whose save is marked and not yet landed
    std::set<std::string> m_raced;
    std::thread m_thread;
};

class Gleaner : public testing::Test {
protected:
    Gleaner() : m_db(DBIF_Backend::SQLite) {}
    // For a test of that server's outage (cataloguetest::CatalogueForOutage).
    explicit Gleaner(testsupport::DownServer down) : m_db(cataloguetest::CatalogueForOutage(down)) {}

    void SetUp() override
    {
        for (const char* folder : {"jobs/Job 1", "arch1", "outside"}) {
            fs::create_directories(m_dir.file(folder));
        }
        RegistryTestStore::SetText(L"Software\\Vesk\\Velmo", L"CurrentRelease", L"7.1");
        RegistryTestStore::SetText(L"Software\\Vesk\\Velmo\\7.1\\Default\\SYSTEM", L"ZadezevOrozevazi",
                                   L"C:\\Velmo\\Store");
        RegistryTestStore::SetText(Section(L"SYSTEM").c_str(), L"PrimaryNodeName", L"127.0.0.1");
        // The product's home, where ticket paths find the host files, with
        // its message catalogue.
        RegistryTestStore::SetText(Section(L"SYSTEM").c_str(), L"HomeDirectory", PlatformUtf8ToWide(m_dir.path()));
        fs::create_directories(m_dir.file("etc"));
        fs::copy_file(VELMO_SOURCE_DIR "/etc/HLOG.properties", m_dir.file("etc/HLOG.properties"));
        RegistryTestStore::SetNumber(Section(L"TORB").c_str(), L"DefaultNSPort", m_naming.Port());
        RegistryTestStore::SetText(Section(L"TORB").c_str(), L"NameServiceObjectKey", L"NameService");
        RegistryTestStore::SetNumber(Section(L"CORB").c_str(), L"DefaultRetryValue", 0);
        RegistryTestStore::SetNumber(Section(L"CORB").c_str(), L"DefaultCORBAInvocationTimeout", 10000);
        RegistryTestStore::SetText(Section(L"Archiver").c_str(), L"DiskArchivePath",
                                   L"\\\\FILER\\arch1;\\\\FILER\\dead");
        AddShares({"jobs", "arch1", "dead", "other"});
        ASSERT_EQ(DBIF_DatabaseFactory::Connect(L"test", false), 0);
        for (const auto& [id, name] : {std::pair{kArch1, L"\\\\FILER\\arch1\\"}, std::pair{kDead, L"\\\\FILER\\dead\\"},
                                       std::pair{kGone, L"T0003"}}) {
            DBAR_Medium medium;
            medium.SetMediumId(COMN_Guid(id));
            medium.SetName(RWWString(name));
            medium.SetFreeSpace(1ull << 30);
            DBAR_RegisterMedium(medium);
        }
    }

    // A file of the job with a modification time (whole seconds unless
    // told otherwise).
    void Write(const std::string& relative, const std::string& text, int64_t seconds = 1704873600,
               int64_t nanoseconds = 0)
    {
        const fs::path path = m_dir.file(relative);
        fs::create_directories(path.parent_path());
        testsupport::WriteFile(path.string(), text);
        fs::last_write_time(path, std::chrono::file_clock::from_sys(std::chrono::sys_time<std::chrono::nanoseconds>(
                                      std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds))));
    }

    static std::wstring Unc(const std::string& relative)
    {
        std::wstring path = L"\\\\FILER\\" + PlatformUtf8ToWide(relative);
        for (wchar_t& c : path) {
            if (c == L'/') c = L'\\';
        }
        return path;
    }

    // The archive of the file as it is now (its CRC-32 and modification
    // time) on the medium, recorded for registered file n of the jacket, by
    // an archive that started at the time given (by default one long ago).
    void Archive(const char* jacket, int n, const std::string& relative, const char* medium, bool folder = false,
                 const RWTime& started = cataloguetest::LocalTime(2024, 2, 1, 12, 0))
    {
        const std::wstring path = Unc(relative);
        FLSY_FileInfo online(path.c_str());
        DBAR_LogicalArchive archive;
        archive.SetId(COMN_Guid(COMN_Guid::kCreate));
        archive.SetCreateTime(started);
        const COMN_Guid physical(COMN_Guid::kCreate);
        archive.AddPhysicalArchive(physical);
        DBAR_PhysicalArchive& added = archive.GetPhysicalArchive(physical);
        added.SetMediumId(COMN_Guid(medium));
        added.SetStartLocation(L"DISK" + std::wstring(Unc("arch1/J")));
        added.SetTotalBytes(100);
        DBAR_ArchiveFile file;
        file.SetFileId(COMN_Guid(FileId(n).c_str()));
        file.SetMediumLocation(L"DISK" + std::to_wstring(n));
        file.SetBytesWhenArchived(online.GetArchiveSize(true));
        file.SetUncPath(path);
        file.SetModifiedDateWhenArchive(online.GetLastWriteTime());
        file.SetCreationDateWhenArchive(cataloguetest::LocalTime(2024, 1, 9, 7, 0));
        file.SetCrcWhenArchived(online.GetCRC());
        file.SetPathKind(folder ? DBAR_ArchiveFile::kPathKindFolder : DBAR_ArchiveFile::kPathKindFile);
        file.SetPathId(1000 + n);
        file.SetPrimaryDataSize(online.GetSize());
        added.AddFile(file);
        DBAR_RegisterLogicalArchive(CORB_ObjectId(COMN_Guid(jacket)), L"Job", archive);
    }

    // The file at relative (its first folder the share, the second the
    // job's) archived as it is for registered file n of the jacket: its
    // peers' entry.
    json ArchivedOnShare(const char* jacket, int n, const std::string& relative,
                         const RWTime& started = cataloguetest::LocalTime(2024, 2, 1, 12, 0))
    {
        Archive(jacket, n, relative, kArch1, false, started);
        json registered = RegisteredFile(n, relative.substr(relative.find('/') + 1));
        std::string& path = registered["location"]["path"].get_ref<std::string&>();
        std::replace(path.begin(), path.end(), '/', '\\');
        registered["location"]["share"] = relative.substr(0, relative.find('/'));
        return registered;
    }

    // Job 1 afresh on a share whose forks are kept as forkKind says (2
    // AppleDouble companions, 3 Helios resource files), with a.pdf and its
    // fork file (fork, below the job folder) holding content, archived as
    // registered file n.
    void ArchiveAWithItsFork(DWORD forkKind, const std::string& fork, const std::string& content, int n)
    {
        const std::string folder = m_dir.file("jobs/Job 1");
        fs::remove_all(folder);
        RegistryTestStore::SetNumber((std::wstring(kPlatform) + L"\\ForkKinds").c_str(), L"jobs", forkKind);
        Write("jobs/Job 1/a.pdf", "a.pdf");
        fs::create_directories(fs::path(folder + "/" + fork).parent_path());
        testsupport::WriteFile(folder + "/" + fork, content);
        Archive(kJob1, n, "jobs/Job 1/a.pdf", kArch1);
    }

    // Shares of those names beside "jobs", each on the folder of its name
    // below the test's folder, their forks in named streams.
    void AddShares(std::initializer_list<const char*> shares)
    {
        for (const char* share : shares) {
            const std::wstring name = PlatformUtf8ToWide(share);
            RegistryTestStore::SetText(kPlatform, name.c_str(), PlatformUtf8ToWide(m_dir.file(share)));
            RegistryTestStore::SetNumber((std::wstring(kPlatform) + L"\\ForkKinds").c_str(), name.c_str(), 1);
        }
    }

    // The job at job ("share/job folder") with one file, f.pdf (its text the
    // job's path), archived as registered file n of the jacket: its jacket.
    json JobOfOneArchivedFile(const char* jacket, const std::string& job, int n)
    {
        Write(job + "/f.pdf", job);
        return JacketOnShare(jacket, job, json::array({ArchivedOnShare(jacket, n, job + "/f.pdf")}));
    }

    // The shares "double" (forks in "._" companions) and "helios" (forks in
    // ".rsrc" resource files) beside "jobs".
    void AddForkFileShares()
    {
        for (const auto& [share, kind] : {std::pair{"double", 2u}, std::pair{"helios", 3u}}) {
            const std::wstring name = PlatformUtf8ToWide(share);
            RegistryTestStore::SetText(kPlatform, name.c_str(), PlatformUtf8ToWide(m_dir.file(share)));
            RegistryTestStore::SetNumber((std::wstring(kPlatform) + L"\\ForkKinds").c_str(), name.c_str(), kind);
        }
    }

    // Registered file n's catalogue row as a job's registration leaves it
    // (online, not archived); relative is its path in the jobs share.
    void RegisterRow(int n, const std::string& relative)
    {
        std::string windows = relative;
        std::replace(windows.begin(), windows.end(), '/', '\\');
        m_db.Execute("INSERT INTO dbcs_regfile (regfileid, fileservername, sharename, pathname, locationkey,"
                     " pathkind) VALUES (" +
                     cataloguetest::Quote(COMN_Guid(FileId(n).c_str()).ToAscii85String()) + ", 'FILER', 'jobs', " +
                     cataloguetest::Quote(windows) + ", " +
                     cataloguetest::Quote(DBPS_LocationKey(L"FILER", L"jobs", PlatformUtf8ToWide(windows))) + ", 1)");
    }

    // Registered file n's file state and archive state in the catalogue
    // ("1|1": not online, this version archived).
    std::string Row(int n) const
    {
        return m_db.Query("SELECT filestatecd || '|' || archivestatecd FROM dbcs_regfile WHERE regfileid = " +
                          cataloguetest::Quote(COMN_Guid(FileId(n).c_str()).ToAscii85String()));
    }

    // Job 1's files a.pdf, b.pdf... (registered files 1 to count), archived
    // as they are and registered online in the catalogue; their peers'
    // entries.
    json ArchivedAndRegistered(int count)
    {
        json files = json::array();
        for (int n = 1; n <= count; ++n) {
            const std::string name = std::string(1, static_cast<char>('a' + n - 1)) + ".pdf";
            Write("jobs/Job 1/" + name, name);
            Archive(kJob1, n, "jobs/Job 1/" + name, kArch1);
            RegisterRow(n, "Job 1/" + name);
            files.push_back(RegisteredFile(n, "Job 1\\" + name));
        }
        return files;
    }

    // The same, each file with a Finder-information stream when archived.
    json ArchivedAndRegisteredWithStream(int count)
    {
        json files = json::array();
        for (int n = 1; n <= count; ++n) {
            const std::string relative = std::string("jobs/Job 1/") + static_cast<char>('a' + n - 1) + ".pdf";
            Write(relative, relative);
            const std::string info = "information" + std::string(1, '\0');
            EXPECT_EQ(::setxattr(m_dir.file(relative).c_str(), "user.DosStream.AFP_AfpInfo:$DATA", info.data(),
                                 info.size(), 0),
                      0);
            Archive(kJob1, n, relative, kArch1);
            RegisterRow(n, relative.substr(5));
            files.push_back(RegisteredFile(n, "Job 1\\" + relative.substr(11)));
        }
        return files;
    }

    // Writes a named stream of the file through the backup calls.
    void WriteStream(const std::string& relative, const std::u16string& name, const std::string& value)
    {
        HANDLE file = CreateFileW(PlatformUtf8ToWide(m_dir.file(relative)).c_str(), GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << relative;
        std::string record;
        auto put = [&record](uint64_t field, int bytes) {
            for (int i = 0; i < bytes; ++i)
                record.push_back(static_cast<char>(field >> (8 * i)));
        };
        put(BACKUP_ALTERNATE_DATA, 4);
        put(0, 4);
        put(value.size(), 8);
        put(name.size() * 2, 4);
        for (char16_t unit : name)
            put(unit, 2);
        record += value;
        LPVOID context = nullptr;
        DWORD written = 0;
        EXPECT_TRUE(BackupWrite(file, reinterpret_cast<BYTE*>(record.data()), static_cast<DWORD>(record.size()),
                                &written, FALSE, FALSE, &context));
        BackupWrite(file, nullptr, 0, nullptr, TRUE, FALSE, &context);
        CloseHandle(file);
    }

    // The rows of those files, in order; each file is on disk exactly when
    // its row says online.
    void ExpectFilesAsTheirRows(const std::vector<std::string>& rows)
    {
        for (size_t i = 0; i < rows.size(); ++i) {
            const std::string name = std::string(1, static_cast<char>('a' + i)) + ".pdf";
            EXPECT_EQ(Row(static_cast<int>(i + 1)), rows[i]) << name;
            EXPECT_EQ(Exists("jobs/Job 1/" + name), rows[i][0] == '0') << name;
        }
    }

    // Starts Gleaner on a task of the jacket and answers once the task has
    // reported its progress after its first file; the coordinator holds
    // that answer until ReleaseReplies.
    std::unique_ptr<testsupport::StartedChild> StartHeldAfterFirstFile(const char* jacket, int maxErrors = 0)
    {
        m_fake.HoldReplies([](const json& frame) { return frame["type"] == "STATUS"; });
        m_fake.SetNoTaskWhenEmpty(true);
        const int32_t task = m_fake.AddTask(0, Ticket(jacket, false, {}, maxErrors));
        auto gleaner = std::make_unique<testsupport::StartedChild>(Arguments(), Environment());
        const bool held = m_fake.WaitFor([task](const std::vector<json>& frames) {
            for (const json& frame : frames) {
                if (frame["type"] == "STATUS" && frame["dir"] == "in" && frame["task"] == task) return true;
            }
            return false;
        });
        EXPECT_TRUE(held) << Log();
        return gleaner;
    }

    // Lets the task StartHeldAfterFirstFile held go on, and waits for it to
    // finish and the program to end (killed when the task does not finish).
    void FinishHeld(testsupport::StartedChild& gleaner)
    {
        m_fake.ReleaseReplies();
        if (!m_fake.WaitForFrames("FINISH", 1)) gleaner.Kill();
        EXPECT_EQ(gleaner.Wait().exitCode, 0) << Log();
    }

    // Rounds of jobs of eight archived files (on a share whose forks are
    // kept as forkKind says in the share table, 1 named streams, 2
    // AppleDouble companions, 3 Helios resource files; each file with a
    // resource fork unless the saver saves data), purged while the saver
    // saves something new of file i right after the i-th close of file i:
    // every save that was made stays, with its file; the files nobody
    // touched go, with their companions and resource files.
    void SaveWhilePurging(Saver::What what, DWORD forkKind)
    {
        constexpr int kRounds = 20;
        constexpr int kFiles = 8;
        RegistryTestStore::SetNumber((std::wstring(kPlatform) + L"\\ForkKinds").c_str(), L"jobs", forkKind);
        json jackets = json::array();
        int n = 0;
        for (int round = 0; round < kRounds; ++round) {
            const std::string jacket =
                "00000000-0000-0000-1000-" + std::string(10, '0') + (round < 10 ? "0" : "") + std::to_string(round);
            const std::string job = "Round " + std::to_string(round);
            json files = json::array();
            for (int i = 1; i <= kFiles; ++i) {
                const std::string relative = "jobs/" + job + "/f" + std::to_string(i) + ".pdf";
                Write(relative, relative, 1704873600, 476075051);
                const std::string fork = "fork of " + relative;
                if (what == Saver::kCompanion) {
                    testsupport::WriteFile(CompanionOf(m_dir.file(relative)), AppleDoubleCompanion(fork));
                } else if (what == Saver::kResourceFile) {
                    fs::create_directories(m_dir.file("jobs/" + job + "/.rsrc"));
                    testsupport::WriteFile(ResourceFileOf(m_dir.file(relative)), HeliosResourceFile(fork));
                } else if (what == Saver::kStream) {
                    const std::string value = fork + std::string(1, '\0');
                    EXPECT_EQ(::setxattr(m_dir.file(relative).c_str(), kResourceStream, value.data(), value.size(), 0),
                              0);
                }
                Archive(jacket.c_str(), ++n, relative, kArch1);
                files.push_back(RegisteredFile(n, job + "\\f" + std::to_string(i) + ".pdf"));
            }
            jackets.push_back(Jacket(jacket.c_str(), job, files));
        }
        StartPeers(jackets);
        for (const json& jacket : jackets) {
            m_fake.AddTask(0, Ticket(jacket["id"].get<std::string>().c_str(), false));
        }

        Saver saver(what);
        if (what == Saver::kStream) saver.MarkSavesIn(m_dir.file("outside/markers"));
        for (int round = 0; round < kRounds; ++round) {
            saver.Watch(m_dir.file("jobs/Round " + std::to_string(round)), [](const std::string& name, int closes) {
                // f<i>.pdf after its i-th close.
                return name.size() == 6 && name[0] == 'f' && name.substr(2) == ".pdf" && closes == name[1] - '0';
            });
            if (what == Saver::kResourceFile) {
                // Files 1 and 2 are open in the saving program from the
                // start: a deletion of one waits until its fork was saved,
                // after the size walk's read of its resource file or the
                // check's.
                for (int i = 1; i <= 2; ++i) {
                    saver.Hold(m_dir.file("jobs/Round " + std::to_string(round) + "/f" + std::to_string(i) + ".pdf"));
                }
            }
        }
        saver.Start();
        Run();
        const std::map<std::string, std::string> saved = saver.Stop();
        EXPECT_EQ(m_result.exitCode, 0) << m_result.output << m_result.error << Log();
        EXPECT_EQ(Finished().size(), static_cast<size_t>(kRounds)) << Log();
        ASSERT_FALSE(saved.empty());
        // A stream save under way as its file was moved aside may go with
        // the file (the class's note): counted apart, never as lost; every
        // other save must stay.
        int lost = 0;
        int racedAndGone = 0;
        for (const auto& [path, content] : saved) {
            if (fs::exists(path) && Saver::Current(what, path) == content) continue;
            if (saver.Raced().count(path) != 0) {
                ++racedAndGone;
                std::cout << "a stream save under way as " << path << " was moved aside went with it\n";
                continue;
            }
            ++lost;
            ADD_FAILURE() << "lost what was saved of " << path;
        }
        EXPECT_EQ(lost, 0);
        if (what == Saver::kStream) {
            std::cout << saved.size() << " saves, " << saver.Raced().size() << " under way as their file was moved"
                      << " aside, " << racedAndGone << " of them gone with it\n";
        }
        size_t deleted = 0;
        for (int round = 0; round < kRounds; ++round) {
            const std::string folder = m_dir.file("jobs/Round " + std::to_string(round));
            for (int i = 1; i <= kFiles; ++i) {
                const std::string path = folder + "/f" + std::to_string(i) + ".pdf";
                if (saved.count(path) == 0) {
                    EXPECT_FALSE(fs::exists(path)) << path;
                    EXPECT_FALSE(fs::exists(CompanionOf(path))) << path;
                    EXPECT_FALSE(fs::exists(ResourceFileOf(path))) << path;
                    ++deleted;
                }
            }
            // A round where no save met the purge loses every file, and with
            // them its emptied job folder.
            if (!fs::exists(folder)) continue;
            for (const auto& entry : fs::recursive_directory_iterator(folder)) {
                EXPECT_EQ(entry.path().filename().string().rfind(".~velmo", 0), std::string::npos) << entry.path();
            }
        }
        EXPECT_GT(deleted, 0u);
    }

    void StartPeers(const json& jackets) { StartPeers(json{{"jackets", jackets}}, true); }
    void StartPeers(const json& fixture, bool)
    {
        testsupport::WriteFile(m_dir.file("peers.json"), fixture.dump());
        m_peers = std::make_unique<testsupport::PeersServer>(testsupport::PeersServer::Settings{
            VELMO_PEERS, m_dir.file("peers.json"), m_dir.file("peers.log"), m_naming.HostPort(), "PEERNODE"});
    }

    std::string Ticket(const char* jacket, bool markComplete, const std::vector<std::wstring>& pools = {},
                       int maxErrors = 0)
    {
        const std::string path = m_dir.file("ticket" + std::to_string(++m_tickets) + ".pdf");
        std::wstring windows = PlatformUtf8ToWide(path);
        for (wchar_t& c : windows) {
            if (c == L'/') c = L'\\';
        }
        XTRM_JobTicket ticket;
        ticket.ReadFromFile(XTRM_JobTicket::kNewTicket, RWWString(windows));
        ticket.SetMaxArchivalErrors(maxErrors);
        ticket.SetLockJob(false);
        ticket.SetMarkJobCompleteIfPurgeSucceeds(markComplete);
        if (!pools.empty()) {
            std::vector<RWWString> names(pools.begin(), pools.end());
            ticket.SetSettingList(XTRM_JobTicket::FindSetting("KVR_ArchiveMediaPoolList")->row, names);
        }
        XTRM_Archiver archiver;
        archiver.SetArchiveId(COMN_Guid(jacket));
        ticket.GetContents().SetArchiver(archiver);
        ticket.Write();
        return path;
    }

    std::vector<std::string> Arguments() const
    {
        return {GLEANER, "127.0.0.1", std::to_string(m_fake.Port()), "3", "NONE", "x"};
    }

    std::map<std::string, std::string> Environment() const
    {
        auto environment = m_db.Environment();
        environment["VELMO_LOG_FILE"] = m_dir.file("gleaner.log");
        environment["PQMW_diagDebug"] = "2";
        return environment;
    }

    // The error-injection tool's table lives in the product root: a test
    // that holds the program at its delay points gives the tool and the
    // program a root of its own, since the tests of this program run at
    // once and each makes, sets and removes its table.
    std::map<std::string, std::string> InjectionRoot() const { return {{"VELMO_ROOT", m_dir.file("root")}}; }
    std::map<std::string, std::string> HeldEnvironment() const
    {
        std::map<std::string, std::string> environment = Environment();
        environment["VELMO_ROOT"] = m_dir.file("root");
        return environment;
    }
    testsupport::ChildResult Inject(std::vector<std::string> arguments) const
    {
        arguments.insert(arguments.begin(), VELMO_INJECT);
        return testsupport::RunChild(arguments, InjectionRoot());
    }

    // A ticket of the whole jacket for the disk pool: an archive's, or with
    // overwrite given a retrieve's that may or may not overwrite.
    std::string ArchiveTicket(const char* jacket, std::optional<bool> overwrite = std::nullopt)
    {
        const std::string path = m_dir.file("archive" + std::to_string(++m_tickets) + ".pdf");
        std::wstring windows = PlatformUtf8ToWide(path);
        std::replace(windows.begin(), windows.end(), L'/', L'\\');
        XTRM_JobTicket ticket;
        ticket.ReadFromFile(XTRM_JobTicket::kNewTicket, RWWString(windows));
        ticket.SetSettingList(XTRM_JobTicket::FindSetting("KVR_ArchiveMediaPoolList")->row,
                              std::vector<RWWString>{L"mtf:\\\\FILER\\arch1\\"});
        ticket.SetLockJob(false);
        ticket.SetMaxArchivalErrors(0);
        if (overwrite) {
            ticket.SetOverwriteExistingFiles(*overwrite);
            // The job a retrieve finds in the catalogue (JobRecord).
            ticket.GetEntry<XTRM_ExtensionString>("KVR_JobId").SetValue(RWWString(PlatformUtf8ToWide(jacket)));
        }
        XTRM_Archiver archiver;
        archiver.SetArchiveId(COMN_Guid(jacket));
        archiver.SetArchiveValue(3);
        ticket.GetContents().SetArchiver(archiver);
        ticket.Write();
        return path;
    }

    // The catalogue's record of the job at job ("share/job folder"), which
    // a retrieve of its jacket looks for.
    void JobRecord(const char* jacket, const std::string& job)
    {
        const std::string share = job.substr(0, job.find('/'));
        const std::string folder = job.substr(job.find('/') + 1);
        m_db.Execute("INSERT INTO dbcs_jckd (elmntid, name, fileservername, sharename, pathname) VALUES (" +
                     cataloguetest::Quote(COMN_Guid(jacket).ToAscii85String()) + ", " + cataloguetest::Quote(folder) +
                     ", 'FILER', " + cataloguetest::Quote(share) + ", " + cataloguetest::Quote(folder) + ")");
    }

    // Cellarer's or Gleaner's environment in the zone, with the product
    // root (where the error-injection tool's table lives) and the log.
    std::map<std::string, std::string> ProgramEnvironment(const char* zone, const char* log) const
    {
        std::map<std::string, std::string> environment = Environment();
        environment["TZ"] = zone;
        environment["VELMO_ROOT"] = m_dir.file("root");
        environment["VELMO_LOG_FILE"] = m_dir.file(log);
        return environment;
    }
    static std::vector<std::string> ProgramArguments(const char* program, int port)
    {
        return {program, "127.0.0.1", std::to_string(port), "3", "NONE", "x"};
    }

    // Runs a program over the queued tasks in the zone.
    testsupport::ChildResult RunIn(const char* program, const char* zone, const char* log)
    {
        m_fake.SetNoTaskWhenEmpty(true);
        return testsupport::RunChild(ProgramArguments(program, m_fake.Port()), ProgramEnvironment(zone, log));
    }

    // Runs Gleaner over the queued tasks; the messages of each task.
    std::map<int, std::vector<Received>> Run()
    {
        m_fake.SetNoTaskWhenEmpty(true);
        m_result = testsupport::RunChild(Arguments(), Environment());
        return Messages();
    }

    // The messages of each task the coordinator received so far.
    std::map<int, std::vector<Received>> Messages() const
    {
        std::map<int, std::vector<Received>> messages;
        for (const json& frame : m_fake.Incoming("TASKMSG")) {
            messages[frame["task"].get<int>()].push_back(Decode(frame["hex"].get<std::string>()));
        }
        return messages;
    }

    // Every message went out twice: as composed, then attached to the
    // fixed system object with severity 2; the composed ones, in order.
    static std::vector<Received> Composed(const std::vector<Received>& sent)
    {
        std::vector<Received> composed;
        EXPECT_EQ(sent.size() % 2, 0u);
        for (size_t i = 0; i + 1 < sent.size(); i += 2) {
            EXPECT_EQ(sent[i + 1].code, sent[i].code);
            EXPECT_EQ(sent[i + 1].parameters, sent[i].parameters);
            EXPECT_EQ(sent[i + 1].severity, 2);
            EXPECT_EQ(sent[i + 1].kind, 1);
            EXPECT_EQ(sent[i + 1].object, kSystemObject);
            EXPECT_EQ(sent[i].kind, 0);
            composed.push_back(sent[i]);
        }
        return composed;
    }

    // The texts (Codes) end with these.
    static void ExpectLast(const std::vector<std::string>& codes, const std::vector<std::string>& last)
    {
        ASSERT_GE(codes.size(), last.size()) << testing::PrintToString(codes);
        EXPECT_EQ(std::vector<std::string>(codes.end() - static_cast<std::ptrdiff_t>(last.size()), codes.end()), last)
            << testing::PrintToString(codes);
    }

    // Whether a message's text (Codes) starts so.
    static bool HasMessage(const std::vector<std::string>& codes, const std::string& start)
    {
        return std::any_of(codes.begin(), codes.end(),
                           [&](const std::string& code) { return code.rfind(start, 0) == 0; });
    }

    static std::vector<std::string> Codes(const std::vector<Received>& messages)
    {
        std::vector<std::string> codes;
        for (const Received& message : messages) {
            std::string text = std::to_string(message.code);
            for (const std::string& parameter : message.parameters)
                text += " " + parameter;
            codes.push_back(text);
        }
        return codes;
    }

    std::vector<std::pair<int, int>> Finished() const
    {
        std::vector<std::pair<int, int>> finished;
        for (const json& frame : m_fake.Incoming("FINISH")) {
            finished.emplace_back(frame["task"].get<int>(), frame["failed"].get<int>());
        }
        return finished;
    }

    static json Jacket(const char* id, const std::string& name, const json& files, bool hotFolders = false,
                       bool printers = true)
    {
        json hot = json::array();
        if (hotFolders) hot.push_back({{"server", "FILER"}, {"share", "hot"}});
        return {{"id", id},
                {"name", name},
                {"rootFolder", {{"server", "FILER"}, {"share", "jobs"}, {"path", name}}},
                {"files", files},
                {"hotFolders", hot},
                {"virtualPrinters", printers}};
    }

    // The jacket of the job at job ("share/job folder"), its root folder on
    // that share.
    static json JacketOnShare(const char* id, const std::string& job, const json& files)
    {
        json jacket = Jacket(id, job.substr(job.find('/') + 1), files);
        jacket["rootFolder"]["share"] = job.substr(0, job.find('/'));
        return jacket;
    }

    // Starts the peers with the jackets, queues a task over each whole
    // jacket and runs Gleaner over them; the messages of each task.
    std::map<int, std::vector<Received>> PurgeEach(const json& jackets)
    {
        StartPeers(jackets);
        for (const json& jacket : jackets) {
            m_fake.AddTask(0, Ticket(jacket["id"].get<std::string>().c_str(), false));
        }
        auto messages = Run();
        EXPECT_EQ(m_result.exitCode, 0) << m_result.output << m_result.error << Log();
        return messages;
    }

    // The peers' calls of the operation about the jacket, in order.
    size_t CallsOf(const std::string& operation) const
    {
        size_t count = 0;
        for (const std::string& call : testsupport::PeersCalls(*m_peers)) {
            if (call.find(" " + operation + " ") != std::string::npos) ++count;
        }
        return count;
    }

    std::string Log() const { return testsupport::ReadFile(m_dir.file("gleaner.log")); }
    bool Exists(const std::string& relative) const { return fs::exists(fs::symlink_status(m_dir.file(relative))); }

    cataloguetest::CatalogueTestDatabase m_db;
    testsupport::TempDir m_dir;
    testsupport::NamingService m_naming;
    std::unique_ptr<testsupport::PeersServer> m_peers;
    FakeCoordinator m_fake;
    testsupport::ChildResult m_result;
    int m_tickets = 0;
};

TEST_F(Gleaner, OnlyFilesWhoseArchivedCopyTheCatalogueConfirmsAreDeleted)
{
    // 1 archived on a usable disk medium: deleted. 2 never archived. 3 its
    // content changed after the archive (same time). 4 touched after the
    // archive. 5 archived on an offline medium: deleted. 6 archived on a
    // medium no factory knows. 7 archived, then its folder swapped for a
    // link to a copy outside the job. 8 archived, but outside the job
    // folder: never offered. Litter stays: the run had errors.
    Write("jobs/Job 1/a.pdf", "alpha");
    Write("jobs/Job 1/b.pdf", "bravo");
    Write("jobs/Job 1/c.pdf", "charlie");
    Write("jobs/Job 1/d.pdf", "delta");
    Write("jobs/Job 1/e.pdf", "echo");
    Write("jobs/Job 1/f.pdf", "foxtrot");
    Write("jobs/Job 1/sub/g.pdf", "golf");
    Write("jobs/Job 1/.DS_Store", "litter");
    Write("other/x.pdf", "xray");
    Archive(kJob1, 1, "jobs/Job 1/a.pdf", kArch1);
    Archive(kJob1, 3, "jobs/Job 1/c.pdf", kArch1);
    Archive(kJob1, 4, "jobs/Job 1/d.pdf", kArch1);
    Archive(kJob1, 5, "jobs/Job 1/e.pdf", kDead);
    Archive(kJob1, 6, "jobs/Job 1/f.pdf", kGone);
    Archive(kJob1, 7, "jobs/Job 1/sub/g.pdf", kArch1);
    Archive(kJob1, 8, "other/x.pdf", kArch1);
    Write("jobs/Job 1/c.pdf", "CHARLIE");
    Write("jobs/Job 1/d.pdf", "delta", 1709285400);
    fs::rename(m_dir.file("jobs/Job 1/sub"), m_dir.file("outside/sub"));
    fs::create_directory_symlink(m_dir.file("outside/sub"), m_dir.file("jobs/Job 1/sub"));
    StartPeers(json::array(
        {{{"id", kJob1},
          {"name", "Job 1"},
          {"rootFolder", {{"server", "FILER"}, {"share", "jobs"}, {"path", "Job 1"}}},
          {"files",
           {RegisteredFile(1, "Job 1\\a.pdf"), RegisteredFile(2, "Job 1\\b.pdf"), RegisteredFile(3, "Job 1\\c.pdf"),
            RegisteredFile(4, "Job 1\\d.pdf"), RegisteredFile(5, "Job 1\\e.pdf"), RegisteredFile(6, "Job 1\\f.pdf"),
            RegisteredFile(7, "Job 1\\sub\\g.pdf"),
            {{"id", FileId(8)},
             {"location", {{"server", "FILER"}, {"share", "other"}, {"path", "x.pdf"}}},
             {"pathKind", 1},
             {"kind", 1008}}}},
          {"hotFolders", json::array()}}}));
    m_fake.AddTask(0, Ticket(kJob1, true));

    const auto messages = Run();
    EXPECT_EQ(m_result.exitCode, 0) << m_result.output << m_result.error << Log();
    EXPECT_EQ(Finished(), (std::vector<std::pair<int, int>>{{1, 1}}));
    for (const char* gone : {"jobs/Job 1/a.pdf", "jobs/Job 1/e.pdf"}) {
        EXPECT_FALSE(Exists(gone)) << gone;
    }
    for (const char* kept : {"jobs/Job 1/b.pdf", "jobs/Job 1/c.pdf", "jobs/Job 1/d.pdf", "jobs/Job 1/f.pdf",
                             "jobs/Job 1/sub", "jobs/Job 1/.DS_Store", "outside/sub/g.pdf",
                             "other/x.pdf"}) {
        EXPECT_TRUE(Exists(kept)) << kept;
    }
    ASSERT_EQ(messages.count(1), 1u) << Log();
    const std::vector<std::string> codes = Codes(Composed(messages.at(1)));
    const std::string root = "\\\\FILER\\jobs\\Job 1\\";
    auto has = [&](const std::string& start) {
        for (const std::string& code : codes) {
            if (code.rfind(start, 0) == 0) return true;
        }
        return false;
    };
    EXPECT_EQ(codes.front(), std::to_string(AELM_MSG_PURGE_STARTED));
    EXPECT_TRUE(has(std::to_string(AELM_MSG_PURGE_ANY_POOL)));
    EXPECT_TRUE(has(std::to_string(AELM_MSG_PURGE_CANDIDATES) + " 7 "));
    EXPECT_TRUE(has(std::to_string(AELM_MSG_NOT_ARCHIVED) + " " + root + "b.pdf"));
    EXPECT_TRUE(has(std::to_string(AELM_MSG_CRC_CHANGED_SINCE_ARCHIVE) + " " + root + "c.pdf "));
    EXPECT_TRUE(has(std::to_string(AELM_MSG_CHANGED_SINCE_ARCHIVE) + " " + root + "d.pdf "));
    EXPECT_TRUE(has(std::to_string(AELM_MSG_COPY_ON_REJECTED_MEDIUM) + " " + root + "f.pdf T0003"));
    EXPECT_TRUE(has(std::to_string(AELM_MSG_FILE_CHECK_SYSTEM_ERROR) + " " + root + "sub\\g.pdf "));
    const std::vector<std::string> closing(codes.end() - 2, codes.end());
    EXPECT_EQ(closing, (std::vector<std::string>{std::to_string(AELM_MSG_FILES_PROCESSED) + " 2",
                                                 std::to_string(AELM_MSG_FILES_FAILED) + " 5"}));
    // The jacket stays online: the job folder was not purged.
    for (const std::string& call : testsupport::PeersCalls(*m_peers)) {
        EXPECT_EQ(call.find("SetJacket"), std::string::npos) << call;
        EXPECT_EQ(call.find("VirtualPrinters"), std::string::npos) << call;
    }
}

TEST_F(Gleaner, FilesModifiedBelowTheSecondArePurgedAndChangedOnesKeptWithBothTimes)
{
    // Linux files carry times below the second; the catalogue keeps whole
    // seconds. a, b and c are as archived: they go. d was touched a second
    // later and e grew, saved a minute later: both are kept, and their
    // messages show two times. f grew within the same second: kept for its
    // CRC.
    const int64_t second = 1704873600;
    const std::vector<std::string> names = {"a", "b", "c", "d", "e", "f"};
    json files = json::array();
    int n = 0;
    for (const std::string& name : names) {
        const std::string relative = "jobs/Job 1/" + name + ".pdf";
        Write(relative, "version of " + name, second, 476075051);
        Archive(kJob1, ++n, relative, kArch1);
        files.push_back(RegisteredFile(n, "Job 1\\" + name + ".pdf"));
    }
    Write("jobs/Job 1/d.pdf", "version of d", second + 1, 476075051);
    Write("jobs/Job 1/e.pdf", "version of e, longer", second + 60, 250000000);
    Write("jobs/Job 1/f.pdf", "version of f, longer", second, 976075051);
    StartPeers(json::array({Jacket(kJob1, "Job 1", files)}));
    m_fake.AddTask(0, Ticket(kJob1, false));

    const auto messages = Run();
    EXPECT_EQ(m_result.exitCode, 0) << m_result.output << m_result.error << Log();
    EXPECT_EQ(Finished(), (std::vector<std::pair<int, int>>{{1, 1}}));
    for (const std::string& name : names) {
        EXPECT_EQ(Exists("jobs/Job 1/" + name + ".pdf"), name > "c") << name << Log();
    }
    const std::string root = "\\\\FILER\\jobs\\Job 1\\";
    std::map<std::string, Received> kept;
    const std::vector<Received> composed = Composed(messages.at(1));
    for (const Received& message : composed) {
        if (!message.parameters.empty() && message.parameters[0].rfind(root, 0) == 0) {
            kept[message.parameters[0].substr(root.size())] = message;
        }
    }
    ASSERT_EQ(kept.size(), 3u) << testing::PrintToString(Codes(composed));
    struct Expected {
        const char* file;
        int code;
        const char* below;  // the end of the file's own time
    };
    for (const Expected& e : {Expected{"d.pdf", static_cast<int>(AELM_MSG_CHANGED_SINCE_ARCHIVE), ":01.476075"},
                              Expected{"e.pdf", static_cast<int>(AELM_MSG_CHANGED_SINCE_ARCHIVE), ":00.25"}}) {
        const Received& message = kept[e.file];
        EXPECT_EQ(message.code, e.code) << e.file;
        ASSERT_EQ(message.parameters.size(), 3u) << e.file;
        EXPECT_NE(message.parameters[1], message.parameters[2]) << e.file;
        EXPECT_EQ(message.parameters[1].substr(message.parameters[1].size() - 3), ":00") << message.parameters[1];
        const std::string own = message.parameters[2];
        EXPECT_EQ(own.substr(own.size() - std::string(e.below).size()), e.below) << own;
    }
    EXPECT_EQ(kept["f.pdf"].code, static_cast<int>(AELM_MSG_CRC_CHANGED_SINCE_ARCHIVE));
    const std::vector<std::string> codes = Codes(composed);
    const std::vector<std::string> closing(codes.end() - 2, codes.end());
    EXPECT_EQ(closing, (std::vector<std::string>{std::to_string(AELM_MSG_FILES_PROCESSED) + " 3",
                                                 std::to_string(AELM_MSG_FILES_FAILED) + " 3"}));

    // What the operator reads on the console, as the archive program prints
    // it: the counts of the closing messages, in their words. Each file's
    // reason is in the log too.
    for (const char* line : {"Task: 1 started\n", "Task: 1 deleted 3 files, failed 3, not processed 0\n",
                             "Task: 1 is finished, status = failed\n"}) {
        EXPECT_NE(m_result.output.find(line), std::string::npos) << line << m_result.output;
    }
    for (const char* name : {"d.pdf: it was modified at ", "e.pdf: it was modified at ", "f.pdf: its CRC was "}) {
        EXPECT_EQ(
            Occurrences(Log(), "Task 1: Did not purge file \\\\\\\\FILER\\\\jobs\\\\Job 1\\\\" + std::string(name)), 1u)
            << name << Log();
    }
}

TEST_F(Gleaner, AStandAlonePurgeCountsAsItsMessagesAndItsStatusDo)
{
    // Three archived files, all changed since: none goes. The console's
    // counts agree with the closing message and with the status.
    ArchivedAndRegistered(3);
    json files = json::array();
    for (int n = 1; n <= 3; ++n) {
        const std::string name = std::string(1, static_cast<char>('a' + n - 1)) + ".pdf";
        Write("jobs/Job 1/" + name, name, 1709285400);
        files.push_back(RegisteredFile(n, "Job 1\\" + name));
    }
    StartPeers(json::array({Jacket(kJob1, "Job 1", files)}));
    const testsupport::ChildResult result =
        testsupport::RunChild({GLEANER, "-s", Ticket(kJob1, false), "Purge"}, Environment());
    EXPECT_EQ(result.exitCode, 1) << result.output << result.error << Log();
    size_t at = 0;
    for (const char* line : {"Task: 1 started\n", "Task: 1 deleted 0 files, failed 3, not processed 0\n",
                             "Task: 1 is finished, status = failed\n"}) {
        at = result.output.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << result.output;
    }
    EXPECT_NE(Log().find("3 files failed"), std::string::npos) << Log();
    EXPECT_EQ(Log().find("files were processed successfully"), std::string::npos) << Log();
    for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) {
        EXPECT_TRUE(Exists(std::string("jobs/Job 1/") + name)) << name;
    }
}

TEST_F(Gleaner, AStreamChangedAfterTheArchiveKeepsItsFile)
{
    // a, b and c carry a Finder-information stream, which the archived CRC
    // does not cover (it covers the data and the resource fork). After the
    // archive a's stream is written anew and b gets a comment stream, both
    // through the backup calls, as this system's programs write streams: a
    // stream has no times of its own, so the write is one to the file, whose
    // last-write time moves. Both stay as modified; c goes.
    const json files = ArchivedAndRegisteredWithStream(3);
    WriteStream("jobs/Job 1/a.pdf", u":AFP_AfpInfo:$DATA", "new information");
    WriteStream("jobs/Job 1/b.pdf", u":Comments:$DATA", "a comment");
    StartPeers(json::array({Jacket(kJob1, "Job 1", files)}));
    m_fake.AddTask(0, Ticket(kJob1, false));

    const auto messages = Run();
    EXPECT_EQ(m_result.exitCode, 0) << m_result.output << m_result.error << Log();
    EXPECT_EQ(Finished(), (std::vector<std::pair<int, int>>{{1, 1}}));
    EXPECT_TRUE(Exists("jobs/Job 1/a.pdf"));
    EXPECT_TRUE(Exists("jobs/Job 1/b.pdf"));
    EXPECT_FALSE(Exists("jobs/Job 1/c.pdf"));
    const std::vector<std::string> codes = Codes(Composed(messages.at(1)));
    for (const char* name : {"a.pdf ", "b.pdf "}) {
        const std::string start = std::to_string(AELM_MSG_CHANGED_SINCE_ARCHIVE) + " \\\\FILER\\jobs\\Job 1\\" + name;
        EXPECT_TRUE(
            std::any_of(codes.begin(), codes.end(), [&](const std::string& code) { return code.rfind(start, 0) == 0; }))
            << name << testing::PrintToString(codes);
    }
}

// Stand-alone, each purge message is logged once, and so each warning and
// error printed once on standard error, although the program sends every
// message twice (as composed, and for the system object).
TEST_F(Gleaner, StandAloneEachTaskMessageIsPrintedOnce)
{
    json files = json::array();
    for (int n = 1; n <= 3; ++n) {
        const std::string relative = "jobs/Job 1/" + std::to_string(n) + ".pdf";
        Write(relative, relative);
        Archive(kJob1, n, relative, kArch1);
        files.push_back(RegisteredFile(n, "Job 1\\" + std::to_string(n) + ".pdf"));
    }
    Write("jobs/Job 1/3.pdf", "a new version after the archive");
    StartPeers(json::array({Jacket(kJob1, "Job 1", files)}));

    const testsupport::ChildResult result =
        testsupport::RunChild({GLEANER, "-s", Ticket(kJob1, false), "Purge"}, Environment());
    EXPECT_EQ(result.exitCode, 1) << "a file was kept" << result.output << result.error << Log();
    EXPECT_TRUE(Exists("jobs/Job 1/3.pdf"));
    std::map<std::string, int> logged, printed;  // by the message's text
    const auto count = [](const std::string& text, std::map<std::string, int>& counts) {
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            const size_t at = line.find("SendTaskMessage: ");
            if (at != std::string::npos) ++counts[line.substr(at)];
        }
    };
    count(Log(), logged);
    count(result.error, printed);
    EXPECT_GE(logged.size(), 4u) << Log();
    EXPECT_GE(printed.size(), 1u) << result.error;
    for (const auto* counts : {&logged, &printed}) {
        for (const auto& [text, times] : *counts) {
            EXPECT_EQ(times, 1) << text;
        }
    }
}

TEST_F(Gleaner, ANewVersionSavedWhileThePurgeRunsIsNeverDeleted)
{
    // Each round is a job of eight archived files; while the purge runs, a
    // program saves a new version of file i (written under another name,
    // then renamed over it) right after the i-th close of file i, so that the
    // saves fall at every step of the file's check and deletion. Whatever the
    // moment, the new version stays; the files nobody touched go.
    SaveWhilePurging(Saver::kData, 1);
}

TEST_F(Gleaner, ANewResourceForkInACompanionSavedWhileThePurgeRunsIsNeverDeleted)
{
    // The same on an AppleDouble volume: a new companion with a new resource
    // fork is renamed over file i's companion. The new fork stays, with its
    // file; the files nobody touched go with their companions.
    SaveWhilePurging(Saver::kCompanion, 2);
}

TEST_F(Gleaner, ANewHeliosResourceFileSavedWhileThePurgeRunsIsNeverDeleted)
{
    // The same on a Helios volume: a new resource file is renamed over file
    // i's one in the ".rsrc" folder (after the i-th close of that resource
    // file) while the saving program holds file i open, as it has held
    // files 1 and 2 from the start: a deletion of file 2 after its check
    // waits for the save. The new fork stays, with its file; the files
    // nobody touched go with their resource files.
    SaveWhilePurging(Saver::kResourceFile, 3);
}

TEST_F(Gleaner, AHeliosFileGoesWithItsResourceFileAndTheJobFolderWithThem)
{
    // On a Helios volume a file's forks are its resource file, of the same
    // name in the ".rsrc" folder beside it. a.pdf and sub/b.pdf have one,
    // c.pdf has none; all are archived and the whole jacket is purged: each
    // file goes with its resource file, so the emptied ".rsrc" folders, the
    // job folder and the jacket's online state go too.
    RegistryTestStore::SetNumber((std::wstring(kPlatform) + L"\\ForkKinds").c_str(), L"jobs", 3);
    const std::vector<std::string> names = {"a.pdf", "sub/b.pdf", "c.pdf"};
    json files = json::array();
    int n = 0;
    for (const std::string& name : names) {
        const std::string relative = "jobs/Job 1/" + name;
        Write(relative, "data of " + name);
        if (name != "c.pdf") {
            fs::create_directories(fs::path(ResourceFileOf(m_dir.file(relative))).parent_path());
            testsupport::WriteFile(ResourceFileOf(m_dir.file(relative)), HeliosResourceFile("fork of " + name));
        }
        Archive(kJob1, ++n, relative, kArch1);
        std::string windows = "Job 1/" + name;
        std::replace(windows.begin(), windows.end(), '/', '\\');
        files.push_back(RegisteredFile(n, windows));
    }
    StartPeers(json::array({Jacket(kJob1, "Job 1", files)}));
    m_fake.AddTask(0, Ticket(kJob1, false));

    const auto messages = Run();
    EXPECT_EQ(m_result.exitCode, 0) << m_result.output << m_result.error << Log();
    EXPECT_EQ(Finished(), (std::vector<std::pair<int, int>>{{1, 0}})) << Log();
    const std::vector<std::string> codes = Codes(Composed(messages.at(1)));
    EXPECT_EQ(codes.back(), std::to_string(AELM_MSG_FILES_PROCESSED) + " 3") << testing::PrintToString(codes);
    EXPECT_FALSE(Exists("jobs/Job 1")) << Log();
    EXPECT_EQ(CallsOf("SetJacketOnlineState"), 1u);
}

TEST_F(Gleaner, ANewResourceForkInANamedStreamSavedWhileThePurgeRunsIsNeverDeleted)
{
    // The same on a volume of named streams: file i's resource fork is
    // written anew in its stream, which leaves the file's size, index and
    // last-write time as they were. The new fork stays, with its file. A
    // write whose name was looked up before the purge moved the file aside
    // and that had not landed when it was moved may go with the file (no
    // deletion can order it: the Saver's note); it is told apart and
    // reported, never counted as kept or lost.
    SaveWhilePurging(Saver::kStream, 1);
}

TEST_F(Gleaner, EachDeletionGoesWhereAWalkFromTheJobFolderLeadsAtThatMoment)
{
    // Job 1: three archived files of one folder. After the first file the
    // coordinator holds its answer to the progress report, and meanwhile
    // the folder is moved out of the job and a link to it put in its place:
    // the two later files are still read through the link and match, but
    // they are not deleted through it. Job 2: the registration names the
    // file in another letter case than the disk; the file that was checked
    // is the one deleted, not just counted as purged.
    json files = json::array();
    for (int n = 1; n <= 3; ++n) {
        const std::string name = std::string(1, static_cast<char>('a' + n - 1)) + ".pdf";
        Write("jobs/Job 1/sub/" + name, name);
        Archive(kJob1, n, "jobs/Job 1/sub/" + name, kArch1);
        files.push_back(RegisteredFile(n, "Job 1\\sub\\" + name));
    }
    Write("jobs/Job 2/report.pdf", "report");
    Archive(kJob2, 4, "jobs/Job 2/report.pdf", kArch1);
    StartPeers(json::array({Jacket(kJob1, "Job 1", files),
                            Jacket(kJob2, "Job 2", json::array({RegisteredFile(4, "Job 2\\Report.PDF")}))}));
    m_fake.SetNoTaskWhenEmpty(true);
    m_fake.HoldReplies([](const json& frame) { return frame["type"] == "STATUS" && frame["task"] == 1; });
    m_fake.AddTask(0, Ticket(kJob1, false));
    m_fake.AddTask(0, Ticket(kJob2, false));
    {
        testsupport::StartedChild gleaner(Arguments(), Environment());
        const bool held = m_fake.WaitFor([](const std::vector<json>& frames) {
            return std::any_of(frames.begin(), frames.end(),
                               [](const json& frame) { return frame["type"] == "STATUS" && frame["dir"] == "in"; });
        });
        fs::create_directories(m_dir.file("outside"));
        fs::rename(m_dir.file("jobs/Job 1/sub"), m_dir.file("outside/sub"));
        fs::create_directory_symlink(m_dir.file("outside/sub"), m_dir.file("jobs/Job 1/sub"));
        m_fake.ReleaseReplies();
        if (!held || !m_fake.WaitForFrames("FINISH", 2)) gleaner.Kill();
        EXPECT_EQ(gleaner.Wait().exitCode, 0);
        ASSERT_TRUE(held) << Log();
    }
    EXPECT_FALSE(Exists("outside/sub/a.pdf"));
    EXPECT_TRUE(Exists("outside/sub/b.pdf"));
    EXPECT_TRUE(Exists("outside/sub/c.pdf"));
    EXPECT_FALSE(Exists("jobs/Job 2/report.pdf"));
    EXPECT_EQ(Finished(), (std::vector<std::pair<int, int>>{{1, 1}, {2, 0}})) << Log();
    const auto messages = Messages();
    const std::vector<std::string> first = Codes(Composed(messages.at(1)));
    const std::string sub = "\\\\FILER\\jobs\\Job 1\\sub\\";
    for (const char* kept : {"b.pdf", "c.pdf"}) {
        const std::string start = std::to_string(AELM_MSG_FILE_CHECK_SYSTEM_ERROR) + " " + sub + kept + " ";
        EXPECT_TRUE(
            std::any_of(first.begin(), first.end(), [&](const std::string& code) { return code.rfind(start, 0) == 0; }))
            << kept << testing::PrintToString(first);
    }
    const std::vector<std::string> second = Codes(Composed(messages.at(2)));
    EXPECT_EQ(second.back(), std::to_string(AELM_MSG_FILES_PROCESSED) + " 1") << testing::PrintToString(second);
}

TEST_F(Gleaner, ACleanWholeJacketPurgeEmptiesTheJobFolderAndSetsTheJacketOffline)
{
    // Task 1: every file confirmed, hot folders disabled: the folder with its
    // litter and an empty folder goes, the jacket is set offline and
    // completed. Task 2: the copy lies in one of the two requested pools.
    // Task 3: clean, but the hot folders cannot be disabled: the folder stays
    // and so does the jacket's state.
    Write("jobs/Job 2/a.pdf", "alpha");
    Write("jobs/Job 2/.DS_Store", "litter");
    fs::create_directories(m_dir.file("jobs/Job 2/empty/inner"));
    Write("jobs/Job 3/b.pdf", "bravo");
    Write("jobs/Job 4/c.pdf", "charlie");
    Archive(kJob2, 1, "jobs/Job 2/a.pdf", kArch1);
    Archive(kJob3, 2, "jobs/Job 3/b.pdf", kArch1);
    Archive(kJob4, 3, "jobs/Job 4/c.pdf", kArch1);
    StartPeers(json::array({Jacket(kJob2, "Job 2", json::array({RegisteredFile(1, "Job 2\\a.pdf")}), true),
                            Jacket(kJob3, "Job 3", json::array({RegisteredFile(2, "Job 3\\b.pdf")})),
                            Jacket(kJob4, "Job 4", json::array({RegisteredFile(3, "Job 4\\c.pdf")}), true, false)}));
    m_fake.AddTask(0, Ticket(kJob2, true));
    m_fake.AddTask(0,
                   Ticket(kJob3, false, {L"raw:\\\\FILER\\arch1\\", L"mtf:\\\\FILER\\arch1\\", L"\\\\FILER\\dead\\"}));
    m_fake.AddTask(0, Ticket(kJob4, true));

    auto messages = Run();
    EXPECT_EQ(m_result.exitCode, 0) << m_result.output << m_result.error << Log();
    EXPECT_EQ(Finished(), (std::vector<std::pair<int, int>>{{1, 0}, {2, 1}, {3, 0}})) << Log();

    EXPECT_FALSE(Exists("jobs/Job 2")) << Log();
    std::vector<std::string> second = Codes(Composed(messages[1]));
    ASSERT_EQ(second.size(), 5u) << testing::PrintToString(second);
    EXPECT_EQ(second[2].rfind(std::to_string(AELM_MSG_PURGE_CANDIDATES) + " 1 ", 0), 0u) << second[2];
    second.erase(second.begin() + 2);
    EXPECT_EQ(second,
              (std::vector<std::string>{std::to_string(AELM_MSG_PURGE_STARTED), std::to_string(AELM_MSG_PURGE_ANY_POOL),
                                        std::to_string(AELM_MSG_HOT_FOLDERS_DISABLED),
                                        std::to_string(AELM_MSG_FILES_PROCESSED) + " 1"}));

    EXPECT_TRUE(Exists("jobs/Job 3/b.pdf"));
    const std::vector<std::string> third = Codes(Composed(messages[2]));
    EXPECT_NE(std::find(third.begin(), third.end(),
                        std::to_string(AELM_MSG_PURGE_POOLS) + " [\\\\FILER\\arch1\\, \\\\FILER\\dead\\]"),
              third.end());
    EXPECT_NE(std::find(third.begin(), third.end(),
                        std::to_string(AELM_MSG_COPY_MISSING_IN_POOLS) +
                            " \\\\FILER\\jobs\\Job 3\\b.pdf [\\\\FILER\\dead\\]"),
              third.end())
        << testing::PrintToString(third);

    EXPECT_FALSE(Exists("jobs/Job 4/c.pdf"));
    EXPECT_TRUE(Exists("jobs/Job 4"));
    const std::vector<std::string> fourth = Codes(Composed(messages[3]));
    EXPECT_NE(std::find(fourth.begin(), fourth.end(), std::to_string(AELM_MSG_HOT_FOLDERS_NOT_DISABLED)), fourth.end());

    // Only job 2 was set offline and completed; jobs 2 and 4 had their
    // printers disabled.
    EXPECT_EQ(CallsOf("SetJacketOnlineState"), 1u);
    EXPECT_EQ(CallsOf("SetJacketStatus"), 1u);
    EXPECT_EQ(CallsOf("DisableAllVirtualPrinters"), 2u);
}

// The coordinator names the task's ticket by its Linux path, whose first
// folder is also the name of a share of this computer: the program reads
// that name, as every ticket path, as the share's UNC path, and still
// purges the job and writes the ticket back where the coordinator named it,
// not into the share's folder.
TEST_F(Gleaner, ATicketWhosePathNamesAShareOfThisComputerIsReadAsThatShare)
{
    StartPeers(json::array({Jacket(kJob1, "Job 1", ArchivedAndRegistered(1))}));
    const std::string first = (++fs::path(m_dir.path()).begin())->string();
    fs::create_directories(m_dir.file("elsewhere"));
    RegistryTestStore::SetText(L"Software\\Vesk\\Velmo\\Platform\\Shares", PlatformUtf8ToWide(first).c_str(),
                               PlatformUtf8ToWide(m_dir.file("elsewhere")));
    const std::string ticket = Ticket(kJob1, false);
    m_fake.AddTask(0, ticket);

    m_fake.SetNoTaskWhenEmpty(true);
    auto environment = Environment();
    environment["XTRM_diagDebug"] = "2";
    m_result = testsupport::RunChild(Arguments(), environment);
    EXPECT_EQ(m_result.exitCode, 0) << m_result.output << m_result.error << Log();
    EXPECT_EQ(Finished(), (std::vector<std::pair<int, int>>{{1, 0}})) << Log();
    ExpectFilesAsTheirRows({"1|1"});

    std::wstring unc = L"\\\\" + PlatformComputerName() + L"\\" + PlatformUtf8ToWide(ticket.substr(1));
    std::replace(unc.begin(), unc.end(), L'/', L'\\');
    EXPECT_NE(Log().find("Path \"" + ticket + "\" is converted to \"" + PlatformWideToUtf8(unc) + "\""),
              std::string::npos)
        << Log();
    EXPECT_TRUE(fs::is_empty(m_dir.file("elsewhere")));
    XTRM_JobTicket written;
    std::wstring windows = PlatformUtf8ToWide(ticket);
    std::replace(windows.begin(), windows.end(), L'/', L'\\');
    written.ReadFromFile(XTRM_JobTicket::kOpenFile, RWWString(windows));
    EXPECT_EQ(written.GetContents().GetArchiver()->GetArchiveId(), COMN_Guid(kJob1));
}

TEST_F(Gleaner, FileErrorLimitsMissingFoldersAndJacketFailures)
{
    // 1: five files without an archive, at most two file errors reported.
    // 2: the ticket stops the task at the first file error. 3: the job
    // folder is missing. 4: its share is down (the task fails: what the
    // folder holds is not known). 5: a clean purge whose jacket cannot be
    // set offline.
    RegistryTestStore::SetNumber(Section(L"Archiver").c_str(), L"MaxFileErrorsWarnings", 2);
    json five = json::array();
    json three = json::array();
    for (int n = 1; n <= 5; ++n) {
        Write("jobs/Job 5/f" + std::to_string(n) + ".pdf", "x");
        five.push_back(RegisteredFile(10 + n, "Job 5\\f" + std::to_string(n) + ".pdf"));
    }
    for (int n = 1; n <= 3; ++n) {
        Write("jobs/Job 6/f" + std::to_string(n) + ".pdf", "x");
        three.push_back(RegisteredFile(20 + n, "Job 6\\f" + std::to_string(n) + ".pdf"));
    }
    Write("jobs/Job 9/a.pdf", "alpha");
    Archive(kJob9, 30, "jobs/Job 9/a.pdf", kArch1);
    json dead = Jacket(kJob8, "Job 8", json::array());
    dead["rootFolder"]["share"] = "dead";
    StartPeers(
        json{{"jackets", json::array({Jacket(kJob5, "Job 5", five), Jacket(kJob6, "Job 6", three),
                                      Jacket(kJob7, "Job 7", json::array()), dead,
                                      Jacket(kJob9, "Job 9", json::array({RegisteredFile(30, "Job 9\\a.pdf")}))})},
             {"injections",
              {{"JKDR::idlJacketDirectory::SetJacketOnlineState",
                {{"failure", {{"code", 1990003}, {"message", "directory busy"}}}}}}}},
        true);
    m_fake.AddTask(0, Ticket(kJob5, false));
    m_fake.AddTask(0, Ticket(kJob6, false, {}, 1));
    m_fake.AddTask(0, Ticket(kJob7, false));
    m_fake.AddTask(0, Ticket(kJob8, false));
    m_fake.AddTask(0, Ticket(kJob9, false));

    auto messages = Run();
    EXPECT_EQ(m_result.exitCode, 0) << m_result.output << m_result.error << Log();
    EXPECT_EQ(Finished(), (std::vector<std::pair<int, int>>{{1, 1}, {2, 1}, {3, 0}, {4, 1}, {5, 1}})) << Log();
    const std::string noArchive = std::to_string(AELM_MSG_NOT_ARCHIVED);

    std::vector<std::string> first = Codes(Composed(messages[1]));
    ASSERT_GE(first.size(), 7u) << testing::PrintToString(first);
    EXPECT_EQ(first[3].rfind(noArchive + " ", 0), 0u);
    EXPECT_EQ(first[4].rfind(noArchive + " ", 0), 0u);
    const std::vector<std::string> rest(first.begin() + 5, first.end());
    EXPECT_EQ(rest, (std::vector<std::string>{std::to_string(AELM_MSG_FILE_ERROR_LIMIT_REACHED),
                                              std::to_string(AELM_MSG_FILES_FAILED) + " 5"}));

    std::vector<std::string> second = Codes(Composed(messages[2]));
    ASSERT_GE(second.size(), 6u) << testing::PrintToString(second);
    EXPECT_EQ(second[3].rfind(noArchive + " ", 0), 0u);
    const std::vector<std::string> stopped(second.begin() + 4, second.end());
    EXPECT_EQ(stopped, (std::vector<std::string>{std::to_string(AELM_MSG_ABORTED_FOR_FILE_ERRORS),
                                                 std::to_string(AELM_MSG_FILES_NOT_PROCESSED) + " 3"}));
    for (int n = 1; n <= 5; ++n)
        EXPECT_TRUE(Exists("jobs/Job 5/f" + std::to_string(n) + ".pdf"));

    EXPECT_EQ(Codes(Composed(messages[3])),
              (std::vector<std::string>{std::to_string(AELM_MSG_PURGE_STARTED),
                                        std::to_string(AELM_MSG_JOB_FOLDER_NOT_A_FOLDER)}));
    EXPECT_EQ(Codes(Composed(messages[4])),
              (std::vector<std::string>{std::to_string(AELM_MSG_PURGE_STARTED),
                                        std::to_string(AELM_MSG_JOB_FOLDER_UNREACHABLE) + " \\\\FILER\\dead\\Job 8"}));

    // The file went; the jacket's state could not be recorded: the task
    // fails, and its message names the jacket directory. An empty folder
    // stands in place of the job folder it removed, for the next purge.
    EXPECT_FALSE(Exists("jobs/Job 9/a.pdf"));
    EXPECT_TRUE(fs::is_directory(m_dir.file("jobs/Job 9")) && fs::is_empty(m_dir.file("jobs/Job 9")));
    const std::vector<std::string> fifth = Codes(Composed(messages[5]));
    EXPECT_NE(std::find(fifth.begin(), fifth.end(), std::to_string(ARCH_MSG_JACKET_SERVER_CORBA)), fifth.end())
        << testing::PrintToString(fifth);
    EXPECT_EQ(fifth.back(), std::to_string(AELM_MSG_FILES_PROCESSED) + " 1");
    EXPECT_EQ(Occurrences(Log(), " E \\[.*CORBA system exception on SetJacketOnlineState\nUNKNOWN"), 1u) << Log();

    // The program's priority setting got its description beside it.
    DWORD type = 0;
    std::string data;
    ASSERT_TRUE(RegistryTestStore::Value(Section(L"Archiver").c_str(), L"PurgeProcessPriorityComment", type, data));
    const std::wstring comment(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
    EXPECT_NE(comment.find(L"Default value is NORMAL_PRIORITY_CLASS (0x20)"), std::wstring::npos);
}

TEST_F(Gleaner, AnAbortOrAConsoleEventStopsThePurgeBeforeItsNextFile)
{
    // Every job holds three files whose archived copies the catalogue
    // confirms. The coordinator holds its answer to the progress report
    // after the first file, so the task is stopped between two files: by
    // the coordinator's abort, by Ctrl-C or by a termination request. Only
    // the first file goes; the job folder stays and the jacket stays online.
    struct Case {
        const char* name;
        const char* jacket;
        int signal;  // 0: the coordinator aborts the task
    };
    const Case cases[] = {{"coordinator abort", kJob1, 0}, {"Ctrl-C", kJob2, SIGINT}, {"termination", kJob3, SIGTERM}};
    json jackets = json::array();
    int n = 0;
    for (const Case& c : cases) {
        const std::string job = "Job " + std::string(1, c.jacket[22]);
        json files = json::array();
        for (const char* name : {"a.pdf", "b.pdf", "c.pdf"}) {
            const std::string relative = "jobs/" + job + "/" + name;
            Write(relative, relative);
            Archive(c.jacket, ++n, relative, kArch1);
            files.push_back(RegisteredFile(n, job + "\\" + name));
        }
        jackets.push_back(Jacket(c.jacket, job, files, true));
    }
    StartPeers(jackets);
    m_fake.SetNoTaskWhenEmpty(true);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string job = "jobs/Job " + std::string(1, c.jacket[22]);
        m_fake.HoldReplies([](const json& frame) { return frame["type"] == "STATUS"; });
        const int32_t task = m_fake.AddTask(0, Ticket(c.jacket, true));
        // The program ends after the task it stops: the task queued behind
        // it stays queued (asked of the last case only, which leaves it).
        const int32_t next = c.signal == SIGTERM ? m_fake.AddTask(0, Ticket(c.jacket, true)) : 0;
        testsupport::StartedChild gleaner(Arguments(), Environment());
        ASSERT_TRUE(m_fake.WaitFor([task](const std::vector<json>& frames) {
            for (const json& frame : frames) {
                if (frame["type"] == "STATUS" && frame["dir"] == "in" && frame["task"] == task) return true;
            }
            return false;
        })) << Log();
        if (c.signal == 0) {
            m_fake.SendAbort(task, "stopped by the operator");
        } else {
            // The program stops taking tasks (a withdrawal reaches the
            // coordinator) once it has set its terminated flag.
            const size_t logged = Log().size();
            const size_t withdrawals = m_fake.Incoming("WITHDRAW").size();
            ASSERT_EQ(::kill(gleaner.Pid(), c.signal), 0);
            ASSERT_TRUE(m_fake.WaitFor([withdrawals](const std::vector<json>& frames) {
                return static_cast<size_t>(std::count_if(frames.begin(), frames.end(), [](const json& frame) {
                           return frame["type"] == "WITHDRAW";
                       })) > withdrawals;
            })) << Log();
            // The stop was asked for: information, not an error.
            const std::string since = Log().substr(logged);
            const size_t line = since.find("Console CTRL event received, terminating QMW");
            ASSERT_NE(line, std::string::npos) << since;
            EXPECT_EQ(since.substr(since.rfind('\n', line) + 1 + 24, 2), "i ") << since;
        }
        m_fake.ReleaseReplies();
        const bool finished = m_fake.WaitFor([task](const std::vector<json>& frames) {
            for (const json& frame : frames) {
                if (frame["type"] == "FINISH" && frame["task"] == task) return true;
            }
            return false;
        });
        if (!finished) gleaner.Kill();
        EXPECT_EQ(gleaner.Wait().exitCode, 0) << Log();
        ASSERT_TRUE(finished) << Log();

        EXPECT_FALSE(Exists(job + "/a.pdf"));
        EXPECT_TRUE(Exists(job + "/b.pdf"));
        EXPECT_TRUE(Exists(job + "/c.pdf"));
        ExpectLast(Codes(Composed(Messages()[task])),
                   {std::to_string(AELM_MSG_TASK_ABORTED), std::to_string(AELM_MSG_FILES_PROCESSED) + " 1",
                    std::to_string(AELM_MSG_FILES_NOT_PROCESSED) + " 2"});
        const auto finishes = Finished();
        EXPECT_NE(std::find(finishes.begin(), finishes.end(), std::pair<int, int>{task, 1}), finishes.end());
        if (next != 0) {
            EXPECT_EQ(m_fake.Queue(), (std::vector<int32_t>{next})) << Log();
            EXPECT_TRUE(Messages()[next].empty());
        }
    }
    EXPECT_NE(Log().find("Aborting purge task: 1 for reason: stopped by the operator"), std::string::npos) << Log();
    EXPECT_EQ(CallsOf("SetJacketOnlineState"), 0u);
    EXPECT_EQ(CallsOf("DisableAllVirtualPrinters"), 0u);
}

TEST_F(Gleaner, AFolderWhoseShareGoesDownBeforeItsDeletionFails)
{
    // The registered folder F is archived and confirmed; a file nobody
    // registered keeps the folder purge from emptying it, which it reports.
    // While that report is on its way the job's share goes down: the folder
    // cannot be reached for its deletion, so it fails and is not counted as
    // purged.
    Write("jobs/Job 1/F/x.tmp", "scratch");
    Archive(kJob1, 1, "jobs/Job 1/F", kArch1, true);
    StartPeers(json::array({Jacket(kJob1, "Job 1", json::array({RegisteredFile(1, "Job 1\\F", 2)}))}));
    auto folderReport = [](const json& frame) {
        return frame["type"] == "TASKMSG" && frame["dir"] == "in" &&
               Decode(frame["hex"].get<std::string>()).code == static_cast<int>(AELM_MSG_FOLDER_NOT_EMPTY);
    };
    m_fake.HoldReplies(folderReport);
    m_fake.SetNoTaskWhenEmpty(true);
    m_fake.AddTask(0, Ticket(kJob1, true));
    {
        testsupport::StartedChild gleaner(Arguments(), Environment());
        const bool reported = m_fake.WaitFor(
            [&](const std::vector<json>& frames) { return std::any_of(frames.begin(), frames.end(), folderReport); });
        fs::rename(m_dir.file("jobs"), m_dir.file("jobs.down"));
        m_fake.ReleaseReplies();
        if (!reported || !m_fake.WaitForFrames("FINISH", 1)) gleaner.Kill();
        EXPECT_EQ(gleaner.Wait().exitCode, 0);
        fs::rename(m_dir.file("jobs.down"), m_dir.file("jobs"));
        ASSERT_TRUE(reported) << Log();
    }
    EXPECT_TRUE(Exists("jobs/Job 1/F/x.tmp"));
    EXPECT_EQ(Finished(), (std::vector<std::pair<int, int>>{{1, 1}})) << Log();
    const std::vector<std::string> codes = Codes(Composed(Messages()[1]));
    ASSERT_GE(codes.size(), 2u) << testing::PrintToString(codes);
    EXPECT_EQ(codes[codes.size() - 2].rfind(
                  std::to_string(AELM_MSG_FILE_CHECK_SYSTEM_ERROR) + " \\\\FILER\\jobs\\Job 1\\F ", 0),
              0u)
        << testing::PrintToString(codes);
    EXPECT_EQ(codes.back(), std::to_string(AELM_MSG_FILES_FAILED) + " 1");
    EXPECT_EQ(CallsOf("SetJacketOnlineState"), 0u);
}

TEST_F(Gleaner, APurgeKilledBetweenFilesLeavesEachRowAsItsFileIsOnDisk)
{
    // Three archived files, registered online in the catalogue. The purge is
    // killed after its first file: that file is gone and its row says so;
    // the other two are on disk and their rows are as the task found them.
    const json files = ArchivedAndRegistered(3);
    StartPeers(json::array({Jacket(kJob1, "Job 1", files)}));
    std::unique_ptr<testsupport::StartedChild> gleaner = StartHeldAfterFirstFile(kJob1);
    gleaner->Kill();
    gleaner->Wait();
    m_fake.ReleaseReplies();

    ExpectFilesAsTheirRows({"1|1", "0|0", "0|0"});
}

// The entry a deletion moved the file of the job folder aside to ("" when
// there is none).
std::string AsideOf(const std::string& folder, const std::string& name)
{
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string found = entry.path().filename().string();
        if (found.rfind(".~velmo-delete-", 0) == 0 && found.size() > name.size() &&
            found.compare(found.size() - name.size() - 1, std::string::npos, "-" + name) == 0) {
            return found;
        }
    }
    return "";
}

TEST_F(Gleaner, WhatADeletionKilledPartWayMovedAsideTheNextPurgePutsBack)
{
    // a, b and c archived. A process killed as its deletion of a had moved
    // a aside, and another the same with b, after which a new version of b
    // was saved under its name; an entry an older deletion left, which tells
    // no name. The next purge puts a back (and purges it, as archived),
    // leaves the old b and the older entry where they are, reporting each,
    // keeps the new b and purges c.
    const json files = ArchivedAndRegistered(3);
    const std::string folder = m_dir.file("jobs/Job 1");
    for (const char* name : {"a.pdf", "b.pdf"}) {
        const testsupport::ChildResult killed = testsupport::RunChild({WIN32_DELETION_PROBE, folder, name, "1/1"});
        ASSERT_EQ(killed.signal, SIGKILL) << killed.error;
        ASSERT_FALSE(Exists(std::string("jobs/Job 1/") + name));
    }
    Write("jobs/Job 1/b.pdf", "new b", 1709285400);
    Write("jobs/Job 1/.~velmo-delete-1234-5", "older");
    const std::string asideA = AsideOf(folder, "a.pdf");
    const std::string asideB = AsideOf(folder, "b.pdf");
    StartPeers(json::array({Jacket(kJob1, "Job 1", files)}));
    m_fake.AddTask(0, Ticket(kJob1, false));

    const auto messages = Run();
    EXPECT_EQ(m_result.exitCode, 0) << m_result.output << m_result.error << Log();
    ASSERT_EQ(messages.count(1), 1u) << Log();
    const std::vector<std::string> codes = Codes(Composed(messages.at(1)));
    const std::string root = "\\\\FILER\\jobs\\Job 1\\";
    for (const std::string& start :
         {std::to_string(AELM_MSG_SET_ASIDE_PUT_BACK) + " " + root + "a.pdf " + root + asideA,
          std::to_string(AELM_MSG_SET_ASIDE_STAYS) + " " + root + "b.pdf " + root + asideB + " ",
          std::to_string(AELM_MSG_SET_ASIDE_UNKNOWN) + " " + root + ".~velmo-delete-1234-5",
          std::to_string(AELM_MSG_CHANGED_SINCE_ARCHIVE) + " " + root + "b.pdf "}) {
        EXPECT_TRUE(HasMessage(codes, start)) << start << testing::PrintToString(codes);
    }
    const std::vector<std::string> closing(codes.end() - 2, codes.end());
    EXPECT_EQ(closing, (std::vector<std::string>{std::to_string(AELM_MSG_FILES_PROCESSED) + " 2",
                                                 std::to_string(AELM_MSG_FILES_FAILED) + " 1"}));
    // a was purged as its own check found it, not counted as gone.
    EXPECT_FALSE(Exists("jobs/Job 1/" + asideA));
    EXPECT_EQ(Row(1), "1|1");
    EXPECT_EQ(testsupport::ReadFile(m_dir.file("jobs/Job 1/b.pdf")), "new b");
    EXPECT_EQ(testsupport::ReadFile(m_dir.file("jobs/Job 1/" + asideB)), "b.pdf");
    EXPECT_EQ(testsupport::ReadFile(m_dir.file("jobs/Job 1/.~velmo-delete-1234-5")), "older");
    EXPECT_FALSE(Exists("jobs/Job 1/c.pdf"));
}

TEST_F(Gleaner, AFolderTheSweepCannotLookIntoIsReportedByName)
{
    // Below the job folder, a tree of folders deeper than the descriptors
    // the program may hold (it runs with a limit of 96), with an entry a
    // killed deletion left at its bottom; a.pdf is registered. The sweep
    // cannot reach that entry: the coordinator learns which folder it could
    // not look into, and the entry stays where it is.
    constexpr int kDepth = 240;
    StartPeers(json::array({Jacket(kJob1, "Job 1", ArchivedAndRegistered(1))}));
    std::string deep = "jobs/Job 1/deep";
    for (int level = 0; level < kDepth; ++level) deep += "/d";
    fs::create_directories(m_dir.file(deep));
    const std::string boot = testsupport::ReadFile("/proc/sys/kernel/random/boot_id").substr(0, 8);
    const std::string aside = deep + "/.~velmo-delete-0-0-" + boot + "-1-lost.pdf";
    Write(aside, "lost");
    m_fake.SetNoTaskWhenEmpty(true);
    m_fake.AddTask(0, Ticket(kJob1, false));
    std::vector<std::string> limited = {"/usr/bin/prlimit", "--nofile=96", "--"};
    for (const std::string& argument : Arguments()) limited.push_back(argument);
    m_result = testsupport::RunChild(limited, Environment());

    EXPECT_EQ(m_result.exitCode, 0) << m_result.output << m_result.error << Log();
    const auto messages = Messages();
    ASSERT_EQ(messages.count(1), 1u) << Log();
    std::vector<Received> notSearched;
    for (const Received& message : Composed(messages.at(1))) {
        if (message.code == AELM_MSG_SET_ASIDE_NOT_SEARCHED) notSearched.push_back(message);
    }
    ASSERT_EQ(notSearched.size(), 1u) << testing::PrintToString(Codes(Composed(messages.at(1)))) << Log();
    ASSERT_EQ(notSearched[0].parameters.size(), 2u);
    const std::string folder = notSearched[0].parameters[0];
    const std::string top = PlatformWideToUtf8(Unc("jobs/Job 1/deep/d/d"));
    EXPECT_EQ(folder.rfind(top, 0), 0u) << folder;
    EXPECT_LE(folder.size(), PlatformWideToUtf8(Unc(deep)).size()) << folder;
    EXPECT_EQ(notSearched[0].parameters[1], PlatformWideToUtf8(COMN_SystemText(ERROR_TOO_MANY_OPEN_FILES)));
    EXPECT_EQ(testsupport::ReadFile(m_dir.file(aside)), "lost");
    EXPECT_FALSE(Exists(deep + "/lost.pdf"));
}

TEST_F(Gleaner, APurgeKilledWhileItPutsBackAFileWhoseForkChangedLosesNeither)
{
    // On an AppleDouble volume a and b are archived, a with a resource fork
    // in its companion. The purge is held once it has moved a aside; a new
    // fork is saved over the companion; the deletion finds it and is held
    // again as it is about to move a back, and the program is killed there.
    // The next purge puts a and its new companion back and keeps them
    // (the fork changed since the archive), and purges b. The holds are the
    // error-injection entry PURGE's delay points 1 and 3, as the soak's.
    RegistryTestStore::SetNumber((std::wstring(kPlatform) + L"\\ForkKinds").c_str(), L"jobs", 2);
    const std::string folder = m_dir.file("jobs/Job 1");
    Write("jobs/Job 1/a.pdf", "a.pdf");
    testsupport::WriteFile(folder + "/._a.pdf", AppleDoubleCompanion("fork of a"));
    Write("jobs/Job 1/b.pdf", "b.pdf");
    json files = json::array();
    for (int n = 1; n <= 2; ++n) {
        const std::string name = n == 1 ? "a.pdf" : "b.pdf";
        Archive(kJob1, n, "jobs/Job 1/" + name, kArch1);
        RegisterRow(n, "Job 1/" + name);
        files.push_back(RegisteredFile(n, "Job 1\\" + name));
    }
    StartPeers(json::array({Jacket(kJob1, "Job 1", files)}));
    RegistryTestStore::SetNumber(Section(L"Archiver").c_str(), L"EnableErrorInjection", 1);
    ASSERT_EQ(Inject({"create", "1"}).exitCode, 0);
    ASSERT_EQ(Inject({"set", "PURGE", "--delay", "1", "3"}).exitCode, 0);
    auto awaitHeld = [this](const char* point) {
        return Inject({"wait", "PURGE", point, "--timeout", "60"}).exitCode == 0;
    };
    const std::string newFork = AppleDoubleCompanion("new fork of a");
    {
        testsupport::ServerProcess moved({VELMO_INJECT, "hold", "PURGE", "1"}, "holding", InjectionRoot(), 30000,
                                         true);
        testsupport::ServerProcess puttingBack({VELMO_INJECT, "hold", "PURGE", "3"}, "holding", InjectionRoot(),
                                               30000, true);
        m_fake.SetNoTaskWhenEmpty(true);
        m_fake.AddTask(0, Ticket(kJob1, false));
        testsupport::StartedChild gleaner(Arguments(), HeldEnvironment());
        ASSERT_TRUE(awaitHeld("1")) << Log();
        EXPECT_FALSE(Exists("jobs/Job 1/a.pdf"));
        testsupport::WriteFile(folder + "/._a.pdf.saving", newFork);
        fs::rename(folder + "/._a.pdf.saving", folder + "/._a.pdf");
        moved.CloseInput();
        moved.Stop(0);
        ASSERT_TRUE(awaitHeld("3")) << Log();
        gleaner.Kill();
        EXPECT_EQ(gleaner.Wait().signal, SIGKILL);
        puttingBack.CloseInput();
    }
    EXPECT_FALSE(Exists("jobs/Job 1/a.pdf"));
    EXPECT_FALSE(Exists("jobs/Job 1/._a.pdf"));
    RegistryTestStore::SetNumber(Section(L"Archiver").c_str(), L"EnableErrorInjection", 0);
    EXPECT_EQ(Inject({"remove"}).exitCode, 0);
    m_fake.AddTask(0, Ticket(kJob1, false));

    const auto messages = Run();
    EXPECT_EQ(m_result.exitCode, 0) << m_result.output << m_result.error << Log();
    ASSERT_EQ(messages.count(2), 1u) << Log();
    const std::vector<std::string> codes = Codes(Composed(messages.at(2)));
    const std::string root = "\\\\FILER\\jobs\\Job 1\\";
    for (const std::string& start : {std::to_string(AELM_MSG_SET_ASIDE_PUT_BACK) + " " + root + "a.pdf ",
                                     std::to_string(AELM_MSG_SET_ASIDE_PUT_BACK) + " " + root + "._a.pdf ",
                                     std::to_string(AELM_MSG_CRC_CHANGED_SINCE_ARCHIVE) + " " + root + "a.pdf "}) {
        EXPECT_TRUE(HasMessage(codes, start)) << start << testing::PrintToString(codes);
    }
    EXPECT_EQ(testsupport::ReadFile(folder + "/a.pdf"), "a.pdf");
    EXPECT_EQ(testsupport::ReadFile(folder + "/._a.pdf"), newFork);
    EXPECT_FALSE(Exists("jobs/Job 1/b.pdf"));
    for (const auto& entry : fs::directory_iterator(folder)) {
        EXPECT_EQ(entry.path().filename().string().rfind(".~velmo", 0), std::string::npos) << entry.path();
    }
}

TEST_F(Gleaner, AForkFileAKilledPurgeSetAsideStaysAsideWithItsFileWhenANewFileTookItsName)
{
    // a.pdf with its fork file, archived; a purge killed once its deletion
    // moved both aside (delay point 2); a user saves a new a.pdf, without a
    // fork, under the name freed. The next purge leaves the old a.pdf and
    // its fork file aside, each reported (1054691, the fork file naming its
    // file), and keeps the new a.pdf, changed since the archive, with no
    // fork beside it. (Before, the old fork file went back beside the new
    // file, 1054690, for the next archive to store as its fork.) On both
    // kinds of fork file.
    struct Case {
        const char* name;
        DWORD forkKind;
        const char* fork;  // a.pdf's fork file
        std::string content;
    };
    const Case cases[] = {
        {"AppleDouble", 2, "._a.pdf", AppleDoubleCompanion("fork of a")},
        {"Helios", 3, ".rsrc/a.pdf", HeliosResourceFile("fork of a")},
    };
    RegistryTestStore::SetNumber(Section(L"Archiver").c_str(), L"EnableErrorInjection", 1);
    const std::string root = "\\\\FILER\\jobs\\Job 1\\";
    const std::string folder = m_dir.file("jobs/Job 1");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A table of its own for each kill: the killed program never lets
        // its entry go.
        ASSERT_EQ(Inject({"create", "1"}).exitCode, 0);
        ArchiveAWithItsFork(c.forkKind, c.fork, c.content, ++n);
        StartPeers(json::array({Jacket(kJob1, "Job 1", json::array({RegisteredFile(n, "Job 1\\a.pdf")}))}));
        m_fake.SetNoTaskWhenEmpty(true);
        m_fake.AddTask(0, Ticket(kJob1, false));
        ASSERT_EQ(Inject({"set", "PURGE", "--delay", "2"}).exitCode, 0);
        {
            testsupport::ServerProcess held({VELMO_INJECT, "hold", "PURGE", "2"}, "holding", InjectionRoot(), 30000,
                                            true);
            testsupport::StartedChild gleaner(Arguments(), HeldEnvironment());
            ASSERT_TRUE(Inject({"wait", "PURGE", "2", "--timeout", "60"}).exitCode == 0) << Log();
            gleaner.Kill();
            EXPECT_EQ(gleaner.Wait().signal, SIGKILL);
            held.CloseInput();
        }
        EXPECT_EQ(Inject({"remove"}).exitCode, 0);
        ASSERT_FALSE(Exists("jobs/Job 1/a.pdf"));
        ASSERT_FALSE(Exists(std::string("jobs/Job 1/") + c.fork));
        Write("jobs/Job 1/a.pdf", "a new a.pdf, never archived", 1709285400);
        const int32_t task = m_fake.AddTask(0, Ticket(kJob1, false));
        Run();
        EXPECT_EQ(m_result.exitCode, 0) << m_result.output << m_result.error << Log();

        const std::vector<std::string> codes = Codes(Composed(Messages()[task]));
        std::string forkPath = root + c.fork;
        std::replace(forkPath.begin(), forkPath.end(), '/', '\\');
        for (const std::string& start : {std::to_string(AELM_MSG_SET_ASIDE_STAYS) + " " + root + "a.pdf ",
                                         std::to_string(AELM_MSG_SET_ASIDE_STAYS) + " " + forkPath + " ",
                                         std::to_string(AELM_MSG_CHANGED_SINCE_ARCHIVE) + " " + root + "a.pdf "}) {
            EXPECT_TRUE(HasMessage(codes, start)) << start << testing::PrintToString(codes);
        }
        EXPECT_FALSE(HasMessage(codes, std::to_string(AELM_MSG_SET_ASIDE_PUT_BACK))) << testing::PrintToString(codes);
        EXPECT_EQ(
            Occurrences(Log(),
                        "stays there: its file \\\\\\\\FILER\\\\jobs\\\\Job 1\\\\a.pdf is not back under its name"),
            static_cast<size_t>(n))
            << Log();
        EXPECT_EQ(testsupport::ReadFile(folder + "/a.pdf"), "a new a.pdf, never archived");
        EXPECT_FALSE(Exists(std::string("jobs/Job 1/") + c.fork));
        const std::string forkFolder = fs::path(folder + "/" + c.fork).parent_path().string();
        EXPECT_EQ(testsupport::ReadFile(folder + "/" + AsideOf(folder, "a.pdf")), "a.pdf");
        EXPECT_EQ(testsupport::ReadFile(forkFolder + "/" + AsideOf(forkFolder, fs::path(c.fork).filename().string())),
                  c.content);
    }
}

TEST_F(Gleaner, LitterThatIsNoRegularFileGoesWithoutBeingOpened)
{
    // On a share of "._" companions the whole job's folder purge deletes the
    // litter older than the task: here orphan companions that are a FIFO
    // and (where a device node may be made) a device node. Each goes without
    // being opened (an open would wake a FIFO's writer or call a device's
    // driver; the look at it and the deletion's look for other handles
    // opened both), and the job folder goes with them.
    using Odd = testsupport::OddEntry;
    RegistryTestStore::SetNumber((std::wstring(kPlatform) + L"\\ForkKinds").c_str(), L"jobs", 2);
    const json files = ArchivedAndRegistered(1);
    const std::string folder = m_dir.file("jobs/Job 1");
    const Odd fifo(Odd::kFifo, folder + "/._gone.pdf", m_dir.file("outside/0"));
    const Odd device(Odd::kDevice, folder + "/._device.pdf", m_dir.file("outside/1"));
    ASSERT_TRUE(fifo.Made());
    std::vector<std::string> old = {folder + "/._gone.pdf"};
    if (device.Made()) old.push_back(folder + "/._device.pdf");
    AwaitFileSystemClockPast(old);
    StartPeers(json::array({Jacket(kJob1, "Job 1", files)}));
    m_fake.AddTask(0, Ticket(kJob1, false));

    Run();
    EXPECT_EQ(m_result.exitCode, 0) << m_result.output << m_result.error << Log();
    EXPECT_EQ(Finished(), (std::vector<std::pair<int, int>>{{1, 0}})) << Log();
    EXPECT_FALSE(fs::exists(folder)) << Log();
    EXPECT_TRUE(fifo.NeverOpened()) << "the FIFO was opened";
    EXPECT_TRUE(device.NeverOpened()) << "the device was opened";
}

TEST_F(Gleaner, AForkSavedWhileItsFileIsDeletedStaysWithTheJobFolderAndOldLitterGoes)
{
    // A Mac client saves a file's fork as the purge deletes the file: the
    // purge is held at delay point 2 of the error-injection entry PURGE (the
    // file and its fork file moved aside, about to be removed), and the save
    // makes a new fork file under the old one's name. It was never
    // archived: the purge of the whole job folder leaves it and reports it
    // by its path, and the job folder stays with it. Litter older than the
    // task still goes: .DS_Store and, on the AppleDouble share, an orphan
    // companion, and another one a killed deletion had left aside, which
    // the task's sweep puts back first (moving its change time).
    struct Case {
        const char* name;
        DWORD forkKind;
        const char* fork;  // a.pdf's fork file
        std::string oldFork, newFork;
        std::vector<std::string> oldLitter;
        const char* putBack;  // a companion the sweep puts back, or none
    };
    const Case cases[] = {
        {"AppleDouble", 2, "._a.pdf", AppleDoubleCompanion("fork of a"), AppleDoubleCompanion("new fork of a"),
         {".DS_Store", "._gone.pdf"}, "._put.pdf"},
        {"Helios", 3, ".rsrc/a.pdf", HeliosResourceFile("fork of a"), HeliosResourceFile("new fork of a"),
         {".DS_Store"}, nullptr},
    };
    RegistryTestStore::SetNumber(Section(L"Archiver").c_str(), L"EnableErrorInjection", 1);
    ASSERT_EQ(Inject({"create", "1"}).exitCode, 0);
    const std::string boot = testsupport::ReadFile("/proc/sys/kernel/random/boot_id").substr(0, 8);
    const std::string root = "\\\\FILER\\jobs\\Job 1";
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = m_dir.file("jobs/Job 1");
        ArchiveAWithItsFork(c.forkKind, c.fork, c.oldFork, ++n);
        std::vector<std::string> old;
        for (const std::string& litter : c.oldLitter) {
            testsupport::WriteFile(folder + "/" + litter, "litter");
            old.push_back(folder + "/" + litter);
        }
        std::string aside;
        if (c.putBack != nullptr) {
            aside = ".~velmo-delete-0-0-" + boot + "-1-" + c.putBack;
            testsupport::WriteFile(folder + "/" + aside, AppleDoubleCompanion("fork of a purged file"));
            old.push_back(folder + "/" + aside);
        }
        AwaitFileSystemClockPast(old);
        StartPeers(json::array({Jacket(kJob1, "Job 1", json::array({RegisteredFile(n, "Job 1\\a.pdf")}))}));
        m_fake.SetNoTaskWhenEmpty(true);
        const int32_t task = m_fake.AddTask(0, Ticket(kJob1, false));
        // The entry is the task's until it ends, which clears it.
        ASSERT_EQ(Inject({"set", "PURGE", "--delay", "2"}).exitCode, 0);
        {
            testsupport::ServerProcess held({VELMO_INJECT, "hold", "PURGE", "2"}, "holding", InjectionRoot(), 30000,
                                            true);
            testsupport::StartedChild gleaner(Arguments(), HeldEnvironment());
            ASSERT_EQ(Inject({"wait", "PURGE", "2", "--timeout", "60"}).exitCode, 0) << Log();
            EXPECT_FALSE(Exists(std::string("jobs/Job 1/") + c.fork));
            testsupport::WriteFile(folder + "/" + c.fork + ".saving", c.newFork);
            fs::rename(folder + "/" + c.fork + ".saving", folder + "/" + c.fork);
            held.CloseInput();
            held.Stop(0);
            if (!m_fake.WaitForFrames("FINISH", static_cast<size_t>(n), 60000)) gleaner.Kill();
            EXPECT_EQ(gleaner.Wait().exitCode, 0) << Log();
        }

        const std::vector<std::string> codes = Codes(Composed(Messages()[task]));
        std::string forkPath = root + "\\" + c.fork;
        std::replace(forkPath.begin(), forkPath.end(), '/', '\\');
        EXPECT_TRUE(HasMessage(codes, std::to_string(AELM_MSG_NEW_FORK_FILE_STAYS) + " " + forkPath))
            << testing::PrintToString(codes);
        EXPECT_TRUE(HasMessage(codes, std::to_string(AELM_MSG_FOLDER_NOT_EMPTY) + " " + root))
            << testing::PrintToString(codes);
        EXPECT_EQ(codes.back(), std::to_string(AELM_MSG_FILES_PROCESSED) + " 1") << testing::PrintToString(codes);
        EXPECT_FALSE(Exists("jobs/Job 1/a.pdf"));
        EXPECT_EQ(testsupport::ReadFile(folder + "/" + c.fork), c.newFork);
        for (const std::string& litter : c.oldLitter) {
            EXPECT_FALSE(Exists("jobs/Job 1/" + litter)) << litter;
        }
        if (c.putBack != nullptr) {
            EXPECT_TRUE(HasMessage(codes, std::to_string(AELM_MSG_SET_ASIDE_PUT_BACK) + " " + root + "\\" +
                                              c.putBack + " " + root + "\\" + aside))
                << testing::PrintToString(codes);
            EXPECT_FALSE(Exists(std::string("jobs/Job 1/") + c.putBack));
        }
        if (!fs::exists(folder)) {
            ADD_FAILURE() << "the job folder went";
            continue;
        }
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            EXPECT_EQ(entry.path().filename().string().rfind(".~velmo", 0), std::string::npos) << entry.path();
        }
    }
    RegistryTestStore::SetNumber(Section(L"Archiver").c_str(), L"EnableErrorInjection", 0);
    EXPECT_EQ(Inject({"remove"}).exitCode, 0);
}

TEST_F(Gleaner, AFileWhoseForkChangesWhileItsDeletionHoldsItAsideStaysAndSaysWhatChanged)
{
    // The purge is held once it has moved a.pdf aside (the error-injection
    // entry PURGE's delay point 1), before it moves the fork file, and
    // meanwhile the fork changes: on shares of "._" companions and of
    // ".rsrc" resource files the fork file is removed, or renamed away as a
    // save in two steps does before it puts the new one in (its name is
    // empty at the move); on a share of named streams the resource stream
    // is written in place. a.pdf is back under its name and kept, its
    // message naming what changed, its row online; b.pdf goes. (A fork file
    // missing at its move had the deletion put a.pdf back and then take
    // "not found" for gone: counted purged with no message, its row not
    // online, the file on disk.)
    struct Case {
        DWORD forkKind;  // of the share table: 1 named streams, 2 "._" companions, 3 ".rsrc" resource files
        const char* action;
    };
    const Case cases[] = {{2, "remove"}, {2, "rename"}, {3, "remove"}, {3, "rename"}, {1, "stream"}};
    const char* const jackets[] = {kJob1, kJob2, kJob3, kJob4, kJob5};
    const std::string fork = "fork of a";
    json jacketList = json::array();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        RegistryTestStore::SetNumber((std::wstring(kPlatform) + L"\\ForkKinds").c_str(), L"jobs", c.forkKind);
        const std::string job = "Case " + std::to_string(i + 1);
        const std::string folder = m_dir.file("jobs/" + job);
        Write("jobs/" + job + "/a.pdf", "a.pdf");
        Write("jobs/" + job + "/b.pdf", "b.pdf");
        if (c.forkKind == 2) {
            testsupport::WriteFile(folder + "/._a.pdf", AppleDoubleCompanion(fork));
        } else if (c.forkKind == 3) {
            fs::create_directories(folder + "/.rsrc");
            testsupport::WriteFile(folder + "/.rsrc/a.pdf", HeliosResourceFile(fork));
        } else {
            const std::string value = fork + std::string(1, '\0');
            ASSERT_EQ(::setxattr((folder + "/a.pdf").c_str(), kResourceStream, value.data(), value.size(), 0), 0);
        }
        json files = json::array();
        for (int k = 1; k <= 2; ++k) {
            const std::string name = k == 1 ? "a.pdf" : "b.pdf";
            const int n = static_cast<int>(2 * i) + k;
            Archive(jackets[i], n, "jobs/" + job + "/" + name, kArch1);
            RegisterRow(n, job + "/" + name);
            files.push_back(RegisteredFile(n, job + "\\" + name));
        }
        jacketList.push_back(Jacket(jackets[i], job, files));
    }
    StartPeers(jacketList);
    RegistryTestStore::SetNumber(Section(L"Archiver").c_str(), L"EnableErrorInjection", 1);
    ASSERT_EQ(Inject({"create", "1"}).exitCode, 0);
    m_fake.SetNoTaskWhenEmpty(true);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string job = "Case " + std::to_string(i + 1);
        SCOPED_TRACE(job + ": " + c.action + ", fork kind " + std::to_string(c.forkKind));
        RegistryTestStore::SetNumber((std::wstring(kPlatform) + L"\\ForkKinds").c_str(), L"jobs", c.forkKind);
        const std::string folder = m_dir.file("jobs/" + job);
        const std::string forkFile = c.forkKind == 2 ? folder + "/._a.pdf" : folder + "/.rsrc/a.pdf";
        int32_t task = 0;
        {
            // The entry is the task's until it ends, which clears it.
            ASSERT_EQ(Inject({"set", "PURGE", "--delay", "1"}).exitCode, 0);
            testsupport::ServerProcess moved({VELMO_INJECT, "hold", "PURGE", "1"}, "holding", InjectionRoot(), 30000,
                                             true);
            task = m_fake.AddTask(0, Ticket(jackets[i], false));
            testsupport::StartedChild gleaner(Arguments(), HeldEnvironment());
            ASSERT_EQ(Inject({"wait", "PURGE", "1", "--timeout", "60"}).exitCode, 0) << Log();
            ASSERT_FALSE(Exists("jobs/" + job + "/a.pdf"));
            if (c.action == std::string("remove")) {
                fs::remove(forkFile);
            } else if (c.action == std::string("rename")) {
                fs::rename(forkFile, forkFile + ".old");
            } else {
                const std::string aside = folder + "/" + AsideOf(folder, "a.pdf");
                const std::string value = "new " + fork + std::string(1, '\0');
                EXPECT_EQ(::setxattr(aside.c_str(), kResourceStream, value.data(), value.size(), XATTR_REPLACE), 0);
            }
            moved.CloseInput();
            moved.Stop(0);
            if (!m_fake.WaitForFrames("FINISH", static_cast<int>(i + 1))) gleaner.Kill();
            EXPECT_EQ(gleaner.Wait().exitCode, 0) << Log();
        }
        const std::string root = "\\\\FILER\\jobs\\" + job + "\\";
        const std::vector<std::string> codes = Codes(Composed(Messages()[task]));
        const std::string kept =
            c.forkKind == 1 ? std::to_string(AELM_MSG_STREAMS_CHANGED) + " " + root + "a.pdf"
                            : std::to_string(AELM_MSG_FORK_FILE_CHANGED) + " " + root + "a.pdf " + root +
                                  (c.forkKind == 2 ? "._a.pdf" : ".rsrc\\a.pdf");
        EXPECT_NE(std::find(codes.begin(), codes.end(), kept), codes.end()) << kept << testing::PrintToString(codes);
        ASSERT_GE(codes.size(), 2u);
        EXPECT_EQ(std::vector<std::string>(codes.end() - 2, codes.end()),
                  (std::vector<std::string>{std::to_string(AELM_MSG_FILES_PROCESSED) + " 1",
                                            std::to_string(AELM_MSG_FILES_FAILED) + " 1"}));
        EXPECT_EQ(testsupport::ReadFile(folder + "/a.pdf"), "a.pdf");
        EXPECT_EQ(Row(static_cast<int>(2 * i) + 1).substr(0, 2), "0|");
        EXPECT_FALSE(Exists("jobs/" + job + "/b.pdf"));
        EXPECT_EQ(Row(static_cast<int>(2 * i) + 2), "1|1");
        if (c.action == std::string("rename")) {
            EXPECT_TRUE(fs::exists(forkFile + ".old"));
        }
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            EXPECT_EQ(entry.path().filename().string().rfind(".~velmo", 0), std::string::npos) << entry.path();
        }
    }
}

TEST_F(Gleaner, AForkFileSavedInAnotherLetterCaseAfterTheCheckKeepsItsFile)
{
    // f.pdf is archived on a share of "._" companions and on one of ".rsrc"
    // resource files, with no fork file or with one; the purge is held as it
    // is about to move f.pdf aside (delay point 0 of the error-injection
    // entry PURGE) or once it has (point 1), and a Mac client saves a fork
    // file whose name differs from the one the check looked for only in
    // letter case. The check looked in every letter case and found none, or
    // the one it read alone: the new fork file is a fork saved since, as one
    // under the file's own fork name is. f.pdf stays with it (and with the
    // fork file the check read), the message naming the new fork file
    // (1054696). Before, the deletion looked only at the exact name: f.pdf
    // went, and the new fork file stayed behind as an orphan.
    AddForkFileShares();
    struct Case {
        const char* job;    // share/job folder
        const char* read;   // the fork file the check read, or none
        const char* saved;  // the fork file saved while the purge is held
        const char* point;  // the delay point it is held at
    };
    const Case cases[] = {
        {"double/Job 1", nullptr, "._F.PDF", "0"},
        {"double/Job 2", "._f.pdf", "._F.PDF", "1"},
        {"helios/Job 3", nullptr, ".rsrc/F.PDF", "0"},
        {"helios/Job 4", ".rsrc/F.PDF", ".rsrc/f.pdf", "1"},
    };
    const char* const jacketIds[] = {kJob1, kJob2, kJob3, kJob4};
    const auto forkOf = [](const std::string& job, const std::string& text) {
        return job.rfind("double", 0) == 0 ? AppleDoubleCompanion(text) : HeliosResourceFile(text);
    };
    json jackets = json::array();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string job = cases[i].job;
        Write(job + "/f.pdf", "f.pdf");
        if (job.rfind("helios", 0) == 0) fs::create_directories(m_dir.file(job + "/.rsrc"));
        if (cases[i].read != nullptr) {
            testsupport::WriteFile(m_dir.file(job + "/" + cases[i].read), forkOf(job, "fork of f"));
        }
        jackets.push_back(JacketOnShare(
            jacketIds[i], job, json::array({ArchivedOnShare(jacketIds[i], static_cast<int>(i + 1), job + "/f.pdf")})));
    }
    StartPeers(jackets);
    RegistryTestStore::SetNumber(Section(L"Archiver").c_str(), L"EnableErrorInjection", 1);
    ASSERT_EQ(Inject({"create", "1"}).exitCode, 0);
    m_fake.SetNoTaskWhenEmpty(true);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string job = c.job;
        SCOPED_TRACE(job + ": " + c.saved + " saved at point " + c.point);
        const std::string saved = m_dir.file(job + "/" + c.saved);
        const std::string newFork = forkOf(job, "new fork of f");
        int32_t task = 0;
        {
            // The entry is the task's until it ends, which clears it.
            ASSERT_EQ(Inject({"set", "PURGE", "--delay", c.point}).exitCode, 0);
            testsupport::ServerProcess held({VELMO_INJECT, "hold", "PURGE", c.point}, "holding", InjectionRoot(), 30000,
                                            true);
            task = m_fake.AddTask(0, Ticket(jacketIds[i], false));
            testsupport::StartedChild gleaner(Arguments(), HeldEnvironment());
            ASSERT_EQ(Inject({"wait", "PURGE", c.point, "--timeout", "60"}).exitCode, 0) << Log();
            testsupport::WriteFile(saved + ".saving", newFork);
            fs::rename(saved + ".saving", saved);
            held.CloseInput();
            held.Stop(0);
            if (!m_fake.WaitForFrames("FINISH", static_cast<int>(i + 1))) gleaner.Kill();
            EXPECT_EQ(gleaner.Wait().exitCode, 0) << Log();
        }
        const std::vector<std::string> codes = Codes(Composed(Messages()[task]));
        std::string root = "\\\\FILER\\" + job + "\\";
        std::replace(root.begin(), root.end(), '/', '\\');
        std::string named = root + c.saved;
        std::replace(named.begin(), named.end(), '/', '\\');
        const std::string kept = std::to_string(AELM_MSG_FORK_FILE_CHANGED) + " " + root + "f.pdf " + named;
        EXPECT_NE(std::find(codes.begin(), codes.end(), kept), codes.end()) << kept << testing::PrintToString(codes);
        EXPECT_EQ(testsupport::ReadFile(m_dir.file(job + "/f.pdf")), "f.pdf");
        EXPECT_EQ(testsupport::ReadFile(saved), newFork);
        if (c.read != nullptr) {
            EXPECT_EQ(testsupport::ReadFile(m_dir.file(job + "/" + c.read)), forkOf(job, "fork of f"));
        }
        for (const auto& entry : fs::recursive_directory_iterator(m_dir.file(job))) {
            EXPECT_EQ(entry.path().filename().string().rfind(".~velmo", 0), std::string::npos) << entry.path();
        }
    }
    RegistryTestStore::SetNumber(Section(L"Archiver").c_str(), L"EnableErrorInjection", 0);
    EXPECT_EQ(Inject({"remove"}).exitCode, 0);
}

TEST_F(Gleaner, EachFileIsCheckedAgainstTheCatalogueAsItIsWhenItsTurnComes)
{
    // a, b, c and d archived; d's content changed since. After a is purged
    // the archived copy of b is removed from the catalogue: b stays, as
    // never archived, while c goes. Each row ends as its file is: a and c
    // not online and archived, b online and not archived, d online and
    // changed since its archive.
    const json files = ArchivedAndRegistered(4);
    Write("jobs/Job 1/d.pdf", "D.pdf");
    StartPeers(json::array({Jacket(kJob1, "Job 1", files)}));
    std::unique_ptr<testsupport::StartedChild> gleaner = StartHeldAfterFirstFile(kJob1);
    m_db.Execute("DELETE FROM dbcs_archivefile WHERE archivefilepathname LIKE '%b.pdf'");
    FinishHeld(*gleaner);

    const std::string root = "\\\\FILER\\jobs\\Job 1\\";
    const std::vector<std::string> codes = Codes(Composed(Messages()[1]));
    EXPECT_NE(std::find(codes.begin(), codes.end(), std::to_string(AELM_MSG_NOT_ARCHIVED) + " " + root + "b.pdf"),
              codes.end())
        << testing::PrintToString(codes);
    ExpectFilesAsTheirRows({"1|1", "0|0", "1|1", "0|2"});
}

TEST_F(Gleaner, ACandidateThatCannotBeOpenedNowStaysACandidateAndFails)
{
    // a and b archived; another program holds b open, sharing nothing, for
    // the whole run. b is there: it counts among the candidates and fails
    // its check, its row untouched; a goes.
    const json files = ArchivedAndRegistered(2);
    StartPeers(json::array({Jacket(kJob1, "Job 1", files)}));
    m_fake.AddTask(0, Ticket(kJob1, false));
    HANDLE holder = CreateFileW(PlatformUtf8ToWide(m_dir.file("jobs/Job 1/b.pdf")).c_str(), GENERIC_READ, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const auto messages = Run();
    CloseHandle(holder);

    EXPECT_EQ(m_result.exitCode, 0) << m_result.output << m_result.error << Log();
    ASSERT_EQ(messages.count(1), 1u) << Log();
    const std::vector<std::string> codes = Codes(Composed(messages.at(1)));
    auto has = [&](const std::string& start) {
        return std::any_of(codes.begin(), codes.end(),
                           [&](const std::string& code) { return code.rfind(start, 0) == 0; });
    };
    EXPECT_TRUE(has(std::to_string(AELM_MSG_PURGE_CANDIDATES) + " 2 ") ||
                has(std::to_string(AELM_MSG_PURGE_CANDIDATES_EMPTY) + " 2"))
        << testing::PrintToString(codes);
    EXPECT_TRUE(has(std::to_string(AELM_MSG_FILE_CHECK_SYSTEM_ERROR) + " \\\\FILER\\jobs\\Job 1\\b.pdf "))
        << testing::PrintToString(codes);
    ExpectFilesAsTheirRows({"1|1", "0|0"});
}

TEST_F(Gleaner, AForkFileInAnotherLetterCaseGoesWithItsFileUnlessAnotherNameDiffersFromItOnlyInCase)
{
    // Job 1 keeps its files' forks in "._" companions, Job 2 in ".rsrc"
    // resource files. In each, f3.pdf's fork file is named in upper case,
    // F4.pdf's in lower case: each goes with its file (before, the check
    // read it, the deletion looked for the file's own name in that case,
    // found nothing and kept the file for ever as modified, with two equal
    // times). f5.pdf has a fork file of its own name and another that
    // differs from it only in letter case, f6.pdf two such, neither of its
    // own name: which keeps the fork cannot be told, so each fails its check
    // with a message naming both, and nothing of it goes (before, f5.pdf
    // went with one and left the other behind).
    RegistryTestStore::SetNumber(Section(L"Archiver").c_str(), L"MaxFileErrorsWarnings", 8);
    AddForkFileShares();
    struct Case {
        const char* file;
        const char* fork;  // its fork file's name, for the archive
        const char* twin;  // one more made after the archive, or none
    };
    const Case cases[] = {
        {"f3.pdf", "F3.PDF", nullptr},
        {"F4.pdf", "f4.pdf", nullptr},
        {"f5.pdf", "f5.pdf", "F5.PDF"},
        {"f6.pdf", "F6.pdf", "f6.PDF"},
    };
    const std::pair<const char*, const char*> jobs[] = {{"double/Job 1", kJob1}, {"helios/Job 2", kJob2}};
    json jackets = json::array();
    int n = 0;
    const auto forkFile = [](const std::string& job, const std::string& name) {
        return job.rfind("double", 0) == 0 ? job + "/._" + name : job + "/.rsrc/" + name;
    };
    for (const auto& [job, jacket] : jobs) {
        json files = json::array();
        const bool appleDouble = std::string(job).rfind("double", 0) == 0;
        for (const Case& c : cases) {
            Write(std::string(job) + "/" + c.file, c.file);
            const std::string fork = "fork of " + std::string(c.file);
            for (const char* name : {c.fork, c.twin}) {
                if (name == nullptr) continue;
                if (name == c.twin) files.push_back(ArchivedOnShare(jacket, ++n, std::string(job) + "/" + c.file));
                const std::string at = m_dir.file(forkFile(job, name));
                fs::create_directories(fs::path(at).parent_path());
                testsupport::WriteFile(at, appleDouble ? AppleDoubleCompanion(fork) : HeliosResourceFile(fork));
            }
            if (c.twin == nullptr) files.push_back(ArchivedOnShare(jacket, ++n, std::string(job) + "/" + c.file));
        }
        jackets.push_back(JacketOnShare(jacket, job, files));
    }
    const auto messages = PurgeEach(jackets);
    ASSERT_EQ(Finished(), (std::vector<std::pair<int, int>>{{1, 1}, {2, 1}})) << Log();
    int task = 0;
    for (const auto& [job, jacket] : jobs) {
        SCOPED_TRACE(job);
        const bool appleDouble = std::string(job).rfind("double", 0) == 0;
        const std::vector<std::string> codes = Codes(Composed(messages.at(++task)));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.file);
            const std::string file = std::string(job) + "/" + c.file;
            if (c.twin == nullptr) {
                EXPECT_FALSE(Exists(file));
                EXPECT_FALSE(Exists(forkFile(job, c.fork)));
                continue;
            }
            EXPECT_TRUE(Exists(file));
            EXPECT_TRUE(Exists(forkFile(job, c.fork)));
            EXPECT_TRUE(Exists(forkFile(job, c.twin)));
            // "the AppleDouble files A and B differ only in letter case".
            const std::string start = std::to_string(AELM_MSG_FILE_CHECK_SYSTEM_ERROR) + " " +
                                      PlatformWideToUtf8(Unc(file)) +
                                      (appleDouble ? " the AppleDouble files " : " the resource files ");
            const auto reported = std::find_if(codes.begin(), codes.end(),
                                               [&](const std::string& code) { return code.rfind(start, 0) == 0; });
            ASSERT_NE(reported, codes.end()) << start << testing::PrintToString(codes);
            for (const char* name : {c.fork, c.twin}) {
                EXPECT_NE(reported->find(PlatformWideToUtf8(Unc(forkFile(job, name)))), std::string::npos)
                    << *reported;
            }
            EXPECT_EQ(reported->size() - reported->rfind(" differ only in letter case"),
                      std::string(" differ only in letter case").size())
                << *reported;
        }
        ASSERT_GE(codes.size(), 2u);
        EXPECT_EQ(std::vector<std::string>(codes.end() - 2, codes.end()),
                  (std::vector<std::string>{std::to_string(AELM_MSG_FILES_PROCESSED) + " 2",
                                            std::to_string(AELM_MSG_FILES_FAILED) + " 2"}));
    }
}

TEST_F(Gleaner, AFileWhoseForkFileIsNoFileIsKeptWithItsReasonAndTheRestOfTheJobIsPurged)
{
    // Job 1 keeps its files' forks in "._" companions, Job 2 in ".rsrc"
    // resource files. Beside a file with a plain fork file, each job has
    // files archived as they were, where something that is no regular file
    // has taken the fork file's name since: a folder or a link to one, a FIFO
    // another program holds open (a read of it waits for ever) or a link to
    // one, a socket, a link to a device, a link that leads nowhere or to
    // itself. Each such file stays and fails with what is wrong with its fork
    // file, counted under the file-error limit (8 here); the plain file goes;
    // what lies in the fork files' places is left as it was, and no FIFO or
    // device there is ever opened. Job 3 stops at its first failed file, such
    // a file: none of its three files counts as processed. In Jobs 4 and 5
    // the ".rsrc" folder itself is a file and a FIFO: their files fail
    // naming it (before, they were kept for ever as modified, two equal
    // times in the message).
    using Odd = testsupport::OddEntry;
    RegistryTestStore::SetNumber(Section(L"Archiver").c_str(), L"MaxFileErrorsWarnings", 8);
    AddForkFileShares();
    struct OddFile {
        const char* job;    // share/job folder
        const char* file;   // in the job folder
        const char* entry;  // what takes the name of its fork file
        Odd::Kind kind;
        const char* says;  // after the fork file's path
    };
    const char* const noFile = "is not a regular file (a FIFO or a device)";
    const char* const noSocket = "is not a regular file (a socket or a device)";
    const char* const nowhere = "is a symbolic link that leads nowhere";
    const OddFile oddFiles[] = {
        {"double/Job 1", "dangling.pdf", "._dangling.pdf", Odd::kDanglingLink, nowhere},
        {"double/Job 1", "device.pdf", "._device.pdf", Odd::kLinkToDevice, "is a symbolic link to a device"},
        {"double/Job 1", "fifo.pdf", "._fifo.pdf", Odd::kHeldFifo, noFile},
        {"double/Job 1", "fifolink.pdf", "._fifolink.pdf", Odd::kLinkToHeldFifo, "is a symbolic link to a FIFO"},
        {"double/Job 1", "folder.pdf", "._folder.pdf", Odd::kFolder, "is a folder"},
        {"double/Job 1", "folderlink.pdf", "._folderlink.pdf", Odd::kLinkToFolder, "is a symbolic link to a folder"},
        {"double/Job 1", "loop.pdf", "._loop.pdf", Odd::kLinkLoop,
         "cannot be opened: The name of the file cannot be resolved by the system."},
        {"double/Job 1", "socket.pdf", "._socket.pdf", Odd::kSocket, noSocket},
        {"helios/Job 2", "dangling.pdf", ".rsrc/dangling.pdf", Odd::kDanglingLink, nowhere},
        {"helios/Job 2", "fifo.pdf", ".rsrc/fifo.pdf", Odd::kHeldFifo, noFile},
        {"helios/Job 2", "folder.pdf", ".rsrc/folder.pdf", Odd::kFolder, "is a folder"},
        {"helios/Job 2", "socket.pdf", ".rsrc/socket.pdf", Odd::kSocket, noSocket},
        {"double/Job 3", "a.pdf", "._a.pdf", Odd::kFolder, "is a folder"},
        {"helios/Job 4", "r.pdf", ".rsrc", Odd::kFile, "is a file"},
        {"helios/Job 5", "r.pdf", ".rsrc", Odd::kFifo, "is a FIFO"},
    };
    const std::string plain[] = {"double/Job 1/a.pdf", "helios/Job 2/z.pdf", "double/Job 3/b.pdf",
                                 "double/Job 3/c.pdf"};
    const std::map<std::string, const char*> jacketOf = {{"double/Job 1", kJob1},
                                                         {"helios/Job 2", kJob2},
                                                         {"double/Job 3", kJob3},
                                                         {"helios/Job 4", kJob4},
                                                         {"helios/Job 5", kJob5}};
    std::map<std::string, json> files;  // by job
    int n = 0;
    const auto archive = [&](const std::string& job, const std::string& file) {
        files[job].push_back(ArchivedOnShare(jacketOf.at(job), ++n, job + "/" + file));
    };
    Write("double/Job 1/a.pdf", "alpha");
    testsupport::WriteFile(m_dir.file("double/Job 1/._a.pdf"), AppleDoubleCompanion("fork of a"));
    Write("helios/Job 2/z.pdf", "zulu");
    Write("helios/Job 2/.rsrc/z.pdf", std::string(64, '\x11'));
    for (const std::string& relative : plain) {
        if (!Exists(relative)) Write(relative, relative);
        archive(relative.substr(0, relative.rfind('/')), relative.substr(relative.rfind('/') + 1));
    }
    std::vector<std::unique_ptr<Odd>> entries;
    std::map<std::string, std::vector<std::string>> failures;  // by job: each file's message
    for (const OddFile& odd : oddFiles) {
        const std::string job = odd.job;
        Write(job + "/" + odd.file, odd.file);
        archive(job, odd.file);
        const std::string at = m_dir.file(job + "/" + odd.entry);
        fs::create_directories(fs::path(at).parent_path());
        entries.push_back(std::make_unique<Odd>(odd.kind, at, m_dir.file("outside/" + std::to_string(entries.size()))));
        ASSERT_TRUE(entries.back()->Made()) << at;
        const std::wstring reason =
            odd.entry == std::string(".rsrc")
                ? L"the folder " + Unc(job + "/.rsrc") + L" that would keep the resource file " +
                      PlatformUtf8ToWide(odd.says)
                : std::wstring(job.rfind("helios", 0) == 0 ? L"the resource file " : L"the AppleDouble file ") +
                      Unc(job + "/" + odd.entry) + L" " + PlatformUtf8ToWide(odd.says);
        failures[job].push_back(std::to_string(AELM_MSG_FILE_CHECK_SYSTEM_ERROR) + " " +
                                PlatformWideToUtf8(Unc(job + "/" + odd.file)) + " " + PlatformWideToUtf8(reason));
    }
    std::vector<std::string> before;
    for (const auto& entry : entries) before.push_back(entry->Snapshot());
    json jackets = json::array();
    for (const auto& [job, id] : jacketOf) {
        jackets.push_back(JacketOnShare(id, job, files[job]));
    }
    StartPeers(jackets);
    m_fake.SetNoTaskWhenEmpty(true);
    m_fake.AddTask(0, Ticket(kJob1, false));
    m_fake.AddTask(0, Ticket(kJob2, false));
    m_fake.AddTask(0, Ticket(kJob3, false, {}, 1));
    m_fake.AddTask(0, Ticket(kJob4, false));
    m_fake.AddTask(0, Ticket(kJob5, false));
    {
        // A read of a held FIFO would never end: the program is stopped
        // when its tasks do not all finish.
        testsupport::StartedChild gleaner(Arguments(), Environment());
        if (!m_fake.WaitForFrames("FINISH", 5, 120000)) gleaner.Kill();
        EXPECT_EQ(gleaner.Wait().exitCode, 0) << Log();
    }
    ASSERT_EQ(Finished(), (std::vector<std::pair<int, int>>{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}})) << Log();

    const auto messages = Messages();
    const std::string failed = std::to_string(AELM_MSG_FILE_CHECK_SYSTEM_ERROR) + " ";
    const auto check = [&](int task, const std::string& job, const std::vector<std::string>& end) {
        SCOPED_TRACE(job);
        const std::vector<std::string> codes = Codes(Composed(messages.at(task)));
        std::vector<std::string> reported;
        for (const std::string& code : codes) {
            if (code.rfind(failed, 0) == 0) reported.push_back(code);
        }
        std::vector<std::string> expected = failures[job];
        std::sort(reported.begin(), reported.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(reported, expected);
        EXPECT_EQ(std::count(codes.begin(), codes.end(), std::to_string(AELM_MSG_SERVICE_FAILED_UNEXPECTEDLY)), 0);
        ASSERT_GE(codes.size(), end.size());
        EXPECT_EQ(std::vector<std::string>(codes.end() - static_cast<long>(end.size()), codes.end()), end)
            << testing::PrintToString(codes);
    };
    check(1, "double/Job 1",
          {std::to_string(AELM_MSG_FILE_ERROR_LIMIT_REACHED), std::to_string(AELM_MSG_FILES_PROCESSED) + " 1",
           std::to_string(AELM_MSG_FILES_FAILED) + " 8"});
    check(2, "helios/Job 2",
          {std::to_string(AELM_MSG_FILES_PROCESSED) + " 1", std::to_string(AELM_MSG_FILES_FAILED) + " 4"});
    check(3, "double/Job 3",
          {failures["double/Job 3"][0], std::to_string(AELM_MSG_ABORTED_FOR_FILE_ERRORS),
           std::to_string(AELM_MSG_FILES_NOT_PROCESSED) + " 3"});
    check(4, "helios/Job 4", {std::to_string(AELM_MSG_FILES_FAILED) + " 1"});
    check(5, "helios/Job 5", {std::to_string(AELM_MSG_FILES_FAILED) + " 1"});

    EXPECT_FALSE(Exists("double/Job 1/a.pdf"));
    EXPECT_FALSE(Exists("double/Job 1/._a.pdf"));
    EXPECT_FALSE(Exists("helios/Job 2/z.pdf"));
    EXPECT_TRUE(Exists("double/Job 3/b.pdf"));
    EXPECT_TRUE(Exists("double/Job 3/c.pdf"));
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(oddFiles[i].entry);
        EXPECT_TRUE(Exists(std::string(oddFiles[i].job) + "/" + oddFiles[i].file));
        EXPECT_EQ(entries[i]->Snapshot(), before[i]);
        EXPECT_TRUE(entries[i]->NothingWritten());
        EXPECT_TRUE(entries[i]->NeverOpened()) << "the FIFO or device was opened";
    }
}

TEST_F(Gleaner, ARegisteredForkFileStaysWhileItsFileStaysAndGoesWithIt)
{
    // Jobs archived by earlier builds (and by a walk that took ".rsrc" for a
    // folder of the job) have a file's fork file registered as a file of
    // its own: ".rsrc\NAME" on a share of Helios resource files, "._NAME"
    // on one of AppleDouble companions. Each case is a file with its fork
    // file, both registered and archived as they were. A fork file never
    // goes while its file stays: changed since its archive (also when the
    // file's name differs from the fork file's in letter case), or on disk
    // and not in the task at all. It stays byte for byte and fails, its
    // message naming the file it stays with. When its file is purged, it
    // goes with it, whichever of the two the loop comes to first; without
    // its file it is purged as any archived file. (Before, the fork file of
    // a changed file went as an archived, unchanged file, and a fork file
    // that came first went before its file's check, which then kept the
    // file for a CRC its fork no longer gave.)
    RegistryTestStore::SetNumber(Section(L"Archiver").c_str(), L"MaxFileErrorsWarnings", 20);
    AddForkFileShares();
    struct Case {
        const char* file;      // on disk, or none
        const char* forkName;  // the name its fork file is named after
        bool registered;       // the file is registered (in the task)
        bool changed;          // its data is rewritten after the archive
        bool stays;            // the file and its fork file stay
    };
    const Case cases[] = {
        {"changed.pdf", "changed.pdf", true, true, true},
        {"OTHER.PDF", "other.pdf", true, true, true},
        {"same.pdf", "same.pdf", true, false, false},
        {"unregistered.pdf", "unregistered.pdf", false, false, true},
        {nullptr, "gone.pdf", false, false, false},
    };
    const std::pair<const char*, const char*> jobs[] = {{"helios/Job 1", kJob1}, {"double/Job 2", kJob2}};
    const auto forkFile = [](const std::string& job, const std::string& name) {
        return job.rfind("double", 0) == 0 ? job + "/._" + name : job + "/.rsrc/" + name;
    };
    const auto forkOf = [](const std::string& job, const std::string& text) {
        return job.rfind("double", 0) == 0 ? AppleDoubleCompanion(text) : HeliosResourceFile(text);
    };
    json jackets = json::array();
    int n = 0;
    for (const auto& [job, jacket] : jobs) {
        json files = json::array();
        for (const Case& c : cases) {
            if (c.file != nullptr) Write(std::string(job) + "/" + c.file, c.file);
            const std::string fork = m_dir.file(forkFile(job, c.forkName));
            fs::create_directories(fs::path(fork).parent_path());
            testsupport::WriteFile(fork, forkOf(job, std::string("fork of ") + c.forkName));
            if (c.registered) files.push_back(ArchivedOnShare(jacket, ++n, std::string(job) + "/" + c.file));
            files.push_back(ArchivedOnShare(jacket, ++n, forkFile(job, c.forkName)));
            if (c.changed) Write(std::string(job) + "/" + c.file, std::string("new ") + c.file);
        }
        jackets.push_back(JacketOnShare(jacket, job, files));
    }
    const auto messages = PurgeEach(jackets);
    ASSERT_EQ(Finished(), (std::vector<std::pair<int, int>>{{1, 1}, {2, 1}})) << Log();
    for (size_t i = 0; i < std::size(jobs); ++i) {
        const std::string job = jobs[i].first;
        SCOPED_TRACE(job);
        const std::vector<std::string> codes = Codes(Composed(messages.at(static_cast<int>(i) + 1)));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.forkName);
            const std::string fork = forkFile(job, c.forkName);
            EXPECT_EQ(Exists(fork), c.stays);
            if (c.file != nullptr) {
                EXPECT_EQ(Exists(std::string(job) + "/" + c.file), c.stays);
            }
            if (!c.stays) continue;
            EXPECT_EQ(testsupport::ReadFile(m_dir.file(fork)), forkOf(job, std::string("fork of ") + c.forkName));
            const std::string kept = std::to_string(AELM_MSG_FORK_FILE_STAYS_WITH_ITS_FILE) + " " +
                                     PlatformWideToUtf8(Unc(fork)) + " " +
                                     PlatformWideToUtf8(Unc(std::string(job) + "/" + c.file));
            EXPECT_NE(std::find(codes.begin(), codes.end(), kept), codes.end()) << kept << testing::PrintToString(codes);
        }
        ASSERT_GE(codes.size(), 2u);
        EXPECT_EQ(std::vector<std::string>(codes.end() - 2, codes.end()),
                  (std::vector<std::string>{std::to_string(AELM_MSG_FILES_PROCESSED) + " 3",
                                            std::to_string(AELM_MSG_FILES_FAILED) + " 5"}))
            << testing::PrintToString(codes);
    }
}

TEST_F(Gleaner, AForkFileNoArchiveHoldsStaysThroughEveryPurgeAndOneAnArchiveHoldsGoes)
{
    // On a share of AppleDouble companions (which the filter takes for
    // litter when their file is gone) and on one of Helios resource files,
    // a job of four archived, registered files. The first purge is held as
    // it deletes a.pdf (the error-injection entry PURGE's delay point 2: a.pdf
    // and its fork file moved aside), and a Mac client saves a new fork file
    // under the old one's name: it stays, reported as made after the purge
    // began (1054694). b.pdf, c.pdf and d.pdf were removed before, their
    // fork files left: b.pdf's is older than b.pdf's archive, which holds
    // it, and goes (where litter goes); c.pdf's, and D.PDF's (named after
    // d.pdf in another letter case) changed after their files' archive: no
    // archive holds them, and they stay, reported with the file they belong
    // to (1054699). A fork file of no file the catalogue holds goes as
    // litter. The second purge finds a.pdf's new fork file older than its
    // task: it stays too, reported the same way, and so do the others
    // again. (Before, each such orphan went as litter older than its task,
    // unreported.)
    AddForkFileShares();
    struct Case {
        const char* job;  // share/job folder
        const char* jacket;
        const char* forks;  // the folder the fork files lie in, "._" prefixed to the names for companions
        bool litterGoes;    // the filter deletes fork files there as litter
    };
    const Case cases[] = {{"double/Job 1", kJob1, "._", true}, {"helios/Job 2", kJob2, ".rsrc/", false}};
    RegistryTestStore::SetNumber(Section(L"Archiver").c_str(), L"EnableErrorInjection", 1);
    ASSERT_EQ(Inject({"create", "1"}).exitCode, 0);
    // An archive that started after the fork files were last changed.
    const RWTime later(RWTime::now().seconds() + 3600);
    int n = 0;
    int finished = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.job);
        const std::string job = c.job;
        const std::string root = PlatformWideToUtf8(Unc(job)) + "\\";
        const auto forkOf = [&](const std::string& name) { return job + "/" + c.forks + name; };
        const auto forkPath = [&](const std::string& name) {
            std::string path = root + c.forks + name;
            std::replace(path.begin(), path.end(), '/', '\\');
            return path;
        };
        const auto content = [&](const std::string& text) {
            return c.litterGoes ? AppleDoubleCompanion(text) : HeliosResourceFile(text);
        };
        json files = json::array();
        std::vector<std::string> old;
        for (const char* name : {"a.pdf", "b.pdf", "c.pdf", "d.pdf"}) {
            const std::string forkName = name == std::string("d.pdf") ? "D.PDF" : name;
            Write(job + "/" + name, name);
            if (name != std::string("c.pdf") && name != std::string("d.pdf")) {
                Write(forkOf(forkName), content(std::string("fork of ") + name));
            }
            files.push_back(ArchivedOnShare(c.jacket, ++n, job + "/" + name,
                                            name == std::string("b.pdf") ? later
                                                                          : cataloguetest::LocalTime(2024, 2, 1, 12, 0)));
            if (name == std::string("a.pdf")) continue;
            // Changed since the archive (c.pdf's and d.pdf's), and its file
            // gone.
            if (!Exists(forkOf(forkName))) Write(forkOf(forkName), content(std::string("new fork of ") + name));
            fs::remove(m_dir.file(job + "/" + name));
        }
        Write(forkOf("gone.pdf"), content("fork of a file never archived"));
        for (const char* name : {"a.pdf", "b.pdf", "c.pdf", "D.PDF", "gone.pdf"}) old.push_back(m_dir.file(forkOf(name)));
        AwaitFileSystemClockPast(old);
        StartPeers(json::array({JacketOnShare(c.jacket, job, files)}));
        m_fake.SetNoTaskWhenEmpty(true);

        const std::string newFork = content("new fork of a");
        const int32_t first = m_fake.AddTask(0, Ticket(c.jacket, false));
        {
            // The entry is the task's until it ends, which clears it.
            ASSERT_EQ(Inject({"set", "PURGE", "--delay", "2"}).exitCode, 0);
            testsupport::ServerProcess held({VELMO_INJECT, "hold", "PURGE", "2"}, "holding", InjectionRoot(), 30000,
                                            true);
            testsupport::StartedChild gleaner(Arguments(), HeldEnvironment());
            ASSERT_EQ(Inject({"wait", "PURGE", "2", "--timeout", "60"}).exitCode, 0) << Log();
            EXPECT_FALSE(Exists(forkOf("a.pdf")));
            testsupport::WriteFile(m_dir.file(forkOf("a.pdf")) + ".saving", newFork);
            fs::rename(m_dir.file(forkOf("a.pdf")) + ".saving", m_dir.file(forkOf("a.pdf")));
            held.CloseInput();
            held.Stop(0);
            if (!m_fake.WaitForFrames("FINISH", static_cast<size_t>(++finished), 60000)) gleaner.Kill();
            EXPECT_EQ(gleaner.Wait().exitCode, 0) << Log();
        }
        const int32_t second = m_fake.AddTask(0, Ticket(c.jacket, false));
        {
            testsupport::StartedChild gleaner(Arguments(), Environment());
            if (!m_fake.WaitForFrames("FINISH", static_cast<size_t>(++finished), 60000)) gleaner.Kill();
            EXPECT_EQ(gleaner.Wait().exitCode, 0) << Log();
        }

        const std::string unarchived = std::to_string(AELM_MSG_UNARCHIVED_FORK_FILE_STAYS) + " ";
        const auto stays = [&](const std::vector<std::string>& codes, const std::string& fork,
                               const std::string& file) {
            EXPECT_NE(std::find(codes.begin(), codes.end(), unarchived + forkPath(fork) + " " + root + file),
                      codes.end())
                << fork << testing::PrintToString(codes);
        };
        const std::vector<std::string> codes1 = Codes(Composed(Messages()[first]));
        EXPECT_TRUE(HasMessage(codes1, std::to_string(AELM_MSG_NEW_FORK_FILE_STAYS) + " " + forkPath("a.pdf")))
            << testing::PrintToString(codes1);
        stays(codes1, "c.pdf", "c.pdf");
        stays(codes1, "D.PDF", "d.pdf");
        EXPECT_EQ(codes1.back(), std::to_string(AELM_MSG_FILES_PROCESSED) + " 1") << testing::PrintToString(codes1);
        const std::vector<std::string> codes2 = Codes(Composed(Messages()[second]));
        stays(codes2, "a.pdf", "a.pdf");
        stays(codes2, "c.pdf", "c.pdf");
        stays(codes2, "D.PDF", "d.pdf");
        for (const auto* codes : {&codes1, &codes2}) {
            EXPECT_EQ(std::count_if(codes->begin(), codes->end(),
                                    [&](const std::string& code) { return code.rfind(unarchived, 0) == 0; }),
                      codes == &codes1 ? 2 : 3)
                << testing::PrintToString(*codes);
        }
        EXPECT_EQ(testsupport::ReadFile(m_dir.file(forkOf("a.pdf"))), newFork);
        for (const char* name : {"c.pdf", "d.pdf"}) {
            const std::string forkName = name == std::string("d.pdf") ? "D.PDF" : name;
            EXPECT_EQ(testsupport::ReadFile(m_dir.file(forkOf(forkName))), content(std::string("new fork of ") + name));
        }
        for (const char* name : {"b.pdf", "gone.pdf"}) {
            EXPECT_EQ(Exists(forkOf(name)), !c.litterGoes) << name;
        }
        for (const auto& entry : fs::recursive_directory_iterator(m_dir.file(job))) {
            EXPECT_EQ(entry.path().filename().string().rfind(".~velmo", 0), std::string::npos) << entry.path();
        }
    }
    RegistryTestStore::SetNumber(Section(L"Archiver").c_str(), L"EnableErrorInjection", 0);
    EXPECT_EQ(Inject({"remove"}).exitCode, 0);
}

// The archive program and the purge program in time zones far apart (up
// to 26 hours), one ahead of the other and behind it. Cellarer archives
// jobs of one file with its fork file on an AppleDouble share and on a
// Helios share; then each file is removed and Gleaner purges the jobs.
// Where the fork file was saved anew after the archive, no archive holds
// it: it stays, reported with its file (1054699), whichever program's zone
// is ahead. Where it is older than the archive's start by more than the
// margin (the start moved an hour later in the catalogue, both its forms,
// as though the archive had begun then), the archive holds it: on the
// AppleDouble share it goes as litter, on the Helios share it stays as
// orphan resource files do, unreported. (Before, the purge read the
// archive's local start in its own zone: with the archive's zone ahead a
// new fork file looked older than the archive and went; with it behind an
// old one looked newer and stayed.)
struct Zones {
    const char* name;
    const char* archive;  // the TZ of Cellarer
    const char* purge;    // the TZ of Gleaner
};

class GleanerZones : public Gleaner, public testing::WithParamInterface<Zones> {
protected:
    // Moves the recorded start of the jacket's archives, in every form the
    // catalogue keeps it, by the seconds given.
    void MoveStart(const char* jacket, int seconds)
    {
        const std::string where =
            " WHERE jckdid = " + cataloguetest::Quote(CORB_ObjectId(COMN_Guid(jacket)).AsString().std());
        const std::string by = "'" + std::string(seconds < 0 ? "" : "+") + std::to_string(seconds) + " seconds'";
        std::vector<std::string> columns = {"logicalarchivecreatedtm"};
        if (m_db.Query("SELECT COUNT(*) FROM pragma_table_info('dbcs_logicalarchive')"
                       " WHERE name = 'logicalarchivecreateutcdtm'") == "1") {
            columns.push_back("logicalarchivecreateutcdtm");
        }
        for (const std::string& column : columns) {
            m_db.Execute("UPDATE dbcs_logicalarchive SET " + column + " = datetime(" + column + ", " + by + ")" +
                         where);
        }
    }
};

TEST_P(GleanerZones, AForkFileSavedAfterItsFilesArchiveStaysWhicheverProgramsZoneIsAhead)
{
    AddForkFileShares();
    fs::create_directories(m_dir.file("root"));
    struct Case {
        const char* job;  // share/job folder
        const char* jacket;
        const char* forks;  // the folder the fork file lies in, "._" prefixed to the name for a companion
        bool savedAfter;    // saved anew after the archive (else older than it)
        bool stays;
    };
    const Case cases[] = {
        {"double/New", kJob1, "._", true, true},
        {"double/Old", kJob2, "._", false, false},
        {"helios/New", kJob3, ".rsrc/", true, true},
        {"helios/Old", kJob4, ".rsrc/", false, true},
    };
    json jackets = json::array();
    int n = 0;
    for (const Case& c : cases) {
        const std::string job = c.job;
        Write(job + "/a.pdf", "a of " + job);
        const std::string fork = "fork of a of " + job;
        Write(job + "/" + c.forks + "a.pdf",
              std::string(c.forks) == "._" ? AppleDoubleCompanion(fork) : HeliosResourceFile(fork));
        json registered = RegisteredFile(++n, job.substr(job.find('/') + 1) + "\\a.pdf");
        registered["location"]["share"] = job.substr(0, job.find('/'));
        jackets.push_back(JacketOnShare(c.jacket, job, json::array({registered})));
    }
    StartPeers(jackets);
    for (const Case& c : cases)
        m_fake.AddTask(0, ArchiveTicket(c.jacket));
    const testsupport::ChildResult archived = RunIn(CELLARER, GetParam().archive, "cellarer.log");
    ASSERT_EQ(archived.exitCode, 0) << archived.output << archived.error;
    ASSERT_EQ(Finished(), (std::vector<std::pair<int, int>>{{1, 0}, {2, 0}, {3, 0}, {4, 0}}))
        << testsupport::ReadFile(m_dir.file("cellarer.log"));

    std::vector<std::string> forks;
    for (const Case& c : cases) {
        const std::string job = c.job;
        const std::string fork = m_dir.file(job + "/" + c.forks + "a.pdf");
        fs::remove(m_dir.file(job + "/a.pdf"));
        if (c.savedAfter) {
            const std::string saved = testsupport::ReadFile(fork) + " saved anew";
            testsupport::WriteFile(fork + ".saving", saved);
            fs::rename(fork + ".saving", fork);
        } else {
            MoveStart(c.jacket, 3600);
        }
        forks.push_back(fork);
    }
    AwaitFileSystemClockPast({forks[0], forks[1]});
    AwaitFileSystemClockPast({forks[2], forks[3]});
    std::vector<int32_t> purges;
    for (const Case& c : cases)
        purges.push_back(m_fake.AddTask(0, Ticket(c.jacket, false)));
    m_result = RunIn(GLEANER, GetParam().purge, "gleaner.log");
    EXPECT_EQ(m_result.exitCode, 0) << m_result.output << m_result.error << Log();

    const std::map<int, std::vector<Received>> messages = Messages();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.job);
        std::string root = PlatformWideToUtf8(Unc(c.job)) + "\\";
        std::string forkPath = root + c.forks + "a.pdf";
        std::replace(forkPath.begin(), forkPath.end(), '/', '\\');
        const std::vector<std::string> codes = Codes(Composed(messages.at(purges[i])));
        EXPECT_EQ(fs::exists(forks[i]), c.stays) << testing::PrintToString(codes) << Log();
        EXPECT_EQ(std::find(codes.begin(), codes.end(),
                            std::to_string(AELM_MSG_UNARCHIVED_FORK_FILE_STAYS) + " " + forkPath + " " + root +
                                "a.pdf") != codes.end(),
                  c.savedAfter)
            << testing::PrintToString(codes) << Log();
    }
}

INSTANTIATE_TEST_SUITE_P(Zones, GleanerZones,
                         testing::Values(Zones{"ArchiveAhead", "Etc/GMT-14", "Etc/GMT+12"},
                                         Zones{"ArchiveBehind", "Etc/GMT+12", "Etc/GMT-14"}),
                         [](const testing::TestParamInfo<Zones>& info) { return std::string(info.param.name); });

// A retrieve that may overwrite, of a.pdf whose user saved a newer version
// since its archive (with or without a fork on either side), held inside
// its commit right after one of its renames (the delay points of the
// error-injection entry RESTORE) and killed there; then an archive and a
// purge of the whole job. The archive does not take a.pdf: its data and
// its fork file may be a pairing that never was (the user's data with the
// archived fork), and the user's fork may lie under a restore's name; it
// names the file and what the restore left (1054701), and records no new
// version of it. (A commit killed once the data was in place, where no fork
// file was replaced, was over: a.pdf is the archived one, and nothing is
// said of it.) The purge keeps a.pdf, and what the restore left: the
// user's fork is still on disk, byte for byte, and so is the user's data
// unless the commit had put the archived data in its place. (Before, the
// archive recorded a.pdf as it found it, and a purge deleted the user's
// fork, moved aside under a restore's name, as an orphan AppleDouble file.)
TEST_F(Gleaner, ARetrieveCutShortInsideItsCommitLosesNoForkAndNoPairingThatNeverWasIsArchived)
{
    AddForkFileShares();
    fs::create_directories(m_dir.file("root"));
    struct Case {
        const char* share;  // "double" (AppleDouble files) or "helios" (resource files)
        bool archivedFork;  // the archived a.pdf has a fork (the restored file's)
        bool newerFork;     // the user's newer a.pdf has one (the online file's)
        const char* point;  // the commit's point it is killed at
    };
    // 0 the forks swapped, 1 the online fork file moved aside, 2 the
    // restored one moved in, 3 the data in place. (A Helios restore over a
    // ".rsrc" folder that is there waits seconds for the server's record:
    // the swap is the one such case.)
    const Case cases[] = {
        {"double", true, true, "0"},  {"double", false, true, "1"}, {"double", true, false, "2"},
        {"double", true, true, "3"},  {"double", false, true, "3"}, {"double", false, false, "3"},
        {"helios", true, true, "0"},  {"helios", false, true, "1"}, {"helios", true, false, "2"},
        {"helios", false, true, "3"},
    };
    const auto jacketOf = [](size_t i) {
        char id[40];
        std::snprintf(id, sizeof id, "00000000-0000-0000-00ae-%012zx", i + 1);
        return std::string(id);
    };
    const auto jobOf = [&](size_t i) { return std::string(cases[i].share) + "/R" + std::to_string(i + 1); };
    const auto forkFileOf = [&](size_t i) {
        return std::string(cases[i].share) == "double" ? jobOf(i) + "/._a.pdf" : ResourceFileOf(jobOf(i) + "/a.pdf");
    };
    const auto forkBytes = [&](size_t i, const std::string& fork) {
        return std::string(cases[i].share) == "double" ? AppleDoubleCompanion(fork) : HeliosResourceFile(fork);
    };
    const auto userFork = [&](size_t i) { return forkBytes(i, "the user's newer fork of " + jobOf(i)); };
    json jackets = json::array();
    std::vector<std::string> jacketIds;
    for (size_t i = 0; i < std::size(cases); ++i) {
        jacketIds.push_back(jacketOf(i));
        Write(jobOf(i) + "/a.pdf", "archived a.pdf of " + jobOf(i));
        if (cases[i].archivedFork) Write(forkFileOf(i), forkBytes(i, "archived fork of " + jobOf(i)));
        json registered = RegisteredFile(static_cast<int>(i + 1), "R" + std::to_string(i + 1) + "\\a.pdf");
        registered["location"]["share"] = cases[i].share;
        jackets.push_back(JacketOnShare(jacketIds.back().c_str(), jobOf(i), json::array({registered})));
        JobRecord(jacketIds.back().c_str(), jobOf(i));
    }
    StartPeers(jackets);
    for (const std::string& jacket : jacketIds)
        m_fake.AddTask(0, ArchiveTicket(jacket.c_str()));
    const testsupport::ChildResult archived = RunIn(CELLARER, "UTC", "cellarer.log");
    ASSERT_EQ(archived.exitCode, 0) << archived.output << archived.error;
    ASSERT_EQ(Finished().size(), std::size(cases));
    for (const auto& [task, failed] : Finished())
        ASSERT_EQ(failed, 0) << task << testsupport::ReadFile(m_dir.file("cellarer.log"));

    // The user's newer versions, then the retrieves, each in a program of
    // its own, held and killed (through a coordinator of their own: the
    // killed tasks are never handed out again).
    for (size_t i = 0; i < std::size(cases); ++i) {
        Write(jobOf(i) + "/a.pdf", "the user's newer a.pdf of " + jobOf(i), 1704873600 + 3600);
        if (cases[i].newerFork) {
            Write(forkFileOf(i), userFork(i));
        } else if (fs::remove(m_dir.file(forkFileOf(i))) && std::string(cases[i].share) == "helios") {
            fs::remove(m_dir.file(jobOf(i) + "/.rsrc"));
        }
    }
    RegistryTestStore::SetNumber(Section(L"Archiver").c_str(), L"EnableErrorInjection", 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(jobOf(i));
        const std::string point = cases[i].point;
        // A table of its own for each kill: the killed program never lets
        // its entry go.
        ASSERT_EQ(Inject({"create", "1"}).exitCode, 0);
        ASSERT_EQ(Inject({"set", "RESTORE", "--delay", point}).exitCode, 0);
        {
            testsupport::ServerProcess held({VELMO_INJECT, "hold", "RESTORE", point}, "holding", InjectionRoot(), 30000,
                                            true);
            FakeCoordinator coordinator;
            coordinator.SetNoTaskWhenEmpty(true);
            coordinator.AddTask(3, ArchiveTicket(jacketIds[i].c_str(), true));
            testsupport::StartedChild cellarer(ProgramArguments(CELLARER, coordinator.Port()),
                                               ProgramEnvironment("UTC", "retrieve.log"));
            ASSERT_EQ(Inject({"wait", "RESTORE", point, "--timeout", "30"}).exitCode, 0)
                << testsupport::ReadFile(m_dir.file("retrieve.log"));
            cellarer.Kill();
            EXPECT_EQ(cellarer.Wait().signal, SIGKILL);
            held.CloseInput();
        }
        EXPECT_EQ(Inject({"remove"}).exitCode, 0);
    }
    RegistryTestStore::SetNumber(Section(L"Archiver").c_str(), L"EnableErrorInjection", 0);

    std::vector<int32_t> archives;
    for (const std::string& jacket : jacketIds)
        archives.push_back(m_fake.AddTask(0, ArchiveTicket(jacket.c_str())));
    const testsupport::ChildResult again = RunIn(CELLARER, "UTC", "cellarer.log");
    ASSERT_EQ(again.exitCode, 0) << again.output << again.error;
    std::vector<int32_t> purges;
    for (const std::string& jacket : jacketIds)
        purges.push_back(m_fake.AddTask(0, Ticket(jacket.c_str(), false)));
    m_result = RunIn(GLEANER, "UTC", "gleaner.log");
    EXPECT_EQ(m_result.exitCode, 0) << m_result.output << m_result.error << Log();

    const std::map<int, std::vector<Received>> messages = Messages();
    const auto named = [&](int32_t task, const std::string& path) {
        const auto sent = messages.find(task);
        if (sent == messages.end()) return false;
        return std::any_of(sent->second.begin(), sent->second.end(), [&](const Received& message) {
            return message.code == AELM_MSG_RESTORE_NOT_FINISHED && !message.parameters.empty() &&
                   message.parameters[0] == path && message.parameters.size() == 2 &&
                   message.parameters[1].find(".~velmo-restore.") != std::string::npos;
        });
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(jobOf(i) + " killed at point " + c.point + (c.archivedFork ? ", archived with a fork" : "") +
                     (c.newerFork ? ", the user's with a fork" : ""));
        const std::string path = PlatformWideToUtf8(Unc(jobOf(i) + "/a.pdf"));
        const bool dataInPlace = std::string(c.point) == "3";
        if (dataInPlace && !c.newerFork) {
            // No fork file was replaced: the commit was over, and a.pdf is
            // the archived one, as any whole retrieve leaves it.
            EXPECT_FALSE(named(archives[i], path)) << testsupport::ReadFile(m_dir.file("cellarer.log"));
            if (Exists(jobOf(i) + "/a.pdf")) {
                EXPECT_EQ(testsupport::ReadFile(m_dir.file(jobOf(i) + "/a.pdf")), "archived a.pdf of " + jobOf(i));
            }
            continue;
        }
        EXPECT_TRUE(named(archives[i], path)) << testsupport::ReadFile(m_dir.file("cellarer.log"));
        EXPECT_EQ(
            m_db.Query("SELECT COUNT(*) FROM dbcs_archivefile WHERE regfileid = " +
                       cataloguetest::Quote(COMN_Guid(FileId(static_cast<int>(i + 1)).c_str()).ToAscii85String())),
            "1")
            << "a.pdf archived again";
        EXPECT_TRUE(Exists(jobOf(i) + "/a.pdf")) << Log();
        if (Exists(jobOf(i) + "/a.pdf")) {
            EXPECT_EQ(testsupport::ReadFile(m_dir.file(jobOf(i) + "/a.pdf")),
                      (dataInPlace ? "archived a.pdf of " : "the user's newer a.pdf of ") + jobOf(i));
        }
        if (dataInPlace) {
            EXPECT_TRUE(named(purges[i], path)) << Log();
        }
        if (!c.newerFork) continue;
        bool kept = false;
        std::error_code gone;  // the job folder purged whole
        for (const auto& entry : fs::recursive_directory_iterator(m_dir.file(jobOf(i)), gone)) {
            kept = kept || (entry.is_regular_file() && testsupport::ReadFile(entry.path().string()) == userFork(i));
        }
        EXPECT_TRUE(kept) << "the user's fork is lost\n" << Log();
    }
}

// A server down while Gleaner takes a purge: velmo-peers stopped (the
// naming service still names its objects), the naming service stopped
// (velmo-peers still serves), or the catalogue's PostgreSQL server stopped
// (the program's sessions made at its start are cut, a new one is
// refused). The purge cannot ask the jacket directory for the job folder,
// or the catalogue for the job's archived copies: it fails, naming what it
// could not reach, and deletes nothing. The program stays up: once the
// server is back, its next purge of the job purges it whole, and it ends at
// Ctrl-C as it should.
struct PurgeOutage {
    testsupport::DownServer down;
    int32_t named;  // the message that names what the purge could not reach
};

void PrintTo(const PurgeOutage& outage, std::ostream* out) { *out << testsupport::NameOf(outage.down) << " down"; }

class GleanerOutages : public Gleaner, public testing::WithParamInterface<PurgeOutage> {
protected:
    GleanerOutages() : Gleaner(GetParam().down) {}
    ~GleanerOutages() override
    {
        // Up again for the next test, whatever became of this one.
        if (GetParam().down == testsupport::DownServer::kCatalogue) testsupport::PostgresCluster::Shared().Start();
    }

    // The message's text (Codes): the catalogue's names the catalogue.
    std::string Named() const
    {
        const std::string code = std::to_string(GetParam().named);
        return GetParam().down == testsupport::DownServer::kCatalogue ? code + " " + m_db.ServerName() : code;
    }
};

TEST_P(GleanerOutages, APurgeThatCannotReachItsServerFailsNamingItAndDeletesNothing)
{
    StartPeers(json::array({Jacket(kJob1, "Job 1", ArchivedAndRegistered(2))}));
    testsupport::ServerProcess gleaner(Arguments(), "Disk Purge starting", Environment());
    // Logged on to the catalogue: it registers its service after that.
    ASSERT_TRUE(m_fake.WaitForFrames("REGISTER", 1)) << Log();
    testsupport::TakeDown(GetParam().down, m_naming, *m_peers);
    m_fake.AddTask(0, Ticket(kJob1, false));
    ASSERT_TRUE(gleaner.WaitForLine("Task: 1 is finished", 120000)) << "the program ended:\n" << Log();
    ASSERT_TRUE(m_fake.WaitForFrames("FINISH", 1));
    EXPECT_EQ(Finished(), (std::vector<std::pair<int, int>>{{1, 1}})) << Log();
    EXPECT_EQ(Codes(Composed(Messages()[1])),
              (std::vector<std::string>{std::to_string(AELM_MSG_PURGE_STARTED), Named()}))
        << Log();
    for (const char* kept : {"jobs/Job 1/a.pdf", "jobs/Job 1/b.pdf"}) {
        EXPECT_TRUE(Exists(kept)) << kept;
    }

    testsupport::BringBack(GetParam().down, m_naming, *m_peers);
    m_fake.AddTask(0, Ticket(kJob1, false));
    ASSERT_TRUE(gleaner.WaitForLine("Task: 2 is finished", 120000)) << "the program ended:\n" << Log();
    ASSERT_TRUE(m_fake.WaitForFrames("FINISH", 2));
    EXPECT_EQ(Finished(), (std::vector<std::pair<int, int>>{{1, 1}, {2, 0}})) << Log();
    EXPECT_FALSE(Exists("jobs/Job 1")) << Log();
    EXPECT_EQ(CallsOf("SetJacketOnlineState"), 1u);
    const int status = gleaner.Stop(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << Log();
}

INSTANTIATE_TEST_SUITE_P(
    Down, GleanerOutages,
    testing::Values(PurgeOutage{testsupport::DownServer::kPeers, ARCH_MSG_JACKET_SERVER_BIND},
                    PurgeOutage{testsupport::DownServer::kNaming, AELM_MSG_NAMING_SERVICE_UNREACHABLE},
                    PurgeOutage{testsupport::DownServer::kCatalogue, DBIF_MSG_CATALOGUE_UNREACHABLE}),
    [](const testing::TestParamInfo<PurgeOutage>& info) { return std::string(testsupport::NameOf(info.param.down)); });

// The catalogue's server stops while a purge is under way, after it
// deleted its first file: the next file's check cannot reach it, so no
// later file is judged or deleted, and the task ends there, failed, naming
// the catalogue before its closing counts (the other files not processed),
// whatever the ticket's file-error limit (0: go on after file errors; 1:
// stop at the first). The first file's deletion was recorded before the
// stop; the next purge, with the server back, purges the rest. (Before,
// each later file failed on its own with 1054505, and a ticket that stops
// at the first file error ended with 1054503 alone.)
class GleanerCatalogueOutage : public Gleaner, public testing::WithParamInterface<int> {
protected:
    GleanerCatalogueOutage() : Gleaner(testsupport::DownServer::kCatalogue) {}
    ~GleanerCatalogueOutage() override { testsupport::PostgresCluster::Shared().Start(); }
};

INSTANTIATE_TEST_SUITE_P(MaxErrors, GleanerCatalogueOutage, testing::Values(0, 1));

TEST_P(GleanerCatalogueOutage, APurgeWhoseCatalogueStopsMidwayDeletesNothingMoreAndFailsNamingIt)
{
    StartPeers(json::array({Jacket(kJob1, "Job 1", ArchivedAndRegistered(3))}));
    std::unique_ptr<testsupport::StartedChild> gleaner = StartHeldAfterFirstFile(kJob1, GetParam());
    testsupport::PostgresCluster::Shared().Stop();
    m_fake.ReleaseReplies();
    if (!m_fake.WaitForFrames("FINISH", 1, 120000)) gleaner->Kill();
    EXPECT_EQ(gleaner->Wait().exitCode, 0) << Log();
    EXPECT_EQ(Finished(), (std::vector<std::pair<int, int>>{{1, 1}})) << Log();
    const std::vector<std::string> codes = Codes(Composed(Messages()[1]));
    ExpectLast(codes, {std::to_string(DBIF_MSG_CATALOGUE_UNREACHABLE) + " " + m_db.ServerName(),
                       std::to_string(AELM_MSG_FILES_PROCESSED) + " 1",
                       std::to_string(AELM_MSG_FILES_NOT_PROCESSED) + " 2"});
    for (const int32_t code : {AELM_MSG_SERVICE_FAILED_UNEXPECTEDLY, AELM_MSG_FILE_CHECK_ERROR, AELM_MSG_FILES_FAILED,
                               AELM_MSG_ABORTED_FOR_FILE_ERRORS}) {
        EXPECT_FALSE(HasMessage(codes, std::to_string(code))) << code << Log();
    }
    EXPECT_FALSE(Exists("jobs/Job 1/a.pdf"));
    for (const char* kept : {"jobs/Job 1/b.pdf", "jobs/Job 1/c.pdf"}) {
        EXPECT_TRUE(Exists(kept)) << kept;
    }

    testsupport::PostgresCluster::Shared().Start();
    ExpectFilesAsTheirRows({"1|1", "0|0", "0|0"});
    m_fake.AddTask(0, Ticket(kJob1, false));
    Run();
    EXPECT_EQ(m_result.exitCode, 0) << m_result.output << m_result.error << Log();
    EXPECT_EQ(Finished(), (std::vector<std::pair<int, int>>{{1, 1}, {2, 0}})) << Log();
    EXPECT_FALSE(Exists("jobs/Job 1")) << Log();
}

// The jacket directory goes down (velmo-peers stopped) once a clean
// whole-jacket purge disabled the job's hot folders: the purge removes the
// job folder, cannot record the job purged, leaves an empty job folder in
// its place and fails naming the jacket directory. A purge of the job while
// it is still down fails naming it too; the next one, with the server back,
// finds the empty folder and finishes the job as usual: the folder removed,
// the job offline and completed as its ticket asks, and no word of a
// missing folder. (Before, the folder stayed gone, and that purge sent
// 1054622 "... it was not purged" and then 1054695 "... the job was set
// offline" by a record in the catalogue.)
TEST_F(Gleaner, APurgeThatCannotReachTheJacketDirectoryAfterRemovingTheJobFolderLeavesTheJobForTheNextPurge)
{
    StartPeers(json::array({Jacket(kJob1, "Job 1", ArchivedAndRegistered(2), true)}));
    const auto disabled = [](const json& frame) {
        return frame["type"] == "TASKMSG" && frame["dir"] == "in" &&
               Decode(frame["hex"].get<std::string>()).code == static_cast<int>(AELM_MSG_HOT_FOLDERS_DISABLED);
    };
    m_fake.HoldReplies(disabled);
    testsupport::ServerProcess gleaner(Arguments(), "Disk Purge starting", Environment());
    m_fake.AddTask(0, Ticket(kJob1, true));
    const bool held = m_fake.WaitFor(
        [&](const std::vector<json>& frames) { return std::any_of(frames.begin(), frames.end(), disabled); });
    testsupport::TakeDown(testsupport::DownServer::kPeers, m_naming, *m_peers);
    m_fake.ReleaseReplies();
    ASSERT_TRUE(held) << Log();
    ASSERT_TRUE(gleaner.WaitForLine("Task: 1 is finished", 120000)) << "the program ended:\n" << Log();
    EXPECT_TRUE(fs::is_directory(m_dir.file("jobs/Job 1"))) << Log();
    EXPECT_TRUE(fs::is_empty(m_dir.file("jobs/Job 1")));
    m_fake.AddTask(0, Ticket(kJob1, true));
    ASSERT_TRUE(gleaner.WaitForLine("Task: 2 is finished", 120000)) << "the program ended:\n" << Log();
    testsupport::BringBack(testsupport::DownServer::kPeers, m_naming, *m_peers);
    m_fake.AddTask(0, Ticket(kJob1, true));
    ASSERT_TRUE(gleaner.WaitForLine("Task: 3 is finished", 120000)) << "the program ended:\n" << Log();
    ASSERT_TRUE(m_fake.WaitForFrames("FINISH", 3));

    EXPECT_EQ(Finished(), (std::vector<std::pair<int, int>>{{1, 1}, {2, 1}, {3, 0}})) << Log();
    EXPECT_FALSE(Exists("jobs/Job 1")) << Log();
    const auto messages = Messages();
    ExpectLast(Codes(Composed(messages.at(1))),
               {std::to_string(AELM_MSG_HOT_FOLDERS_DISABLED), std::to_string(ARCH_MSG_JACKET_SERVER_CORBA),
                std::to_string(AELM_MSG_FILES_PROCESSED) + " 2"});
    // The program asks the server it bound before, which is gone.
    EXPECT_EQ(Codes(Composed(messages.at(2))),
              (std::vector<std::string>{std::to_string(AELM_MSG_PURGE_STARTED),
                                        std::to_string(ARCH_MSG_JACKET_SERVER_CORBA)}));
    EXPECT_EQ(Codes(Composed(messages.at(3))),
              (std::vector<std::string>{std::to_string(AELM_MSG_PURGE_STARTED), std::to_string(AELM_MSG_PURGE_ANY_POOL),
                                        std::to_string(AELM_MSG_HOT_FOLDERS_DISABLED),
                                        std::to_string(AELM_MSG_FILES_PROCESSED) + " 0"}))
        << Log();
    // The first purge's call never reached the server; the third's did.
    EXPECT_EQ(CallsOf("SetJacketOnlineState"), 1u);
    EXPECT_EQ(CallsOf("SetJacketStatus"), 1u);
    EXPECT_EQ(CallsOf("DisableAllVirtualPrinters"), 2u);
    const int status = gleaner.Stop(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << Log();
}

// A clean whole-jacket purge removes the job folder and the jacket
// directory refuses the job's state: the purge fails naming it and leaves an
// empty job folder in place of the one it removed. What then becomes of the
// folder decides the next purge: left as it is, that purge finishes the job
// as usual (offline and completed, no missing folder reported); made again
// by hand with a file never archived, or the empty folder given a file by a
// user, and then renamed away or its share emptied (re-pointed to an empty
// folder), the folder is missing where its share answers and the job stays
// as it is (1054622). (Before, the removed folder stayed gone and a record
// in the catalogue that a purge had removed it outlived the folder made
// again: the next purge set such jobs offline and completed, 1054695, their
// files never archived out of sight.)
TEST_F(Gleaner, APurgeThatCannotRecordTheJobsStateLeavesAnEmptyFolderThatOnlyAsItIsLetsTheNextPurgeFinishTheJob)
{
    enum class Made { kNothing, kByHand, kUserSaveInEmptyFolder };
    enum class Hidden { kNo, kRenamed, kShareEmptied };
    struct Case {
        const char* what;
        const char* jacket;
        const char* job;  // "share/job folder"
        Made made;
        Hidden hidden;
    };
    const std::vector<Case> cases = {
        {"nothing made again", kJob2, "jobs/Job 2", Made::kNothing, Hidden::kNo},
        {"made again by hand, renamed away", kJob3, "jobs/Job 3", Made::kByHand, Hidden::kRenamed},
        {"made again by hand, its share emptied", kJob4, "sharea/Job 4", Made::kByHand, Hidden::kShareEmptied},
        {"a file saved in the empty folder, renamed away", kJob5, "jobs/Job 5", Made::kUserSaveInEmptyFolder,
         Hidden::kRenamed},
        {"a file saved in the empty folder, its share emptied", kJob6, "shareb/Job 6", Made::kUserSaveInEmptyFolder,
         Hidden::kShareEmptied},
    };
    AddShares({"sharea", "shareb"});
    json jackets = json::array();
    int n = 0;
    for (const Case& c : cases) {
        const std::string job = c.job;
        jackets.push_back(JobOfOneArchivedFile(c.jacket, job, ++n));
        m_fake.AddTask(0, Ticket(c.jacket, true));
    }
    StartPeers(json{{"jackets", jackets},
                    {"injections",
                     {{"JKDR::idlJacketDirectory::SetJacketOnlineState",
                       {{"failure", {{"code", 1990003}, {"message", "directory busy"}}}}}}}},
               true);
    auto messages = Run();
    EXPECT_EQ(m_result.exitCode, 0) << m_result.output << m_result.error << Log();
    ASSERT_EQ(Finished().size(), cases.size()) << Log();
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(Finished()[i], (std::pair<int, int>{static_cast<int>(i) + 1, 1})) << c.what;
        EXPECT_TRUE(HasMessage(Codes(Composed(messages.at(static_cast<int>(i) + 1))),
                               std::to_string(ARCH_MSG_JACKET_SERVER_CORBA)))
            << c.what;
        EXPECT_TRUE(fs::is_directory(m_dir.file(c.job)) && fs::is_empty(m_dir.file(c.job))) << c.what << "\n" << Log();
    }

    for (const Case& c : cases) {
        const std::string job = c.job;
        const std::string folder = m_dir.file(job);
        if (c.made == Made::kByHand) {
            fs::remove_all(folder);
            fs::create_directories(folder);
            Write(job + "/new.pdf", "never archived");
        } else if (c.made == Made::kUserSaveInEmptyFolder) {
            fs::create_directories(folder);
            Write(job + "/saved.pdf", "saved by a user");
        }
        if (c.hidden == Hidden::kRenamed) {
            fs::rename(folder, m_dir.file("outside/" + job.substr(job.find('/') + 1)));
        } else if (c.hidden == Hidden::kShareEmptied) {
            const std::string share = job.substr(0, job.find('/'));
            fs::create_directories(m_dir.file("empty " + share));
            RegistryTestStore::SetText(kPlatform, PlatformUtf8ToWide(share).c_str(),
                                       PlatformUtf8ToWide(m_dir.file("empty " + share)));
        }
        m_fake.AddTask(0, Ticket(c.jacket, true));
    }
    StartPeers(jackets);
    const size_t online = CallsOf("SetJacketOnlineState");
    const size_t status = CallsOf("SetJacketStatus");
    messages = Run();
    EXPECT_EQ(m_result.exitCode, 0) << m_result.output << m_result.error << Log();
    ASSERT_EQ(Finished().size(), 2 * cases.size()) << Log();
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const int task = static_cast<int>(cases.size() + i) + 1;
        EXPECT_EQ(Finished()[cases.size() + i], (std::pair<int, int>{task, 0})) << c.what;
        const std::vector<std::string> expected =
            c.made == Made::kNothing ? std::vector<std::string>{std::to_string(AELM_MSG_PURGE_STARTED),
                                                                std::to_string(AELM_MSG_PURGE_ANY_POOL),
                                                                std::to_string(AELM_MSG_FILES_PROCESSED) + " 0"}
                                     : std::vector<std::string>{std::to_string(AELM_MSG_PURGE_STARTED),
                                                                std::to_string(AELM_MSG_JOB_FOLDER_NOT_A_FOLDER)};
        EXPECT_EQ(Codes(Composed(messages.at(task))), expected) << c.what << "\n" << Log();
    }
    EXPECT_FALSE(Exists("jobs/Job 2"));
    EXPECT_EQ(testsupport::ReadFile(m_dir.file("outside/Job 3/new.pdf")), "never archived");
    EXPECT_EQ(testsupport::ReadFile(m_dir.file("sharea/Job 4/new.pdf")), "never archived");
    EXPECT_EQ(testsupport::ReadFile(m_dir.file("outside/Job 5/saved.pdf")), "saved by a user");
    EXPECT_EQ(testsupport::ReadFile(m_dir.file("shareb/Job 6/saved.pdf")), "saved by a user");
    // Only the job left as it is was recorded purged.
    EXPECT_EQ(CallsOf("SetJacketOnlineState") - online, 1u);
    EXPECT_EQ(CallsOf("SetJacketStatus") - status, 1u);
}

// Jackets A and B rooted at one folder, B's file archived and gone from it
// (B purged before). A's clean whole-jacket purge removes the folder and the
// jacket directory refuses A's state; B's retrieve brings B's file back into
// the folder, a user saves a new file there, and the folder is renamed away.
// A's next purge finds the folder missing where its share answers: A stays
// as it is (1054622), neither offline nor completed, and the folder moved
// away keeps both files. (Before, a record that the purge had removed the
// folder, which only a purge or retrieve of A itself erased, let that purge
// set A offline and completed, 1054695.)
TEST_F(Gleaner, AnotherJacketsRetrieveIntoTheFolderAPurgeRemovedLetsNoLaterPurgeSetTheFirstJobOffline)
{
    constexpr int kArchive = 0;
    constexpr int kRetrieve = 3;
    const json a = Jacket(kJob1, "Shared", json::array({RegisteredFile(1, "Shared\\a.pdf")}));
    const json b = Jacket(kJob2, "Shared", json::array({RegisteredFile(2, "Shared\\b.pdf")}));
    Write("jobs/Shared/b.pdf", "b of jacket B");
    fs::create_directories(m_dir.file("root"));
    StartPeers(json::array({a, b}));
    m_fake.AddTask(kArchive, ArchiveTicket(kJob2));
    testsupport::ChildResult cellarer = RunIn(CELLARER, "UTC", "cellarer.log");
    ASSERT_EQ(cellarer.exitCode, 0) << cellarer.output << cellarer.error;
    ASSERT_EQ(Finished(), (std::vector<std::pair<int, int>>{{1, 0}}))
        << testsupport::ReadFile(m_dir.file("cellarer.log"));
    fs::remove(m_dir.file("jobs/Shared/b.pdf"));
    Write("jobs/Shared/a.pdf", "a of jacket A");
    Archive(kJob1, 1, "jobs/Shared/a.pdf", kArch1);

    StartPeers(json{{"jackets", {a, b}},
                    {"injections",
                     {{"JKDR::idlJacketDirectory::SetJacketOnlineState",
                       {{"failure", {{"code", 1990003}, {"message", "directory busy"}}}}}}}},
               true);
    m_fake.AddTask(0, Ticket(kJob1, true));
    Run();
    EXPECT_EQ(m_result.exitCode, 0) << m_result.output << m_result.error << Log();
    ASSERT_EQ(Finished().size(), 2u) << Log();
    EXPECT_EQ(Finished()[1], (std::pair<int, int>{2, 1})) << Log();
    EXPECT_FALSE(Exists("jobs/Shared/a.pdf")) << Log();

    StartPeers(json::array({a, b}));
    JobRecord(kJob2, "jobs/Shared");
    m_fake.AddTask(kRetrieve, ArchiveTicket(kJob2, false));
    cellarer = RunIn(CELLARER, "UTC", "cellarer.log");
    ASSERT_EQ(cellarer.exitCode, 0) << cellarer.output << cellarer.error;
    ASSERT_EQ(Finished().size(), 3u);
    ASSERT_EQ(Finished()[2], (std::pair<int, int>{3, 0}))
        << testing::PrintToString(Codes(Composed(Messages()[3]))) << testsupport::ReadFile(m_dir.file("cellarer.log"));
    ASSERT_EQ(testsupport::ReadFile(m_dir.file("jobs/Shared/b.pdf")), "b of jacket B");
    Write("jobs/Shared/new.pdf", "saved by a user");
    fs::rename(m_dir.file("jobs/Shared"), m_dir.file("outside/Shared"));

    const size_t online = CallsOf("SetJacketOnlineState");
    const size_t status = CallsOf("SetJacketStatus");
    m_fake.AddTask(0, Ticket(kJob1, true));
    const auto messages = Run();
    EXPECT_EQ(m_result.exitCode, 0) << m_result.output << m_result.error << Log();
    ASSERT_EQ(Finished().size(), 4u) << Log();
    EXPECT_EQ(Finished()[3], (std::pair<int, int>{4, 0})) << Log();
    EXPECT_EQ(Codes(Composed(messages.at(4))),
              (std::vector<std::string>{std::to_string(AELM_MSG_PURGE_STARTED),
                                        std::to_string(AELM_MSG_JOB_FOLDER_NOT_A_FOLDER)}))
        << Log();
    EXPECT_EQ(CallsOf("SetJacketOnlineState"), online);
    EXPECT_EQ(CallsOf("SetJacketStatus"), status);
    EXPECT_EQ(testsupport::ReadFile(m_dir.file("outside/Shared/b.pdf")), "b of jacket B");
    EXPECT_EQ(testsupport::ReadFile(m_dir.file("outside/Shared/new.pdf")), "saved by a user");
}

// A job folder only out of sight, each way: the purge finds it missing, so
// the job stays as it is (no state recorded, 1054622 alone), whatever the
// catalogue holds of its registered files; nothing of it is touched. An operator who wants such a
// job set offline makes an empty folder under its name: a whole-jacket
// purge then removes that folder and records the job purged.
TEST_F(Gleaner, AJobFolderOnlyOutOfSightLeavesTheJobAsItIsAndAnEmptyFolderInItsPlaceLetsAPurgeFinishIt)
{
    AddShares({"mnt"});
    struct Case {
        const char* what;
        const char* jacket;
        const char* job;    // "share/job folder"
        const char* moved;  // where the job folder goes, below the test's folder
        // After the archive of its file f.pdf, before the folder goes: the
        // file rewritten, or a file never archived added.
        bool rewritten;
        bool added;
        bool purged;  // an empty folder is made in its place
    };
    const std::vector<Case> cases = {
        {"its share's folder empty, as a mount point without its volume", kJob2, "mnt/Job 2", "outside/volume/Job 2",
         false, false, false},
        {"moved away after an archived file was rewritten", kJob3, "jobs/Job 3", "outside/Job 3", true, false, false},
        {"moved away after a file never archived was added", kJob4, "jobs/Job 4", "outside/Job 4", false, true, false},
        {"moved away, an empty folder made under its name", kJob5, "jobs/Job 5", "outside/Job 5", false, false, true},
    };
    json jackets = json::array();
    int n = 0;
    for (const Case& c : cases) {
        const std::string job = c.job;
        jackets.push_back(JobOfOneArchivedFile(c.jacket, job, ++n));
        if (c.rewritten) Write(job + "/f.pdf", "rewritten, never archived", 1704960000);
        if (c.added) Write(job + "/new.pdf", "never archived");
        fs::create_directories(fs::path(m_dir.file(c.moved)).parent_path());
        fs::rename(m_dir.file(job), m_dir.file(c.moved));
        if (c.purged) fs::create_directories(m_dir.file(job));
    }
    ASSERT_TRUE(fs::is_empty(m_dir.file("mnt")));

    const auto messages = PurgeEach(jackets);
    ASSERT_EQ(Finished().size(), cases.size()) << Log();
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(Finished()[i], (std::pair<int, int>{static_cast<int>(i) + 1, 0})) << c.what;
        const std::vector<std::string> expected =
            c.purged ? std::vector<std::string>{std::to_string(AELM_MSG_PURGE_STARTED),
                                                std::to_string(AELM_MSG_PURGE_ANY_POOL),
                                                std::to_string(AELM_MSG_FILES_PROCESSED) + " 0"}
                     : std::vector<std::string>{std::to_string(AELM_MSG_PURGE_STARTED),
                                                std::to_string(AELM_MSG_JOB_FOLDER_NOT_A_FOLDER)};
        EXPECT_EQ(Codes(Composed(messages.at(static_cast<int>(i) + 1))), expected) << c.what << "\n" << Log();
        EXPECT_TRUE(Exists(std::string(c.moved) + "/f.pdf")) << c.what;
        EXPECT_FALSE(Exists(c.job)) << c.what;
    }
    EXPECT_EQ(CallsOf("SetJacketOnlineState"), 1u);
    EXPECT_EQ(Occurrences(Log(), "is missing: the job's state stays as it is"), 3u) << Log();
}

// A whole-jacket purge whose job folder's share cannot be reached (its
// folder missing; a share marked a mount point with nothing mounted, where
// every path answers 53) cannot know what the folder holds: it fails with
// 1054663 naming the folder, and the job stays as it is. A job folder
// missing where its share answers is the case the purge does not fail for:
// 1054622, the job as it is, the task successful. (The share's cases ended
// successful before.)
TEST_F(Gleaner, AJobFolderWhoseShareCannotBeReachedFailsThePurgeAndOneMissingFromAShareThatAnswersDoesNot)
{
    struct Case {
        const char* what;
        const char* jacket;
        const char* job;    // "share/job folder"
        const char* moved;  // where the share's folder or the job folder goes, below the test's folder
        bool failed;
    };
    const std::vector<Case> cases = {
        {"its share's folder missing", kJob2, "lost/Job 2", "outside/lost", true},
        {"its share a mount point with nothing mounted", kJob3, "mnt/Job 3", nullptr, true},
        {"missing from its share, which answers", kJob4, "jobs/Job 4", "outside/Job 4", false},
    };
    AddShares({"lost", "mnt"});
    json jackets = json::array();
    int n = 0;
    for (const Case& c : cases) {
        const std::string job = c.job;
        jackets.push_back(JobOfOneArchivedFile(c.jacket, job, ++n));
    }
    fs::rename(m_dir.file("lost"), m_dir.file("outside/lost"));
    fs::rename(m_dir.file("jobs/Job 4"), m_dir.file("outside/Job 4"));
    // The share's folder lies on its parent's device: nothing is mounted.
    RegistryTestStore::SetNumber((std::wstring(kPlatform) + L"\\MountPoints").c_str(), L"mnt", 1);

    const auto messages = PurgeEach(jackets);
    ASSERT_EQ(Finished().size(), cases.size()) << Log();
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string job = c.job;
        EXPECT_EQ(Finished()[i], (std::pair<int, int>{static_cast<int>(i) + 1, c.failed ? 1 : 0})) << c.what;
        const std::string missing =
            c.failed ? std::to_string(AELM_MSG_JOB_FOLDER_UNREACHABLE) + " " + PlatformWideToUtf8(Unc(job))
                     : std::to_string(AELM_MSG_JOB_FOLDER_NOT_A_FOLDER);
        EXPECT_EQ(Codes(Composed(messages.at(static_cast<int>(i) + 1))),
                  (std::vector<std::string>{std::to_string(AELM_MSG_PURGE_STARTED), missing}))
            << c.what << "\n"
            << Log();
    }
    // Nothing of the jobs was touched, and no state recorded.
    EXPECT_EQ(testsupport::ReadFile(m_dir.file("outside/lost/Job 2/f.pdf")), "lost/Job 2");
    EXPECT_EQ(testsupport::ReadFile(m_dir.file("mnt/Job 3/f.pdf")), "mnt/Job 3");
    EXPECT_EQ(testsupport::ReadFile(m_dir.file("outside/Job 4/f.pdf")), "jobs/Job 4");
    for (const char* operation :
         {"SetJacketOnlineState", "SetJacketStatus", "GetAllHotfolderLocations", "DisableAllVirtualPrinters"}) {
        EXPECT_EQ(CallsOf(operation), 0u) << operation;
    }
}

// The job folder is moved away while the purge deletes its files: the files
// still there then are elsewhere, and the job stays as it is, the missing
// folder reported once. Those files are not processed, not purged: the
// task counts them so and fails.
TEST_F(Gleaner, AJobFolderMovedAwayDuringThePurgeLeavesTheJobAsItIs)
{
    StartPeers(json::array({Jacket(kJob1, "Job 1", ArchivedAndRegistered(3), true)}));
    std::unique_ptr<testsupport::StartedChild> gleaner = StartHeldAfterFirstFile(kJob1);
    fs::rename(m_dir.file("jobs/Job 1"), m_dir.file("outside/Job 1"));
    FinishHeld(*gleaner);

    EXPECT_TRUE(Exists("outside/Job 1/b.pdf"));
    EXPECT_TRUE(Exists("outside/Job 1/c.pdf"));
    EXPECT_EQ(Finished(), (std::vector<std::pair<int, int>>{{1, 1}})) << Log();
    const std::vector<std::string> codes = Codes(Composed(Messages()[1]));
    EXPECT_EQ(std::count(codes.begin(), codes.end(), std::to_string(AELM_MSG_JOB_FOLDER_NOT_A_FOLDER)), 1)
        << testing::PrintToString(codes);
    ExpectLast(codes,
               {std::to_string(AELM_MSG_JOB_FOLDER_NOT_A_FOLDER), std::to_string(AELM_MSG_FILES_PROCESSED) + " 1",
                std::to_string(AELM_MSG_FILES_NOT_PROCESSED) + " 2"});
    EXPECT_EQ(CallsOf("SetJacketOnlineState"), 0u);
    EXPECT_EQ(CallsOf("DisableAllVirtualPrinters"), 0u);
    EXPECT_EQ(Occurrences(Log(), "The job folder '.*Job 1' went during the purge, not by it"), 1u) << Log();
}

// The job folder is moved away while the folder purge that ends a
// whole-jacket purge works in it (held as it deletes the litter there; the
// job's one file was gone already), a file never archived in it: the purge
// did not remove the folder, so the job stays as it is, its folder named.
TEST_F(Gleaner, AJobFolderMovedAwayDuringItsFolderPurgeLeavesTheJobAsItIs)
{
    StartPeers(json::array({Jacket(kJob1, "Job 1", ArchivedAndRegistered(1), true)}));
    fs::remove(m_dir.file("jobs/Job 1/a.pdf"));
    Write("jobs/Job 1/.DS_Store", "litter");
    Write("jobs/Job 1/new.pdf", "never archived");
    RegistryTestStore::SetNumber(Section(L"Archiver").c_str(), L"EnableErrorInjection", 1);
    ASSERT_EQ(Inject({"create", "1"}).exitCode, 0);
    ASSERT_EQ(Inject({"set", "PURGE", "--delay", "1"}).exitCode, 0);
    m_fake.SetNoTaskWhenEmpty(true);
    {
        testsupport::ServerProcess moved({VELMO_INJECT, "hold", "PURGE", "1"}, "holding", InjectionRoot(), 30000, true);
        m_fake.AddTask(0, Ticket(kJob1, true));
        testsupport::StartedChild gleaner(Arguments(), HeldEnvironment());
        ASSERT_EQ(Inject({"wait", "PURGE", "1", "--timeout", "60"}).exitCode, 0) << Log();
        fs::rename(m_dir.file("jobs/Job 1"), m_dir.file("outside/Job 1"));
        moved.CloseInput();
        moved.Stop(0);
        if (!m_fake.WaitForFrames("FINISH", 1)) gleaner.Kill();
        EXPECT_EQ(gleaner.Wait().exitCode, 0) << Log();
    }

    EXPECT_TRUE(Exists("outside/Job 1/new.pdf"));
    const std::vector<std::string> codes = Codes(Composed(Messages()[1]));
    EXPECT_TRUE(HasMessage(codes, std::to_string(AELM_MSG_JOB_FOLDER_NOT_A_FOLDER))) << testing::PrintToString(codes);
    EXPECT_EQ(CallsOf("SetJacketOnlineState"), 0u);
    EXPECT_EQ(Occurrences(Log(), "The job folder '.*Job 1' went during the purge, not by it"), 1u) << Log();
}

// Candidates missing when their turn comes, the job folder there. The
// registered folders E and F go first; after E, F\x.pdf, b.pdf are deleted
// by someone and the folder sub, which holds c.pdf, is moved away. The task
// then removes F, empty. x.pdf (in a folder the task removed) and b.pdf are
// gone and count as purged; c.pdf, whose folder is out of sight, fails
// naming why, and the task with it.
TEST_F(Gleaner, ACandidateMissingCountsAsPurgedOnlyWhileItsFolderIsThere)
{
    json files = ArchivedAndRegistered(2);
    int n = 2;
    for (const char* relative : {"sub/c.pdf", "F/x.pdf"}) {
        std::string windows = relative;
        std::replace(windows.begin(), windows.end(), '/', '\\');
        Write(std::string("jobs/Job 1/") + relative, relative);
        Archive(kJob1, ++n, std::string("jobs/Job 1/") + relative, kArch1);
        RegisterRow(n, std::string("Job 1/") + relative);
        files.push_back(RegisteredFile(n, "Job 1\\" + windows));
    }
    fs::create_directories(m_dir.file("jobs/Job 1/E"));
    for (const char* folder : {"E", "F"}) {
        Archive(kJob1, ++n, std::string("jobs/Job 1/") + folder, kArch1, true);
        files.push_back(RegisteredFile(n, std::string("Job 1\\") + folder, 2));
    }
    StartPeers(json::array({Jacket(kJob1, "Job 1", files)}));
    std::unique_ptr<testsupport::StartedChild> gleaner = StartHeldAfterFirstFile(kJob1);
    EXPECT_FALSE(Exists("jobs/Job 1/E"));
    fs::remove(m_dir.file("jobs/Job 1/F/x.pdf"));
    fs::remove(m_dir.file("jobs/Job 1/b.pdf"));
    fs::rename(m_dir.file("jobs/Job 1/sub"), m_dir.file("outside/sub"));
    FinishHeld(*gleaner);

    EXPECT_FALSE(Exists("jobs/Job 1/a.pdf"));
    EXPECT_FALSE(Exists("jobs/Job 1/F"));
    EXPECT_TRUE(Exists("outside/sub/c.pdf"));
    EXPECT_EQ(Finished(), (std::vector<std::pair<int, int>>{{1, 1}})) << Log();
    const std::vector<std::string> codes = Codes(Composed(Messages()[1]));
    EXPECT_TRUE(HasMessage(codes, std::to_string(AELM_MSG_FILE_CHECK_SYSTEM_ERROR) +
                                      " \\\\FILER\\jobs\\Job 1\\sub\\c.pdf The system cannot find the path specified."))
        << testing::PrintToString(codes);
    ExpectLast(codes, {std::to_string(AELM_MSG_FILES_PROCESSED) + " 5", std::to_string(AELM_MSG_FILES_FAILED) + " 1"});
    EXPECT_FALSE(HasMessage(codes, std::to_string(AELM_MSG_JOB_FOLDER_NOT_A_FOLDER))) << testing::PrintToString(codes);
    EXPECT_EQ(CallsOf("SetJacketOnlineState"), 0u);
}

// The spool server cannot be reached when a clean whole-jacket purge is
// about to empty the job folder (its answers to the hot-folder calls fail
// as a server that went down fails them): whether the job has hot folders
// that still feed the folder is not known. The archived files went; the
// folder stays and the jacket online, the task fails naming the spool
// server, and the next purge, which reaches it, finishes the job.
TEST_F(Gleaner, APurgeThatCannotReachTheSpoolServerLeavesTheJobFolderForTheNextPurge)
{
    Write("jobs/Job 1/.DS_Store", "litter");
    json fixture = {{"jackets", json::array({Jacket(kJob1, "Job 1", ArchivedAndRegistered(2), true)})},
                    {"injections", {{"SPLS::idlSpoolServer::GetAllHotfolderLocations", {{"transients", 1}}}}}};
    StartPeers(fixture, true);
    m_fake.AddTask(0, Ticket(kJob1, false));
    m_fake.AddTask(0, Ticket(kJob1, false));

    const auto messages = Run();
    EXPECT_EQ(m_result.exitCode, 0) << m_result.output << m_result.error << Log();
    EXPECT_EQ(Finished(), (std::vector<std::pair<int, int>>{{1, 1}, {2, 0}})) << Log();
    ExpectLast(Codes(Composed(messages.at(1))),
               {std::to_string(ARCH_MSG_SPOOL_SERVER_BIND), std::to_string(AELM_MSG_HOT_FOLDERS_NOT_DISABLED),
                std::to_string(AELM_MSG_FILES_PROCESSED) + " 2"});
    const std::vector<std::string> second = Codes(Composed(messages.at(2)));
    EXPECT_NE(std::find(second.begin(), second.end(), std::to_string(AELM_MSG_HOT_FOLDERS_DISABLED)), second.end())
        << testing::PrintToString(second);
    EXPECT_FALSE(Exists("jobs/Job 1")) << Log();
    // Offline once, by the second purge, after its folder went.
    EXPECT_EQ(CallsOf("SetJacketOnlineState"), 1u);
    EXPECT_EQ(CallsOf("DisableAllVirtualPrinters"), 1u);
}

// A catalogue an earlier build upgraded to step 5 only, without the table
// in which earlier builds recorded that a purge removed a job folder: a
// clean whole-jacket purge removes the folder and sets the job offline as
// before, and needs step 6 for nothing: its log names no missing step and
// no statement about that table.
TEST_F(Gleaner, APurgeOnACatalogueWithoutStep6NeedsItForNothing)
{
    m_db.Execute("DROP TABLE dbcs_removedjobfolder");
    m_db.Execute("DELETE FROM dbcs_schemaversion WHERE stepnumber >= 6");
    StartPeers(json::array({Jacket(kJob1, "Job 1", ArchivedAndRegistered(2), true)}));
    m_fake.AddTask(0, Ticket(kJob1, true));

    Run();
    EXPECT_EQ(m_result.exitCode, 0) << m_result.output << m_result.error << Log();
    EXPECT_EQ(Finished(), (std::vector<std::pair<int, int>>{{1, 0}})) << Log();
    EXPECT_FALSE(Exists("jobs/Job 1")) << Log();
    EXPECT_EQ(CallsOf("SetJacketOnlineState"), 1u);
    EXPECT_EQ(Occurrences(Log(), "lacks schema step"), 0u) << Log();
    EXPECT_EQ(Occurrences(Log(), "dbcs_removedjobfolder"), 0u) << Log();
}

}  // namespace
