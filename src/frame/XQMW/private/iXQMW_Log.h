#pragma once
// One log entry of the frame; Tell also writes the text on the console.
#include <string>

void iXQMW_Log(char category, const wchar_t* sourceFile, int line, const std::wstring& text);
void iXQMW_Tell(char category, const wchar_t* sourceFile, int line, const std::wstring& text);
