#pragma once
// An entry whose value is a PDF array: of any length (numElements 0), or of
// a fixed number of elements, of which a read takes at most that many and
// leaves those the ticket lacks as they were.
#include <cstdint>

#include "XTRM/XTRM_ExtensionEntry.h"

class XTRM_PDFArray;

class XTRM_ExtensionArray : public XTRM_ExtensionEntry {
public:
    // Reads the key's array (another type throws XTRM_MSG_UNEXPECTED_TYPE) element by
    // element and sets the value flag; an absent key changes nothing.
    void ReadFromDict(PDFHandle dict) override;
    // A new C array of GetCount() elements, each written by WriteElement.
    void WriteToCValue(CValue& slot) const override;
    // Takes the value state of an array entry of the same element count;
    // another count is reported and changes nothing.
    void CopyFrom(const XTRM_ExtensionEntry& other) override;

    // The number of elements the entry holds.
    virtual uint32_t GetCount() const = 0;
    // Stores the array's element at the index (growing the list to it); an
    // element the array lacks leaves the stored one as it was.
    virtual void ReadElement(const XTRM_PDFArray& array, uint32_t index) = 0;
    // Writes element index into a null C value.
    virtual void WriteElement(CValue& value, uint32_t index) const = 0;

protected:
    void Register(XTRM_ExtensionData& registry, const char* key, uint32_t numElements, bool hasDefaultValue);
    // The array part of CopyFrom: false (reported) when the element counts
    // differ.
    bool CopyArrayState(const XTRM_ExtensionArray& other);
    uint32_t NumElements() const { return m_numElements; }

private:
    uint32_t m_numElements = 0;
};
