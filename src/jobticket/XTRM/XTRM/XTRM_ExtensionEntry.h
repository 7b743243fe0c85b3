#pragma once
// One registered parameter key of an owner (the ticket, its contents, an
// element, an option dictionary): the key, whether a default answers while
// no value is there, and whether a value was read or set. The owner
// registers each entry with its registry (XTRM_ExtensionData), which reads
// and writes all of them in one pass. Entries are members of their owner
// and are not copied: owners copy values with CopyFrom.
#include <typeinfo>

#include "jtlib/JTValues.h"
#include "rwtools/RWCString.h"

class XTRM_ExtensionData;

class XTRM_ExtensionEntry {
public:
    XTRM_ExtensionEntry();
    XTRM_ExtensionEntry(const XTRM_ExtensionEntry&) = delete;
    XTRM_ExtensionEntry& operator=(const XTRM_ExtensionEntry&) = delete;
    virtual ~XTRM_ExtensionEntry();

    virtual bool HasValue() const;
    // Takes the other entry's value state; derived entries then copy their
    // values (from an entry of their own class only: another class throws
    // std::bad_cast).
    virtual void CopyFrom(const XTRM_ExtensionEntry& other);
    // Reads the entry's key from the owner's PDF dictionary; an absent key
    // changes nothing, a value of another type throws XTRM_MSG_UNEXPECTED_TYPE.
    virtual void ReadFromDict(PDFHandle dict) = 0;
    // Writes the value into the key's slot of a C dictionary, releasing
    // what the slot held. Called only while the entry has a value.
    virtual void WriteToCValue(CValue& slot) const = 0;

    RWCString GetKey() const { return m_key; }
    void SetHasValue(bool hasValue) { m_hasValue = hasValue; }
    bool HasDefaultValue() const { return m_hasDefaultValue == 1; }

protected:
    // Stores the key and the default flag and registers the entry.
    void Register(XTRM_ExtensionData& registry, const char* key, bool hasDefaultValue);
    const char* Key() const { return m_key.data(); }
    // The other entry as this entry's own class; std::bad_cast for another.
    template <class Same>
    const Same& SameClass(const XTRM_ExtensionEntry& other) const
    {
        if (typeid(*this) != typeid(other)) {
            throw std::bad_cast();
        }
        return static_cast<const Same&>(other);
    }

private:
    RWCString m_key;
    int m_hasDefaultValue = 0;
    bool m_hasValue = false;
};
