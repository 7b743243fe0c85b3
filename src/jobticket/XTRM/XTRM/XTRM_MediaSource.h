#pragma once
// The media source of a ticket element: the class of the output medium and
// the medium itself.
#include "XTRM/XTRM_Element.h"
#include "XTRM/XTRM_Media.h"
#include "XTRM/XTRM_Owned.h"
#include "XTRM/XTRM_RecordImage.h"
#include "jtlib/JTRecords.h"
#include "rwtools/RWWString.h"

class XTRM_MediaSource : public XTRM_Element {
public:
    explicit XTRM_MediaSource(const t_JTMediaSource* pMediaSource);
    XTRM_MediaSource(const XTRM_MediaSource& other);
    XTRM_MediaSource& operator=(const XTRM_MediaSource& other);
    ~XTRM_MediaSource();

    bool HasClass() const { return !m_class.isNull(); }
    RWWString GetClass() const { return Present(m_class, HasClass(), L"HasClass()", __LINE__); }
    void SetClass(const RWWString& mediaClass) { Change(m_class, mediaClass); }

    bool HasMedia() const { return m_pMedia != nullptr; }
    // Null (reported) without a medium.
    XTRM_Media* GetMedia() const { return Present(m_pMedia, L"HasMedia()", __LINE__); }
    void SetMedia(const XTRM_Media& media);

    // The medium is allocated when the record has none and released with
    // JTFreeMedia when the wrapper has none.
    void WriteTo(t_JTMediaSource* pMediaSource) const;
    static void CopyRecord(t_JTMediaSource* pDest, const t_JTMediaSource* pSrc);

private:
    XTRM_RecordImage<t_JTMediaSource, CopyRecord> m_image;
    XTRM_Owned<XTRM_Media> m_pMedia;
    RWWString m_class;
};
