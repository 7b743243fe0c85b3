#pragma once
// A signature of a layout: its sheets and finishing steps, an optional
// media source, media usage and colorant control, the signature keys and
// the signature index (KVR_SignatureIndex, held as a member).
#include <cstdint>
#include <optional>
#include <vector>

#include "XTRM/XTRM_MediaParts.h"
#include "XTRM/XTRM_OptionDict.h"
#include "XTRM/XTRM_PlainElement.h"
#include "XTRM/XTRM_RecordImage.h"
#include "XTRM/XTRM_Sheet.h"
#include "jtlib/JTRecords.h"

class XTRM_Signature : public XTRM_MediaParts {
public:
    explicit XTRM_Signature(const t_JTSignature* pSignature);
    XTRM_Signature(const XTRM_Signature& other);
    XTRM_Signature& operator=(const XTRM_Signature& other);
    ~XTRM_Signature();

    // The registered keys, in registration order.
    static XTRM_OptionTable Keys();

    size_t GetNumSheets() const { return m_sheets.size(); }
    // Null (reported) past the list.
    XTRM_Sheet* GetSheet(size_t iIndex) { return At(m_sheets, iIndex, L"iIndex < GetNumSheets()", __LINE__); }
    void AddSheet(const XTRM_Sheet& sheet);
    void ClearSheets();

    size_t GetNumFinishingSteps() const { return m_finishingSteps.size(); }
    XTRM_Finishing* GetFinishingStep(size_t iIndex)
    {
        return At(m_finishingSteps, iIndex, L"iIndex < GetNumFinishingSteps()", __LINE__);
    }
    void AddFinishingStep(const XTRM_Finishing& finishing);
    void ClearFinishingSteps();

    bool HasSignatureIndex() const { return m_signatureIndex.has_value(); }
    int32_t GetSignatureIndex() const
    {
        return Present(m_signatureIndex.value_or(0), HasSignatureIndex(), L"HasSignatureIndex()", __LINE__);
    }
    void SetSignatureIndex(int32_t index) { Change(m_signatureIndex, index); }

    void WriteTo(t_JTSignature* pSignature) const;
    // The kept members, the kept string and the extension.
    static void CopyJTSignature(t_JTSignature* pDest, const t_JTSignature* pSrc);

private:
    XTRM_RecordImage<t_JTSignature, CopyJTSignature> m_image;
    std::vector<XTRM_Sheet> m_sheets;
    std::vector<XTRM_Finishing> m_finishingSteps;
    std::optional<int32_t> m_signatureIndex;
};
