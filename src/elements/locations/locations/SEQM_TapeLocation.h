#pragma once
// The locations of the sequential media: a block on a tape (kind 3); the
// item classes (SEQM_TapeLocationWithSize, SEQM_DiskFileLocation) build on
// it. Written in the header alone, as every location class (see
// AMDM_MediumLocation).
#include <cstdint>
#include <cwchar>
#include <sstream>
#include <string>

#include "COMN/COMN_NumberText.h"
#include "diag/DIAG_DiagnosticControl.h"
#include "diag/DIAG_LogMessage.h"
#include "locations/AMDM_MediumLocation.h"

// The module's switches as the location parsers read them: text forms are
// logged above debug level 2.
inline DIAG_DiagnosticControl& iSEQM_LocationDiagnostics()
{
    static DIAG_DiagnosticControl* control =
        new DIAG_DiagnosticControl("SEQM", "SEQM_diagDebug", "SEQM_diagTraceEnter", "SEQM_diagTraceLeave", 0, 0, 0);
    return *control;
}

inline bool iSEQM_LocationDebugging() { return iSEQM_LocationDiagnostics().debugLevel() > 2; }

// Logs the text that text() makes, which runs only when the text is
// logged: a location is parsed for every archived file a task reads back.
template <typename Text>
void iSEQM_LocationDebug(Text text, int line)
{
    if (iSEQM_LocationDebugging()) {
        DIAG_LogMessage entry('d', nullptr, L"SEQM_TapeLocation", line);
        entry.stream() << text();
        entry.log();
    }
}

class SEQM_TapeLocation : public AMDM_MediumLocation {
public:
    SEQM_TapeLocation() : AMDM_MediumLocation(ARCH_TapeBlock) {}

    // Any tape location read from a lower block comes first.
    bool isBefore(const AMDM_MediumLocation& other) const override
    {
        const SEQM_TapeLocation* tape = dynamic_cast<const SEQM_TapeLocation*>(&other);
        return tape != nullptr && m_block < tape->m_block;
    }
    // The block number; a text of 43 characters or more is refused after a
    // report.
    int fromString(size_t length, const wchar_t* text) override
    {
        if (length >= static_cast<size_t>(maxBlockLocationLengthInWideChars() - 1)) {
            DIAG_OnAssertFailure(L"length < maxBlockLocationLengthInWideChars()-1", nullptr, L"SEQM_TapeLocation",
                                 __LINE__);
            return kInvalidLocation;
        }
        iSEQM_LocationDebug([&] { return L"String " + std::wstring(text, length) + L" will be converted."; }, __LINE__);
        m_block = COMN_ReadDecimal(text, length);
        iSEQM_LocationDebug(
            [&] { return L"String " + std::wstring(text, length) + L" converted to : " + std::to_wstring(m_block); },
            __LINE__);
        return 0;
    }
    std::wstring toString() const override
    {
        std::wstring text;
        COMN_AppendDecimal(text, m_block);
        return text;
    }
    virtual bool hasOwnKind() const { return type() == ARCH_TapeBlock; }

    int64_t GetBlock() const { return m_block; }
    void SetBlock(int64_t block) { m_block = block; }

    static int maxBlockLocationLengthInWideChars() { return 44; }

protected:
    explicit SEQM_TapeLocation(ARCH_MediumKind kind) : AMDM_MediumLocation(kind) {}

    int64_t m_block = 0;
};
