#pragma once
#include "COMN/COMN_Exception.h"

// A failed C library call; the code is its errno value.
class COMN_CLibException : public COMN_Exception {
public:
    COMN_CLibException(int32_t code, const wchar_t* text, const wchar_t* sourceFile, int32_t line);
    COMN_CLibException(const COMN_CLibException& other) = default;

    const wchar_t* GetText() const override;
};
