/*
 * Holds extension entries with a single value. The template keeps a value beside a default and
 * takes as a parameter the XTRM_PDFDict getter that reads the key; the derived classes add the
 * writer that puts the value into a CValue slot. Register has to come before reading, since it
 * supplies the key.
 */
#include "XTRM/XTRM_ExtensionScalar.h"

#include "diag/DIAG_Assert.h"
#include "private/iXTRM_SlotWriters.h"

template <typename T, T (XTRM_PDFDict::*Read)(const char*) const>
XTRM_ExtensionScalar<T, Read>::XTRM_ExtensionScalar() = default;

template <typename T, T (XTRM_PDFDict::*Read)(const char*) const>
XTRM_ExtensionScalar<T, Read>::~XTRM_ExtensionScalar() = default;

template <typename T, T (XTRM_PDFDict::*Read)(const char*) const>
void XTRM_ExtensionScalar<T, Read>::Register(XTRM_ExtensionData& registry, const char* key)
{
    XTRM_ExtensionEntry::Register(registry, key, false);
    m_default = T{};
}

template <typename T, T (XTRM_PDFDict::*Read)(const char*) const>
void XTRM_ExtensionScalar<T, Read>::Register(XTRM_ExtensionData& registry, const char* key, const T& defaultValue)
{
    XTRM_ExtensionEntry::Register(registry, key, true);
    m_default = defaultValue;
}

// A value that was set or read wins over the default. Asking with neither is reported as an
// assertion failure and, if execution goes on, yields the T{} that Register stored.
template <typename T, T (XTRM_PDFDict::*Read)(const char*) const>
const T& XTRM_ExtensionScalar<T, Read>::GetValue() const
{
    if (HasValue()) {
        return m_value;
    }
    if (!HasDefaultValue()) {
        DIAG_OnAssertFailure(L"HasDefaultValue()", nullptr, L"XTRM_ExtensionScalar", __LINE__);
    }
    return m_default;
}

template <typename T, T (XTRM_PDFDict::*Read)(const char*) const>
const T& XTRM_ExtensionScalar<T, Read>::SetValue(const T& value)
{
    m_value = value;
    SetHasValue(true);
    return m_value;
}

template <typename T, T (XTRM_PDFDict::*Read)(const char*) const>
void XTRM_ExtensionScalar<T, Read>::ReadFromDict(PDFHandle dict)
{
    XTRM_PDFDict owner(dict);
    // A missing key is not an error: value and flag stay as they were.
    if (!owner.Has(Key())) {
        return;
    }
    m_value = (owner.*Read)(Key());
    SetHasValue(true);
}

// The key and the has-default flag stay this entry's own; value, default and has-value flag come
// from the other.
template <typename T, T (XTRM_PDFDict::*Read)(const char*) const>
void XTRM_ExtensionScalar<T, Read>::CopyFrom(const XTRM_ExtensionEntry& other)
{
    const auto& same = SameClass<XTRM_ExtensionScalar>(other);
    XTRM_ExtensionEntry::CopyFrom(other);
    m_value = same.m_value;
    m_default = same.m_default;
}

// The bodies are in this .cpp, so a new pair of type and getter must be instantiated here.
template class XTRM_ExtensionScalar<RWWString, &XTRM_PDFDict::GetString>;
template class XTRM_ExtensionScalar<RWWString, &XTRM_PDFDict::GetPath>;
template class XTRM_ExtensionScalar<int32_t, &XTRM_PDFDict::GetInt>;
template class XTRM_ExtensionScalar<float, &XTRM_PDFDict::GetFloat>;
template class XTRM_ExtensionScalar<bool, &XTRM_PDFDict::GetBool>;
template class XTRM_ExtensionScalar<RWCString, &XTRM_PDFDict::GetName>;

// The writers from here on use m_value itself without asking HasValue, so a default is not written
// through them.
void XTRM_ExtensionString::WriteToCValue(CValue& slot) const { iXTRM_WriteText(slot, m_value); }

void XTRM_ExtensionPath::WriteToCValue(CValue& slot) const { iXTRM_WritePath(slot, m_value); }

void XTRM_ExtensionInt::WriteToCValue(CValue& slot) const { iXTRM_WriteNumber(slot, m_value); }

void XTRM_ExtensionFloat::WriteToCValue(CValue& slot) const { iXTRM_WriteNumber(slot, m_value); }

void XTRM_ExtensionBool::WriteToCValue(CValue& slot) const { iXTRM_WriteFlag(slot, m_value); }

void XTRM_ExtensionName::WriteToCValue(CValue& slot) const { iXTRM_WriteName(slot, m_value); }
