#include "COMN/COMN_Die.h"

#include <cstdlib>
#include <cwchar>
#include <string>

#include "LCMN/LCMN_DiagnosticMessage.h"
#include "win32/Win32CodePage.h"

void COMN_Die(int exitCode, const wchar_t* message, const char* sourceFile, int line)
{
    try {
        std::wstring text = (message == nullptr || *message == L'\0') ? L"Died" : message;
        if (text.back() != L'\n') {
            text += L" at " + PlatformUtf8ToWide(sourceFile ? sourceFile : "") + L" line " +
                    std::to_wstring(line) + L".\n";
        }
        LCMN_WriteDiagnosticMessage(text.c_str());
    } catch (...) {
    }
    std::exit(exitCode);
}
