#pragma once
// The job ticket of one task: a ticket file opened through the job-ticket
// library (or a ticket the coordinator library delivered, or a new empty
// one) read into typed members: the contents, the audit entries, the
// registered ticket-level keys (Keys(), reached with GetEntry) and the
// keys the ticket keeps itself (XTRM/XTRM_JobTicketSettings.def, with Has,
// Get and Set accessors). Before it is written or handed back the ticket
// writes every member into the library's records again; the library then
// writes the file in full or as an update of the file it opened.
//
// Every operation on the library's records runs under one process-wide
// lock of this module, so tickets of different tasks never work on them at
// the same time; the accessors and SetPath take no lock (a ticket is used
// by one thread at a time).
//
//     XTRM_JobTicket ticket;
//     ticket.ReadFromFile(XTRM_JobTicket::kOpenFile, L"C:\\Jobs\\job.pdfW");
//     if (ticket.HasLockJob() && ticket.GetLockJob()) ...
//     ticket.SetLockJob(false);
//     ticket.Write();
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "XTRM/XTRM_Audit.h"
#include "XTRM/XTRM_ExtensionData.h"
#include "XTRM/XTRM_JobTicketContents.h"
#include "XTRM/XTRM_OptionDict.h"
#include "jtlib/JTRecords.h"
#include "rwtools/RWCString.h"
#include "rwtools/RWWString.h"

class XTRM_Extension;
class XTRM_ImportOptions;
class XTRM_ExportOptions;

// The form of a key the ticket keeps itself.
enum class XTRM_SettingKind : uint8_t {
    Bool,         // tri-state: absent, true, false
    BoolOrFalse,  // the same; its getter answers false for an absent key
    Path,         // wide text, a PDF path in the ticket
    Swapped,      // wide text with backslashes, slashes in the ticket
    Text,         // wide text, a PDF text string in the ticket
    Narrow,       // narrow text
    Printer,      // KVR_PrinterServiceType: its enumeration value
    TrapSource,   // KVR_TrappingInstructionsSource: its enumeration value
    Count,        // a number that must not be negative
    Int,          // a number
    Float,        // a 32-bit float
    Byte,         // written only when true, no presence
    Routes,       // list of narrow texts, always written
    PathList,     // list of paths
    Pools,        // list of wide texts
    KeptNarrow,   // read, never written (its key keeps the value read)
    KeptBool,
};

struct XTRM_SettingRow {
    int row;
    const char* key;
    XTRM_SettingKind kind;
};

class XTRM_JobTicket {
public:
    enum ReadMode : int32_t { kNewTicket = 0, kOpenFile = 1 };
    // Who owns the library's records behind the handle.
    enum Ownership : int32_t { kAdopted = 0, kOwned = 1, kOpened = 2 };

    XTRM_JobTicket();
    ~XTRM_JobTicket();
    XTRM_JobTicket(const XTRM_JobTicket&) = delete;
    XTRM_JobTicket& operator=(const XTRM_JobTicket&) = delete;

    // kNewTicket starts a new empty ticket (no file is touched); kOpenFile
    // opens the ticket file and reads it (one retry after the configured
    // pause; failures throw). A non-empty path is stored first (SetPath).
    void ReadFromFile(int32_t mode, const RWWString& path);
    // Adopts the coordinator's record (never freed here), marks the ticket
    // for a full write and reads it.
    void InitFromHandle(t_JTFullJobTicket* fullJobTicket);
    // Stores the path the ticket is written to; another path (compared
    // without regard to case) makes the next Write write the whole ticket.
    void SetPath(const RWWString& path);
    RWWString GetFileName() const;
    // Writes the members into the records and answers the record for the
    // coordinator library's finish call (null, with a warning, when the
    // ticket has none).
    t_JTFullJobTicket*& GetJTHandle();
    // Writes the ticket file, in full or as an update; failures throw.
    void Write(const RWWString& path = RWWString());

    XTRM_JobTicketContents& GetContents() { return m_contents; }
    const XTRM_JobTicketContents& GetContents() const { return m_contents; }
    // The number of contents entries the ticket was read with (a new
    // ticket has none until it is written; it then writes one).
    int32_t GetNumContents() const { return m_numContents; }
    // The C job ticket of the current record, or null.
    t_JTJobTicket* JobTicketPtr() const;
    void AddAudit(const XTRM_Audit& audit);
    void ClearAudits();
    size_t GetNumAudits() const { return m_audits.size(); }
    const XTRM_Audit& GetAudit(size_t index) const { return m_audits.at(index); }

    int32_t GetOwnership() const { return m_jobTicketOwnership; }
    bool IsFullWrite() const { return m_bWriteFullJobTicket; }

    // The registered ticket-level keys, in registration order.
    static XTRM_OptionTable Keys();
    template <class Entry>
    Entry& GetEntry(const char* key)
    {
        return m_entries.GetEntry<Entry>(key);
    }
    XTRM_ImportOptions& GetImportOptions();
    XTRM_ExportOptions& GetExportOptions();

    // The keys the ticket keeps itself, in the order they are written, and
    // access by row for tools that set keys by name.
    static const std::vector<XTRM_SettingRow>& SettingRows();
    static const XTRM_SettingRow* FindSetting(const char* key);
    bool HasSetting(int row) const;
    void SetSettingBool(int row, bool value);
    void SetSettingNumber(int row, int32_t value);
    void SetSettingFloat(int row, float value);
    void SetSettingText(int row, const RWWString& value);
    void SetSettingNarrow(int row, const RWCString& value);
    // Replaces a list (routes, search paths, pool names).
    void SetSettingList(int row, const std::vector<RWWString>& values);

#define XTRM_ACCESS_Bool(stem, row)                                    \
    bool Has##stem() const { return HasSetting(row); }                 \
    bool Get##stem() const { return GetTri(row, L"Has" #stem L"()"); } \
    void Set##stem(bool value) { SetSettingBool(row, value); }
#define XTRM_ACCESS_BoolOrFalse(stem, row)                         \
    bool Has##stem() const { return HasSetting(row); }             \
    bool Get##stem() const { return m_settings[row].value == 1; } \
    void Set##stem(bool value) { SetSettingBool(row, value); }
#define XTRM_ACCESS_Wide(stem, row)                                     \
    bool Has##stem() const { return HasSetting(row); }                  \
    RWWString Get##stem() const { return GetWide(row, L"Has" #stem L"()"); } \
    void Set##stem(const RWWString& value) { SetSettingText(row, value); }
#define XTRM_ACCESS_Path(stem, row) XTRM_ACCESS_Wide(stem, row)
#define XTRM_ACCESS_Swapped(stem, row) XTRM_ACCESS_Wide(stem, row)
#define XTRM_ACCESS_Text(stem, row) XTRM_ACCESS_Wide(stem, row)
#define XTRM_ACCESS_Narrow(stem, row)                                     \
    bool Has##stem() const { return HasSetting(row); }                    \
    RWCString Get##stem() const { return GetNarrow(row, L"Has" #stem L"()"); } \
    void Set##stem(const RWCString& value) { SetSettingNarrow(row, value); }
#define XTRM_ACCESS_Int(stem, row)                                         \
    bool Has##stem() const { return HasSetting(row); }                     \
    int32_t Get##stem() const { return GetNumber(row, L"Has" #stem L"()"); } \
    void Set##stem(int32_t value) { SetSettingNumber(row, value); }
#define XTRM_ACCESS_Printer(stem, row) XTRM_ACCESS_Int(stem, row)
#define XTRM_ACCESS_TrapSource(stem, row) XTRM_ACCESS_Int(stem, row)
#define XTRM_ACCESS_Count(stem, row)                                                    \
    bool Has##stem() const { return HasSetting(row); }                                  \
    int32_t Get##stem() const { return GetCount(row, L"Has" #stem L"()", L"m_i" #stem); } \
    void Set##stem(int32_t value) { SetSettingNumber(row, value); }
#define XTRM_ACCESS_Float(stem, row)                                      \
    bool Has##stem() const { return HasSetting(row); }                    \
    float Get##stem() const { return GetFloat(row, L"Has" #stem L"()"); } \
    void Set##stem(float value) { SetSettingFloat(row, value); }
#define XTRM_ACCESS_Byte(stem, row)                                 \
    bool Get##stem() const { return m_settings[row].value != 0; } \
    void Set##stem(bool value) { SetSettingBool(row, value); }
#define XTRM_ACCESS_Routes(stem, row)                             \
    bool Has##stem() const { return !m_routes.empty(); }          \
    size_t GetNum##stem##s() const { return m_routes.size(); }    \
    RWCString Get##stem(size_t iIndex) const { return GetRouteAt(iIndex); }
#define XTRM_ACCESS_PathList(stem, row)                                   \
    bool Has##stem##s() const { return !PathList(row).empty(); }          \
    size_t GetNum##stem##s() const { return PathList(row).size(); }       \
    RWWString Get##stem(size_t iIndex) const { return GetPathAt(row, iIndex, L"iIndex < GetNum" #stem L"s()"); }
#define XTRM_ACCESS_Pools(stem, row)                                            \
    bool Has##stem##s() const { return !m_pools.empty(); }                      \
    size_t GetNum##stem##s() const { return m_pools.size(); }                   \
    RWWString Get##stem(size_t iIndex) const { return GetPoolAt(iIndex); }      \
    void Clear##stem##s() { m_pools.clear(); }
#define XTRM_ACCESS_KeptNarrow(stem, row)              \
    bool Has##stem() const { return HasSetting(row); } \
    void Set##stem(const RWCString& value) { SetSettingNarrow(row, value); }
#define XTRM_ACCESS_KeptBool(stem, row) \
    void Set##stem(bool value) { SetSettingBool(row, value); }
#define XTRM_SETTING(row, key, kind, stem) XTRM_ACCESS_##kind(stem, row)
#include "XTRM/XTRM_JobTicketSettings.def"
#undef XTRM_ACCESS_Bool
#undef XTRM_ACCESS_BoolOrFalse
#undef XTRM_ACCESS_Wide
#undef XTRM_ACCESS_Path
#undef XTRM_ACCESS_Swapped
#undef XTRM_ACCESS_Text
#undef XTRM_ACCESS_Narrow
#undef XTRM_ACCESS_Int
#undef XTRM_ACCESS_Printer
#undef XTRM_ACCESS_TrapSource
#undef XTRM_ACCESS_Count
#undef XTRM_ACCESS_Float
#undef XTRM_ACCESS_Byte
#undef XTRM_ACCESS_Routes
#undef XTRM_ACCESS_PathList
#undef XTRM_ACCESS_Pools
#undef XTRM_ACCESS_KeptNarrow
#undef XTRM_ACCESS_KeptBool

private:
    struct Setting {
        bool present = false;
        int32_t value = 0;  // tri-state 1/2, number or enumeration value
        float real = 0;
        RWWString wide;
        RWCString narrow;
    };
    static constexpr int kRows = 70;  // rows 1 to 69

    bool GetTri(int row, const wchar_t* has) const;
    RWWString GetWide(int row, const wchar_t* has) const;
    RWCString GetNarrow(int row, const wchar_t* has) const;
    int32_t GetNumber(int row, const wchar_t* has) const;
    int32_t GetCount(int row, const wchar_t* has, const wchar_t* member) const;
    float GetFloat(int row, const wchar_t* has) const;
    RWCString GetRouteAt(size_t index) const;
    const std::vector<RWWString>& PathList(int row) const;
    RWWString GetPathAt(int row, size_t index, const wchar_t* condition) const;
    RWWString GetPoolAt(size_t index) const;

    void ReadSettings(const XTRM_Extension& extension);
    void ReadSetting(const XTRM_Extension& extension, const XTRM_SettingRow& row);
    void WriteSettings(XTRM_Extension& extension) const;
    void WriteSetting(XTRM_Extension& extension, const XTRM_SettingRow& row) const;

    void SyncToJobTicket();
    void ReadFromJobTicket();
    void RegisterExtensions();
    void ResetKeys();
    void FreeKeyValues();
    void CreateNewJobTicket();
    void ReleaseJobTicket();
    void OpenJobTicket();
    t_JTFullJobTicket* TryOpen(const RWCString& bytes);
    RWCString GetLibraryPath() const;

    XTRM_ExtensionData m_extensionData;
    XTRM_OptionEntries m_entries{Keys(), m_extensionData};
    RWWString m_sJobTicketPathname;
    bool m_bWriteFullJobTicket = false;
    int32_t m_jobTicketOwnership = kOwned;
    t_JTFullJobTicket* m_pFullJobTicket = nullptr;
    JTExtension m_extension{};
    std::vector<XTRM_Audit> m_audits;
    XTRM_JobTicketContents m_contents;
    int32_t m_numContents = 0;
    int32_t m_openError = 0;
    const char* m_openReason = nullptr;
    Setting m_settings[kRows];
    std::vector<RWCString> m_routes;
    std::vector<RWWString> m_fontSearchPaths;
    std::vector<RWWString> m_opiImageSearchPaths;
    std::vector<RWWString> m_pools;
};
