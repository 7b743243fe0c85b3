#include "private/iPQMW_Log.h"

#include "diag/DIAG_LogMessage.h"

void iPQMW_Log(char category, int line, const std::wstring& text)
{
    DIAG_LogMessage entry(category, nullptr, kPQMWSource, line);
    entry.stream() << text;
    entry.log();
}
