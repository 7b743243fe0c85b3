/*
 * Turns a table of option keys into typed extension entries and keeps them for one dictionary.
 * XTRM_OptionEntries walks the rows, while MakeEntry picks the entry class from the row's kind,
 * registers the entry and hands over its ownership. XTRM_OptionDict builds its entries on its own
 * nested data and, when given a type name, keeps a pointer to the Type entry. That entry is filled
 * in just before the contents are written.
 */
#include "XTRM/XTRM_OptionDict.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "XTRM/XTRM_ExtensionList.h"
#include "XTRM/XTRM_ExtensionScalar.h"
#include "diag/DIAG_Assert.h"

namespace {

const wchar_t kWideFile[] = L"XTRM_OptionDict";

// Scalars, and the float boxes whose default applies to each element.
template <class Scalar, typename Value>
std::unique_ptr<XTRM_ExtensionEntry> MakeScalar(XTRM_ExtensionData& registry, const XTRM_OptionKey& row,
                                                const Value& defaultValue)
{
    auto entry = std::make_unique<Scalar>();
    // MakeEntry converts the default before it gets here, even for a row that has none, so present
    // alone decides whether the value is used or dropped.
    if (row.defaultValue.present) {
        entry->Register(registry, row.key, defaultValue);
    } else {
        entry->Register(registry, row.key);
    }
    return entry;
}

// A list of the row's element count, with the row's default for each.
template <class List, typename Value>
std::unique_ptr<XTRM_ExtensionEntry> MakeList(XTRM_ExtensionData& registry, const XTRM_OptionKey& row,
                                              const Value& defaultValue)
{
    auto entry = std::make_unique<List>();
    if (row.defaultValue.present) {
        entry->Register(registry, row.key, row.count, defaultValue);
    } else {
        entry->Register(registry, row.key, row.count);
    }
    return entry;
}

// The row's count and default are both ignored: the list registers with a count of 0 whatever the
// row says.
template <class List>
std::unique_ptr<XTRM_ExtensionEntry> MakeOpenList(XTRM_ExtensionData& registry, const XTRM_OptionKey& row)
{
    auto entry = std::make_unique<List>();
    entry->Register(registry, row.key, 0);
    return entry;
}

// Runs before present is tested, so the text may still be null here and needs the fallback. The
// text is converted as ASCII.
RWWString WideDefault(const XTRM_OptionKey& row)
{
    return RWWString(row.defaultValue.text != nullptr ? row.defaultValue.text : "", RWWString::ascii);
}

RWCString NarrowDefault(const XTRM_OptionKey& row)
{
    return RWCString(row.defaultValue.text != nullptr ? row.defaultValue.text : "");
}

// The kind fixes the entry class, so changing a row's kind also changes the class that callers
// must ask for under that key. Numeric defaults share one double: 2.0 becomes 2 for Int, and a
// nonzero number becomes true for Bool. An Int default must fit in int32_t.
std::unique_ptr<XTRM_ExtensionEntry> MakeEntry(XTRM_ExtensionData& registry, const XTRM_OptionKey& row)
{
    const double number = row.defaultValue.number;
    switch (row.kind) {
    case XTRM_OptionKind::String:
        return MakeScalar<XTRM_ExtensionString>(registry, row, WideDefault(row));
    case XTRM_OptionKind::Path:
        return MakeScalar<XTRM_ExtensionPath>(registry, row, WideDefault(row));
    case XTRM_OptionKind::Name:
        return MakeScalar<XTRM_ExtensionName>(registry, row, NarrowDefault(row));
    case XTRM_OptionKind::Int:
        return MakeScalar<XTRM_ExtensionInt>(registry, row, static_cast<int32_t>(number));
    case XTRM_OptionKind::Bool:
        return MakeScalar<XTRM_ExtensionBool>(registry, row, number != 0);
    case XTRM_OptionKind::Float:
        return MakeScalar<XTRM_ExtensionFloat>(registry, row, static_cast<float>(number));
    case XTRM_OptionKind::Rect:
        return MakeScalar<XTRM_ExtensionRect>(registry, row, static_cast<float>(number));
    case XTRM_OptionKind::Size:
        return MakeScalar<XTRM_ExtensionSize>(registry, row, static_cast<float>(number));
    // Matrix and Dimensions rows register without a default, even if the row has one.
    case XTRM_OptionKind::Matrix: {
        auto entry = std::make_unique<XTRM_ExtensionMatrix>();
        entry->Register(registry, row.key);
        return entry;
    }
    case XTRM_OptionKind::IntArray:
        return MakeList<XTRM_ExtensionIntArray>(registry, row, static_cast<int32_t>(number));
    case XTRM_OptionKind::StringArray:
        return MakeOpenList<XTRM_ExtensionStringArray>(registry, row);
    case XTRM_OptionKind::PathArray:
        return MakeOpenList<XTRM_ExtensionPathArray>(registry, row);
    case XTRM_OptionKind::NameArray:
        return MakeList<XTRM_ExtensionNameArray>(registry, row, NarrowDefault(row));
    case XTRM_OptionKind::FloatArray:
        return MakeList<XTRM_ExtensionFloatArray>(registry, row, static_cast<float>(number));
    case XTRM_OptionKind::Dimensions: {
        auto entry = std::make_unique<XTRM_ExtensionDimensions>();
        entry->Register(registry, row.key);
        return entry;
    }
    // Leaves the switch for the row's own maker below, so a Nested row must supply makeNested.
    case XTRM_OptionKind::Nested:
        break;
    }
    return row.makeNested(registry, row.key);
}

}  // namespace

XTRM_OptionEntries::XTRM_OptionEntries(XTRM_OptionTable table, XTRM_ExtensionData& registry)
{
    m_entries.reserve(table.count);
    // Entries register while they are made, so the row order of the table is the registration
    // order.
    for (const XTRM_OptionKey& row : table) {
        m_entries.push_back(MakeEntry(registry, row));
    }
}

XTRM_OptionEntries::~XTRM_OptionEntries() = default;

// Compares keys exactly, including case, and returns the first match, so a repeated key would hide
// the later row. The entry stays owned by this object, and key must not be null.
XTRM_ExtensionEntry* XTRM_OptionEntries::Find(const char* key) const
{
    for (const auto& entry : m_entries) {
        if (std::strcmp(entry->GetKey().data(), key) == 0) {
            return entry.get();
        }
    }
    return nullptr;
}

void XTRM_OptionEntries::ReportMissing(const char* key)
{
    DIAG_OnPreconditionFailure(L"entry registered under the key with this class", nullptr, kWideFile, __LINE__);
    throw std::out_of_range(std::string("no entry of that class under the key ") + key);
}

XTRM_OptionDict::XTRM_OptionDict(XTRM_OptionTable table, const char* typeName)
    : m_entries(table, NestedData()), m_typeName(typeName)
{
    // A dictionary with a type name needs a Name row called "Type" in its table. The pointer
    // refers to an entry owned by m_entries.
    if (typeName != nullptr) {
        m_type = &GetEntry<XTRM_ExtensionName>("Type");
    }
}

XTRM_OptionDict::~XTRM_OptionDict() = default;

// Although const, this changes the Type entry through the pointer, replacing any value read or set
// there earlier. It must happen before WriteContents, or the old value would be written.
void XTRM_OptionDict::WriteToCValue(CValue& slot) const
{
    if (m_type != nullptr) {
        // The Type entry then holds the name, as after a read or a set.
        m_type->SetValue(RWCString(m_typeName));
    }
    WriteContents(slot);
}
