#pragma once
// An entry whose value is a sub-dictionary with registered keys of its own:
// derived option dictionaries register their members in the nested
// registry. What was read is kept as C values, converted when read (a
// handle would die with its document), and a write goes over a copy of
// that, so the sub-dictionary's unregistered keys stay, also when the
// ticket's document was closed in between.
#include "XTRM/XTRM_CValues.h"
#include "XTRM/XTRM_ExtensionData.h"
#include "XTRM/XTRM_ExtensionEntry.h"

class XTRM_ExtensionDict : public XTRM_ExtensionEntry {
public:
    XTRM_ExtensionDict();
    ~XTRM_ExtensionDict() override;

    // Its own flag, or a value in a nested entry.
    bool HasValue() const override;
    // Value state, the sub-dictionary read (a deep copy) and the nested
    // entries' values.
    void CopyFrom(const XTRM_ExtensionEntry& other) override;
    // Keeps the key's sub-dictionary (another type throws XTRM_MSG_UNEXPECTED_TYPE) and
    // reads the nested entries from it; an absent key changes nothing.
    void ReadFromDict(PDFHandle dict) override;
    // A copy of the sub-dictionary read (a new empty one when none was)
    // with the nested entries written into it.
    void WriteToCValue(CValue& slot) const override;

    void Register(XTRM_ExtensionData& registry, const char* key);

    // The dictionary as an element of an array: reads the nested entries
    // from the element's sub-dictionary and keeps its conversion, leaving
    // the value flag as it was; writes like WriteToCValue, without what a
    // derived class adds to its own write (its Type name).
    void ReadContents(PDFHandle sub);
    void WriteContents(CValue& slot) const;

protected:
    XTRM_ExtensionData& NestedData() { return m_data; }
    // The sub-dictionary as read, or null.
    const CDict* ReadDict() const { return m_readDict.get(); }
    // A copy of the sub-dictionary read, or a new empty one.
    XTRM_CDictPtr CopyOfReadDict() const;
    // Releases what the slot held and makes it the dictionary.
    static void StoreDict(CValue& slot, XTRM_CDictPtr dict);

private:
    XTRM_ExtensionData m_data;
    XTRM_CDictPtr m_readDict;
};
