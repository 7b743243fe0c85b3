#pragma once
// Read access to one PDF dictionary of a ticket: typed values after a type
// check. A copy of the handle only; the dictionary is the document's.
#include <cstdint>
#include <vector>

#include "XTRM/XTRM_PDFValueType.h"
#include "jtlib/JTValues.h"
#include "rwtools/RWCString.h"
#include "rwtools/RWWString.h"

class XTRM_PDFArray;

class XTRM_PDFDict {
public:
    XTRM_PDFDict();
    explicit XTRM_PDFDict(PDFHandle handle);
    XTRM_PDFDict(const XTRM_PDFDict& other);
    XTRM_PDFDict& operator=(const XTRM_PDFDict& other);
    virtual ~XTRM_PDFDict();

    bool IsNull() const;
    PDFHandle GetHandle() const { return m_handle; }

    // Keys are NUL-terminated and compared byte for byte by the library.
    bool Lookup(const char* key, PDFValue& value) const;
    bool Has(const char* key) const;
    // These fail with XTRM_MSG_KEY_MISSING when the key is missing, XTRM_MSG_UNEXPECTED_TYPE when its
    // value has another type.
    PDFValue GetValue(const char* key) const;
    XTRM_PDFValueType GetType(const char* key) const;
    bool GetBool(const char* key) const;
    int32_t GetInt(const char* key) const;
    // An integer is converted.
    float GetFloat(const char* key) const;
    RWWString GetString(const char* key) const;
    // PDF path bytes as a Windows path (XTRM_PDFPathToWindowsPath).
    RWWString GetPath(const char* key) const;
    RWCString GetNarrowString(const char* key) const;
    RWCString GetName(const char* key) const;
    XTRM_PDFArray GetArray(const char* key) const;
    XTRM_PDFDict GetDict(const char* key) const;
    PDFHandle GetStream(const char* key) const;

    // Appends every key in the library's order.
    void GetKeys(std::vector<RWCString>& keys) const;

private:
    PDFValue GetChecked(const char* key, XTRM_PDFValueType expected) const;

    PDFHandle m_handle;
};
