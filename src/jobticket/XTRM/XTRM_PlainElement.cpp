#include "XTRM/XTRM_PlainElement.h"

#include <cstring>

#include "XTRM/XTRM_Extension.h"
#include "private/iXTRM_RecordRules.h"

namespace {

// What each element keeps besides its extension, and how its record
// parameter is named in reports.
struct Kept {
    static const wchar_t* Name(const t_JTAddress*) { return L"pAddress"; }
    static void Copy(t_JTAddress*, const t_JTAddress*) {}

    static const wchar_t* Name(const t_JTFontPolicy*) { return L"pFontPolicy"; }
    static void Copy(t_JTFontPolicy* dest, const t_JTFontPolicy* src)
    {
        std::memcpy(dest->reserved, src->reserved, sizeof dest->reserved);
    }

    static const wchar_t* Name(const t_JTFinishing*) { return L"pFinishing"; }
    static void Copy(t_JTFinishing* dest, const t_JTFinishing* src) { dest->reserved[1] = src->reserved[1]; }

    static const wchar_t* Name(const t_JTColorantZoneDetails*) { return L"pJTColorantZoneDetails"; }
    static void Copy(t_JTColorantZoneDetails* dest, const t_JTColorantZoneDetails* src)
    {
        std::memcpy(dest->reserved, src->reserved, sizeof dest->reserved);
    }
};

const char kFile[] = "XTRM_PlainElement";
const wchar_t kWideFile[] = L"XTRM_PlainElement";

}  // namespace

template <typename Record>
XTRM_PlainElement<Record>::XTRM_PlainElement() : XTRM_Element(kFile)
{
}

template <typename Record>
XTRM_PlainElement<Record>::XTRM_PlainElement(const Record* record) : XTRM_Element(kFile)
{
    if (iXTRM_CheckRecord(record, Kept::Name(record), kWideFile, __LINE__)) {
        CopyRecord(&m_image.record, record);
    }
    m_modified = true;
}

template <typename Record>
XTRM_PlainElement<Record>::XTRM_PlainElement(const XTRM_PlainElement& other) = default;

template <typename Record>
XTRM_PlainElement<Record>& XTRM_PlainElement<Record>::operator=(const XTRM_PlainElement& other) = default;

template <typename Record>
XTRM_PlainElement<Record>::~XTRM_PlainElement() = default;

template <typename Record>
void XTRM_PlainElement<Record>::WriteTo(Record* record) const
{
    if (!iXTRM_CheckRecord(record, Kept::Name(record), kWideFile, __LINE__) || !m_modified) {
        return;
    }
    CopyRecord(record, &m_image.record);
}

template <typename Record>
void XTRM_PlainElement<Record>::CopyRecord(Record* pDest, const Record* pSrc)
{
    if (!iXTRM_CheckCopy(pDest, pSrc, kWideFile, __LINE__)) {
        return;
    }
    Kept::Copy(pDest, pSrc);
    XTRM_CopyExtension(&pDest->extension, &pSrc->extension);
}

template class XTRM_PlainElement<t_JTAddress>;
template class XTRM_PlainElement<t_JTFontPolicy>;
template class XTRM_PlainElement<t_JTFinishing>;
template class XTRM_PlainElement<t_JTColorantZoneDetails>;
