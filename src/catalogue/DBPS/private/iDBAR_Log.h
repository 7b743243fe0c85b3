#pragma once
// One entry of a catalogue module's log (errors, warnings and information;
// debug entries are LCMN_DEBUG_LOG statements of the module's control). The
// archive catalogue and the registered files share it.
#include <string>

void iDBAR_Log(char category, const wchar_t* sourceFile, int line, const std::wstring& text);
