#include "private/iAQMW_Log.h"

#include <cstdio>

#include "diag/DIAG_LogMessage.h"

void iAQMW_Log(char category, const wchar_t* sourceFile, int line, const std::wstring& text)
{
    DIAG_LogMessage entry(category, nullptr, sourceFile, line);
    entry.stream() << text;
    entry.log();
}

void iAQMW_Print(const std::string& line)
{
    // One write per line, so that lines of several threads never mix.
    std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}
