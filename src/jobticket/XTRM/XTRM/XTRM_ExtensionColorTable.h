#pragma once
// The colour table of a ticket's contents (KVR_ColorTable): one entry per
// colorant, ordered by name (byte for byte), written back as a new
// dictionary in name order whatever the ticket's order was.
#include <cstdint>
#include <map>
#include <memory>

#include "XTRM/XTRM_ColorEntry.h"
#include "jtlib/JTValues.h"
#include "rwtools/RWCString.h"

class XTRM_ExtensionColorTable {
public:
    XTRM_ExtensionColorTable();
    // Reads the record's KVR_ColorTable when it is there (another type
    // throws XTRM_MSG_UNEXPECTED_TYPE; a colorant's failed read passes on and no table
    // results).
    explicit XTRM_ExtensionColorTable(JTExtension* pContentsExtension);
    XTRM_ExtensionColorTable(const XTRM_ExtensionColorTable& other);
    XTRM_ExtensionColorTable& operator=(const XTRM_ExtensionColorTable& other);
    ~XTRM_ExtensionColorTable();

    uint32_t GetCount() const { return static_cast<uint32_t>(m_entries.size()); }
    // Stores a copy of the entry under its name: false, and nothing
    // changed, when the name is there and replace is false.
    bool AddColorEntry(const XTRM_ColorEntry& entry, bool replace);
    void Clear();
    // Replaces the entries with copies of the other table's.
    void CopyFrom(const XTRM_ExtensionColorTable& other);
    // Sets the record's KVR_ColorTable to the table; an empty table writes
    // nothing, so the ticket keeps what it had.
    void WriteToExtension(JTExtension* pContentsExtension) const;

private:
    std::map<RWCString, std::unique_ptr<XTRM_ColorEntry>> m_entries;
};
