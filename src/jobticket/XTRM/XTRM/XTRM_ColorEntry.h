#pragma once
// One colorant of the colour table: its name and the attributes of its
// dictionary in the ticket. The attributes are kept as the ticket holds
// them (C values, converted when read) and written back unchanged; typed
// access to them is not offered yet.
#include "XTRM/XTRM_CValues.h"
#include "rwtools/RWCString.h"

class XTRM_ColorEntry {
public:
    // The name must not be empty (a precondition report otherwise). No
    // attributes.
    explicit XTRM_ColorEntry(const char* colorName);
    XTRM_ColorEntry(const XTRM_ColorEntry& other);
    XTRM_ColorEntry& operator=(const XTRM_ColorEntry&) = delete;
    virtual ~XTRM_ColorEntry();

    RWCString GetColorName() const { return m_colorName; }
    // Fills an empty C dictionary with the entry's attributes (a count of 0
    // and no arrays when it has none).
    void WriteToCDict(CDict* pJtcDict) const;

private:
    friend void ReadColorEntry(const CDict* dict, XTRM_ColorEntry* colorEntry);

    RWCString m_colorName;
    XTRM_CDictPtr m_attributes;
};

// Reads the entry's attributes from the colorant's C dictionary; a null
// dictionary throws XTRM_MSG_COLOR_ENTRY_CORRUPTED ("The entry for color '<name>' is corrupted.").
void ReadColorEntry(const CDict* dict, XTRM_ColorEntry* colorEntry);
