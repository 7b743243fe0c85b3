#pragma once
#include "COMN/COMN_Exception.h"

// An exception whose code is a Win32 error; its text adds the system message.
class COMN_Win32Exception : public COMN_Exception {
public:
    COMN_Win32Exception(int32_t code, const wchar_t* text, const wchar_t* sourceFile, int32_t line);
    COMN_Win32Exception(const COMN_Win32Exception& other) = default;

    const wchar_t* GetText() const override;

private:
    mutable bool m_textMade = false;
};
