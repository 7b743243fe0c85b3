#include "HPRP/HPRP_FormattedDetailMessage.h"

#include <atomic>
#include <cwchar>
#include <cwctype>
#include <string>

#include "COMN/COMN_MessageText.h"
#include "GLIB/GLIB_Globals.h"
#include "HPRP/HPRP_CatalogImpl.h"
#include "HPRP/HPRP_Diagnostics.h"
#include "LCMN/LCMN_DebugLog.h"
#include "LCMN/LCMN_ExceptionInfo.h"
#include "diag/DIAG_LogMessage.h"
#include "win32/Win32CodePage.h"

namespace {

const wchar_t kFile[] = L"HPRP_FormattedDetailMessage";
constexpr uint32_t kFirstCatalogNumber = 1000000;

#define HPRP_DEBUG(...) LCMN_DEBUG_LOG(HPRP_DiagnosticControl(), LCMN_DebugEnabled, kFile, __LINE__, __VA_ARGS__)

// The system's text without the line break it ends with.
std::wstring SystemText(uint32_t code)
{
    RWWString text;
    COMN_GetSystemMessage(code, text);
    std::wstring result = text.std();
    while (!result.empty() && (result.back() == L'\n' || result.back() == L'\r' || result.back() == L' ')) {
        result.pop_back();
    }
    return result;
}

}  // namespace

HPRP_FormattedDetailMessage::HPRP_FormattedDetailMessage(uint32_t number, const std::vector<RWWString>& parameters)
    : m_number(number)
{
    Format(parameters);
}

void HPRP_FormattedDetailMessage::Format(const std::vector<RWWString>& parameters)
{
    try {
        m_severity = HPRP_SeverityError;
        m_found = false;
        std::wstring text;
        bool fromCatalog = false;
        if (m_number < kFirstCatalogNumber) {
            text = SystemText(m_number);
            m_found = !text.empty();
        }
        if (!m_found) {
            int32_t severity = m_severity;
            RWWString catalogText;
            if (HPRP_LookupDetail(severity, catalogText, static_cast<int32_t>(m_number))) {
                m_severity = severity;
                text = catalogText.std();
                fromCatalog = true;
                m_found = true;
            }
        }
        if (!fromCatalog) {
            HPRP_DEBUG(L"Could not find message string for detail number " << m_number);
        }
        if (text.empty()) {
            text = L"message " + std::to_wstring(m_number) + L": <message string not found>";
        }
        if (parameters.empty()) {
            m_text = RWWString(text);
        } else if (fromCatalog) {
            m_text = HPRP_SubstituteParameters(RWWString(text), parameters);
        } else {
            text += L" ";
            for (size_t i = 0; i < parameters.size(); ++i) {
                text += (i > 0 ? L", {" : L"{") + std::to_wstring(i) + L"=" + parameters[i].std() + L"}";
            }
            m_text = RWWString(text);
        }
    } catch (...) {
        m_found = false;
        m_text = RWWString();
    }
}

char HPRP_FormattedDetailMessage::SeverityToCategory(int32_t severity)
{
    switch (severity) {
    case HPRP_SeverityInfo:
        return 88;
    case HPRP_SeverityWarning:
        return 89;
    case HPRP_SeverityError:
        return 90;
    default: {
        std::wstring text =
            L"could not lookup diagnostic message category for illegal IDL severity code " + std::to_wstring(severity);
        DIAG_LogMessage entry('E', nullptr, kFile, __LINE__);
        entry.stream() << text;
        entry.log();
        LCMN_RaiseFatalError(text);
    }
    }
}

void HPRP_FormattedDetailMessage::Log(const char* prefix, const wchar_t* module, const wchar_t* sourceFile, int line,
                                      const wchar_t* extra) const
{
    try {
        char category = m_found ? SeverityToCategory(m_severity) : 90;
        DIAG_LogMessage entry(category, nullptr, sourceFile, line);
        if (prefix != nullptr && *prefix != '\0') {
            entry.stream() << PlatformUtf8ToWide(prefix) << L": ";
        }
        entry.stream() << m_text.std();
        if (extra != nullptr) {
            entry.stream() << L"\n" << extra;
        }
        entry.log();
    } catch (...) {
    }
}

RWWString HPRP_SubstituteParameters(const RWWString& text, const std::vector<RWWString>& parameters)
{
    const std::wstring& in = text.std();
    std::wstring out;
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        wchar_t c = in[i++];
        if (c != L'{' || i >= in.size() || !std::iswdigit(in[i])) {
            out.push_back(c);
            continue;
        }
        size_t start = i;
        while (i < in.size() && std::iswdigit(in[i])) {
            ++i;
        }
        std::wstring digits = in.substr(start, i - start);
        if (i < in.size() && in[i] == L'}') {
            ++i;
            unsigned long index = std::wcstoul(digits.c_str(), nullptr, 10);
            if (digits.size() <= 9 && index < parameters.size()) {
                out += parameters[index].std();
            } else {
                out += L"{" + digits + L"}";
            }
            continue;
        }
        // Not a placeholder: the digits stay, and the character after them
        // is copied without starting one.
        out += L"{" + digits;
        if (i < in.size()) {
            out.push_back(in[i++]);
        }
    }
    return RWWString(out);
}

void HPRP_FormatDetailMessage(RWWString& out, uint32_t number, const std::vector<RWWString>& parameters)
{
    HPRP_FormattedDetailMessage message(number, std::vector<RWWString>(parameters));
    out = message.GetText();
}

RWWString HPRP_MessageText(int32_t code, const std::vector<RWWString>& parameters)
{
    // Reading the catalogue may report an exception, whose text would ask
    // for the catalogue again.
    thread_local bool looking = false;
    if (looking) {
        return COMN_FormatCodeAndParams(code, parameters);
    }
    looking = true;
    HPRP_FormattedDetailMessage message(static_cast<uint32_t>(code), parameters);
    looking = false;
    return message.IsFound() ? message.GetText() : COMN_FormatCodeAndParams(code, parameters);
}

namespace {

std::wstring GlibMessageText(int32_t code, const std::vector<std::wstring>& parameters)
{
    return HPRP_MessageText(code, std::vector<RWWString>(parameters.begin(), parameters.end())).std();
}

}  // namespace

void HPRP_InstallMessageTexts()
{
    static std::atomic<bool> installed{false};
    if (installed.exchange(true)) {
        return;
    }
    COMN_SetMessageTextCallback(&HPRP_MessageText);
    GLIB_SetMessageTextCallback(&GlibMessageText);
}
