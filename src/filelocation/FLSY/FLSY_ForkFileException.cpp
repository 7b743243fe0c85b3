/*
 * Carries a fault text beside the Win32 code, so that FLSY_FailureText can return that text for a
 * fork file failure and the system's message for any other.
 */
#include "FLSY/FLSY_ForkFileException.h"

#include <utility>

#include "COMN/COMN_MessageText.h"

FLSY_ForkFileException::FLSY_ForkFileException(int32_t code, std::wstring fault, const wchar_t* text,
                                               const wchar_t* sourceFile, int32_t line)
    : COMN_Win32Exception(code, text, sourceFile, line), m_fault(std::move(fault))
{
}

std::wstring FLSY_FailureText(const COMN_Win32Exception& failure)
{
    const auto* fork = dynamic_cast<const FLSY_ForkFileException*>(&failure);
    return fork != nullptr ? fork->Fault() : COMN_SystemText(static_cast<DWORD>(failure.GetCode()));
}
