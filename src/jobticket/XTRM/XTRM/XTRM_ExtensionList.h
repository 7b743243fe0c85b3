#pragma once
// The typed array entries: a list of element values and one default that
// answers for every index while no value was read or set. A fixed-length
// entry is sized to its element count when registered.
#include <cstdint>
#include <vector>

#include "XTRM/XTRM_ExtensionArray.h"
#include "XTRM/XTRM_Geometry.h"
#include "XTRM/XTRM_PDFArray.h"
#include "rwtools/RWCString.h"
#include "rwtools/RWWString.h"

class XTRM_Matrix;

template <typename T, bool (XTRM_PDFArray::*Read)(uint32_t, T&) const>
class XTRM_ExtensionList : public XTRM_ExtensionArray {
public:
    XTRM_ExtensionList();
    ~XTRM_ExtensionList() override;

    uint32_t GetCount() const override;
    void ReadElement(const XTRM_PDFArray& array, uint32_t index) override;
    // Element count, value state, the list and the default of an entry of
    // the same class.
    void CopyFrom(const XTRM_ExtensionEntry& other) override;

protected:
    void Register(XTRM_ExtensionData& registry, const char* key, uint32_t numElements);
    void Register(XTRM_ExtensionData& registry, const char* key, uint32_t numElements, const T& defaultValue);
    // Element index when there is a value, else the default; an index past
    // the list ("index < m_value.size()") or no value and no default
    // ("HasDefaultValue()") is reported and answers the default.
    const T& Element(uint32_t index) const;
    // Element index, the list grown to it; sets the value flag.
    T& ElementToSet(uint32_t index);
    // The element to write, or null (reported) past the list.
    const T* ElementToWrite(uint32_t index) const;

    std::vector<T> m_value;
    T m_default{};
};

class XTRM_ExtensionStringArray : public XTRM_ExtensionList<RWWString, &XTRM_PDFArray::GetString> {
public:
    // Any length.
    void Register(XTRM_ExtensionData& registry, const char* key);
    void Register(XTRM_ExtensionData& registry, const char* key, uint32_t numElements);
    RWWString GetValue(uint32_t index) const { return Element(index); }
    void AppendValue(const RWWString& value);
    // Empties the list; the value flag stays.
    void ClearValues();
    void WriteElement(CValue& value, uint32_t index) const override;
};

// Numbers of one type, written as that type (a float array reads an
// integer as a float).
template <typename T, bool (XTRM_PDFArray::*Read)(uint32_t, T&) const>
class XTRM_ExtensionNumberList : public XTRM_ExtensionList<T, Read> {
public:
    // (registry, key, element count) and (registry, key, element count,
    // default).
    using XTRM_ExtensionList<T, Read>::Register;
    T GetElement(uint32_t index) const { return this->Element(index); }
    T& SetElement(uint32_t index) { return this->ElementToSet(index); }
    void WriteElement(CValue& value, uint32_t index) const override;
};

class XTRM_ExtensionFloatArray : public XTRM_ExtensionNumberList<float, &XTRM_PDFArray::GetFloat> {};

class XTRM_ExtensionIntArray : public XTRM_ExtensionNumberList<int32_t, &XTRM_PDFArray::GetInt> {};

class XTRM_ExtensionNameArray : public XTRM_ExtensionList<RWCString, &XTRM_PDFArray::GetName> {
public:
    // Any length; or (registry, key, element count [, default]).
    void Register(XTRM_ExtensionData& registry, const char* key);
    using XTRM_ExtensionList::Register;
    RWCString GetValue(uint32_t index) const { return Element(index); }
    // Each name in a buffer of its length and two zero bytes.
    void WriteElement(CValue& value, uint32_t index) const override;
};

class XTRM_ExtensionPathArray : public XTRM_ExtensionList<RWWString, &XTRM_PDFArray::GetPath> {
public:
    void Register(XTRM_ExtensionData& registry, const char* key, uint32_t numElements);
    RWWString GetValue(uint32_t index) const { return Element(index); }
    void WriteElement(CValue& value, uint32_t index) const override;
};

// Two numbers: width and height.
class XTRM_ExtensionSize : public XTRM_ExtensionFloatArray {
public:
    void Register(XTRM_ExtensionData& registry, const char* key);
    void Register(XTRM_ExtensionData& registry, const char* key, float defaultValue);
    void SetValue(const Size& size);
};

// Four numbers: the first point, then the second.
class XTRM_ExtensionRect : public XTRM_ExtensionFloatArray {
public:
    void Register(XTRM_ExtensionData& registry, const char* key);
    void Register(XTRM_ExtensionData& registry, const char* key, float defaultValue);
    Rect GetValue() const;
};

// Four numbers, default 0.
class XTRM_ExtensionDimensions : public XTRM_ExtensionFloatArray {
public:
    void Register(XTRM_ExtensionData& registry, const char* key);
};

// Six numbers: a, b, c, d, tx and ty of a matrix, each a 32-bit float.
class XTRM_ExtensionMatrix : public XTRM_ExtensionFloatArray {
public:
    void Register(XTRM_ExtensionData& registry, const char* key);
    // Elements 0 to 5, each narrowed to a float; sets the value flag.
    void SetValue(const XTRM_Matrix& matrix);
    // The six elements (or the default, reported, without a value).
    XTRM_Matrix GetValue() const;
};
