#include "XTRM/XTRM_ColorantControl.h"

#include <algorithm>
#include <cstring>

#include "XTRM/XTRM_EnumTexts.h"
#include "XTRM/XTRM_Extension.h"
#include "jtlib/JTFree.h"
#include "private/iXTRM_OptionRows.h"
#include "private/iXTRM_RecordRules.h"

namespace {

const char kFile[] = "XTRM_ColorantControl";
const wchar_t kWideFile[] = L"XTRM_ColorantControl";
const char kSpotColorHandlingKey[] = "KVR_SpotColorHandling";

}  // namespace

// Inside the rows' namespace, whose kind names come before the geometry
// types of the same names.
namespace iXTRM_OptionRows {
namespace {

const XTRM_OptionKey kColorantControl[] = {
    {"KVR_CCombine", Name},
    {"KVR_AlwaysUseCCombiner", Bool, True},
    {"KVR_CCombinerOutputColors", NameArray},
    {"KVR_ParsedColors", NameArray},
};

}  // namespace
}  // namespace iXTRM_OptionRows

XTRM_OptionTable XTRM_ColorantControl::Keys() { return XTRM_MakeOptionTable(iXTRM_OptionRows::kColorantControl); }

XTRM_ColorantControl::XTRM_ColorantControl(const t_JTColorantControl* pColorantControl)
    : XTRM_RegisteredKeys(kFile, Keys())
{
    m_modified = true;
    if (!iXTRM_CheckRecord(pColorantControl, L"pColorantControl", kWideFile, __LINE__)) {
        return;
    }
    const t_JTColorantControl& record = *pColorantControl;
    CopyRecord(&m_image.record, &record);
    iXTRM_ReadRecords(m_colorAliases, record.colorantAliases, record.colorantAliasCount);
    for (const RWCString& name : iXTRM_ReadNames(record.colorantOrder, record.colorantOrderCount)) {
        AddOnce(m_colorantOrder, name);
    }
    for (const RWCString& name : iXTRM_ReadNames(record.colorantParams, record.colorantParamsCount)) {
        AddOnce(m_colorantParams, name);
    }
    XTRM_Extension extension(const_cast<JTExtension*>(&record.extension));
    m_registry.ReadAll(extension);
    if (extension.Has(kSpotColorHandlingKey)) {
        m_spotColorHandling = XTRM_SpotColorHandlingValue(extension.GetNarrowString(kSpotColorHandlingKey));
    }
}

XTRM_ColorantControl::XTRM_ColorantControl(const XTRM_ColorantControl& other) = default;

XTRM_ColorantControl& XTRM_ColorantControl::operator=(const XTRM_ColorantControl& other) = default;

XTRM_ColorantControl::~XTRM_ColorantControl() = default;

void XTRM_ColorantControl::AddColorAlias(const XTRM_ColorAlias& alias) { Append(m_colorAliases, alias); }

void XTRM_ColorantControl::ClearColorAliases() { Clear(m_colorAliases); }

void XTRM_ColorantControl::AddColorantOrderElement(const RWCString& name) { AddOnce(m_colorantOrder, name); }

void XTRM_ColorantControl::ClearColorantOrder() { Clear(m_colorantOrder); }

void XTRM_ColorantControl::AddColorantParam(const RWCString& name) { AddOnce(m_colorantParams, name); }

void XTRM_ColorantControl::ClearColorantParams() { Clear(m_colorantParams); }

void XTRM_ColorantControl::AddOnce(std::vector<RWCString>& names, const RWCString& name)
{
    if (std::find(names.begin(), names.end(), name) == names.end()) {
        Append(names, name);
    }
}

void XTRM_ColorantControl::WriteTo(t_JTColorantControl* pColorantControl) const
{
    if (!m_modified && !m_registry.HasAnyValue()) {
        return;
    }
    if (!iXTRM_CheckRecord(pColorantControl, L"pColorantControl", kWideFile, __LINE__)) {
        return;
    }
    t_JTColorantControl& record = *pColorantControl;
    // The text first: a number outside the table throws before the record
    // changes.
    RWCString spotColorHandling;
    if (HasSpotColorHandling()) {
        spotColorHandling = XTRM_SpotColorHandlingText(m_spotColorHandling);
    }
    CopyRecord(&record, &m_image.record);
    iXTRM_WriteRecords(record.colorantAliases, record.colorantAliasCount, m_colorAliases, JTFreeColorantAliasParts,
                       kFile, __LINE__);
    iXTRM_WriteNames(record.colorantOrder, record.colorantOrderCount, m_colorantOrder, kFile, __LINE__);
    iXTRM_WriteNames(record.colorantParams, record.colorantParamsCount, m_colorantParams, kFile, __LINE__);
    XTRM_Extension extension(&record.extension);
    m_registry.WriteAll(extension);
    if (HasSpotColorHandling()) {
        extension.SetNarrowString(kSpotColorHandlingKey, spotColorHandling);
    }
}

void XTRM_ColorantControl::CopyRecord(t_JTColorantControl* pDest, const t_JTColorantControl* pSrc)
{
    if (!iXTRM_CheckCopy(pDest, pSrc, kWideFile, __LINE__)) {
        return;
    }
    std::memcpy(pDest->reserved, pSrc->reserved, sizeof pDest->reserved);
    XTRM_CopyExtension(&pDest->extension, &pSrc->extension);
}
