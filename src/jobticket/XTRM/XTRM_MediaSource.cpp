#include "XTRM/XTRM_MediaSource.h"

#include <cstring>

#include "XTRM/XTRM_Extension.h"
#include "jtlib/JTFree.h"
#include "private/iXTRM_RecordRules.h"

namespace {

const char kFile[] = "XTRM_MediaSource";
const wchar_t kWideFile[] = L"XTRM_MediaSource";

}  // namespace

XTRM_MediaSource::XTRM_MediaSource(const t_JTMediaSource* pMediaSource) : XTRM_Element(kFile), m_pMedia(kFile)
{
    if (!iXTRM_CheckRecord(pMediaSource, L"pMediaSource", kWideFile, __LINE__)) {
        return;
    }
    CopyRecord(&m_image.record, pMediaSource);
    m_pMedia.Read(pMediaSource->medium);
    m_class = iXTRM_ReadText(pMediaSource->mediaClass, pMediaSource->mediaClassLength);
    m_modified = true;
}

XTRM_MediaSource::XTRM_MediaSource(const XTRM_MediaSource& other) = default;

XTRM_MediaSource& XTRM_MediaSource::operator=(const XTRM_MediaSource& other) = default;

XTRM_MediaSource::~XTRM_MediaSource() = default;

void XTRM_MediaSource::SetMedia(const XTRM_Media& media) { Change(m_pMedia, media); }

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
