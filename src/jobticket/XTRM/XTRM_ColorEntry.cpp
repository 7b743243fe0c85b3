#include "XTRM/XTRM_ColorEntry.h"

#include "XTRM/XTRM_Messages.h"
#include "diag/DIAG_Assert.h"
#include "private/iXTRM_Failure.h"

namespace {

const wchar_t kWideFile[] = L"XTRM_ColorEntry";

}  // namespace

XTRM_ColorEntry::XTRM_ColorEntry(const char* colorName) : m_colorName(colorName != nullptr ? colorName : "")
{
    if (colorName == nullptr || colorName[0] == '\0') {
        DIAG_OnPreconditionFailure(L"colorName && (colorName[0] != '\\0')", nullptr, kWideFile, __LINE__);
    }
}

XTRM_ColorEntry::XTRM_ColorEntry(const XTRM_ColorEntry& other)
    : m_colorName(other.m_colorName),
      m_attributes(other.m_attributes != nullptr ? XTRM_CopyCDict(other.m_attributes.get()) : nullptr)
{
}

XTRM_ColorEntry::~XTRM_ColorEntry() = default;

void XTRM_ColorEntry::WriteToCDict(CDict* pJtcDict) const
{
    if (pJtcDict == nullptr) {
        DIAG_OnPreconditionFailure(L"pJtcDict != 0", nullptr, kWideFile, __LINE__);
        return;
    }
    if (m_attributes == nullptr) {
        pJtcDict->numElements = 0;
        return;
    }
    // The copy's arrays become the given record's; its own record goes.
    XTRM_CDictPtr copy(XTRM_CopyCDict(m_attributes.get()));
    *pJtcDict = *copy;
    *copy = CDict{};
}

void ReadColorEntry(const CDict* dict, XTRM_ColorEntry* colorEntry)
{
    if (colorEntry == nullptr || colorEntry->GetColorName().isNull()) {
        DIAG_OnPreconditionFailure(L"colorEntry && (!colorEntry->GetColorName().isNull())", nullptr, kWideFile,
                                   __LINE__);
        return;
    }
    if (dict == nullptr) {
        RWWString name(colorEntry->GetColorName().data(), RWWString::multiByte);
        iXTRM_Failure::Throw(kWideFile, __LINE__, XTRM_MSG_COLOR_ENTRY_CORRUPTED,
                             L"The entry for color '" + name + L"' is corrupted.", {name});
    }
    colorEntry->m_attributes.reset(XTRM_CopyCDict(dict));
}
