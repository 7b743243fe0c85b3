#include "XTRM/XTRM_ScreenMaps.h"

#include <utility>
#include <vector>

#include "XTRM/XTRM_CValues.h"
#include "XTRM/XTRM_Extension.h"
#include "XTRM/XTRM_PDFDict.h"
#include "private/iXTRM_SlotWriters.h"

namespace {

bool ReadPair(const XTRM_PDFDict& sub, const char* colorant, std::string& screen)
{
    if (sub.GetType(colorant) != pdfString) {
        return false;
    }
    screen = sub.GetNarrowString(colorant).std();
    return true;
}

bool ReadPair(const XTRM_PDFDict& sub, const char* colorant, float& angle)
{
    if (sub.GetType(colorant) != pdfFloat) {
        return false;
    }
    angle = sub.GetFloat(colorant);
    return true;
}

void WritePair(CValue& slot, const std::string& screen)
{
    iXTRM_SetStringSlot(slot, kPDFString, iXTRM_DoubleNulCopy(screen.data(), screen.size()),
                        static_cast<int32_t>(screen.size()));
}

void WritePair(CValue& slot, float angle) { iXTRM_WriteNumber(slot, angle); }

}  // namespace

template <typename Value>
void XTRM_ColorantMapDict<Value>::SetValue(const std::string& colorant, const Value& value)
{
    m_map[colorant] = value;
    SetHasValue(true);
}

template <typename Value>
void XTRM_ColorantMapDict<Value>::CopyFrom(const XTRM_ExtensionEntry& other)
{
    m_map = SameClass<XTRM_ColorantMapDict>(other).m_map;
    XTRM_ExtensionDict::CopyFrom(other);
}

template <typename Value>
void XTRM_ColorantMapDict<Value>::ReadFromDict(PDFHandle dict)
{
    XTRM_ExtensionDict::ReadFromDict(dict);
    XTRM_PDFDict owner(dict);
    if (!owner.Has(Key())) {
        return;
    }
    XTRM_PDFDict sub = owner.GetDict(Key());
    std::vector<RWCString> colorants;
    sub.GetKeys(colorants);
    for (const RWCString& colorant : colorants) {
        Value value{};
        if (ReadPair(sub, colorant.data(), value)) {
            m_map[colorant.std()] = value;
        }
    }
}

template <typename Value>
void XTRM_ColorantMapDict<Value>::WriteToCValue(CValue& slot) const
{
    if (m_map.empty() && ReadDict() == nullptr) {
        return;
    }
    XTRM_CDictPtr dict = CopyOfReadDict();
    for (const auto& [colorant, value] : m_map) {
        // The key first: adding it may move the values.
        int32_t index = XTRM_FindOrAddCDictKey(colorant.c_str(), *dict);
        WritePair(dict->theValues[index], value);
    }
    StoreDict(slot, std::move(dict));
}

template class XTRM_ColorantMapDict<std::string>;
template class XTRM_ColorantMapDict<float>;
