#pragma once
// A signature of a layout: its sheets and finishing steps, an optional
// media source, media usage and colorant control, the signature keys and
// the signature index (KVR_SignatureIndex, held as a member).
#include <cstdint>
#include <memory>
#include <vector>

#include "XTRM/XTRM_ColorantControl.h"
#include "XTRM/XTRM_ExtensionData.h"
#include "XTRM/XTRM_MediaSource.h"
#include "XTRM/XTRM_MediaUsage.h"
#include "XTRM/XTRM_OptionDict.h"
#include "XTRM/XTRM_PlainElement.h"
#include "XTRM/XTRM_RecordImage.h"
#include "XTRM/XTRM_Sheet.h"
#include "jtlib/JTRecords.h"

class XTRM_Signature {
public:
    explicit XTRM_Signature(const t_JTSignature* pSignature);
    XTRM_Signature(const XTRM_Signature& other);
    XTRM_Signature& operator=(const XTRM_Signature& other);
    ~XTRM_Signature();

    // The registered keys, in registration order.
    static XTRM_OptionTable Keys();
    template <class Entry>
    Entry& GetEntry(const char* key)
    {
        return m_entries.GetEntry<Entry>(key);
    }
    const XTRM_ExtensionData& Registry() const { return m_registry; }

    size_t GetNumSheets() const { return m_sheets.size(); }
    // Null (reported) past the list.
    XTRM_Sheet* GetSheet(size_t iIndex);
    void AddSheet(const XTRM_Sheet& sheet);
    void ClearSheets();

    size_t GetNumFinishingSteps() const { return m_finishingSteps.size(); }
    XTRM_Finishing* GetFinishingStep(size_t iIndex);
    void AddFinishingStep(const XTRM_Finishing& finishing);
    void ClearFinishingSteps();

    bool HasMediaSource() const { return m_pMediaSource != nullptr; }
    XTRM_MediaSource* GetMediaSource() const;
    void SetMediaSource(const XTRM_MediaSource& mediaSource);
    bool HasMediaUsage() const { return m_pMediaUsage != nullptr; }
    XTRM_MediaUsage* GetMediaUsage() const;
    void SetMediaUsage(const XTRM_MediaUsage& mediaUsage);
    bool HasColorantControl() const { return m_pColorantControl != nullptr; }
    XTRM_ColorantControl* GetColorantControl() const;
    void SetColorantControl(const XTRM_ColorantControl& colorantControl);

    bool HasSignatureIndex() const { return m_hasSignatureIndex; }
    int32_t GetSignatureIndex() const;
    void SetSignatureIndex(int32_t index);

    void WriteTo(t_JTSignature* pSignature) const;
    // The kept members, the kept string and the extension.
    static void CopyJTSignature(t_JTSignature* pDest, const t_JTSignature* pSrc);

private:
    void CopyMembers(const XTRM_Signature& other);

    XTRM_RecordImage<t_JTSignature> m_image;
    XTRM_ExtensionData m_registry;
    XTRM_OptionEntries m_entries;
    std::vector<XTRM_Sheet> m_sheets;
    std::unique_ptr<XTRM_MediaSource> m_pMediaSource;
    std::unique_ptr<XTRM_MediaUsage> m_pMediaUsage;
    std::unique_ptr<XTRM_ColorantControl> m_pColorantControl;
    std::vector<XTRM_Finishing> m_finishingSteps;
    int32_t m_signatureIndex = 0;
    bool m_hasSignatureIndex = false;
    bool m_hasData = false;
};
