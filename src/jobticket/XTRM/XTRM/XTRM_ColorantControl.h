#pragma once
// The colorant control of a ticket element: colorant aliases, the order in
// which colorants are output, the colorants that have parameters, how spot
// colours are handled (KVR_SpotColorHandling) and the colour-combining
// keys. The two name lists hold each name once.
#include <vector>

#include "XTRM/XTRM_ColorAlias.h"
#include "XTRM/XTRM_ExtensionList.h"
#include "XTRM/XTRM_ExtensionScalar.h"
#include "XTRM/XTRM_OptionDict.h"
#include "XTRM/XTRM_RecordImage.h"
#include "jtlib/JTRecords.h"
#include "rwtools/RWCString.h"

class XTRM_ColorantControl : public XTRM_RegisteredKeys {
public:
    // A KVR_SpotColorHandling text outside its table throws
    // XTRM_MSG_INVALID_SPOT_COLOR_HANDLING_TEXT.
    explicit XTRM_ColorantControl(const t_JTColorantControl* pColorantControl);
    XTRM_ColorantControl(const XTRM_ColorantControl& other);
    XTRM_ColorantControl& operator=(const XTRM_ColorantControl& other);
    ~XTRM_ColorantControl();

    size_t GetNumColorAliases() const { return m_colorAliases.size(); }
    // Null (reported) past the list.
    const XTRM_ColorAlias* GetColorAlias(size_t iIndex) const
    {
        return At(m_colorAliases, iIndex, L"iIndex < GetNumColorAliases()", __LINE__);
    }
    void AddColorAlias(const XTRM_ColorAlias& alias);
    void ClearColorAliases();

    size_t GetNumColorantOrderElements() const { return m_colorantOrder.size(); }
    RWCString GetColorantOrderElement(size_t iIndex) const
    {
        return ValueAt(m_colorantOrder, iIndex, L"iIndex < GetNumColorantOrderElements()", __LINE__);
    }
    // Appends the name unless the list holds it already.
    void AddColorantOrderElement(const RWCString& name);
    void ClearColorantOrder();

    size_t GetNumColorantParams() const { return m_colorantParams.size(); }
    RWCString GetColorantParam(size_t iIndex) const
    {
        return ValueAt(m_colorantParams, iIndex, L"iIndex < GetNumColorantParams()", __LINE__);
    }
    void AddColorantParam(const RWCString& name);
    void ClearColorantParams();

    // 1 "ConvertToProcess" ... 5 "FinalOutput"; 0 is absent.
    bool HasSpotColorHandling() const { return m_spotColorHandling != 0; }
    int32_t GetSpotColorHandling() const
    {
        return Present(m_spotColorHandling, HasSpotColorHandling(), L"HasSpotColorHandling()", __LINE__);
    }
    void SetSpotColorHandling(int32_t value) { Change(m_spotColorHandling, value); }

    // The registered keys: KVR_CCombine, KVR_AlwaysUseCCombiner (default
    // true), KVR_CCombinerOutputColors and KVR_ParsedColors.
    static XTRM_OptionTable Keys();
    XTRM_ExtensionName& CCombine() { return GetEntry<XTRM_ExtensionName>("KVR_CCombine"); }
    XTRM_ExtensionBool& AlwaysUseCCombiner() { return GetEntry<XTRM_ExtensionBool>("KVR_AlwaysUseCCombiner"); }
    XTRM_ExtensionNameArray& CCombinerOutputColors()
    {
        return GetEntry<XTRM_ExtensionNameArray>("KVR_CCombinerOutputColors");
    }
    XTRM_ExtensionNameArray& ParsedColors() { return GetEntry<XTRM_ExtensionNameArray>("KVR_ParsedColors"); }

    // A spot colour handling outside the table throws
    // XTRM_MSG_INVALID_SPOT_COLOR_HANDLING.
    void WriteTo(t_JTColorantControl* pColorantControl) const;
    // The kept members and the extension.
    static void CopyRecord(t_JTColorantControl* pDest, const t_JTColorantControl* pSrc);

private:
    // Appends the name unless the list holds it (the wrapper is then
    // modified).
    void AddOnce(std::vector<RWCString>& names, const RWCString& name);

    XTRM_RecordImage<t_JTColorantControl, CopyRecord> m_image;
    std::vector<XTRM_ColorAlias> m_colorAliases;
    std::vector<RWCString> m_colorantOrder;
    std::vector<RWCString> m_colorantParams;
    int32_t m_spotColorHandling = 0;
};
