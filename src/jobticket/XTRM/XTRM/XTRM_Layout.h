#pragma once
// The layout of a ticket: its signatures, an optional finishing and
// colorant control, and the imposition-plan keys.
#include <vector>

#include "XTRM/XTRM_ColorantControl.h"
#include "XTRM/XTRM_OptionDict.h"
#include "XTRM/XTRM_Owned.h"
#include "XTRM/XTRM_PlainElement.h"
#include "XTRM/XTRM_RecordImage.h"
#include "XTRM/XTRM_Signature.h"
#include "jtlib/JTRecords.h"

class XTRM_Layout : public XTRM_RegisteredKeys {
public:
    explicit XTRM_Layout(const t_JTLayout* pLayout);
    XTRM_Layout(const XTRM_Layout& other);
    XTRM_Layout& operator=(const XTRM_Layout& other);
    ~XTRM_Layout();

    // The registered keys, in registration order.
    static XTRM_OptionTable Keys();

    size_t GetNumSignatures() const { return m_signatures.size(); }
    // Null (reported) past the list.
    XTRM_Signature* GetSignature(size_t iIndex)
    {
        return At(m_signatures, iIndex, L"iIndex < GetNumSignatures()", __LINE__);
    }
    void AddSignature(const XTRM_Signature& signature);
    void ClearSignatures();

    bool HasFinishing() const { return m_pFinishing != nullptr; }
    XTRM_Finishing* GetFinishing() const { return Present(m_pFinishing, L"HasFinishing()", __LINE__); }
    void SetFinishing(const XTRM_Finishing& finishing);

    bool HasColorantControl() const { return m_pColorantControl != nullptr; }
    XTRM_ColorantControl* GetColorantControl() const
    {
        return Present(m_pColorantControl, L"HasColorantControl()", __LINE__);
    }
    void SetColorantControl(const XTRM_ColorantControl& colorantControl);

    // A null record is reported also when there is nothing to write.
    void WriteTo(t_JTLayout* pLayout) const;
    // The kept members, the kept string and the extension.
    static void CopyRecord(t_JTLayout* pDest, const t_JTLayout* pSrc);

private:
    XTRM_RecordImage<t_JTLayout, CopyRecord> m_image;
    std::vector<XTRM_Signature> m_signatures;
    XTRM_Owned<XTRM_Finishing> m_pFinishing;
    XTRM_Owned<XTRM_ColorantControl> m_pColorantControl;
};
