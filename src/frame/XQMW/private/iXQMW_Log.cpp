/*
 * Hands one text to the diagnostic log under the caller's category and source position; the
 * console variant logs first, then prints the bare text.
 */
#include "private/iXQMW_Log.h"

#include "APPL/APPL_Application.h"
#include "diag/DIAG_LogMessage.h"

void iXQMW_Log(char category, const wchar_t* sourceFile, int line, const std::wstring& text)
{
    DIAG_LogMessage entry(category, nullptr, sourceFile, line);
    entry.stream() << text;
    entry.log();
}

void iXQMW_Tell(char category, const wchar_t* sourceFile, int line, const std::wstring& text)
{
    iXQMW_Log(category, sourceFile, line, text);
    APPL_Application::WriteConsoleLine(text);
}
