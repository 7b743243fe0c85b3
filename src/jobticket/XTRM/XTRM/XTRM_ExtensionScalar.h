#pragma once
// The scalar entries: a value of one type and a default that answers while
// no value was read or set. Each reads with the XTRM_PDFDict getter of its
// type and writes its value (never the default) in its own encoding: text
// as a PDF text string, paths in PDF path form, names as bytes.
#include <cstdint>

#include "XTRM/XTRM_ExtensionEntry.h"
#include "XTRM/XTRM_PDFDict.h"
#include "rwtools/RWCString.h"
#include "rwtools/RWWString.h"

template <typename T, T (XTRM_PDFDict::*Read)(const char*) const>
class XTRM_ExtensionScalar : public XTRM_ExtensionEntry {
public:
    XTRM_ExtensionScalar();
    ~XTRM_ExtensionScalar() override;

    // Without a default the default is the type's empty value.
    void Register(XTRM_ExtensionData& registry, const char* key);
    void Register(XTRM_ExtensionData& registry, const char* key, const T& defaultValue);

    // The value when there is one, else the default; with neither the
    // report "HasDefaultValue()" and the empty value.
    const T& GetValue() const;
    // Stores the value, sets the value flag, answers the stored value.
    const T& SetValue(const T& value);

    void ReadFromDict(PDFHandle dict) override;
    void CopyFrom(const XTRM_ExtensionEntry& other) override;

protected:
    T m_value{};
    T m_default{};
};

class XTRM_ExtensionString : public XTRM_ExtensionScalar<RWWString, &XTRM_PDFDict::GetString> {
public:
    const wchar_t* GetValueChars() const { return GetValue().data(); }
    void WriteToCValue(CValue& slot) const override;
};

// A Windows path; written in PDF path form with both UNC slashes and two
// zero bytes.
class XTRM_ExtensionPath : public XTRM_ExtensionScalar<RWWString, &XTRM_PDFDict::GetPath> {
public:
    const wchar_t* GetValueChars() const { return GetValue().data(); }
    void WriteToCValue(CValue& slot) const override;
};

class XTRM_ExtensionInt : public XTRM_ExtensionScalar<int32_t, &XTRM_PDFDict::GetInt> {
public:
    void WriteToCValue(CValue& slot) const override;
};

// Reads an integer as a float too; writes a float.
class XTRM_ExtensionFloat : public XTRM_ExtensionScalar<float, &XTRM_PDFDict::GetFloat> {
public:
    void WriteToCValue(CValue& slot) const override;
};

class XTRM_ExtensionBool : public XTRM_ExtensionScalar<bool, &XTRM_PDFDict::GetBool> {
public:
    void WriteToCValue(CValue& slot) const override;
};

// A PDF name (its bytes without the slash); an empty name is written
// without bytes.
class XTRM_ExtensionName : public XTRM_ExtensionScalar<RWCString, &XTRM_PDFDict::GetName> {
public:
    void WriteToCValue(CValue& slot) const override;
};
