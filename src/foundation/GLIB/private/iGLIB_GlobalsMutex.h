#pragma once
// The lock of the common library's globals.
class iGLIB_GlobalsMutex {
public:
    virtual ~iGLIB_GlobalsMutex() = default;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
};
