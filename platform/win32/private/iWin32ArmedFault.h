#pragma once
// A fault the tests arm in the file calls: the next `times` calls on one
// object (a folder by its identity, and a name in it where one is given)
// fail with the error and change nothing. Disarmed it costs one atomic
// load a call.
#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <string>

#include "win32/Win32Error.h"
#include "win32/Win32Types.h"

class iWin32ArmedFault {
public:
    void Arm(dev_t device, ino_t inode, const std::string& name, DWORD error, int times)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_device = device;
        m_inode = inode;
        m_name = name;
        m_error = error;
        m_times = times;
    }
    bool IsArmed() const { return m_times.load(std::memory_order_relaxed) != 0; }
    // The error for the object, counted once, or ERROR_SUCCESS.
    DWORD Take(dev_t device, ino_t inode, const std::string& name = std::string())
    {
        if (!IsArmed()) {
            return ERROR_SUCCESS;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_times == 0 || m_device != device || m_inode != inode || m_name != name) {
            return ERROR_SUCCESS;
        }
        --m_times;
        return m_error;
    }

private:
    std::mutex m_mutex;
    std::atomic<int> m_times{0};
    dev_t m_device = 0;
    ino_t m_inode = 0;
    std::string m_name;
    DWORD m_error = 0;
};
