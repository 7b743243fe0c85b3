/*
 * Queries the path afresh on each call; a zero length selects the fallback text.
 */
#include "private/iLCMN_ProgramPath.h"

#include "win32/Windows.h"

std::wstring iLCMN_ProgramPath()
{
    wchar_t program[MAX_PATH * 4];
    if (GetModuleFileNameW(nullptr, program, MAX_PATH * 4) == 0) {
        return L"<unknown program>";
    }
    return program;
}
