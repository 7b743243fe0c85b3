#include "XTRM/XTRM_MediaSource.h"

#include <cstring>

#include "XTRM/XTRM_Extension.h"
#include "jtlib/JTFree.h"
#include "private/iXTRM_RecordRules.h"

namespace {

const char kFile[] = "XTRM_MediaSource";
const wchar_t kWideFile[] = L"XTRM_MediaSource";

}  // namespace

XTRM_MediaSource::XTRM_MediaSource(const t_JTMediaSource* pMediaSource)
{
    if (!iXTRM_CheckRecord(pMediaSource, L"pMediaSource", kWideFile, __LINE__)) {
        return;
    }
    CopyRecord(&m_image.record, pMediaSource);
    iXTRM_ReadOwned(m_pMedia, pMediaSource->medium, kFile, __LINE__);
    m_class = iXTRM_ReadText(pMediaSource->mediaClass, pMediaSource->mediaClassLength);
    m_modified = true;
}

XTRM_MediaSource::XTRM_MediaSource(const XTRM_MediaSource& other) { CopyMembers(other); }

XTRM_MediaSource& XTRM_MediaSource::operator=(const XTRM_MediaSource& other)
{
    if (this == &other) {
        return *this;
    }
    m_image.Reset();
    CopyMembers(other);
    return *this;
}

XTRM_MediaSource::~XTRM_MediaSource() = default;

void XTRM_MediaSource::CopyMembers(const XTRM_MediaSource& other)
{
    CopyRecord(&m_image.record, &other.m_image.record);
    iXTRM_CopyOwned(m_pMedia, other.m_pMedia, kFile, __LINE__);
    m_class = other.m_class;
    m_modified = other.m_modified;
}

RWWString XTRM_MediaSource::GetClass() const
{
    iXTRM_CheckPresent(HasClass(), L"HasClass()", kWideFile, __LINE__);
    return m_class;
}

void XTRM_MediaSource::SetClass(const RWWString& mediaClass)
{
    m_class = mediaClass;
    m_modified = true;
}

XTRM_Media* XTRM_MediaSource::GetMedia() const
{
    iXTRM_CheckPresent(HasMedia(), L"HasMedia()", kWideFile, __LINE__);
    return m_pMedia.get();
}

void XTRM_MediaSource::SetMedia(const XTRM_Media& media)
{
    iXTRM_SetOwned(m_pMedia, media, kFile, __LINE__);
    m_modified = true;
}

void XTRM_MediaSource::WriteTo(t_JTMediaSource* pMediaSource) const
{
    if (!m_modified || !iXTRM_CheckRecord(pMediaSource, L"pMediaSource", kWideFile, __LINE__)) {
        return;
    }
    CopyRecord(pMediaSource, &m_image.record);
    iXTRM_WriteSubRecord(pMediaSource->medium, m_pMedia.get(), JTFreeMedia, kFile, __LINE__);
    iXTRM_WriteText(pMediaSource->mediaClass, pMediaSource->mediaClassLength, m_class);
}

void XTRM_MediaSource::CopyRecord(t_JTMediaSource* pDest, const t_JTMediaSource* pSrc)
{
    if (!iXTRM_CheckCopy(pDest, pSrc, kWideFile, __LINE__)) {
        return;
    }
    std::memcpy(pDest->reserved1, pSrc->reserved1, sizeof pDest->reserved1);
    std::memcpy(pDest->reserved2, pSrc->reserved2, sizeof pDest->reserved2);
    XTRM_CopyExtension(&pDest->extension, &pSrc->extension);
}
