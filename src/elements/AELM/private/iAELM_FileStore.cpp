/*
 * Holds files under unique keys, grouped by root and kept in an order that can be sorted. The
 * index holds the file pointers, and each root's slots point at index entries, so the index must
 * keep its entries in place while it grows. Taking a file empties its slot instead of shifting the
 * others, and Compact closes the gaps later. One walk at a time runs over all roots; adding,
 * taking or sorting ends it, while RemoveCurrent lets it go on.
 */
#include "private/iAELM_FileStore.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <utility>

#include "AELM/AELM_SaveSet.h"

namespace {

// Taking files compacts a root once it has more empty slots than this and
// than files.
constexpr size_t kCompactAbove = 64;

// A key in fewer bytes: a character below 0x80 as its one byte, any other
// as five bytes of seven bits each with the top bit set. Two keys pack
// alike only when they are alike, and a byte below 0x80 of a packed key is
// always the character it stood for (a backslash stays a backslash).
void Pack(std::wstring_view key, std::string& packed)
{
    packed.clear();
    for (const wchar_t character : key) {
        const uint32_t code = static_cast<uint32_t>(character);
        if (code < 0x80) {
            packed.push_back(static_cast<char>(code));
            continue;
        }
        // For example 0xE9 becomes the bytes 80 80 80 81 E9: the three high groups are zero, the
        // next holds 1 and the last 0x69.
        for (int shift = 28; shift >= 0; shift -= 7)
            packed.push_back(static_cast<char>(0x80 | ((code >> shift) & 0x7F)));
    }
}

// The folder a key counts for: its own for a folder, else the one that
// holds it; empty for none.
std::wstring_view DirectoryOf(std::wstring_view key, bool isFolder)
{
    if (isFolder) return key;
    const size_t slash = key.rfind(L'\\');
    // The file key A\B\c.txt gives A\B, and a key without a backslash gives an empty view.
    return slash == std::wstring_view::npos ? std::wstring_view() : key.substr(0, slash);
}

uint32_t OwnHash(const std::wstring& key)
{
    const uint64_t hash = std::hash<std::wstring_view>()(key);
    // Folds the upper half into the lower, so all bits of a 64-bit hash count.
    return static_cast<uint32_t>(hash ^ (hash >> 32));
}

iAELM_KeyHash g_keyHash = nullptr;

uint32_t Hash(const std::wstring& key) { return g_keyHash != nullptr ? g_keyHash(key) : OwnHash(key); }

}  // namespace

// Entries keep the hash they were added with, so a change while a store holds files makes Lookup
// miss them. Null brings back OwnHash.
void iAELM_SetStoreKeyHash(iAELM_KeyHash hash) { g_keyHash = hash; }

iAELM_FileStore::iAELM_FileStore(const iAELM_FileStore& other) : m_hasKey(other.m_hasKey) { CopyFrom(other); }

iAELM_FileStore& iAELM_FileStore::operator=(const iAELM_FileStore& other)
{
    if (this != &other) CopyFrom(other);
    return *this;
}

// The other store's slots point into its own index, so each one is looked up again in the copied
// index by hash and file address. Empty slots are left out, which is why the copy needs no head.
void iAELM_FileStore::CopyFrom(const iAELM_FileStore& other)
{
    m_hasKey = other.m_hasKey;
    m_index = other.m_index;
    m_roots.clear();
    for (const auto& [name, theirs] : other.m_roots) {
        Root& mine = m_roots[name];
        mine.live = theirs.live;
        mine.directoryNumbers = theirs.directoryNumbers;
        mine.directoryFiles = theirs.directoryFiles;
        mine.directories = theirs.directories;
        mine.bytes = theirs.bytes;
        mine.bytesKnown = theirs.bytesKnown;
        mine.bySize = theirs.bySize;
        mine.slots.reserve(theirs.live);
        for (size_t i = theirs.head; i < theirs.slots.size(); ++i) {
            const Entry* entry = theirs.slots[i];
            if (entry != nullptr) mine.slots.push_back(&*EntryOf(entry->first.hash, entry->second.Get()));
        }
    }
    // The copy's slots are closed up: a walk of the other does not carry over.
    EndWalk();
}

// The key text is not stored: the hash narrows the search and m_hasKey settles it, so colliding
// keys stay apart. The directory number passed here is a dummy, so the index has to compare keys
// by hash alone.
const iAELM_FileStore::Entry* iAELM_FileStore::Lookup(uint32_t hash, const std::wstring& key) const
{
    const auto [first, last] = m_index.equal_range(Key{hash, kNoDirectory});
    for (auto entry = first; entry != last; ++entry) {
        if (m_hasKey(*entry->second, key)) return &*entry;
    }
    return nullptr;
}

// Finds the entry by the file's identity rather than its key. The file must be in the index under
// this hash, since callers use the result without comparing it with the end.
iAELM_FileStore::Index::const_iterator iAELM_FileStore::EntryOf(uint32_t hash,
                                                                const AELM_ArchiveFileInstance* file) const
{
    auto [entry, last] = m_index.equal_range(Key{hash, kNoDirectory});
    while (entry != last && entry->second.Get() != file)
        ++entry;
    return entry;
}

// A key already held under any root is refused, and nothing changes then, not even the walk.
bool iAELM_FileStore::Add(const FilePtr& file, const std::wstring& key, const std::wstring& root)
{
    const uint32_t hash = Hash(key);
    if (Lookup(hash, key) != nullptr) return false;
    Root& into = m_roots[root];
    const Entry& entry = *m_index.emplace(Key{hash, AddDirectory(into, key, file->isFolder())}, file);
    into.slots.push_back(&entry);
    ++into.live;
    // The total is summed afresh at the next BytesIn, and the new last slot may break the size
    // order that LargestIn relies on.
    into.bytesKnown = false;
    into.bySize = false;
    EndWalk();
    return true;
}

bool iAELM_FileStore::Contains(const std::wstring& key) const { return Lookup(Hash(key), key) != nullptr; }

iAELM_FileStore::FilePtr iAELM_FileStore::Find(const std::wstring& key) const
{
    const Entry* found = Lookup(Hash(key), key);
    return found == nullptr ? FilePtr() : found->second;
}

size_t iAELM_FileStore::CountIn(const std::wstring& root) const
{
    const auto found = m_roots.find(root);
    return found == m_roots.end() ? 0 : found->second.live;
}

uint32_t iAELM_FileStore::DirectoriesIn(const std::wstring& root) const
{
    const auto found = m_roots.find(root);
    return found == m_roots.end() ? 0 : found->second.directories;
}

// A root stays in the table after its last file is taken, so the root named here or by RootAfter
// may hold no files.
const std::wstring* iAELM_FileStore::FirstRoot() const { return m_roots.empty() ? nullptr : &m_roots.begin()->first; }

const std::wstring* iAELM_FileStore::RootAfter(const std::wstring& root) const
{
    const auto next = m_roots.upper_bound(root);
    return next == m_roots.end() ? nullptr : &next->first;
}

// Counts one more entry for the key's folder and returns the folder's number, its position in
// directoryFiles. The folder A\B and the file A\B\c.txt share one number and count as one
// directory; the parent A is not counted through them.
uint32_t iAELM_FileStore::AddDirectory(Root& root, const std::wstring& key, bool isFolder)
{
    const std::wstring_view directory = DirectoryOf(key, isFolder);
    if (directory.empty()) return kNoDirectory;
    // The packed name is made in the store's buffer: only a folder not
    // seen before has it copied into the root's table.
    Pack(directory, m_packed);
    auto found = root.directoryNumbers.find(m_packed);
    if (found == root.directoryNumbers.end()) {
        found = root.directoryNumbers.emplace(m_packed, static_cast<uint32_t>(root.directoryFiles.size())).first;
        root.directoryFiles.push_back(0);
    }
    if (root.directoryFiles[found->second]++ == 0) ++root.directories;
    return found->second;
}

void iAELM_FileStore::DropDirectory(Root& root, uint32_t number)
{
    // The name and number stay in the table at a count of zero, so a folder that comes back gets
    // its old number and is counted again.
    if (number != kNoDirectory && --root.directoryFiles[number] == 0) --root.directories;
}

uint64_t iAELM_FileStore::BytesIn(const std::wstring& name)
{
    const auto found = m_roots.find(name);
    if (found == m_roots.end()) return 0;
    Root& root = found->second;
    if (!root.bytesKnown) {
        uint64_t total = 0;
        ForEachOf(root, [&total](const FilePtr& file) { total += file->GetArchiveSize(); });
        root.bytes = total;
        root.bytesKnown = true;
    }
    return root.bytes;
}

uint64_t iAELM_FileStore::LargestIn(const std::wstring& name) const
{
    const auto found = m_roots.find(name);
    if (found == m_roots.end()) return 0;
    const Root& root = found->second;
    uint64_t largest = 0;
    // Without the size order every file has to be looked at; with it, the last filled slot is the
    // largest.
    if (!root.bySize) {
        ForEachOf(root, [&largest](const FilePtr& file) { largest = std::max(largest, file->GetArchiveSize()); });
        return largest;
    }
    for (size_t i = root.slots.size(); i-- > root.head;) {
        if (root.slots[i] != nullptr) return root.slots[i]->second->GetArchiveSize();
    }
    return 0;
}

// Empties one slot and brings the counts, the byte total and the index into line. It leaves the
// walk alone, so callers that may move slots must end it themselves.
iAELM_FileStore::FilePtr iAELM_FileStore::TakeSlot(Root& root, size_t slot)
{
    const Entry* entry = root.slots[slot];
    FilePtr file = entry->second;
    if (root.bytesKnown) {
        // The size it was counted with: a file's archive size is worked out
        // once and kept.
        root.bytes -= file->GetArchiveSize();
    }
    root.slots[slot] = nullptr;
    --root.live;
    DropDirectory(root, entry->first.directory);
    // Must come last, because entry points into the index and its hash and directory are still
    // read above.
    m_index.erase(EntryOf(entry->first.hash, file.Get()));
    return file;
}

// Closes the gaps and keeps the order of the files, so a size order survives. Slot positions
// change, so a walk must not go on afterwards.
void iAELM_FileStore::Compact(Root& root)
{
    m_steps += root.slots.size();
    root.slots.erase(
        std::remove(root.slots.begin() + static_cast<std::ptrdiff_t>(root.head), root.slots.end(), nullptr),
        root.slots.end());
    root.slots.erase(root.slots.begin(), root.slots.begin() + static_cast<std::ptrdiff_t>(root.head));
    root.head = 0;
}

void iAELM_FileStore::EndWalk()
{
    m_walking = false;
    m_hasCurrent = false;
}

void iAELM_FileStore::StartWalk()
{
    m_walking = true;
    m_walkRoot = m_roots.empty() ? std::wstring() : m_roots.begin()->first;
    m_walkSlot = 0;
    m_hasCurrent = false;
}

bool iAELM_FileStore::Next(FilePtr& file)
{
    if (!m_walking) return false;
    // The place is kept as a root name and slot number. When the search moves on to another root,
    // the slot starts again from zero.
    for (auto root = m_roots.lower_bound(m_walkRoot); root != m_roots.end(); ++root) {
        if (root->first != m_walkRoot) {
            m_walkRoot = root->first;
            m_walkSlot = 0;
        }
        const std::vector<const Entry*>& slots = root->second.slots;
        m_walkSlot = std::max(m_walkSlot, root->second.head);
        while (m_walkSlot < slots.size() && slots[m_walkSlot] == nullptr) {
            ++m_walkSlot;
            ++m_steps;
        }
        if (m_walkSlot < slots.size()) {
            ++m_steps;
            file = slots[m_walkSlot]->second;
            m_currentRoot = m_walkRoot;
            m_currentSlot = m_walkSlot++;
            m_hasCurrent = true;
            return true;
        }
    }
    m_hasCurrent = false;
    return false;
}

// Works once for each file Next hands out; a second call, or one after the walk has ended, returns
// false. The slot is emptied but not moved, so the next Next carries on correctly.
bool iAELM_FileStore::RemoveCurrent()
{
    const auto root = m_roots.find(m_currentRoot);
    if (!m_hasCurrent || root == m_roots.end() || m_currentSlot >= root->second.slots.size() ||
        root->second.slots[m_currentSlot] == nullptr) {
        return false;
    }
    TakeSlot(root->second, m_currentSlot);
    m_hasCurrent = false;
    return true;
}

bool iAELM_FileStore::TakeFirst(FilePtr& file)
{
    for (auto& [name, root] : m_roots) {
        // Passed over first, because the scan below stops only at a filled slot.
        if (root.live == 0) continue;
        while (root.slots[root.head] == nullptr) {
            ++root.head;
            ++m_steps;
        }
        ++m_steps;
        file = TakeSlot(root, root.head++);
        // Waiting until over half the slots lie before head spreads the cost of moving the rest:
        // with 200 slots and files taken only from the front, this happens at head 101.
        if (root.head > kCompactAbove && root.head > root.slots.size() / 2) Compact(root);
        EndWalk();
        return true;
    }
    return false;
}

// Searches from the back for a file no larger than limit. After SortBySize that is the largest
// that fits: with sizes 10, 20 and 50 and a limit of 30, it skips 50 and takes 20.
bool iAELM_FileStore::TakeLastNotAbove(const std::wstring& name, uint64_t limit, FilePtr& file)
{
    const auto found = m_roots.find(name);
    if (found == m_roots.end()) return false;
    Root& root = found->second;
    while (!root.slots.empty() && root.slots.back() == nullptr) {
        root.slots.pop_back();
        ++m_steps;
    }
    for (size_t i = root.slots.size(); i-- > root.head;) {
        ++m_steps;
        if (root.slots[i] == nullptr || root.slots[i]->second->GetArchiveSize() > limit) continue;
        file = TakeSlot(root, i);
        const size_t empty = root.slots.size() - root.live;
        // For example, 129 slots with 64 files have 65 empty ones and are compacted; with 65 files
        // they are not.
        if (empty > kCompactAbove && empty > root.live) Compact(root);
        EndWalk();
        return true;
    }
    return false;
}

void iAELM_FileStore::SortBySize()
{
    for (auto& [name, root] : m_roots) {
        // Removes the empty slots first, since the loop below reads through each pointer.
        Compact(root);
        m_steps += root.slots.size();
        std::vector<std::pair<uint64_t, const Entry*>> keyed;
        keyed.reserve(root.slots.size());
        for (const Entry* entry : root.slots)
            keyed.emplace_back(entry->second->GetArchiveSize(), entry);
        // Compares sizes read once beforehand, and stability keeps files of equal size in their
        // present order.
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (size_t i = 0; i < keyed.size(); ++i)
            root.slots[i] = keyed[i].second;
        root.bySize = true;
    }
    EndWalk();
}

void iAELM_FileStore::SortFoldersFirstByPath()
{
    for (auto& [name, root] : m_roots) {
        Compact(root);
        m_steps += root.slots.size();
        std::vector<std::pair<std::wstring, bool>> paths;
        paths.reserve(root.slots.size());
        for (const Entry* entry : root.slots)
            paths.emplace_back(entry->second->GetPath(), entry->second->IsFile());
        // The result holds positions in paths, which match the slots one for one because Compact
        // ran first. A position left out would drop its file from the slots while the index still
        // held it.
        const std::vector<size_t> order = AELM_SaveSet::PathOrder(std::move(paths), true);
        std::vector<const Entry*> sorted;
        sorted.reserve(order.size());
        for (size_t index : order)
            sorted.push_back(root.slots[index]);
        root.slots.swap(sorted);
        // Otherwise LargestIn would take the last file by path for the largest.
        root.bySize = false;
    }
    EndWalk();
}
