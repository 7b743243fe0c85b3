#include "private/iAQMW_Log.h"

#include "diag/DIAG_LogMessage.h"

void iAQMW_Log(char category, const wchar_t* sourceFile, int line, const std::wstring& text)
{
    DIAG_LogMessage entry(category, nullptr, sourceFile, line);
    entry.stream() << text;
    entry.log();
}
