#include "XTRM/XTRM_ColorAlias.h"

#include "STRG/STRG_functions.h"
#include "XTRM/XTRM_Extension.h"
#include "private/iXTRM_RecordRules.h"

namespace {

const char kFile[] = "XTRM_ColorAlias";
const wchar_t kWideFile[] = L"XTRM_ColorAlias";

}  // namespace

XTRM_ColorAlias::XTRM_ColorAlias(const t_JTColorantAlias* pColorAlias) : XTRM_Element(kFile)
{
    m_modified = true;
    if (!iXTRM_CheckRecord(pColorAlias, L"pColorAlias", kWideFile, __LINE__)) {
        return;
    }
    CopyRecord(&m_image.record, pColorAlias);
    m_aliases = iXTRM_ReadNames(pColorAlias->aliases, pColorAlias->aliasCount);
    if (pColorAlias->colorantName != nullptr) {
        m_colorantName = pColorAlias->colorantName;
    }
}

XTRM_ColorAlias::XTRM_ColorAlias(const XTRM_ColorAlias& other) = default;

XTRM_ColorAlias& XTRM_ColorAlias::operator=(const XTRM_ColorAlias& other) = default;

XTRM_ColorAlias::~XTRM_ColorAlias() = default;

void XTRM_ColorAlias::AddAlias(const RWCString& alias) { Append(m_aliases, alias); }

void XTRM_ColorAlias::ClearAliases() { Clear(m_aliases); }

void XTRM_ColorAlias::WriteTo(t_JTColorantAlias* pColorAlias) const
{
    if (!m_modified || !iXTRM_CheckRecord(pColorAlias, L"pColorAlias", kWideFile, __LINE__)) {
        return;
    }
    CopyRecord(pColorAlias, &m_image.record);
    iXTRM_WriteNames(pColorAlias->aliases, pColorAlias->aliasCount, m_aliases, kFile, __LINE__);
    pColorAlias->colorantName = STRG_StrDup(pColorAlias->colorantName, m_colorantName.data());
}

void XTRM_ColorAlias::CopyRecord(t_JTColorantAlias* pDest, const t_JTColorantAlias* pSrc)
{
    if (iXTRM_CheckCopy(pDest, pSrc, kWideFile, __LINE__)) {
        XTRM_CopyExtension(&pDest->extension, &pSrc->extension);
    }
}
