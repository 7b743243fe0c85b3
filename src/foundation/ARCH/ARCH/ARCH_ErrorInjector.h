#pragma once
// The error-injection hook for tests of tape and disk I/O. A device attaches
// one entry per device name; its four delay points hold a medium thread at
// fixed places and its four error counters make medium or disk reads and
// writes fail now and then. The byte layout is the shared table's, so an
// entry here and an entry in the table a test tool publishes are the same.
//
// Counter indexing (one for all callers):
//   ARCH_CounterMediumRead  0  medium reads (tape and disk-file archives)
//   ARCH_CounterMediumWrite 1  medium writes
//   ARCH_CounterDiskRead    2  reads of files from disk (backup reader)
//   ARCH_CounterDiskWrite   3  writes of files to disk (backup writers)
//
// The shared table is the file "<root>/run/ARCH_ErrorInjectMemory" that the
// test tool velmo-inject makes: a 16-byte header ("SeqmEv1", the number of
// entries) and the entries. A program uses it only while the setting
// "Archiver" "EnableErrorInjection" is 1; otherwise, without the table, or
// without an entry for the device, every entry is private: it never delays
// and never fails unless a test sets its counters.
#include <cstdint>
#include <string>

// Names of the objects the tool and the programs share ("Global\" objects
// of the platform layer: files below "<root>/run").
inline constexpr wchar_t ARCH_ErrorInjectMutexName[] = L"Global\\ARCH_ErrorInjectMutex";
inline constexpr wchar_t ARCH_ErrorInjectMemoryName[] = L"Global\\ARCH_ErrorInjectMemory";
inline constexpr wchar_t ARCH_WaitMutexPrefix[] = L"Global\\ARCH_WaitMutex_";
inline constexpr wchar_t ARCH_WaitEventPrefix[] = L"Global\\ARCH_WaitEvent_";
inline constexpr wchar_t ARCH_ClearEventPrefix[] = L"Global\\ARCH_ClearEvent_";
inline constexpr char ARCH_ErrorInjectTag[8] = "SeqmEv1";

enum ARCH_CounterIndex {
    ARCH_CounterMediumRead = 0,
    ARCH_CounterMediumWrite = 1,
    ARCH_CounterDiskRead = 2,
    ARCH_CounterDiskWrite = 3,
    ARCH_CounterCount = 4
};

enum ARCH_DelayIndex {
    ARCH_DelayArchive = 0,   // at the start of writing a save set
    ARCH_DelayFile = 1,      // before each file of an archive is written
    ARCH_DelayVerify = 2,    // at the start of verifying a save set
    ARCH_DelayRetrieve = 3,  // at the start of retrieving from a save set
    ARCH_DelayCount = 4
};

// One delay point: 40 bytes.
struct ARCH_DelayPoint {
    uint32_t m_enabled;       // the first byte non-zero: enabled
    uint32_t m_mutexHandle;   // 0 on this platform
    uint32_t m_unused1;
    uint32_t m_eventHandle;   // 0 on this platform
    uint8_t m_unused2[8];
    char16_t m_suffix[8];     // the 8th is always NUL

    bool IsEnabled() const { return (m_enabled & 0xFF) != 0; }
    void Clear();
    // Returns at once unless the point is enabled in the shared table, else
    // once the tool releases it.
    void Wait();
    // The suffix (at most 7 units) after one of the prefixes above.
    std::wstring ObjectName(const wchar_t* prefix) const;
};

// One error counter: 20 bytes.
struct ARCH_ErrorCounter {
    uint32_t m_enabled;       // the first byte non-zero: enabled
    int32_t m_injected;       // errors injected so far
    int32_t m_maximum;        // most errors to inject
    int32_t m_frequencyLess1; // frequency - 1 (0 when the frequency is 0)
    int32_t m_countdown;      // calls to the next error

    bool IsEnabled() const { return (m_enabled & 0xFF) != 0; }
    // True when the caller is to fail this operation: enabled, fewer than the
    // maximum fired and the countdown reached 0 (then drawn again).
    bool ShouldFail();
    // Not enabled or frequency 0 clears all three.
    void Set(bool enabled, int32_t frequency, int32_t maximum);
    // A fresh countdown: between 1 and 20000 / frequency + 1 (a frequency
    // field below 0, which only a damaged table holds, counts as 1).
    int32_t DrawCountdown() const;
};

enum ARCH_EntryState : uint32_t {
    ARCH_EntryFree = 0,
    ARCH_EntryAttached = 1,
    ARCH_EntryAttachedTwice = 2,
    ARCH_EntryPrivate = 3
};

// The shared table's header: 16 bytes; entry n follows at 16 + 276 * n.
struct ARCH_ErrorInjectHeader {
    char m_tag[8];    // "SeqmEv1" and a NUL
    int32_t m_count;  // number of entries
    uint32_t m_unused;
};

// One entry: 276 bytes.
struct ARCH_ErrorInjector {
    char16_t m_name[16];      // device name, NUL-terminated when shorter
    ARCH_DelayPoint m_delay[ARCH_DelayCount];
    ARCH_ErrorCounter m_counter[ARCH_CounterCount];
    uint32_t m_state;

    ARCH_ErrorCounter& Counter(ARCH_CounterIndex i) { return m_counter[i]; }
    ARCH_DelayPoint& Delay(ARCH_DelayIndex i) { return m_delay[i]; }

    // The entry for a device name, never null: the shared entry of that
    // name (compared without regard to case) when it is free, or attached
    // once and allowSecond is set; else a private inert one. Give it back
    // with Detach.
    static ARCH_ErrorInjector* Attach(const wchar_t* deviceName, bool allowSecond);
    // Gives a shared entry back under the table's lock (the last attachment
    // frees it: name, delay points and counters cleared) or deletes a
    // private one.
    static void Detach(ARCH_ErrorInjector* entry);
    // Builds a private entry in place: nothing delays, nothing fails.
    void InitPrivate(const wchar_t* deviceName);
    // Reports a failed assertion unless the entry is private (before such
    // an entry goes away).
    void AssertPrivate() const;
    // Whether the entry's name (up to 16 units) is the device name, without
    // regard to case; an empty name matches nothing.
    bool NameEquals(const wchar_t* deviceName) const;

    // The shared table of this process. createCount 0 opens the table the
    // tool made; more creates one of that many entries (the tool). Answers
    // ERROR_SUCCESS (0, a new table) or ERROR_ALREADY_EXISTS (183) with the
    // table's lock held, which ReleaseShared gives back; else the Win32
    // error (2 without a table, 5 for a table of another tag or whose count
    // does not fit its size, or one another user could have planted).
    static uint32_t OpenShared(int32_t createCount);
    static void ReleaseShared();
    // Unmaps the table and closes its handles.
    static void CloseShared();
    // While the table is open: its header, the entries its size holds, one entry.
    static ARCH_ErrorInjectHeader* SharedHeader();
    static int32_t SharedEntryCount();
    static ARCH_ErrorInjector* SharedEntry(int32_t index);
};

static_assert(sizeof(ARCH_DelayPoint) == 40, "delay point layout");
static_assert(sizeof(ARCH_ErrorCounter) == 20, "error counter layout");
static_assert(sizeof(ARCH_ErrorInjector) == 276, "entry layout");
