#include "COMN/COMN_Exception.h"

#include <cwchar>

#include "COMN/COMN_MessageText.h"
#include "COMN/COMN_StreamOperators.h"

COMN_Exception::COMN_Exception(int32_t code, const wchar_t* text, const wchar_t* sourceFile,
                               int32_t line)
    : m_code(code), m_text{}, m_sourceFile(sourceFile), m_line(line)
{
    SetText(text);
}

COMN_Exception::COMN_Exception(int32_t code, const std::vector<RWWString>& params,
                               const wchar_t* text, const wchar_t* sourceFile, int32_t line)
    : m_code(code), m_text{}, m_sourceFile(sourceFile), m_line(line), m_params(params)
{
    SetText(text);
}

COMN_Exception::COMN_Exception(const COMN_Exception& other)
    : m_code(other.m_code), m_text{}, m_sourceFile(other.m_sourceFile), m_line(other.m_line),
      m_params(other.m_params)
{
    std::wmemcpy(m_text, other.m_text, kTextSize);
}

COMN_Exception& COMN_Exception::operator=(const COMN_Exception& other)
{
    if (this != &other) {
        m_code = other.m_code;
        std::wmemcpy(m_text, other.m_text, kTextSize);
        m_sourceFile = other.m_sourceFile;
        m_line = other.m_line;
        m_params = other.m_params;
    }
    return *this;
}

COMN_Exception::~COMN_Exception() = default;

void COMN_Exception::SetText(const wchar_t* text)
{
    if (text == nullptr) {
        m_text[0] = L'\0';
        return;
    }
    std::wcsncpy(m_text, text, kTextSize);
    m_text[kTextSize - 1] = L'\0';
}

const wchar_t* COMN_Exception::GetText() const { return m_text; }

void COMN_Exception::SetParam(size_t index, const RWWString& value)
{
    if (index >= m_params.size()) {
        m_params.resize(index + 1);
    }
    m_params[index] = value;
}

void COMN_Exception::SetParam(size_t index, const RWCString& value)
{
    SetParam(index, RWWString(value.data(), RWWString::ascii));
}

void COMN_Exception::SetParam(size_t index, const char* value)
{
    SetParam(index, RWWString(value, RWWString::ascii));
}

RWWString COMN_Exception::GetParam(size_t index) const
{
    return index < m_params.size() ? m_params[index] : RWWString();
}

RWWString COMN_Exception::LocalizedMessage() const { return COMN_GetMessageText(m_code, m_params); }

void COMN_Exception::Print(std::ostream& out) const
{
    out << "code = " << static_cast<uint32_t>(m_code);
    const wchar_t* text = GetText();
    if (text != nullptr && *text != L'\0') {
        out << "; developer-speak message = '" << text << "'";
    }
    if (m_sourceFile != nullptr && *m_sourceFile != L'\0') {
        out << "; source file = " << m_sourceFile;
    }
    if (m_line > 0) {
        out << "; line number = " << m_line;
    }
    RWWString localized = LocalizedMessage();
    if (!localized.isNull()) {
        out << "; localized message = '" << localized.data() << "'";
    }
}

void COMN_Exception::PrintW(std::wostream& out) const
{
    out << L"\n";
    out << L"code = " << static_cast<uint32_t>(m_code) << L"\n";
    const wchar_t* text = GetText();
    if (text != nullptr && *text != L'\0') {
        out << L"developer-speak message = '" << text << L"'\n";
    }
    if (m_sourceFile != nullptr) {
        out << L"source file = " << m_sourceFile << L"\n";
    }
    if (m_line > 0) {
        out << L"line number = " << m_line << L"\n";
    }
    RWWString localized = LocalizedMessage();
    if (!localized.isNull()) {
        out << L"localized message = '" << localized << L"'";
    }
}
