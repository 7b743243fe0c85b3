#pragma once
// The store of a job-ticket parser: its file instances by share root, each
// root's files in the order they came (or as last sorted), and an index by
// key (the lower-case virtual-server form of the access path) that keeps
// each file once and finds it in constant time. The index keeps no keys,
// only a 32-bit hash of each: a file whose hash matches is compared by its
// key worked out again from the file (the store's HasKey), so a job's keys
// cost no memory and files whose hashes collide stay apart. A stored
// file's access path must therefore not change while it is stored. Each
// root counts the folders its files lie in, each folder's name kept once.
//
// A file taken out leaves an empty slot where it was, so that draining the
// store from the front, taking the largest files from the back and removing
// files during a walk each cost constant work (never a move of the files
// behind). The slots are closed up when the store is sorted, and when
// taking files from a root leaves it mostly empty. A walk survives the
// removal of its current file; adding, sorting and taking files end it.
// Copies share the file instances.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "AELM/AELM_ArchiveFileInstance.h"

// The hash of a key; a test may put a weaker one in place (null: the
// store's own) to make keys collide.
using iAELM_KeyHash = uint32_t (*)(const std::wstring& key);
void iAELM_SetStoreKeyHash(iAELM_KeyHash hash);

class iAELM_FileStore {
public:
    typedef AELM_ArchiveFileInstance::Ptr FilePtr;
    // Whether the key is the one the file was added under, worked out
    // from the file.
    typedef bool (*HasKey)(const AELM_ArchiveFileInstance& file, const std::wstring& key);

    explicit iAELM_FileStore(HasKey hasKey) : m_hasKey(hasKey) {}
    iAELM_FileStore(const iAELM_FileStore& other);
    iAELM_FileStore& operator=(const iAELM_FileStore& other);

    // Adds the file under its key to the root's files; false, and nothing
    // added, when a file with that key is there already.
    bool Add(const FilePtr& file, const std::wstring& key, const std::wstring& root);
    bool Contains(const std::wstring& key) const;
    FilePtr Find(const std::wstring& key) const;
    size_t Count() const { return m_index.size(); }
    size_t CountIn(const std::wstring& root) const;
    // The folders the root's files lie in and the root's folders, each once.
    uint32_t DirectoriesIn(const std::wstring& root) const;

    // The roots in key order (a root stays once its files are gone);
    // nullptr past the last.
    const std::wstring* FirstRoot() const;
    const std::wstring* RootAfter(const std::wstring& root) const;

    void StartWalk();
    bool Next(FilePtr& file);
    // Takes out the file Next handed out last; false when there is none.
    bool RemoveCurrent();

    // Takes out the first file of the first root that has one.
    bool TakeFirst(FilePtr& file);
    // Takes out the root's last file whose archive size is at most limit.
    bool TakeLastNotAbove(const std::wstring& root, uint64_t limit, FilePtr& file);

    // The sum and the largest of the archive sizes of the root's files (0
    // for none). The sum is worked out at the first question after files
    // came and then kept as files are taken out; the largest is the last
    // file's while the root is sorted by size. So an archive service that
    // asks before each archive of a root does work linear in its files.
    uint64_t BytesIn(const std::wstring& root);
    uint64_t LargestIn(const std::wstring& root) const;

    // Stable sorts of every root's files: by archive size, smallest first;
    // folders first, each kind by path.
    void SortBySize();
    void SortFoldersFirstByPath();

    // The slots looked at or moved by walks, takes, sorts and compactions
    // since the store was made: the measure of its work.
    size_t Steps() const { return m_steps; }

    // Calls each(file) for the root's files (every root's without one), in
    // store order.
    template <typename Each>
    void ForEach(Each each) const
    {
        for (const auto& root : m_roots)
            ForEachOf(root.second, each);
    }
    template <typename Each>
    void ForEachIn(const std::wstring& root, Each each) const
    {
        const auto found = m_roots.find(root);
        if (found != m_roots.end()) ForEachOf(found->second, each);
    }

private:
    // The index's key: the hash of the file's key, and the number of the
    // folder the file counts for (kNoDirectory for none), which rides in
    // what would be the hash's padding. Only the hash is compared: several
    // files may share a hash.
    static constexpr uint32_t kNoDirectory = ~uint32_t(0);
    struct Key {
        uint32_t hash;
        uint32_t directory;
    };
    struct KeyHash {
        size_t operator()(const Key& key) const noexcept { return key.hash; }
    };
    struct SameHash {
        bool operator()(const Key& a, const Key& b) const noexcept { return a.hash == b.hash; }
    };
    typedef std::unordered_multimap<Key, FilePtr, KeyHash, SameHash> Index;
    typedef Index::value_type Entry;
    struct Root {
        std::vector<const Entry*> slots;  // nullptr: a file taken out
        size_t head = 0;                  // the slots before it are empty
        size_t live = 0;
        std::unordered_map<std::string, uint32_t> directoryNumbers;  // packed key -> number
        std::vector<uint32_t> directoryFiles;                        // by number: files counted for it
        uint32_t directories = 0;                                    // numbers with files
        uint64_t bytes = 0;                                          // the files' archive sizes, while bytesKnown
        bool bytesKnown = false;
        bool bySize = false;  // the files in order of archive size, smallest first
    };

    template <typename Each>
    static void ForEachOf(const Root& root, Each each)
    {
        for (size_t i = root.head; i < root.slots.size(); ++i) {
            if (root.slots[i] != nullptr) each(root.slots[i]->second);
        }
    }
    void CopyFrom(const iAELM_FileStore& other);
    // The stored entry of the key (whose hash is given); nullptr when there
    // is none.
    const Entry* Lookup(uint32_t hash, const std::wstring& key) const;
    // The entry of the file under the hash (the same instance).
    Index::const_iterator EntryOf(uint32_t hash, const AELM_ArchiveFileInstance* file) const;
    // Empties the slot: the file leaves the index and the root's counts.
    FilePtr TakeSlot(Root& root, size_t slot);
    void Compact(Root& root);
    uint32_t AddDirectory(Root& root, const std::wstring& key, bool isFolder);
    static void DropDirectory(Root& root, uint32_t number);
    void EndWalk();

    HasKey m_hasKey;
    std::string m_packed;  // AddDirectory's buffer
    Index m_index;
    std::map<std::wstring, Root> m_roots;
    size_t m_steps = 0;
    // The walk: the root and slot of the next file and of the file handed
    // out last, kept as keys so that copies stand alone.
    bool m_walking = false;
    std::wstring m_walkRoot;
    size_t m_walkSlot = 0;
    bool m_hasCurrent = false;
    std::wstring m_currentRoot;
    size_t m_currentSlot = 0;
};
