#pragma once
// The registry's database: one SQLite file shared by every process of the
// installation (WAL journal, busy timeout). Every operation is one
// transaction under the store's own mutex, so each change is atomic and a
// reader sees a consistent key. Keys are rows with a parent; their ids are
// never reused, so a handle to a deleted key stays deleted.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "private/iRegistryChangeCounter.h"
#include "win32/Win32Types.h"

struct sqlite3;
struct sqlite3_stmt;

class iRegistryStore {
public:
    // Hives by the low bits of their predefined key; 4 (performance data)
    // and 6 (dynamic data) have none.
    static constexpr int kHiveSlots = 6;
    static bool HasHive(int slot) { return slot >= 0 && slot < kHiveSlots && slot != 4; }
    static const char* HiveName(int slot);

    // The store of the current path (PlatformRegistryPath), opened on first
    // use and again when the path changes; null with the error when it
    // cannot be opened.
    static std::shared_ptr<iRegistryStore> Current(LONG& error);

    explicit iRegistryStore(std::string path);
    ~iRegistryStore();
    iRegistryStore(const iRegistryStore&) = delete;
    iRegistryStore& operator=(const iRegistryStore&) = delete;

    const std::string& Path() const { return m_path; }
    int64_t HiveId(int slot) const { return m_hives[slot]; }

    struct KeyEntry {
        std::wstring name;
        std::wstring className;
        ULONGLONG lastWrite = 0;
    };
    struct ValueEntry {
        std::wstring name;
        DWORD type = 0;
        std::string data;  // stored bytes
    };
    struct KeyInfo {
        std::wstring className;
        DWORD subKeys = 0;
        DWORD maxSubKeyLength = 0;
        DWORD maxClassLength = 0;
        DWORD values = 0;
        DWORD maxValueNameLength = 0;
        DWORD maxValueLength = 0;  // interface bytes
        ULONGLONG lastWrite = 0;
    };

    // Where an enumeration through one handle stands, so that the next index
    // is found from the last entry instead of by counting from the first.
    // It holds only while the key's names (or values) stay as they were.
    struct EnumCursor {
        bool valid = false;
        DWORD index = 0;
        int64_t serial = 0;
        std::string fold;  // keys: the last entry's folded name
        int64_t row = 0;   // values: the last entry's row
    };

    // One step of a batch (Apply). Paths start from a key of this store;
    // value steps create their key when it is missing; deleting what is
    // missing is no failure.
    struct Change {
        enum Kind { kCreateKey, kDeleteTree, kSetValue, kDeleteValue };
        Kind kind = kCreateKey;
        int64_t base = 0;
        std::vector<std::wstring> path;
        std::wstring name;
        DWORD type = 0;
        std::string data;  // stored bytes
    };

    // Paths are lists of names below a key; they were checked by the caller.
    LONG Open(int64_t base, const std::vector<std::wstring>& path, int64_t& id);
    LONG Create(int64_t base, const std::vector<std::wstring>& path, const std::wstring& className,
                int64_t& id, bool& created);
    LONG DeleteKey(int64_t base, const std::vector<std::wstring>& path);
    // Deletes the key at the path with everything below it; with keepTop the
    // key itself stays, emptied.
    LONG DeleteTree(int64_t base, const std::vector<std::wstring>& path, bool keepTop);
    LONG QueryValue(int64_t key, const std::wstring& name, ValueEntry& value);
    LONG SetValue(int64_t key, const std::wstring& name, DWORD type, const std::string& data);
    LONG DeleteValue(int64_t key, const std::wstring& name);
    // The cursor may be null (every index is then counted from the first).
    LONG EnumKey(int64_t key, DWORD index, KeyEntry& entry, EnumCursor* cursor);
    LONG EnumValue(int64_t key, DWORD index, ValueEntry& entry, EnumCursor* cursor);
    LONG QueryInfo(int64_t key, KeyInfo& info);
    // Makes every change in one transaction: all of them or, with the index
    // of the first that failed, none.
    LONG Apply(const std::vector<Change>& changes, size_t& failedAt);
    LONG Flush();
    // A mark that differs whenever the key (with its subtree) has changed in
    // a way the filter watches, or has been deleted.
    LONG ChangeMark(int64_t key, bool subtree, DWORD filter, std::string& mark);
    // The number of changes ever made to the store: every change anywhere
    // raises it.
    LONG ChangeCount(int64_t& count);
    // A mark of the store's changes read from its change counter, without a
    // query; false while a change is under way or without the counter.
    bool SettledChangeMark(std::string& mark) const;

private:
    class Statement;
    struct Failure {
        LONG code;
    };

    LONG OpenDatabase();
    void CreateSchema();
    template <typename Body>
    LONG Run(bool write, Body&& body);
    // Runs the body in a write transaction while the store is opened (the
    // store's mutex is held already); a failure rolls back and passes on.
    template <typename Body>
    void InWriteTransaction(Body&& body);
    Statement Prepare(const char* sql);
    void Execute(const char* sql);
    [[noreturn]] void Fail(int rc, const char* what);

    bool Alive(int64_t key);
    void RequireAlive(int64_t key);
    bool FindChild(int64_t parent, const std::wstring& name, int64_t& child);
    // Walks the path from base; false (with *missingAt) at the first name that is missing.
    bool Walk(int64_t base, const std::vector<std::wstring>& path, int64_t& id, size_t* missingAt = nullptr);
    void Touch(int64_t key, bool names);
    // The key's names (or values) serial; a deleted key fails the call.
    int64_t Serial(int64_t key, bool names);
    // The key's level below its hive (the hive is 0).
    size_t Depth(int64_t key);
    // The steps of the public calls, inside a transaction.
    LONG CreateIn(int64_t base, const std::vector<std::wstring>& path, const std::wstring& className, int64_t& id,
                  bool& created);
    LONG DeleteTreeIn(int64_t base, const std::vector<std::wstring>& path, bool keepTop);
    void SetValueIn(int64_t key, const std::wstring& name, DWORD type, const std::string& data);
    LONG DeleteValueIn(int64_t key, const std::wstring& name);
    void EnsureIndexes();
    int64_t NextSerial();

    std::string m_path;
    sqlite3* m_db = nullptr;
    std::mutex m_mutex;
    std::unordered_map<std::string, sqlite3_stmt*> m_statements;
    int64_t m_hives[kHiveSlots] = {};
    bool m_writing = false;
    iRegistryChangeCounter m_changes;
};
