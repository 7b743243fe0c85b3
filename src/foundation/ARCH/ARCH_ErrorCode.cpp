/*
 * Turns an archive status into text: ToString picks the system's message or the archive table's by
 * the code's range and appends the layer, while ToWString gives the number and, for Win32 codes,
 * the system's text.
 */
#include "ARCH/ARCH_ErrorCode.h"

#include <sstream>

#include "ARCH/ARCH_Messages.h"
#include "win32/Win32Error.h"
#include "win32/Win32Messages.h"

namespace {

// The system allocates the buffer, so callers pass their pointer's address and release it with
// LocalFree; the width mask drops the message's regular line breaks.
constexpr DWORD kSystemFlags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_MAX_WIDTH_MASK;

const char* KindText(const ARCH_ErrorCode& e)
{
    if (e.IsTapeError()) return " (tape)";
    if (e.IsDiskError()) return " (disk)";
    if (e.IsRsmError()) return " (RSM)";
    if (e.IsConfigError()) return " (Config)";
    if (e.IsLogicError()) return " (Logic)";
    // Tested last so that a recorded layer wins: code 5 of kind disk gives " (disk)", of kind none
    // " (Win32)".
    if (e.IsWin32Error()) return " (Win32)";
    return " (unknown)";
}

}  // namespace

const char* ARCH_ErrorCode::ArchiveCodeText(uint32_t code) { return ARCH_Messages().Text(code); }

std::string ARCH_ErrorCode::ToString() const
{
    if (!IsError()) {
        return " No errors (0)";
    }
    std::ostringstream out;
    out << " Error " << m_code << " - ";
    if (IsWin32Error()) {
        char* message = nullptr;
        if (FormatMessageA(kSystemFlags, nullptr, m_code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                           reinterpret_cast<LPSTR>(&message), 0, nullptr) != 0) {
            out << message;
        } else {
            out << "Error translating Win32 error code";
        }
        // LocalFree returns null on success, and also for the null pointer left when formatting
        // failed.
        if (LocalFree(message) != nullptr) {
            out << ". Failed to free message buffer, error " << GetLastError();
        }
    } else {
        const char* text = ArchiveCodeText(m_code);
        out << (text ? text : "*** unrecognized error code ***.");
    }
    out << KindText(*this);
    return out.str();
}

std::wstring ARCH_ErrorCode::ToWString() const
{
    std::wostringstream out;
    out << L" " << m_code;
    if (IsWin32Error()) {
        wchar_t* message = nullptr;
        // A failed look-up adds nothing here, leaving just the number.
        if (FormatMessageW(kSystemFlags, nullptr, m_code, LANG_USER_DEFAULT, reinterpret_cast<LPWSTR>(&message),
                           0, nullptr) != 0) {
            out << L" - " << message;
        }
        LocalFree(message);
    }
    return out.str();
}
