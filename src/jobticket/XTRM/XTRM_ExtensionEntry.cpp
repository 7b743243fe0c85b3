/*
 * Keeps what the kinds of extension entry share, a key, a has-default flag and a has-value flag;
 * Register stores the first two before it hands the object's address to the registry.
 */
#include "XTRM/XTRM_ExtensionEntry.h"

#include "XTRM/XTRM_ExtensionData.h"

XTRM_ExtensionEntry::XTRM_ExtensionEntry() = default;

XTRM_ExtensionEntry::~XTRM_ExtensionEntry() = default;

bool XTRM_ExtensionEntry::HasValue() const { return m_hasValue; }

void XTRM_ExtensionEntry::CopyFrom(const XTRM_ExtensionEntry& other) { m_hasValue = other.HasValue(); }

void XTRM_ExtensionEntry::Register(XTRM_ExtensionData& registry, const char* key, bool hasDefaultValue)
{
    m_key = RWCString(key != nullptr ? key : "");
    m_hasDefaultValue = hasDefaultValue ? 1 : 0;
    registry.Register(this);
}
