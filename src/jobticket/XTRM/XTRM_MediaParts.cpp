#include "XTRM/XTRM_MediaParts.h"

#include "jtlib/JTFree.h"
#include "private/iXTRM_RecordRules.h"

XTRM_MediaParts::XTRM_MediaParts(const char* source, XTRM_OptionTable table)
    : XTRM_RegisteredKeys(source, table), m_pMediaSource(source), m_pMediaUsage(source), m_pColorantControl(source)
{
}

template <class Record>
void XTRM_MediaParts::WriteMediaParts(Record& record, const char* file, int line) const
{
    iXTRM_WriteSubRecord(record.mediaSource, m_pMediaSource.get(), JTFreeMediaSource, file, line);
    iXTRM_WriteSubRecord(record.mediaUsage, m_pMediaUsage.get(), JTFreeMediaUsage, file, line);
    iXTRM_WriteSubRecord(record.colorantControl, m_pColorantControl.get(), JTFreeColorantControl, file, line);
}

template void XTRM_MediaParts::WriteMediaParts(t_JTSheet& record, const char* file, int line) const;
template void XTRM_MediaParts::WriteMediaParts(t_JTSignature& record, const char* file, int line) const;

void XTRM_MediaParts::SetMediaSource(const XTRM_MediaSource& mediaSource) { Change(m_pMediaSource, mediaSource); }

void XTRM_MediaParts::SetMediaUsage(const XTRM_MediaUsage& mediaUsage) { Change(m_pMediaUsage, mediaUsage); }

void XTRM_MediaParts::SetColorantControl(const XTRM_ColorantControl& colorantControl)
{
    Change(m_pColorantControl, colorantControl);
}
