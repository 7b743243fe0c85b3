#pragma once
// The running program's path as reports show it, or "<unknown program>".
#include <string>

std::wstring iLCMN_ProgramPath();
