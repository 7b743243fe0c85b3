#include "COMN/COMN_UnrecoverableException.h"

COMN_UnrecoverableException::COMN_UnrecoverableException(int32_t code, const wchar_t* text,
                                                         const wchar_t* sourceFile, int32_t line)
    : COMN_Exception(code, text, sourceFile, line)
{
}
