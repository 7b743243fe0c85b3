#pragma once
#include "COMN/COMN_Exception.h"

// An error that no retry can cure.
class COMN_UnrecoverableException : public COMN_Exception {
public:
    COMN_UnrecoverableException(int32_t code, const wchar_t* text, const wchar_t* sourceFile,
                                int32_t line);
    COMN_UnrecoverableException(const COMN_UnrecoverableException& other) = default;
};
