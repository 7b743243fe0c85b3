#pragma once
// Writes the message through the fatal diagnostic writer and ends the
// process with the code; never returns.
[[noreturn]] void COMN_Die(int exitCode, const wchar_t* message, const char* sourceFile, int line);
