#pragma once
// One thread-local storage slot: a pointer per thread, null until the
// thread sets it. Win32 failures are reported as failed assertions.
#include "win32/Win32Types.h"

class LTHR_TlsImpl {
public:
    LTHR_TlsImpl();
    // Frees the slot when it is still held.
    ~LTHR_TlsImpl();
    LTHR_TlsImpl(const LTHR_TlsImpl&) = delete;
    LTHR_TlsImpl& operator=(const LTHR_TlsImpl&) = delete;

    bool IsValid() const;
    // Non-zero when the slot was freed; the object is invalid afterwards.
    int Free();
    void* GetValue() const;
    void SetValue(void* value);

private:
    DWORD m_index;
};
