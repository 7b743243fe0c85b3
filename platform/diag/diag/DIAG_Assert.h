#pragma once
// Reports of failed checks. The callers test the condition and call a
// report only on failure; the report is logged as an error and the program
// goes on. A hook lets tests and tools see each report.
#include <functional>

void DIAG_OnAssertFailure(const wchar_t* expression, const void* reserved, const wchar_t* sourceFile, int line);
void DIAG_OnPreconditionFailure(const wchar_t* expression, const void* reserved, const wchar_t* sourceFile, int line);
void DIAG_OnPostconditionFailure(const wchar_t* expression, const void* reserved, const wchar_t* sourceFile, int line);

// kind is L"Assertion", L"Precondition" or L"Postcondition".
using DIAG_FailureHook = std::function<void(const wchar_t* kind, const wchar_t* expression,
                                            const wchar_t* sourceFile, int line)>;
// Installs a hook (an empty one removes it) and answers the previous one.
DIAG_FailureHook DIAG_SetFailureHook(DIAG_FailureHook hook);
