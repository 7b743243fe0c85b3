#pragma once
// How the job-ticket model fails: exceptions whose text goes to the debug
// log first in verbose mode, and the fatal end of impossible states.
#include <cstdint>
#include <vector>

#include "XTRM/XTRM_Messages.h"
#include "rwtools/RWWString.h"

class iXTRM_Failure {
public:
    // Throws COMN_Exception with the code, text and parameters and an empty
    // source file; in verbose debug mode the text is logged first, under
    // the given file and line.
    [[noreturn]] static void Throw(const wchar_t* file, int line, int32_t code, const RWWString& text,
                                   const std::vector<RWWString>& params = {});
    // Logs the text as an error and ends the process through the fatal
    // diagnostic path, naming the file and line.
    [[noreturn]] static void Fatal(const wchar_t* file, int line, const RWWString& text);
    static void LogError(const wchar_t* file, int line, const RWWString& text);
    // A decimal number as text.
    static RWWString Number(int64_t value);
};
