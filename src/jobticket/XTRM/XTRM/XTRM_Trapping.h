#pragma once
// The trapping element: its kept member, its extension and its optional
// trapping details.
#include "XTRM/XTRM_Element.h"
#include "XTRM/XTRM_Owned.h"
#include "XTRM/XTRM_RecordImage.h"
#include "XTRM/XTRM_TrappingDetails.h"
#include "jtlib/JTRecords.h"

class XTRM_Trapping : public XTRM_Element {
public:
    explicit XTRM_Trapping(const t_JTTrapping* pTrapping);
    XTRM_Trapping(const XTRM_Trapping& other);
    XTRM_Trapping& operator=(const XTRM_Trapping& other);
    ~XTRM_Trapping();

    bool HasTrappingDetails() const { return m_pTrappingDetails != nullptr; }
    // Null (reported) without details.
    const XTRM_TrappingDetails* GetTrappingDetails() const
    {
        return Present(m_pTrappingDetails, L"HasTrappingDetails()", __LINE__);
    }
    void SetTrappingDetails(const XTRM_TrappingDetails& details);

    // The details are allocated when the record has none, and released with
    // JTFreeTrappingDetails when the wrapper has none.
    void WriteTo(t_JTTrapping* pTrapping) const;
    static void CopyRecord(t_JTTrapping* pDest, const t_JTTrapping* pSrc);

private:
    XTRM_RecordImage<t_JTTrapping, CopyRecord> m_image;
    XTRM_Owned<XTRM_TrappingDetails> m_pTrappingDetails;
};
