#pragma once
// Read access to one PDF array of a ticket. There is no length: callers walk
// from index 0 while Has is true.
#include <cstdint>

#include "XTRM/XTRM_PDFValueType.h"
#include "jtlib/JTValues.h"
#include "rwtools/RWCString.h"
#include "rwtools/RWWString.h"

class XTRM_PDFDict;

class XTRM_PDFArray {
public:
    explicit XTRM_PDFArray(PDFHandle handle);
    XTRM_PDFArray(const XTRM_PDFArray& other);
    XTRM_PDFArray& operator=(const XTRM_PDFArray& other);
    virtual ~XTRM_PDFArray();

    PDFHandle GetHandle() const { return m_handle; }

    bool Lookup(uint32_t index, PDFValue& value) const;
    bool Has(uint32_t index) const;
    // Fails with XTRM_MSG_NO_ARRAY_ELEMENT when there is no element at the index.
    PDFValue GetValue(uint32_t index) const;

    // False, out untouched, when there is no element at the index;
    // otherwise the dictionary getter's type check and conversion.
    bool GetBool(uint32_t index, bool& out) const;
    bool GetInt(uint32_t index, int32_t& out) const;
    bool GetFloat(uint32_t index, float& out) const;
    bool GetString(uint32_t index, RWWString& out) const;
    bool GetPath(uint32_t index, RWWString& out) const;
    bool GetNarrowString(uint32_t index, RWCString& out) const;
    bool GetName(uint32_t index, RWCString& out) const;
    bool GetArray(uint32_t index, XTRM_PDFArray& out) const;
    // Fails with XTRM_MSG_NO_ARRAY_ELEMENT when there is no element at the index.
    XTRM_PDFDict GetDict(uint32_t index) const;

private:
    PDFHandle m_handle;
};
