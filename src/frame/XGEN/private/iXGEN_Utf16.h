#pragma once
// Wide text as the UTF-16 code units that task and operator messages carry,
// low byte first.
#include <string>

std::string iXGEN_ToUtf16LeBytes(const std::wstring& text);
// An odd last byte is ignored.
std::wstring iXGEN_FromUtf16LeBytes(const std::string& bytes);
