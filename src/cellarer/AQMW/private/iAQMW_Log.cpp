#include "private/iAQMW_Log.h"

#include <cstdio>
#include <sstream>

#include "COMN/COMN_Exception.h"
#include "diag/DIAG_LogMessage.h"

void iAQMW_Log(char category, const wchar_t* sourceFile, int line, const std::wstring& text)
{
    DIAG_LogMessage entry(category, nullptr, sourceFile, line);
    entry.stream() << text;
    entry.log();
}

std::wstring iAQMW_Report(const COMN_Exception& exception)
{
    std::wostringstream out;
    exception.PrintW(out);
    std::wstring text = out.str();
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) {
        text.pop_back();
    }
    return text;
}

std::wstring iAQMW_CodeAndText(const COMN_Exception& exception)
{
    return std::to_wstring(exception.GetCode()) + L" " + exception.GetText();
}

void iAQMW_Print(const std::string& line)
{
    // One write per line, so that lines of several threads never mix.
    std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}
