#include "XTRM/XTRM_ColorantControl.h"

#include <algorithm>
#include <cstring>

#include "XTRM/XTRM_EnumTexts.h"
#include "XTRM/XTRM_Extension.h"
#include "jtlib/JTFree.h"
#include "private/iXTRM_RecordRules.h"

namespace {

const char kFile[] = "XTRM_ColorantControl";
const wchar_t kWideFile[] = L"XTRM_ColorantControl";
const char kSpotColorHandlingKey[] = "KVR_SpotColorHandling";

// Appends the name unless the list holds it; answers whether it did.
bool AddOnce(std::vector<RWCString>& names, const RWCString& name)
{
    if (std::find(names.begin(), names.end(), name) != names.end()) {
        return false;
    }
    names.push_back(name);
    return true;
}

RWCString NameAt(const std::vector<RWCString>& names, size_t index, const wchar_t* condition, int line)
{
    if (!iXTRM_CheckIndex(index, names.size(), condition, kWideFile, line)) {
        return RWCString();
    }
    return names[index];
}

}  // namespace

void XTRM_ColorantControl::Register()
{
    m_cCombine.Register(m_registry, "KVR_CCombine");
    m_alwaysUseCCombiner.Register(m_registry, "KVR_AlwaysUseCCombiner", true);
    m_cCombinerOutputColors.Register(m_registry, "KVR_CCombinerOutputColors");
    m_parsedColors.Register(m_registry, "KVR_ParsedColors");
}

XTRM_ColorantControl::XTRM_ColorantControl(const t_JTColorantControl* pColorantControl)
{
    Register();
    m_modified = true;
    if (!iXTRM_CheckRecord(pColorantControl, L"pColorantControl", kWideFile, __LINE__)) {
        return;
    }
    const t_JTColorantControl& record = *pColorantControl;
    CopyRecord(&m_image.record, &record);
    size_t aliases = iXTRM_Count(record.colorantAliases, record.colorantAliasCount);
    m_colorAliases.reserve(aliases);
    for (size_t i = 0; i < aliases; ++i) {
        m_colorAliases.emplace_back(&record.colorantAliases[i]);
    }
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

XTRM_ColorantControl::XTRM_ColorantControl(const XTRM_ColorantControl& other)
{
    Register();
    CopyMembers(other);
}

XTRM_ColorantControl& XTRM_ColorantControl::operator=(const XTRM_ColorantControl& other)
{
    if (this == &other) {
        return *this;
    }
    m_image.Reset();
    CopyMembers(other);
    return *this;
}

XTRM_ColorantControl::~XTRM_ColorantControl() = default;

void XTRM_ColorantControl::CopyMembers(const XTRM_ColorantControl& other)
{
    CopyRecord(&m_image.record, &other.m_image.record);
    m_registry.CopyFrom(other.m_registry);
    m_colorAliases = other.m_colorAliases;
    m_colorantOrder = other.m_colorantOrder;
    m_colorantParams = other.m_colorantParams;
    m_spotColorHandling = other.m_spotColorHandling;
    m_modified = other.m_modified;
}

const XTRM_ColorAlias* XTRM_ColorantControl::GetColorAlias(size_t iIndex) const
{
    if (!iXTRM_CheckIndex(iIndex, m_colorAliases.size(), L"iIndex < GetNumColorAliases()", kWideFile, __LINE__)) {
        return nullptr;
    }
    return &m_colorAliases[iIndex];
}

void XTRM_ColorantControl::AddColorAlias(const XTRM_ColorAlias& alias)
{
    m_colorAliases.push_back(alias);
    m_modified = true;
}

void XTRM_ColorantControl::ClearColorAliases()
{
    m_colorAliases.clear();
    m_modified = true;
}

RWCString XTRM_ColorantControl::GetColorantOrderElement(size_t iIndex) const
{
    return NameAt(m_colorantOrder, iIndex, L"iIndex < GetNumColorantOrderElements()", __LINE__);
}

void XTRM_ColorantControl::AddColorantOrderElement(const RWCString& name)
{
    m_modified = AddOnce(m_colorantOrder, name) || m_modified;
}

void XTRM_ColorantControl::ClearColorantOrder()
{
    m_colorantOrder.clear();
    m_modified = true;
}

RWCString XTRM_ColorantControl::GetColorantParam(size_t iIndex) const
{
    return NameAt(m_colorantParams, iIndex, L"iIndex < GetNumColorantParams()", __LINE__);
}

void XTRM_ColorantControl::AddColorantParam(const RWCString& name)
{
    m_modified = AddOnce(m_colorantParams, name) || m_modified;
}

void XTRM_ColorantControl::ClearColorantParams()
{
    m_colorantParams.clear();
    m_modified = true;
}

int32_t XTRM_ColorantControl::GetSpotColorHandling() const
{
    iXTRM_CheckPresent(HasSpotColorHandling(), L"HasSpotColorHandling()", kWideFile, __LINE__);
    return m_spotColorHandling;
}

void XTRM_ColorantControl::SetSpotColorHandling(int32_t value)
{
    m_spotColorHandling = value;
    m_modified = true;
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
