/*
 * Holds an error as a code, a developer's message, the place it was raised and numbered
 * parameters, with all text kept wide. Narrow input is widened on the way in, and one constructor
 * does the work for the other forms that take values. The localized text is not stored: it is
 * asked of the installed message text callback from the code and parameters each time. Message and
 * parameters belong to the code, so the setters drop what a changed code makes stale. Both print
 * forms share one report template.
 */
#include "GLIB/GLIB_Exception.h"

#include <cstring>
#include <type_traits>

#include "GLIB/GLIB_Globals.h"
#include "GLIB/GLIB_StringUtils.h"

namespace {

// The parameters as wide strings, in their order.
template <typename Texts>
std::vector<std::wstring> Widened(const Texts& parameters)
{
    std::vector<std::wstring> wide;
    for (const auto& parameter : parameters) {
        // Decided at compile time for each element type: the branch not taken is discarded, so
        // wide elements are copied without a conversion and narrow ones never reach the plain
        // push_back, which would not compile for them.
        if constexpr (std::is_same_v<std::decay_t<decltype(parameter)>, std::string>) {
            wide.push_back(GLIB_ToWide(parameter));
        } else {
            wide.push_back(parameter);
        }
    }
    return wide;
}

std::string Narrow(const std::wstring& text) { return GLIB_ToNarrow(text); }
std::wstring Wide(const std::wstring& text) { return text; }

// The report's fixed words are ASCII and read the same in either width.
template <typename Char>
std::basic_string<Char> Words(const char* ascii)
{
    // The range constructor converts character by character, which is right for ASCII only; text
    // from outside must go through convert instead.
    return std::basic_string<Char>(ascii, ascii + std::strlen(ascii));
}

// Reads the wide getters and passes their text through convert, so both widths give the same
// report. Empty texts and a line number of 0 or less are left out; the code is always written.
template <typename Char>
void WriteReport(std::basic_ostream<Char>& out, const GLIB_Exception& exception,
                 std::basic_string<Char> (*convert)(const std::wstring&))
{
    // The code is shown unsigned, so -1 prints as 4294967295.
    out << Words<Char>("code = ") << static_cast<uint32_t>(exception.GetCode());
    if (!exception.GetMessageWide().empty()) {
        out << Words<Char>("; developer-speak message = '") << convert(exception.GetMessageWide()) << Char('\'');
    }
    if (!exception.GetSourceFile().empty()) {
        out << Words<Char>("; source file = ") << convert(exception.GetSourceFile());
    }
    if (exception.GetLine() > 0) {
        out << Words<Char>("; line number = ") << exception.GetLine();
    }
    // Runs the installed callback. The default one never answers an empty text, so with it this
    // part is always present: code 5 without parameters adds "( code = 5 )" between the quotes.
    std::wstring localized = exception.GetLocalizedMessage();
    if (!localized.empty()) {
        out << Words<Char>("; localized Message = '") << convert(localized) << Char('\'');
    }
}

}  // namespace

GLIB_Exception::GLIB_Exception() : m_code(0), m_line(0) {}

// The other value-taking constructors end here. A null source file is kept as an empty text, which
// the report then omits.
GLIB_Exception::GLIB_Exception(int32_t code, const std::vector<std::wstring>& parameters,
                               const std::wstring& message, const char* sourceFile, int32_t line)
    : m_code(code), m_message(message), m_sourceFile(sourceFile ? GLIB_ToWide(sourceFile) : std::wstring()),
      m_line(line), m_parameters(parameters)
{
}

// The other forms widen what they are given and delegate.
GLIB_Exception::GLIB_Exception(int32_t code, const std::string& message, const char* sourceFile, int32_t line)
    : GLIB_Exception(code, std::vector<std::wstring>(), GLIB_ToWide(message), sourceFile, line)
{
}

GLIB_Exception::GLIB_Exception(int32_t code, const std::wstring& message, const char* sourceFile, int32_t line)
    : GLIB_Exception(code, std::vector<std::wstring>(), message, sourceFile, line)
{
}

GLIB_Exception::GLIB_Exception(int32_t code, const std::vector<std::string>& parameters, const std::string& message,
                               const char* sourceFile, int32_t line)
    : GLIB_Exception(code, Widened(parameters), GLIB_ToWide(message), sourceFile, line)
{
}

GLIB_Exception::GLIB_Exception(int32_t code, const std::list<std::string>& parameters, const std::string& message,
                               const char* sourceFile, int32_t line)
    : GLIB_Exception(code, Widened(parameters), GLIB_ToWide(message), sourceFile, line)
{
}

GLIB_Exception::GLIB_Exception(int32_t code, const std::vector<std::wstring>& parameters,
                               const std::string& message, const char* sourceFile, int32_t line)
    : GLIB_Exception(code, parameters, GLIB_ToWide(message), sourceFile, line)
{
}

GLIB_Exception::GLIB_Exception(int32_t code, const std::list<std::wstring>& parameters, const std::string& message,
                               const char* sourceFile, int32_t line)
    : GLIB_Exception(code, Widened(parameters), GLIB_ToWide(message), sourceFile, line)
{
}

GLIB_Exception::GLIB_Exception(int32_t code, const std::vector<std::string>& parameters,
                               const std::wstring& message, const char* sourceFile, int32_t line)
    : GLIB_Exception(code, Widened(parameters), message, sourceFile, line)
{
}

GLIB_Exception::GLIB_Exception(int32_t code, const std::list<std::string>& parameters, const std::wstring& message,
                               const char* sourceFile, int32_t line)
    : GLIB_Exception(code, Widened(parameters), message, sourceFile, line)
{
}

GLIB_Exception::GLIB_Exception(int32_t code, const std::list<std::wstring>& parameters,
                               const std::wstring& message, const char* sourceFile, int32_t line)
    : GLIB_Exception(code, Widened(parameters), message, sourceFile, line)
{
}

GLIB_Exception::~GLIB_Exception() = default;

// The pointer is into the stored message, so it holds only until the message is changed or the
// exception is destroyed.
const wchar_t* GLIB_Exception::GetMessage() const { return m_message.c_str(); }

std::string GLIB_Exception::GetMessageNarrow() const { return GLIB_ToNarrow(m_message); }

std::wstring GLIB_Exception::GetMessageWide() const { return m_message; }

void GLIB_Exception::PrintW(std::wostream& out) const { WriteReport<wchar_t>(out, *this, Wide); }

void GLIB_Exception::Print(std::ostream& out) const { WriteReport<char>(out, *this, Narrow); }

// A different code empties message and parameters, since they described the old one; setting the
// same code again keeps both. Set the code before the parameters.
void GLIB_Exception::SetCode(int32_t code)
{
    if (code != m_code) {
        m_code = code;
        m_message.clear();
        m_parameters.clear();
    }
}

void GLIB_Exception::SetMessage(int32_t code, const std::string& message) { SetMessage(code, GLIB_ToWide(message)); }

// The message is replaced in either case, but the parameters are dropped only when the code
// changes. With code 7 and one parameter, a new message for 7 keeps the parameter and a message
// for 8 loses it. The forms without a code touch only the message.
void GLIB_Exception::SetMessage(int32_t code, const std::wstring& message)
{
    m_message = message;
    if (code != m_code) {
        m_code = code;
        m_parameters.clear();
    }
}

void GLIB_Exception::SetMessage(const std::string& message) { m_message = GLIB_ToWide(message); }

void GLIB_Exception::SetMessage(const std::wstring& message) { m_message = message; }

// Null is stored as an empty text, because a standard string must not be built from a null
// pointer.
void GLIB_Exception::SetParameter(size_t n, const char* value) { SetParameter(n, GLIB_ToWide(value ? value : "")); }

void GLIB_Exception::SetParameter(size_t n, const wchar_t* value)
{
    SetParameter(n, std::wstring(value ? value : L""));
}

void GLIB_Exception::SetParameter(size_t n, const std::string& value) { SetParameter(n, GLIB_ToWide(value)); }

void GLIB_Exception::SetParameter(size_t n, const std::wstring& value)
{
    // Grows the list to reach n and leaves the gap empty: with one parameter held, setting number
    // 3 gives four, of which 1 and 2 are empty. The default message text skips empty ones but
    // keeps the numbering.
    if (n >= m_parameters.size()) {
        m_parameters.resize(n + 1);
    }
    m_parameters[n] = value;
}

// A number past the end gives an empty text, so a caller cannot tell an absent parameter from an
// empty one.
std::wstring GLIB_Exception::GetParameter(size_t n) const
{
    return n < m_parameters.size() ? m_parameters[n] : std::wstring();
}

std::list<std::wstring> GLIB_Exception::GetParameterList() const
{
    return std::list<std::wstring>(m_parameters.begin(), m_parameters.end());
}

// Asks the callback anew at each call, so installing another one also changes the text of
// exceptions that already exist.
std::wstring GLIB_Exception::GetLocalizedMessage() const { return GLIB_FormatMessageText(m_code, m_parameters); }
