#include "CORB/CORB_ExceptionText.h"

#include <omniORB4/CORBA.h>

#include <cstdio>

#include "rwtools/RWWString.h"

namespace {

const wchar_t* CompletionText(CORBA::CompletionStatus status)
{
    switch (status) {
    case CORBA::COMPLETED_YES:
        return L"YES";
    case CORBA::COMPLETED_NO:
        return L"NO";
    default:
        return L"MAYBE";
    }
}

}  // namespace

std::wstring CORB_ExceptionText(const CORBA::Exception& exception)
{
    const std::wstring text = RWWString(exception._name(), RWWString::ascii).std();
    const CORBA::SystemException* system = CORBA::SystemException::_downcast(&exception);
    if (system == nullptr) {
        return text;
    }
    wchar_t minor[16];
    std::swprintf(minor, sizeof minor / sizeof minor[0], L"0x%08lx", static_cast<unsigned long>(system->minor()));
    return text + L" (minor " + minor + L", completed " + CompletionText(system->completed()) + L")";
}
