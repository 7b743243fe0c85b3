#include "private/iAELM_Remote.h"

#include "CORB/CORB_WStringFunctions.h"
#include "idl/CORB.hh"
#include "rwtools/RWWString.h"

std::wstring iAELM_FailureText(const CORB::idlFailure& failure)
{
    RWWString message;
    CORB_WStringToRWWString(message, failure.message);
    return L"code = " + std::to_wstring(failure.code) + L"\nmessage = '" + message.std() + L"'";
}
