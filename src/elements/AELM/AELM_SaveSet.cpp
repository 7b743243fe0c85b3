#include "AELM/AELM_SaveSet.h"

#include <algorithm>
#include <cstring>
#include <endian.h>
#include <iterator>
#include <set>
#include <string_view>
#include <utility>

#include "ARCH/ARCH_Messages.h"
#include "COMN/COMN_ScopeGuard.h"
#include "LFIL/LFIL_PathName.h"
#include "locations/SEQM_IOStatistics.h"
#include "private/iAELM_Log.h"
#include "private/iAELM_LowerCase.h"

namespace {

constexpr const wchar_t* kFile = L"AELM_SaveSet";
constexpr int32_t kNotComputed = -1;

// Where a character stands among UTF-16 code units: characters past the
// basic plane sort by their surrogates, below U+E000.
uint32_t Utf16Rank(wchar_t c)
{
    const uint32_t value = static_cast<uint32_t>(c);
    return value > 0xFFFF ? 0xD800 + ((value - 0x10000) >> 10) : value;
}

// Reads the names after a path's root, one at a time.
class NameReader {
public:
    NameReader(std::wstring_view path, size_t rootLength) : m_path(path), m_at(rootLength), m_rootLength(rootLength) {}

    // The next name; false after the last.
    bool Next(std::wstring_view& name)
    {
        size_t start = m_at;
        while (start < m_path.size() && LFIL_IsSeparator(m_path[start])) {
            ++start;
        }
        size_t end = start;
        while (end < m_path.size() && !LFIL_IsSeparator(m_path[end])) {
            ++end;
        }
        m_at = end;
        if (end > start) {
            name = m_path.substr(start, end - start);
            return true;
        }
        if (m_trailingRead || m_path.size() == m_rootLength || !LFIL_IsSeparator(m_path.back())) {
            return false;
        }
        m_trailingRead = true;
        name = std::wstring_view();
        return true;
    }

private:
    std::wstring_view m_path;
    size_t m_at;
    size_t m_rootLength;
    bool m_trailingRead = false;
};

// A path as the order sees it: its root (empty for a relative path), then
// each name between separators, and an empty name after a trailing
// separator. Only the last name of a file's path is a file; every other
// name is a folder. At the first name two paths do not share, a file's name
// comes before a folder's, else the names decide in UTF-16 code units, a
// name before the longer names it begins; a path comes before the paths
// below it.
//
// The key writes that order out once per path so that comparing two keys
// byte by byte (as std::string compares) orders their paths: units of four
// bytes, most significant first. Before each name (the root too) a unit
// tells what follows: a file's last name or a folder's; after the last name
// a unit tells that none follows. A character is a unit of its UTF-16 rank
// above those three, and where characters of one rank may differ (a high
// surrogate's), a second unit of its own value.
using PathKey = std::string;

enum : uint32_t { kNoMoreNames = 0, kFileName = 1, kFolderName = 2, kFirstCharacter = 3 };

// Characters of one rank may differ where the rank is a high surrogate's
// (or beyond): those take a second unit.
bool TakesTwoUnits(uint32_t rank) { return rank >= 0xD800; }

char* PutUnit(char* at, uint32_t unit)
{
    const uint32_t bigEndian = htobe32(unit);
    std::memcpy(at, &bigEndian, sizeof bigEndian);
    return at + sizeof bigEndian;
}

char* PutName(char* at, uint32_t kind, std::wstring_view name)
{
    at = PutUnit(at, kind);
    for (const wchar_t c : name) {
        const uint32_t rank = Utf16Rank(c);
        at = PutUnit(at, rank + kFirstCharacter);
        if (TakesTwoUnits(rank)) {
            at = PutUnit(at, static_cast<uint32_t>(c));  // same high surrogate: the low one decides
        }
    }
    return at;
}

PathKey KeyOf(const std::wstring& path, bool isFile)
{
    const size_t rootLength = LFIL_PathName(path).SplitRoot().first.size();
    // A unit for each character and each second unit, and at most three
    // more units than separators (before the root, after a trailing
    // separator and at the end): the key is cut to what was written.
    size_t units = path.size() + 3;
    for (const wchar_t c : path) {
        units += TakesTwoUnits(Utf16Rank(c)) ? 1 : 0;
    }
    PathKey key(units * 4, '\0');
    char* at = key.data();
    NameReader names(path, rootLength);
    std::wstring_view name = std::wstring_view(path).substr(0, rootLength);
    std::wstring_view next;
    for (bool more = names.Next(next);; name = next, more = names.Next(next)) {
        at = PutName(at, isFile && !more ? kFileName : kFolderName, name);
        if (!more) {
            break;
        }
    }
    at = PutUnit(at, kNoMoreNames);
    key.resize(static_cast<size_t>(at - key.data()));
    return key;
}

bool KeyLess(const PathKey& a, const PathKey& b) { return a < b; }

}  // namespace

// Keeps a set in path order while files are added and taken out one at a
// time (the logical copy fills a new archive file by file and asks for its
// directories after each): a new file takes its place by halving, where a
// stable sort of the whole set would put it (after the paths equal to its
// own), and the changes of directory are counted as files come and go.
class AELM_SaveSet::PathIndex {
public:
    // Takes in the files of a set sorted in the order.
    PathIndex(int32_t order, Files& files, size_t& comparisons) : m_order(order), m_entries(Less{&comparisons})
    {
        std::wstring_view previous;
        for (auto file = files.begin(); file != files.end(); ++file) {
            const Entries::iterator entry = m_entries.emplace_hint(m_entries.end(), MakeEntry(file));
            m_changes += entry->Directory() != previous ? 1 : 0;
            previous = entry->Directory();
        }
    }

    int32_t Order() const { return m_order; }
    int32_t Changes() const { return m_changes; }

    // Moves the file just added at the end of the list to its place.
    void Insert(Files& files, Files::iterator file)
    {
        const Entries::iterator entry = m_entries.insert(MakeEntry(file));
        const Entries::iterator next = std::next(entry);
        m_changes += ChangesAround(entry);
        if (next != m_entries.end()) {
            files.splice(next->file, files, file);
        }
    }

    // Forgets a file about to leave the list; false when it is not known
    // by its path (the path changed since it came).
    bool Erase(Files::iterator file)
    {
        const auto [first, last] = m_entries.equal_range(MakeEntry(file));
        for (auto entry = first; entry != last; ++entry) {
            if (entry->file == file) {
                m_changes -= ChangesAround(entry);
                m_entries.erase(entry);
                return true;
            }
        }
        return false;
    }

private:
    struct Entry {
        PathKey key;
        std::wstring directory;
        Files::iterator file;

        std::wstring_view Directory() const { return directory; }
    };
    struct Less {
        size_t* comparisons;
        bool operator()(const Entry& a, const Entry& b) const
        {
            ++*comparisons;
            return KeyLess(a.key, b.key);
        }
    };
    using Entries = std::multiset<Entry, Less>;

    Entry MakeEntry(Files::iterator file) const
    {
        std::wstring path = m_order == kByPath ? (*file)->GetPath() : (*file)->pathName().std();
        return Entry{KeyOf(path, (*file)->IsFile()), LFIL_PathName(path).SplitDirectory().first, file};
    }

    // What an entry adds to the count between its neighbours: the first
    // file's directory counts unless it is empty.
    int32_t ChangesAround(Entries::iterator entry) const
    {
        const std::wstring_view before =
            entry == m_entries.begin() ? std::wstring_view() : std::prev(entry)->Directory();
        const std::wstring_view directory = entry->Directory();
        int32_t changes = directory != before ? 1 : 0;
        const Entries::iterator next = std::next(entry);
        if (next != m_entries.end()) {
            changes += (next->Directory() != directory ? 1 : 0) - (next->Directory() != before ? 1 : 0);
        }
        return changes;
    }

    int32_t m_order;
    int32_t m_changes = 0;
    Entries m_entries;
};

AELM_SaveSet::AELM_SaveSet(const COMN_Guid& physicalArchiveId, const COMN_Guid& logicalArchiveId,
                           const COMN_Guid& mediumId, const wchar_t* name)
    : m_physicalArchiveId(physicalArchiveId), m_name(name != nullptr ? name : L""),
      m_logicalArchiveId(logicalArchiveId), m_mediumId(mediumId), m_cursor(m_files.end())
{
}

AELM_SaveSet::~AELM_SaveSet() = default;

int32_t AELM_SaveSet::NotifyProgress(int32_t event, uint64_t value, const ARCH_ErrorCode& status,
                                     const std::wstring& detail, AELM_ArchiveFileInstance* file)
{
    return m_progress != nullptr ? m_progress->OnSaveSetProgress(event, value, status, detail, file) : AELM_GoOn;
}

int32_t AELM_SaveSet::ReportStatistics(SEQM_IOStatistics& statistics)
{
    if (m_statistics == nullptr || m_location.Get() == nullptr) {
        return AELM_SoftErrorsWithinLimits;
    }
    statistics.SetMediumId(GetMediumId());
    statistics.SetPhysicalArchiveId(m_physicalArchiveId);
    statistics.SetLocation(m_location);
    return m_statistics->ReportStatistics(statistics);
}

void AELM_SaveSet::AddFile(const AELM_ArchiveFileInstance& file)
{
    m_files.push_back(std::make_unique<AELM_ArchiveFileInstance>(file));
    FileAdded();
}

void AELM_SaveSet::TakeFile(AELM_ArchiveFileInstance&& file)
{
    m_files.push_back(std::make_unique<AELM_ArchiveFileInstance>(std::move(file)));
    FileAdded();
}

void AELM_SaveSet::FileAdded()
{
    if (m_namesKept) {
        m_names.insert(m_keyOfAdded != nullptr ? std::move(*m_keyOfAdded) : NameKey(*m_files.back()));
    }
    m_keyOfAdded = nullptr;
    m_cursorValid = false;
    ClearCaches();
    if (m_pathIndex != nullptr) {
        m_pathIndex->Insert(m_files, std::prev(m_files.end()));
    } else {
        m_sortOrder = kUnsorted;
    }
}

std::wstring AELM_SaveSet::NameKey(const AELM_ArchiveFileInstance& file)
{
    return iAELM_LowerCase(std::move(file.pathName().std()));
}

void AELM_SaveSet::KeepNames() const
{
    if (m_namesKept) {
        return;
    }
    for (const auto& kept : m_files) {
        m_names.insert(NameKey(*kept));
    }
    m_namesKept = true;
}

bool AELM_SaveSet::ContainsFile(const AELM_ArchiveFileInstance& file) const
{
    KeepNames();
    return m_names.count(NameKey(file)) != 0;
}

bool AELM_SaveSet::AddFileIfNew(const AELM_ArchiveFileInstance& file)
{
    KeepNames();
    std::wstring key = NameKey(file);
    if (m_names.count(key) != 0) {
        return false;
    }
    m_keyOfAdded = &key;
    const COMN_ScopeGuard forget([this] { m_keyOfAdded = nullptr; });
    AddFile(file);
    return true;
}

void AELM_SaveSet::ReleaseNames()
{
    std::unordered_multiset<std::wstring>().swap(m_names);
    m_namesKept = false;
}

void AELM_SaveSet::ResetIterator()
{
    m_cursor = m_files.begin();
    m_cursorValid = true;
}

bool AELM_SaveSet::NextFile(AELM_ArchiveFileInstance*& file)
{
    if (!m_cursorValid || m_cursor == m_files.end()) {
        return false;
    }
    file = m_cursor->get();
    ++m_cursor;
    return true;
}

bool AELM_SaveSet::NextFileInState(int32_t state, AELM_ArchiveFileInstance*& file)
{
    while (NextFile(file)) {
        if (file->GetState() == state) {
            return true;
        }
    }
    return false;
}

bool AELM_SaveSet::NextFileNotInState(int32_t state, AELM_ArchiveFileInstance*& file)
{
    while (NextFile(file)) {
        if (file->GetState() != state) {
            return true;
        }
    }
    return false;
}

void AELM_SaveSet::StepBack()
{
    if (m_cursor == m_files.begin()) {
        iAELM_Log('W', kFile, __LINE__, L"We are already at start of list so can not backup.");
        return;
    }
    --m_cursor;
}

bool AELM_SaveSet::RemoveCurrentFile()
{
    if (!m_cursorValid || m_cursor == m_files.begin()) {
        return false;
    }
    --m_cursor;
    if (m_namesKept) {
        auto name = m_names.find(NameKey(**m_cursor));
        if (name != m_names.end()) {
            m_names.erase(name);
        }
    }
    if (m_pathIndex != nullptr && !m_pathIndex->Erase(m_cursor)) {
        m_pathIndex.reset();
    }
    m_cursor = m_files.erase(m_cursor);
    ClearCaches();
    return true;
}

size_t AELM_SaveSet::CountInState(int32_t state) const
{
    return static_cast<size_t>(
        std::count_if(m_files.begin(), m_files.end(), [state](const auto& f) { return f->GetState() == state; }));
}

size_t AELM_SaveSet::CountFilesAndBytes(int32_t state, uint64_t& bytes)
{
    bytes = 0;
    size_t count = 0;
    ResetIterator();
    AELM_ArchiveFileInstance* file = nullptr;
    while (NextFileInState(state, file)) {
        ++count;
        bytes += file->fileSize();
    }
    return count;
}

void AELM_SaveSet::ClearCaches()
{
    m_directoryCount = kNotComputed;
    m_archivedDirectoryCount = kNotComputed;
    m_accessRootLength = kNotComputed;
    m_archivedRootLength = kNotComputed;
}

int32_t AELM_SaveSet::CountDirectoryChanges(bool useAccessPath, int32_t& cache)
{
    if (cache != kNotComputed) {
        return cache;
    }
    const int32_t order = useAccessPath ? kByPath : kByArchivedPath;
    SortPaths(order, useAccessPath);
    if (m_pathIndex == nullptr) {
        m_pathIndex = std::make_unique<PathIndex>(order, m_files, m_pathComparisons);
    }
    cache = m_pathIndex->Changes();
    return cache;
}

int32_t AELM_SaveSet::CountDirectories() { return CountDirectoryChanges(true, m_directoryCount); }

int32_t AELM_SaveSet::CountArchivedDirectories() { return CountDirectoryChanges(false, m_archivedDirectoryCount); }

uint64_t AELM_SaveSet::GetLargestFileSize()
{
    if (m_files.empty()) {
        return 0;
    }
    SortBySizeDescending();
    return m_files.front()->GetArchiveSize();
}

bool AELM_SaveSet::TakeLargestFileNotAbove(uint64_t limit, AELM_ArchiveFileInstance& file)
{
    SortBySizeDescending();
    ResetIterator();
    AELM_ArchiveFileInstance* candidate = nullptr;
    while (NextFile(candidate)) {
        if (candidate->GetArchiveSize() <= limit) {
            file = *candidate;
            RemoveCurrentFile();
            return true;
        }
    }
    return false;
}

size_t AELM_SaveSet::CommonRootLength(const std::wstring& a, const std::wstring& b)
{
    size_t agree = 0;
    const size_t shorter = std::min(a.size(), b.size());
    while (agree < shorter && a[agree] == b[agree]) {
        ++agree;
    }
    // The root is a folder: it ends at a backslash before the two differ
    // or one of them ends, so that it is shorter than either path.
    const size_t slash = agree == 0 ? std::wstring::npos : a.rfind(L'\\', agree - 1);
    return slash == std::wstring::npos ? 0 : slash + 1;
}

std::wstring AELM_SaveSet::GetCommonRootPath(bool useAccessPath)
{
    int32_t& cache = useAccessPath ? m_accessRootLength : m_archivedRootLength;
    auto pathOf = [useAccessPath](const AELM_ArchiveFileInstance& file) {
        return useAccessPath ? file.GetPath() : file.pathName().std();
    };
    ResetIterator();
    AELM_ArchiveFileInstance* first = nullptr;
    if (!NextFile(first)) {
        return std::wstring();
    }
    const std::wstring firstPath = pathOf(*first);
    if (cache == kNotComputed && m_files.size() > 1) {
        size_t shortest = 1000000;
        AELM_ArchiveFileInstance* other = nullptr;
        while (NextFile(other)) {
            shortest = std::min(shortest, CommonRootLength(firstPath, pathOf(*other)));
        }
        cache = static_cast<int32_t>(shortest);
        return firstPath.substr(0, shortest);
    }
    if (cache > 0) {
        return firstPath.substr(0, static_cast<size_t>(cache));
    }
    if (m_files.size() == 1) {
        return LFIL_PathName(firstPath).GetDirectory();
    }
    return std::wstring();
}

void AELM_SaveSet::FailPendingFiles(const ARCH_ErrorCode& status)
{
    for (const auto& held : m_files) {
        AELM_ArchiveFileInstance& file = *held;
        if (file.isPending()) {
            file.setSaveSetFailed(status);
        }
    }
}

void AELM_SaveSet::AbortUnfinishedFiles()
{
    const ARCH_ErrorCode beforeStart(ARCH_MSG_ABORTED_BEFORE_START, ARCH_KindLogic);
    const ARCH_ErrorCode afterCompletion(ARCH_MSG_ABORTED_AFTER_COMPLETION, ARCH_KindLogic);
    for (const auto& held : m_files) {
        AELM_ArchiveFileInstance& file = *held;
        if (file.isPending()) {
            file.setSaveSetFailed(beforeStart);
        } else if (file.isDone() || file.isSkipped()) {
            file.setFailed(afterCompletion);
        }
    }
}

void AELM_SaveSet::FailAllFiles(const ARCH_ErrorCode& status)
{
    for (const auto& held : m_files) {
        AELM_ArchiveFileInstance& file = *held;
        file.setFailed(status);
    }
}

// Sorts stably by a key computed once per file, then relinks the list's
// nodes in that order: the files are neither copied nor moved.
template <typename Key, typename KeyOf, typename Less>
void AELM_SaveSet::SortWithKeys(int32_t order, KeyOf keyOf, Less less)
{
    if (m_sortOrder == order) {
        return;
    }
    m_pathIndex.reset();
    std::vector<std::pair<Key, Files::iterator>> keyed;
    keyed.reserve(m_files.size());
    for (auto it = m_files.begin(); it != m_files.end(); ++it) {
        keyed.emplace_back(keyOf(**it), it);
    }
    const auto byKey = [&less](const auto& a, const auto& b) { return less(a.first, b.first); };
    // Files that come in order (a set read back in its catalogue's order)
    // stay as they are: a stable sort would keep them so.
    if (!std::is_sorted(keyed.begin(), keyed.end(), byKey)) {
        std::stable_sort(keyed.begin(), keyed.end(), byKey);
        for (auto& entry : keyed) {
            m_files.splice(m_files.end(), m_files, entry.second);
        }
    }
    m_sortOrder = order;
    m_cursorValid = false;
}

void AELM_SaveSet::SortByLocation()
{
    // Files without a location come after those with one.
    SortWithKeys<AMDM_MediumLocation*>(
        kByLocation, [](const AELM_ArchiveFileInstance& file) { return file.GetLocation().Get(); },
        [](const AMDM_MediumLocation* a, const AMDM_MediumLocation* b) {
            if (a == nullptr || b == nullptr) {
                return a != nullptr && b == nullptr;
            }
            return a->isBefore(*b);
        });
}

void AELM_SaveSet::SortBySizeDescending()
{
    SortWithKeys<uint64_t>(
        kBySize, [](AELM_ArchiveFileInstance& file) { return file.GetArchiveSize(); },
        [](uint64_t a, uint64_t b) { return a > b; });
}

void AELM_SaveSet::SortPaths(int32_t order, bool useAccessPath)
{
    SortWithKeys<PathKey>(
        order,
        [useAccessPath](const AELM_ArchiveFileInstance& file) {
            return KeyOf(useAccessPath ? file.GetPath() : file.pathName().std(), file.IsFile());
        },
        [this](const PathKey& a, const PathKey& b) {
            ++m_pathComparisons;
            return KeyLess(a, b);
        });
}

void AELM_SaveSet::SortByPath() { SortPaths(kByPath, true); }

void AELM_SaveSet::SortByArchivedPath() { SortPaths(kByArchivedPath, false); }

bool AELM_SaveSet::IsPathLess(const std::wstring& a, bool aIsFile, const std::wstring& b, bool bIsFile)
{
    return KeyLess(KeyOf(a, aIsFile), KeyOf(b, bIsFile));
}

std::vector<size_t> AELM_SaveSet::PathOrder(std::vector<std::pair<std::wstring, bool>> paths, bool foldersFirst)
{
    std::vector<PathKey> keys;
    keys.reserve(paths.size());
    for (auto& [path, isFile] : paths)
        keys.push_back(KeyOf(path, isFile));
    std::vector<size_t> order(paths.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (foldersFirst && paths[a].second != paths[b].second) return !paths[a].second;
        return KeyLess(keys[a], keys[b]);
    });
    return order;
}
