#pragma once
// The security descriptor of folders that the system creates for other
// workflow servers to use: the process's user and primary group have full
// control, everyone else may read and traverse; sub-folders and files
// inherit it.
#include "win32/Win32Security.h"

class LNET_SecurityDescriptor {
public:
    LNET_SecurityDescriptor();
    ~LNET_SecurityDescriptor();
    LNET_SecurityDescriptor(const LNET_SecurityDescriptor&) = delete;
    LNET_SecurityDescriptor& operator=(const LNET_SecurityDescriptor&) = delete;

    // 0, or the Win32 error of the step that failed.
    DWORD Build();
    // The descriptor once built, else null.
    PSECURITY_DESCRIPTOR Get() const { return m_descriptor; }

private:
    void Free();

    PSID m_everyone;
    PACL m_acl;
    PSECURITY_DESCRIPTOR m_descriptor;
};
