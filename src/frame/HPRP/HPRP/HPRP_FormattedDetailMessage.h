#pragma once
// A numbered message ("detail") made readable. Numbers below 1000000 are
// system error codes and take the system's text, with the parameters
// appended as " {0=a}, {1=b}"; all others take text and severity from the
// message catalogue, whose placeholders {N} receive the parameters. A
// number without any text reads "message N: <message string not found>".
#include <cstdint>
#include <vector>

#include "HPRP/HPRP_Severity.h"
#include "rwtools/RWWString.h"

class HPRP_FormattedDetailMessage {
public:
    HPRP_FormattedDetailMessage(uint32_t number, const std::vector<RWWString>& parameters);

    int32_t GetSeverity() const { return m_severity; }
    RWWString GetText() const { return m_text; }
    bool IsFound() const { return m_found; }

    // Logs the text once, in the category of its severity (an error when
    // no text was found), after "prefix: " when a prefix is given and with
    // the extra text on a line of its own. Never throws.
    void Log(const char* prefix, const wchar_t* module, const wchar_t* sourceFile, int line,
             const wchar_t* extra = nullptr) const;

    // The log categories of the severities: 88 info, 89 warning, 90 error.
    static char SeverityToCategory(int32_t severity);

private:
    void Format(const std::vector<RWWString>& parameters);

    uint32_t m_number;
    RWWString m_text;
    int32_t m_severity = HPRP_NumberOfSeverities;
    bool m_found = false;
};

// {N} (decimal digits) becomes parameter N when there is one; anything
// else stays as it is.
RWWString HPRP_SubstituteParameters(const RWWString& text, const std::vector<RWWString>& parameters);
void HPRP_FormatDetailMessage(RWWString& out, uint32_t number, const std::vector<RWWString>& parameters);

// The text of a code with its parameters as every numbered message reads
// (above); the code form "( code = N ... )" for a code without a text, and
// for a look-up that a report made while the catalogue was being read.
RWWString HPRP_MessageText(int32_t code, const std::vector<RWWString>& parameters);
// Makes HPRP_MessageText the localized message of the process's exception
// reports (COMN's and GLIB's message-text functions); once per process.
void HPRP_InstallMessageTexts();
