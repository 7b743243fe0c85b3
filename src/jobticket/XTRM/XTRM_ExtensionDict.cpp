/*
 * Holds a dictionary nested inside an extension. Reading keeps a C copy of the whole
 * sub-dictionary and also lets the entries registered in m_data read their keys from it. Writing
 * starts from that copy and lays the entries over it, so keys that no entry knows are carried
 * through.
 */
#include "XTRM/XTRM_ExtensionDict.h"

#include <utility>

#include "XTRM/XTRM_PDFDict.h"
#include "jtlib/PDFAccess.h"

XTRM_ExtensionDict::XTRM_ExtensionDict() = default;

XTRM_ExtensionDict::~XTRM_ExtensionDict() = default;

void XTRM_ExtensionDict::Register(XTRM_ExtensionData& registry, const char* key)
{
    XTRM_ExtensionEntry::Register(registry, key, false);
}

bool XTRM_ExtensionDict::HasValue() const { return XTRM_ExtensionEntry::HasValue() || m_data.HasAnyValue(); }

void XTRM_ExtensionDict::CopyFrom(const XTRM_ExtensionEntry& other)
{
    const auto& same = SameClass<XTRM_ExtensionDict>(other);
    // The dictionary is copied before this object changes, so a failure in the copy leaves the old
    // contents in place.
    XTRM_CDictPtr copy(same.m_readDict != nullptr ? XTRM_CopyCDict(same.m_readDict.get()) : nullptr);
    XTRM_ExtensionEntry::CopyFrom(other);
    m_readDict = std::move(copy);
    m_data.CopyFrom(same.m_data);
}

void XTRM_ExtensionDict::ReadFromDict(PDFHandle dict)
{
    XTRM_PDFDict owner(dict);
    if (!owner.Has(Key())) {
        return;
    }
    ReadContents(owner.GetDict(Key()).GetHandle());
    SetHasValue(true);
}

void XTRM_ExtensionDict::ReadContents(PDFHandle sub)
{
    m_readDict.reset(ConvertPDDictToCDict(sub, 0, 0));
    m_data.ReadAll(sub);
}

void XTRM_ExtensionDict::WriteToCValue(CValue& slot) const { WriteContents(slot); }

void XTRM_ExtensionDict::WriteContents(CValue& slot) const
{
    XTRM_CDictPtr dict = CopyOfReadDict();
    m_data.WriteAll(*dict);
    StoreDict(slot, std::move(dict));
}

XTRM_CDictPtr XTRM_ExtensionDict::CopyOfReadDict() const
{
    return m_readDict != nullptr ? XTRM_CDictPtr(XTRM_CopyCDict(m_readDict.get())) : XTRM_NewCDict();
}

void XTRM_ExtensionDict::StoreDict(CValue& slot, XTRM_CDictPtr dict)
{
    // What the slot held goes first; release then makes the slot the owner of the dictionary.
    XTRM_FreeCValue(slot);
    slot.type = kPDFDict;
    slot.value.dict = dict.release();
}
