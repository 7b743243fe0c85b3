/*
 * Holds the identifying data of a physical archive and tells whether it is complete. The ids can
 * be set from text, with the result of the parsing returned to the caller.
 */
#include "DBAR/DBAR_PhysicalArchiveInfo.h"

#include "DBAR/DBAR_Diagnostics.h"
#include "LCMN/LCMN_DebugLog.h"
#include "private/iDBAR_GuidText.h"

namespace {

const wchar_t kFile[] = L"DBAR_PhysicalArchiveInfo";

}  // namespace

DBAR_PhysicalArchiveInfo::DBAR_PhysicalArchiveInfo() = default;
DBAR_PhysicalArchiveInfo::~DBAR_PhysicalArchiveInfo() = default;

bool DBAR_PhysicalArchiveInfo::SetArchiveIdFromText(const char* text)
{
    return iDBAR_GuidFromText(m_archiveId, text, L"Invalid archive id: '", kFile);
}

bool DBAR_PhysicalArchiveInfo::SetMediumIdFromText(const char* text)
{
    return iDBAR_GuidFromText(m_mediumId, text, L"Invalid medium ID: '", kFile);
}

void DBAR_PhysicalArchiveInfo::SetTotalBytes(uint64_t bytes)
{
    m_totalBytes = bytes;
    // The flag lets IsValid accept a total of 0 bytes that was set and reject one that never was.
    m_isTotalBytesValid = true;
}

bool DBAR_PhysicalArchiveInfo::IsValid() const
{
    // A table of checks and their texts, run to the end so that one call logs every missing item:
    // with neither ids nor size set, three lines appear for these and the result is false.
    struct Test {
        bool passed;
        const wchar_t* text;
    } tests[] = {
        {!m_archiveId.IsNull(), L"m_archiveId is invalid"},
        {!m_mediumId.IsNull(), L"m_mediumId is invalid"},
        {!m_startlocation.isNull(), L"m_startlocation is invalid"},
        {m_isTotalBytesValid, L"m_totalBytes is invalid"},
    };
    bool valid = true;
    for (const Test& test : tests) {
        if (!test.passed) {
            LCMN_DEBUG_LOG(DBAR_DiagnosticControl(), LCMN_DebugEnabled, kFile, __LINE__, test.text);
            valid = false;
        }
    }
    return valid;
}
