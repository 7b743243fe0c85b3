// The names deletions move a name aside under (private/iWin32SetAside.h)
// and the sweep that puts back what a deletion whose process ended left
// under them (PlatformPutBackSetAside).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "private/iWin32Descriptor.h"
#include "private/iWin32FileObject.h"
#include "private/iWin32FileSystem.h"
#include "private/iWin32SetAside.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"
#include "win32/Win32PathMap.h"
#include "win32/Win32Process.h"

const char iWin32AsidePrefix[] = ".~velmo-delete-";

namespace {

constexpr size_t kPrefixLength = sizeof(iWin32AsidePrefix) - 1;
constexpr size_t kBootDigits = 8;

// The start of a small file of /proc, as much as one read gives.
bool ReadProcFile(const std::string& path, std::string& text)
{
    iWin32Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.IsOpen()) {
        return false;
    }
    char buffer[1024];
    const ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
    if (got < 0) {
        return false;
    }
    text.assign(buffer, static_cast<size_t>(got));
    return true;
}

// The machine's present boot: the first hex digits of its boot id (zeros
// when it cannot be read, here and in the sweep alike).
const std::string& BootMark()
{
    static const std::string mark = [] {
        std::string text;
        if (!ReadProcFile("/proc/sys/kernel/random/boot_id", text) || text.size() < kBootDigits) {
            return std::string(kBootDigits, '0');
        }
        text.resize(kBootDigits);
        return text;
    }();
    return mark;
}

// A process as /proc/<id>/stat tells it.
struct ProcessStart {
    char state = 0;                // 'Z' and 'X': ended, not reaped yet
    unsigned long long start = 0;  // clock ticks after boot
};

// 0, or the errno of reading the process's stat file (ENOENT: no such
// process); EINVAL when it reads as something else.
int ReadProcessStart(const std::string& process, ProcessStart& found)
{
    std::string text;
    if (!ReadProcFile("/proc/" + process + "/stat", text)) {
        return errno;
    }
    // The command name in parentheses may hold anything: the fields count
    // from after its last ")": the state is the third, the start the 22nd.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return EINVAL;
    }
    const char* at = text.c_str() + close + 1;
    for (int field = 3; field <= 22; ++field) {
        while (*at == ' ') {
            ++at;
        }
        if (*at == '\0') {
            return EINVAL;
        }
        if (field == 3) {
            found.state = *at;
        }
        if (field == 22) {
            char* end = nullptr;
            found.start = std::strtoull(at, &end, 10);
            return end == at ? EINVAL : 0;
        }
        while (*at != ' ' && *at != '\0') {
            ++at;
        }
    }
    return EINVAL;
}

// What the name of an entry moved aside tells.
struct AsideName {
    std::string process;  // its id, as written
    unsigned long long start = 0;
    std::string boot;
    std::string name;  // the name it came from; "" for a folder of its own
    // Serial 0: a fork file whose deletion was putting its file back
    // (iWin32FollowsStem).
    bool follows = false;
};

// The forms of the names deletions give: the entry moved aside
// (".~velmo-delete-<id>-<start>-<boot>-<serial>-<name>"), the folder of its
// own (the same without "-<name>"), and the older form that tells no name
// (".~velmo-delete-<id>-<serial>", as earlier versions wrote it).
enum class AsideForm { kNone, kOlder, kOwnFolder, kNamed };

// Where the fields of a name of those forms lie: [first, second) of each,
// the name it came from at nameAt.
struct AsideFields {
    std::pair<size_t, size_t> process, start, boot, serial;
    size_t nameAt = 0;
};

template <typename Char>
bool IsDigit(Char c)
{
    return c >= Char('0') && c <= Char('9');
}

template <typename Char>
bool IsHexDigit(Char c)
{
    return IsDigit(c) || (c >= Char('a') && c <= Char('f'));
}

// The form of the name (length units, not ended by a zero), read without a
// copy: a few comparisons for a name without the prefix. fields receives
// where its fields lie.
template <typename Char>
AsideForm ScanAsideName(const Char* name, size_t length, AsideFields& fields)
{
    if (length <= kPrefixLength) {
        return AsideForm::kNone;
    }
    for (size_t i = 0; i < kPrefixLength; ++i) {
        if (name[i] != static_cast<Char>(iWin32AsidePrefix[i])) {
            return AsideForm::kNone;
        }
    }
    size_t at = kPrefixLength;
    // A field of 1 to max characters that pass the test, up to the next "-"
    // or the end of the name; at stops there.
    auto field = [&](size_t max, bool (*test)(Char), std::pair<size_t, size_t>& span) {
        const size_t begin = at;
        while (at < length && at - begin < max && test(name[at])) {
            ++at;
        }
        span = {begin, at};
        return at > begin && (at == length || name[at] == Char('-'));
    };
    // The "-" after a field that does not end the name.
    auto dash = [&] { return at < length && name[at++] == Char('-'); };
    if (!field(10, IsDigit<Char>, fields.process) || !dash() || !field(20, IsDigit<Char>, fields.start)) {
        return AsideForm::kNone;
    }
    if (at == length) {
        return AsideForm::kOlder;
    }
    if (!dash() || !field(kBootDigits, IsHexDigit<Char>, fields.boot) ||
        fields.boot.second - fields.boot.first != kBootDigits || !dash() ||
        !field(10, IsDigit<Char>, fields.serial)) {
        return AsideForm::kNone;
    }
    if (at == length) {
        return AsideForm::kOwnFolder;
    }
    fields.nameAt = at + 1;
    return fields.nameAt < length ? AsideForm::kNamed : AsideForm::kNone;
}

template <typename Char>
AsideForm FormOf(const Char* name, size_t length)
{
    AsideFields fields;
    return ScanAsideName(name, length, fields);
}

std::string Field(const std::string& entry, const std::pair<size_t, size_t>& span)
{
    return entry.substr(span.first, span.second - span.first);
}

// Reads an entry of the form of a deletion's that tells where it belongs:
// ".~velmo-delete-<id>-<start>-<boot>-<serial>" and, unless the entry is a
// folder of its own, "-<name>".
bool ParseAsideName(const std::string& entry, AsideName& parsed)
{
    AsideFields fields;
    const AsideForm form = ScanAsideName(entry.data(), entry.size(), fields);
    if (form != AsideForm::kOwnFolder && form != AsideForm::kNamed) {
        return false;
    }
    parsed.process = Field(entry, fields.process);
    parsed.start = std::strtoull(Field(entry, fields.start).c_str(), nullptr, 10);
    parsed.boot = Field(entry, fields.boot);
    parsed.name = form == AsideForm::kNamed ? entry.substr(fields.nameAt) : std::string();
    parsed.follows = Field(entry, fields.serial) == "0";
    return true;
}

// Whether the process an entry names may still be running; when /proc
// cannot tell, it may.
class Liveness {
public:
    Liveness()
    {
        ProcessStart self;
        m_readable = ReadProcessStart("self", self) == 0;
    }

    bool MayBeRunning(const AsideName& entry) const
    {
        if (!m_readable) {
            return true;
        }
        if (entry.boot != BootMark()) {
            return false;
        }
        ProcessStart found;
        const int error = ReadProcessStart(entry.process, found);
        if (error == ENOENT || error == ESRCH) {
            return false;
        }
        if (error != 0) {
            return true;
        }
        // Another start is another process under an id that came back.
        return found.start == entry.start && found.state != 'Z' && found.state != 'X';
    }

private:
    bool m_readable = false;
};

std::string Below(const std::string& folder, const std::string& name)
{
    return folder.empty() ? name : folder + "/" + name;
}

// The name of the file whose forks a fork file keeps, by the fork file's
// name: "._NAME" in the file's folder, or NAME in a ".rsrc" folder beside
// the file (inResourceFolder); "" for a name that is no fork file's.
std::string FileOfForkFile(const std::string& name, bool inResourceFolder)
{
    if (inResourceFolder) {
        return name;
    }
    return name.size() > 2 && name.compare(0, 2, "._") == 0 ? name.substr(2) : std::string();
}

// What became of an entry a sweep met.
enum class Fate {
    kBack,   // back under its name (by this sweep or another)
    kStays,  // it stays aside (error: why)
    kLeft,   // a running process's deletion holds it
};

// The fates of the entries of files (not fork files) in one folder, by the
// name they came from: a fork file set aside goes back only with its file.
struct FileFates {
    int folder = -1;  // the folder they came from, open
    struct One {
        std::string name;
        Fate fate;
        DWORD error;
    };
    std::vector<One> fates;

    // The fate of the entry of that name in any letter case (null when none
    // was met); one that stays or is held wins over one that went back.
    const One* Of(const std::string& name) const
    {
        const One* found = nullptr;
        const std::wstring wide = PlatformUtf8ToWide(name);
        for (const One& one : fates) {
            if (PlatformNamesEqual(PlatformUtf8ToWide(one.name), wide) &&
                (found == nullptr || one.fate != Fate::kBack)) {
                found = &one;
            }
        }
        return found;
    }
};

// One walk of PlatformPutBackSetAside.
class Sweep {
public:
    Sweep(PlatformSetAsideReport report, void* context) : m_report(report), m_context(context) {}

    // Puts back what lies aside in the folder (open for listing from its
    // start) and then walks the folders in it; below is its path from the
    // top ("" for the top itself). The entries of files go first, then those
    // of fork files ("._NAME"; in a ".rsrc" folder, whose folder's fates
    // above holds, every entry), each only with its file. 0 or the
    // listing's error.
    DWORD Folder(int folder, const std::string& below, const FileFates* above = nullptr)
    {
        std::vector<std::string> asides;
        std::vector<std::string> folders;
        const DWORD listed = iWin32ForEachEntry(folder, [&](const char* name, size_t length, unsigned char type) {
            if (FormOf(name, length) != AsideForm::kNone) {
                asides.emplace_back(name, length);
            } else if (IsFolder(folder, name, type)) {
                folders.emplace_back(name, length);
            }
        });
        if (listed != ERROR_SUCCESS) {
            return listed;
        }
        FileFates fates;
        fates.folder = folder;
        const Pass files{folder, below, nullptr, above != nullptr, &fates};
        for (const std::string& aside : asides) {
            Entry(files, aside, folders);
        }
        const Pass forks{folder, below, above != nullptr ? above : &fates, above != nullptr, nullptr};
        for (const std::string& aside : asides) {
            Entry(forks, aside, folders);
        }
        for (const std::string& name : folders) {
            iWin32Descriptor inner(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            const int opened = inner.IsOpen() ? 0 : errno;
            // Gone, or a link or a file now: nothing of the tree to look into.
            if (opened == ENOENT || opened == ENOTDIR || opened == ELOOP) {
                continue;
            }
            const bool resources = PlatformNamesEqual(PlatformUtf8ToWide(name), L".rsrc");
            const DWORD error = opened != 0 ? iWin32MissingCode(opened)
                                            : Folder(inner.Get(), Below(below, name), resources ? &fates : nullptr);
            if (error != ERROR_SUCCESS) {
                Report(Below(below, name), "", "", PlatformSetAsideState::Failed, error);
            }
        }
        return ERROR_SUCCESS;
    }

private:
    // One pass over a folder's entries: of the files' (fates receives what
    // became of each) or of the fork files' (files holds their files').
    struct Pass {
        int folder;
        const std::string& below;
        const FileFates* files;  // the fork files' pass
        bool inResourceFolder;
        FileFates* fates;  // the files' pass

        // Whether the entry that came from name is this pass's.
        bool Takes(const std::string& name) const
        {
            return FileOfForkFile(name, inResourceFolder).empty() == (fates != nullptr);
        }
    };

    static bool IsFolder(int folder, const char* name, unsigned char type)
    {
        if (type != DT_UNKNOWN) {
            return type == DT_DIR && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
        }
        struct stat st;
        return std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 &&
               ::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }

    // One entry with the deletions' prefix in the folder, in the pass that
    // takes it.
    void Entry(const Pass& pass, const std::string& aside, std::vector<std::string>& folders)
    {
        AsideName parsed;
        if (!ParseAsideName(aside, parsed)) {
            if (pass.fates != nullptr) {
                Report(pass.below, aside, "", PlatformSetAsideState::Unknown, ERROR_SUCCESS);
            }
            return;
        }
        const bool running = m_liveness.MayBeRunning(parsed);
        if (!parsed.name.empty()) {
            if (pass.Takes(parsed.name)) {
                One(pass, parsed, running, pass.folder, aside, aside, parsed.name, folders);
            }
            return;
        }
        if (running) {
            return;  // what its folder will hold is its deletion's
        }
        // A folder of its own: what is in it goes back, and it goes once
        // that left it empty.
        iWin32Descriptor own(::openat(pass.folder, aside.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!own.IsOpen() && errno == ENOENT) {
            return;  // emptied and removed meanwhile by another sweep
        }
        std::vector<std::string> names;
        if (!own.IsOpen() || iWin32ReadNames(own.Get(), names) != ERROR_SUCCESS) {
            if (pass.fates != nullptr) {
                Report(pass.below, aside, "", PlatformSetAsideState::Unknown, ERROR_SUCCESS);
            }
            return;
        }
        for (const std::string& name : names) {
            if (name != "." && name != ".." && pass.Takes(name)) {
                One(pass, parsed, false, own.Get(), name, aside + "/" + name, name, folders);
            }
        }
        ::unlinkat(pass.folder, aside.c_str(), AT_REMOVEDIR);
    }

    // The entry (entry in entryFolder) that came from name: left alone while
    // its process may run (running); a file's put back, its fate noted; a fork file's
    // put back only with its file: where its file stays aside, or (its file
    // no longer aside) a file that may not be its own holds its file's name,
    // it stays too (WithItsFile), unless its deletion had its file back
    // under its name already (parsed.follows).
    void One(const Pass& pass, const AsideName& parsed, bool running, int entryFolder, const std::string& entry,
             const std::string& aside, const std::string& name, std::vector<std::string>& folders)
    {
        if (pass.fates != nullptr) {
            const Fate fate =
                running ? Fate::kLeft : PutBack(entryFolder, entry, pass.folder, pass.below, aside, name, folders);
            pass.fates->fates.push_back({name, fate, m_lastError});
            return;
        }
        if (running) {
            return;
        }
        std::string file = FileOfForkFile(name, pass.inResourceFolder);
        DWORD error = ERROR_SUCCESS;
        if (const FileFates::One* fate = pass.files->Of(file)) {
            if (fate->fate == Fate::kLeft) {
                return;  // its file's deletion goes on
            }
            error = fate->fate == Fate::kStays ? fate->error : ERROR_SUCCESS;
        } else if (!parsed.follows) {
            error = NameHolds(pass.files->folder, file);
        }
        if (error == ERROR_SUCCESS) {
            PutBack(entryFolder, entry, pass.folder, pass.below, aside, name, folders);
            return;
        }
        struct stat st;
        if (::fstatat(entryFolder, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            Report(pass.below, aside, name, PlatformSetAsideState::WithItsFile, error);
        }
    }

    // ERROR_FILE_EXISTS when the name, in any letter case, holds a file (or
    // names several), ERROR_SUCCESS when it holds none, else why that cannot
    // be told.
    static DWORD NameHolds(int folder, std::string name)
    {
        bool missing = false;
        const DWORD error = iWin32ResolveCaseIn(folder, name, missing);
        if (error == ERROR_CANT_RESOLVE_FILENAME || (error == ERROR_SUCCESS && !missing)) {
            return ERROR_FILE_EXISTS;
        }
        return error;
    }

    // Moves the entry (entry in entryFolder: the folder itself, or the
    // folder of its own held open) back under name unless that name, in any
    // letter case, holds another file: names Windows could not tell apart
    // are never made. aside is how it is reported. kStays (m_lastError: why)
    // when it stays aside.
    Fate PutBack(int entryFolder, const std::string& entry, int folder, const std::string& below,
                 const std::string& aside, const std::string& name, std::vector<std::string>& folders)
    {
        m_lastError = ERROR_SUCCESS;
        std::string found = name;
        bool missing = false;
        DWORD error = iWin32ResolveCaseIn(folder, found, missing);
        if (error == ERROR_CANT_RESOLVE_FILENAME || (error == ERROR_SUCCESS && !missing)) {
            error = ERROR_FILE_EXISTS;
        } else if (error == ERROR_SUCCESS) {
            iWin32NoteFileChange();
            const int moved = iWin32MoveBackUnlessTaken(entryFolder, entry, folder, name);
            if (moved == ENOENT) {
                return Fate::kBack;  // gone meanwhile: another sweep put it back
            }
            error = moved == 0 ? ERROR_SUCCESS : moved == EEXIST ? ERROR_FILE_EXISTS : iWin32MissingCode(moved);
        }
        if (error == ERROR_SUCCESS) {
            // What the name holds just after the move, as PlatformExamineNameAt
            // tells it: its change time is the move's own.
            iWin32FileStatus status;
            PlatformExaminedFile placed{};
            if (iWin32StatusAt(folder, name, false, status)) {
                iWin32FillInformation(status, placed.information);
                placed.changeTime = static_cast<LONGLONG>(PlatformFileTimeValue(status.change));
                if (S_ISDIR(status.mode)) {
                    folders.push_back(name);
                }
            }
            Report(below, aside, name, PlatformSetAsideState::PutBack, ERROR_SUCCESS, placed);
            return Fate::kBack;
        }
        if (error == ERROR_FILE_EXISTS && PutBackByAnother(entryFolder, entry, folder, found)) {
            return Fate::kBack;
        }
        m_lastError = error;
        Report(below, aside, name,
               error == ERROR_FILE_EXISTS ? PlatformSetAsideState::NameTaken : PlatformSetAsideState::Failed, error);
        return Fate::kStays;
    }

    // Whether an entry whose name was found taken was put back by another
    // sweep at the same time: the entry is gone, or the name holds the
    // entry itself (a hard link on its way back). Then the name holds what
    // the entry was, and nothing stays.
    static bool PutBackByAnother(int entryFolder, const std::string& entry, int folder, const std::string& name)
    {
        struct stat aside;
        if (::fstatat(entryFolder, entry.c_str(), &aside, AT_SYMLINK_NOFOLLOW) != 0) {
            return errno == ENOENT;
        }
        struct stat named;
        return ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == aside.st_dev &&
               named.st_ino == aside.st_ino;
    }

    void Report(const std::string& below, const std::string& aside, const std::string& name,
                PlatformSetAsideState state, DWORD error, const PlatformExaminedFile& placed = {})
    {
        const std::wstring folder = PlatformWindowsFormOfLinuxPath(below);
        const std::wstring asideText = PlatformWindowsFormOfLinuxPath(aside);
        const std::wstring nameText = PlatformUtf8ToWide(name);
        m_report({folder.c_str(), asideText.c_str(), nameText.c_str(), state, error, placed}, m_context);
    }

    PlatformSetAsideReport m_report;
    void* m_context;
    Liveness m_liveness;
    DWORD m_lastError = ERROR_SUCCESS;  // why the last entry PutBack met stays
};

}  // namespace

const std::string& iWin32AsideMark()
{
    thread_local DWORD process = 0;
    thread_local std::string mark;
    const DWORD id = GetCurrentProcessId();
    if (process != id) {
        ProcessStart self;
        ReadProcessStart("self", self);
        mark = std::to_string(id) + "-" + std::to_string(self.start) + "-" + BootMark();
        process = id;
    }
    return mark;
}

std::string iWin32AbandonedMark() { return "0-0-" + BootMark(); }

std::string iWin32FollowsStem() { return iWin32AsidePrefix + iWin32AsideMark() + "-0"; }

std::string iWin32AsideStem(const std::string& mark)
{
    static std::atomic<unsigned> serial{0};
    return iWin32AsidePrefix + mark + "-" + std::to_string(++serial);
}

int iWin32MoveBackUnlessTaken(int asideFolder, const std::string& aside, int folder, const std::string& name)
{
    if (::renameat2(asideFolder, aside.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0) {
        iWin32NoteRename();
        return 0;
    }
    // A file system that cannot refuse to replace: a link under the name
    // fails while it is taken, then the aside name goes.
    if (errno != EINVAL || ::linkat(asideFolder, aside.c_str(), folder, name.c_str(), 0) != 0) {
        return errno;
    }
    ::unlinkat(asideFolder, aside.c_str(), 0);
    iWin32NoteRename();
    return 0;
}

BOOL PlatformIsSetAsideName(LPCWSTR name, size_t length)
{
    return FormOf(name, length) != AsideForm::kNone;
}

DWORD PlatformPutBackSetAside(HANDLE folder, PlatformSetAsideReport report, void* context)
{
    std::shared_ptr<iWin32FileObject> object;
    const int fd = iWin32DescriptorOf(folder, object);
    if (fd < 0) {
        return GetLastError();
    }
    if (!object->directory) {
        return ERROR_DIRECTORY;
    }
    // A listing of its own, from the start, whoever read the handle's.
    iWin32Descriptor listing(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listing.IsOpen()) {
        return iWin32MissingCode(errno);
    }
    Sweep sweep(report, context);
    return sweep.Folder(listing.Get(), "");
}

namespace {

std::atomic<bool> s_refuseUnnamed{false};

bool RefusesUnnamed() { return s_refuseUnnamed.load(std::memory_order_relaxed); }

}  // namespace

void PlatformRefuseUnnamedFiles(BOOL refuse) { s_refuseUnnamed.store(refuse != FALSE); }

BOOL PlatformChangeTimeNow(HANDLE folder, LONGLONG* changeTime)
{
    std::shared_ptr<iWin32FileObject> object;
    const int fd = iWin32DescriptorOf(folder, object);
    if (fd < 0) {
        return FALSE;
    }
    if (!object->directory || changeTime == nullptr) {
        return iWin32Fail(object->directory ? ERROR_INVALID_PARAMETER : ERROR_DIRECTORY);
    }
    struct stat st;
    // A file without a name, gone again at its close: nothing is written
    // into the folder. A file system that makes none gets a folder of the
    // deletions' own form, removed at once: when the process ends in
    // between, the sweep removes it, empty as it is.
    iWin32Descriptor unnamed(RefusesUnnamed() ? -1 : ::openat(fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (unnamed.IsOpen()) {
        if (::fstat(unnamed.Get(), &st) != 0) {
            return iWin32Fail(iWin32MissingCode(errno));
        }
    } else {
        std::string made;
        for (int attempt = 0; attempt < 16 && made.empty(); ++attempt) {
            const std::string stem = iWin32AsideStem();
            if (::mkdirat(fd, stem.c_str(), 0700) == 0) {
                made = stem;
            } else if (errno != EEXIST) {
                return iWin32Fail(iWin32MissingCode(errno));
            }
        }
        if (made.empty()) {
            return iWin32Fail(ERROR_FILE_EXISTS);
        }
        const int looked = ::fstatat(fd, made.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
        ::unlinkat(fd, made.c_str(), AT_REMOVEDIR);
        if (looked != 0) {
            return iWin32Fail(iWin32MissingCode(looked));
        }
    }
    *changeTime = static_cast<LONGLONG>(PlatformFileTimeValue(iWin32FileTimeOf(st.st_ctim)));
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}
