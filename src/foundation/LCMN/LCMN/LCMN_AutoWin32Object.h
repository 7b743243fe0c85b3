#pragma once
// Owner of one Win32 handle that closes it with the given function. A
// handle is valid when it is neither 0 nor INVALID_HANDLE_VALUE; both
// invalid forms compare equal.
#include "win32/Win32Types.h"

template <typename Handle, typename Result, Result (*CloseFunction)(Handle), int Kind>
class LCMN_AutoWin32Object {
public:
    LCMN_AutoWin32Object() : m_handle(INVALID_HANDLE_VALUE) {}
    explicit LCMN_AutoWin32Object(Handle handle) : m_handle(handle) {}
    virtual ~LCMN_AutoWin32Object() { Close(); }
    LCMN_AutoWin32Object(const LCMN_AutoWin32Object&) = delete;
    LCMN_AutoWin32Object& operator=(const LCMN_AutoWin32Object&) = delete;

    static bool IsValidHandle(Handle handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

    // Closes the handle when valid; the close function's failure is its
    // result (the owner holds INVALID_HANDLE_VALUE afterwards either way).
    Result Close()
    {
        Result result = Result();
        if (IsValidHandle(m_handle)) {
            result = CloseFunction(m_handle);
        }
        m_handle = INVALID_HANDLE_VALUE;
        return result;
    }
    void Reset(Handle handle)
    {
        Close();
        m_handle = handle;
    }
    Handle Release()
    {
        Handle handle = m_handle;
        m_handle = INVALID_HANDLE_VALUE;
        return handle;
    }
    bool IsValid() const { return IsValidHandle(m_handle); }
    Handle Get() const { return m_handle; }

    bool operator==(Handle handle) const
    {
        return m_handle == handle || (!IsValidHandle(m_handle) && !IsValidHandle(handle));
    }
    bool operator!=(Handle handle) const { return !(*this == handle); }
    friend bool operator==(Handle handle, const LCMN_AutoWin32Object& owner) { return owner == handle; }
    friend bool operator!=(Handle handle, const LCMN_AutoWin32Object& owner) { return !(owner == handle); }

private:
    Handle m_handle;
};
