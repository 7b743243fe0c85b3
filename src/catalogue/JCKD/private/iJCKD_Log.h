#pragma once
// One entry of the jacket module's log (errors and warnings; debug entries
// are LCMN_DEBUG_LOG statements of the module's control).
#include <string>

void iJCKD_Log(char category, const wchar_t* sourceFile, int line, const std::wstring& text);
