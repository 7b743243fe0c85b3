/*
 * Holds the index of one Win32 TLS slot, taken in the constructor and given back by Free or the
 * destructor. TLS_OUT_OF_INDEXES marks an object without a slot.
 */
#include "LTHR/LTHR_TlsImpl.h"

#include <string>

#include "LCMN/LCMN_Assert.h"
#include "win32/Win32Error.h"
#include "win32/Win32Thread.h"

namespace {

// A failed TLS call with a last error other than 0: "<what> == 0L; <what> =
// (<error>), 0L = (0)".
void ReportTlsError(const wchar_t* what, int line)
{
    // Read first, since later calls may overwrite the thread's last error.
    DWORD error = GetLastError();
    if (error == 0) {
        return;
    }
    std::wstring text = std::wstring(what) + L" == 0L; " + what + L" = (" + std::to_wstring(error) + L"), 0L = (0)";
    LCMN_AssertionFailed(text.c_str(), L"LTHR_TlsImpl", line);
}

}  // namespace

LTHR_TlsImpl::LTHR_TlsImpl() : m_index(TlsAlloc())
{
    if (!IsValid()) {
        LCMN_AssertionFailed(L"this->IsValid()", L"LTHR_TlsImpl", 49);
    }
}

LTHR_TlsImpl::~LTHR_TlsImpl()
{
    if (IsValid()) {
        Free();
    }
}

bool LTHR_TlsImpl::IsValid() const { return m_index != TLS_OUT_OF_INDEXES; }

int LTHR_TlsImpl::Free()
{
    BOOL freed = TlsFree(m_index);
    // Cleared whether or not TlsFree succeeded, so the destructor does not free the index again.
    m_index = TLS_OUT_OF_INDEXES;
    if (!freed) {
        ReportTlsError(L"dwTlsFreeError", 62);
        return 0;
    }
    return 1;
}

void* LTHR_TlsImpl::GetValue() const
{
    void* value = TlsGetValue(m_index);
    // Null may be a failure or simply the stored value. TlsGetValue sets the last error to 0 on
    // success, so ReportTlsError stays silent for a stored null.
    if (value == nullptr) {
        ReportTlsError(L"dwTlsGetValueError", 97);
    }
    return value;
}

void LTHR_TlsImpl::SetValue(void* value)
{
    if (!TlsSetValue(m_index, value)) {
        ReportTlsError(L"dwTlsSetValueError", 122);
    }
}
