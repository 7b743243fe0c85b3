/*
 * Maps Windows priority classes to nice values for the current process, and keeps the C runtime's
 * error mode as a stored number. Both priority functions refuse any handle but the process's own
 * and share one table.
 */
#include "win32/Win32ProcessControl.h"

#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "win32/Win32Error.h"
#include "win32/Win32Handle.h"

namespace {

struct PriorityRow {
    DWORD priorityClass;
    int nice;
};

constexpr PriorityRow kPriorities[] = {
    {IDLE_PRIORITY_CLASS, 19},         {BELOW_NORMAL_PRIORITY_CLASS, 10}, {NORMAL_PRIORITY_CLASS, 0},
    {ABOVE_NORMAL_PRIORITY_CLASS, -5}, {HIGH_PRIORITY_CLASS, -10},        {REALTIME_PRIORITY_CLASS, -20},
};

bool IsOwnProcess(HANDLE process) { return process == GetCurrentProcess(); }

std::atomic<int> s_errorMode{_OUT_TO_DEFAULT};

}  // namespace

BOOL SetPriorityClass(HANDLE process, DWORD priorityClass)
{
    if (!IsOwnProcess(process)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    for (const PriorityRow& row : kPriorities) {
        if (row.priorityClass != priorityClass) {
            continue;
        }
        // Going to a lower nice value usually needs a privilege, hence the separate error for a
        // refusal.
        if (setpriority(PRIO_PROCESS, 0, row.nice) != 0) {
            SetLastError(errno == EACCES || errno == EPERM ? ERROR_PRIVILEGE_NOT_HELD : SetLastErrorFromErrno());
            return FALSE;
        }
        return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

DWORD GetPriorityClass(HANDLE process)
{
    if (!IsOwnProcess(process)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // -1 is also a valid nice value, so only errno, cleared beforehand, tells it from a failure.
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, 0);
    if (nice == -1 && errno != 0) {
        SetLastErrorFromErrno();
        return 0;
    }
    // Other nice values go to the closest row, and a tie keeps the earlier one: 5 lies 5 away from
    // both 10 and 0, and gives BELOW_NORMAL_PRIORITY_CLASS.
    const PriorityRow* nearest = &kPriorities[0];
    for (const PriorityRow& row : kPriorities) {
        if (std::abs(row.nice - nice) < std::abs(nearest->nice - nice)) {
            nearest = &row;
        }
    }
    return nearest->priorityClass;
}

int _set_error_mode(int mode)
{
    // A query must be answered before the range check and leaves the mode as it is.
    if (mode == _REPORT_ERRMODE) {
        return s_errorMode.load();
    }
    if (mode < _OUT_TO_DEFAULT || mode > _OUT_TO_MSGBOX) {
        errno = EINVAL;
        return -1;
    }
    return s_errorMode.exchange(mode);
}
