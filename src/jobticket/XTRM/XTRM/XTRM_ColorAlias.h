#pragma once
// One colorant of a colorant control and the other names that mean it.
#include <vector>

#include "XTRM/XTRM_Element.h"
#include "XTRM/XTRM_RecordImage.h"
#include "jtlib/JTRecords.h"
#include "rwtools/RWCString.h"

class XTRM_ColorAlias : public XTRM_Element {
public:
    explicit XTRM_ColorAlias(const t_JTColorantAlias* pColorAlias);
    XTRM_ColorAlias(const XTRM_ColorAlias& other);
    XTRM_ColorAlias& operator=(const XTRM_ColorAlias& other);
    virtual ~XTRM_ColorAlias();

    size_t GetNumAliases() const { return m_aliases.size(); }
    // Empty (reported) past the list.
    RWCString GetAlias(size_t iIndex) const
    {
        return ValueAt(m_aliases, iIndex, L"iIndex < GetNumAliases()", __LINE__);
    }
    void AddAlias(const RWCString& alias);
    void ClearAliases();
    // Empty when unset.
    RWCString GetColorantName() const { return m_colorantName; }
    void SetColorantName(const RWCString& name) { Change(m_colorantName, name); }

    // The aliases, then the colorant name, always written (an empty one as
    // an empty string).
    void WriteTo(t_JTColorantAlias* pColorAlias) const;
    // The extension only.
    static void CopyRecord(t_JTColorantAlias* pDest, const t_JTColorantAlias* pSrc);

private:
    XTRM_RecordImage<t_JTColorantAlias, CopyRecord> m_image;
    std::vector<RWCString> m_aliases;
    RWCString m_colorantName;
};
