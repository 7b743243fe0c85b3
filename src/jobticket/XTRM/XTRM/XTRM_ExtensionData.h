#pragma once
// The registry of an owner's entries: reads every registered key from a PDF
// dictionary in one pass and writes back, in one pass, every entry that
// holds a value, leaving all other keys of the dictionary as they were.
// After a write the C dictionary holds the ticket's keys in their order,
// registered values replaced in place, then the registered keys the ticket
// lacked, in registration order. The registry does not own its entries
// (they are members of its owner) and is not copied: owners of one class
// copy values with CopyFrom.
#include <vector>

#include "jtlib/JTValues.h"

class XTRM_Extension;
class XTRM_ExtensionEntry;

class XTRM_ExtensionData {
public:
    XTRM_ExtensionData();
    XTRM_ExtensionData(const XTRM_ExtensionData&) = delete;
    XTRM_ExtensionData& operator=(const XTRM_ExtensionData&) = delete;
    virtual ~XTRM_ExtensionData();

    // Each entry reads its key; an absent key leaves the entry as it was. A
    // value of the wrong type throws XTRM_MSG_UNEXPECTED_TYPE and ends the read there.
    virtual void ReadAll(PDFHandle dict);
    // The same on the PDF dictionary of an extension record.
    virtual void ReadAll(const XTRM_Extension& extension);
    // Writes into the record's C dictionary (made from its PDF dictionary
    // first, so no key of the ticket is lost).
    virtual void WriteAll(const XTRM_Extension& extension) const;
    virtual void WriteAll(CDict& dict) const;

    // Appends the entry; the same entry object again is logged and ignored.
    void Register(XTRM_ExtensionEntry* entry);
    // Copies the values of a registry of the same owner class, entry by
    // entry. Lists of different length (reported) copy their common part;
    // entries of different classes (reported) are passed over.
    void CopyFrom(const XTRM_ExtensionData& copy);
    bool HasAnyValue() const;

private:
    void NoteEmpty() const;

    std::vector<XTRM_ExtensionEntry*> m_extensionEntry;
};
