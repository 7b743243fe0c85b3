#include "XTRM/XTRM_ExtensionDict.h"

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
    PDFHandle sub = owner.GetDict(Key()).GetHandle();
    m_readDict.reset(ConvertPDDictToCDict(sub, 0, 0));
    m_data.ReadAll(sub);
    SetHasValue(true);
}

void XTRM_ExtensionDict::WriteToCValue(CValue& slot) const
{
    XTRM_CDictPtr dict(m_readDict != nullptr ? XTRM_CopyCDict(m_readDict.get()) : XTRM_NewCDict().release());
    m_data.WriteAll(*dict);
    XTRM_FreeCValue(slot);
    slot.type = kPDFDict;
    slot.value.dict = dict.release();
}
