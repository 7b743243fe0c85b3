#include "XTRM/XTRM_ExtensionList.h"
#include "XTRM/XTRM_ExtensionScalar.h"
#include "XTRM/XTRM_Matrix.h"
#include "XTRM/XTRM_OptionDicts.h"

void XTRM_PageInfoArray::Register(XTRM_ExtensionData& registry, const char* key, uint32_t numElements)
{
    XTRM_ExtensionDictArray::Register(registry, key, 0);
    XTRM_PageInfo& preset = Template();
    preset.GetEntry<XTRM_ExtensionInt>("KVR_PageNumber").SetValue(-1);
    preset.GetEntry<XTRM_ExtensionSize>("KVR_PageTrim").SetValue(Size{0, 0});
    preset.GetEntry<XTRM_ExtensionMatrix>("KVR_PageGeometryCTM").SetValue(XTRM_Matrix());
    preset.GetEntry<XTRM_JTFilespec>("KVR_ThumbPath").CopyFrom(XTRM_JTFilespec());
    SetSize(numElements);
}
