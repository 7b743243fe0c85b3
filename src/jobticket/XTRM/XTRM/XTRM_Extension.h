#pragma once
// Typed access by key to the extension record of a ticket element: reads
// come from the element's PDF dictionary, writes go into the C dictionary
// made from it on the first write (so every key the system does not know
// stays). A value set here is not visible to Has or the getters, which read
// the PDF dictionary; the C dictionary is what the ticket writes back.
#include <cstdint>

#include "XTRM/XTRM_PDFArray.h"
#include "XTRM/XTRM_PDFDict.h"
#include "jtlib/JTValues.h"
#include "rwtools/RWCString.h"
#include "rwtools/RWWString.h"

class XTRM_Extension {
public:
    // The record stays the element's; it must not be null.
    explicit XTRM_Extension(JTExtension* pExtension);

    JTExtension* GetRecord() const { return m_pExtension; }

    bool Has(const char* key) const;

    // The getters of XTRM_PDFDict on the element's PDF dictionary.
    bool GetBool(const char* key) const;
    int32_t GetInt(const char* key) const;
    float GetFloat(const char* key) const;
    RWWString GetString(const char* key) const;
    RWWString GetPath(const char* key) const;
    RWCString GetNarrowString(const char* key) const;
    RWCString GetName(const char* key) const;
    XTRM_PDFArray GetArray(const char* key) const;
    XTRM_PDFDict GetDict(const char* key) const;
    PDFHandle GetStream(const char* key) const;

    // Each writes the key's value in the C dictionary: a new key is
    // appended after all others, an existing one keeps its place. A key
    // that holds another type throws XTRM_MSG_UNEXPECTED_TYPE and stays as it was; only an
    // integer key takes a float (and becomes a float), and a float key takes
    // an integer (converted).
    void SetBool(const char* key, bool value);
    void SetInt(const char* key, int32_t value);
    void SetFloat(const char* key, float value);
    void SetString(const char* key, const RWWString& value);
    // The Windows path in PDF path form (both UNC slashes kept), ending in
    // two zero bytes.
    void SetPath(const char* key, const RWWString& windowsPath);
    void SetNarrowString(const char* key, const RWCString& value);
    void SetName(const char* key, const RWCString& value);
    // These take ownership of the value, also when they throw (the value is
    // then released).
    void SetArray(const char* key, CArray* value);
    void SetDict(const char* key, CDict* value);
    void SetStream(const char* key, CStream* value);

private:
    XTRM_PDFDict Dict() const;
    // The key's slot in the C dictionary, made ready for a value of the
    // given type: a new slot takes it; another type throws XTRM_MSG_UNEXPECTED_TYPE.
    CValue& Slot(const char* key, CValueType type);
    // Stores the bytes (and two zero bytes) as the key's string.
    void SetStringBytes(const char* key, const RWCString& bytes);
    // Stores an owned value, releasing the one the slot held.
    template <typename T, void (*Free)(T*)>
    void SetOwned(const char* key, T* value, CValueType type);

    JTExtension* m_pExtension;
};

// Makes otherData the C dictionary of the record: converted from its PDF
// dictionary when there is none yet. A type other than 0 or 1 throws
// XTRM_MSG_UNKNOWN_DATA_TYPE.
void XTRM_EnsureCDict(JTExtension& extension);
// The destination gets its own copy of the source's C dictionary (made from
// the source's PDF dictionary when the source has none); its previous C
// dictionary is released.
void XTRM_CopyExtension(JTExtension* pDest, const JTExtension* pSrc);
// Releases the C dictionary; the PDF dictionary handle stays.
void XTRM_ReleaseExtension(JTExtension& extension);
// The index of the key's value, the key appended (null value) when absent.
int32_t XTRM_FindOrAddCDictKey(const char* key, CDict& dict);
