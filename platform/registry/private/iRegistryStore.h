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
    LONG EnumKey(int64_t key, DWORD index, KeyEntry& entry);
    LONG EnumValue(int64_t key, DWORD index, ValueEntry& entry);
    LONG QueryInfo(int64_t key, KeyInfo& info);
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
    Statement Prepare(const char* sql);
    void Execute(const char* sql);
    [[noreturn]] void Fail(int rc, const char* what);

    bool Alive(int64_t key);
    void RequireAlive(int64_t key);
    bool FindChild(int64_t parent, const std::wstring& name, int64_t& child);
    // Walks the path from base; false (with *missingAt) at the first name that is missing.
    bool Walk(int64_t base, const std::vector<std::wstring>& path, int64_t& id, size_t* missingAt = nullptr);
    void Touch(int64_t key, bool names);
    int64_t NextSerial();

    std::string m_path;
    sqlite3* m_db = nullptr;
    std::mutex m_mutex;
    std::unordered_map<std::string, sqlite3_stmt*> m_statements;
    int64_t m_hives[kHiveSlots] = {};
    bool m_writing = false;
    iRegistryChangeCounter m_changes;
};
