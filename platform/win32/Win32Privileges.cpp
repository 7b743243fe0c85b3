/*
 * Lets two Windows privileges stand for sets of Linux capabilities. A caller turns a name into a
 * LUID with LookupPrivilegeValueW and passes it to AdjustTokenPrivileges; both work from the one
 * table in Privileges(). The adjustment reads the current capabilities into a CapState, changes
 * effective flags in that copy and hands it to the kernel in one call at the end. The token is
 * only checked to be a known handle.
 */
#include "win32/Win32Privileges.h"

#include <sys/capability.h>

#include <cstring>
#include <vector>

#include "win32/Win32Error.h"
#include "win32/Win32Handle.h"

namespace {

struct PrivilegeRow {
    const wchar_t* name;
    DWORD luid;  // the system's own numbers for these privileges
    std::vector<cap_value_t> capabilities;
};

const std::vector<PrivilegeRow>& Privileges()
{
    static const std::vector<PrivilegeRow> rows = {
        {L"SeBackupPrivilege", 17, {CAP_DAC_READ_SEARCH}},
        {L"SeRestorePrivilege", 18, {CAP_DAC_OVERRIDE, CAP_CHOWN, CAP_FOWNER, CAP_FSETID}},
    };
    return rows;
}

// A LUID matches only with a zero high part, the form LookupPrivilegeValueW hands out; null means
// it is not in the table.
const PrivilegeRow* FindByLuid(const LUID& luid)
{
    for (const PrivilegeRow& row : Privileges()) {
        if (luid.HighPart == 0 && luid.LowPart == row.luid) {
            return &row;
        }
    }
    return nullptr;
}

// Owns a libcap state.
class CapState {
public:
    // cap_get_proc returns null on failure, so get() must be checked before use.
    CapState() : m_caps(cap_get_proc()) {}
    ~CapState()
    {
        if (m_caps != nullptr) {
            cap_free(m_caps);
        }
    }
    CapState(const CapState&) = delete;
    CapState& operator=(const CapState&) = delete;
    cap_t get() const { return m_caps; }

private:
    cap_t m_caps;
};

bool Permitted(cap_t caps, const std::vector<cap_value_t>& capabilities)
{
    for (cap_value_t value : capabilities) {
        cap_flag_value_t flag = CAP_CLEAR;
        if (cap_get_flag(caps, value, CAP_PERMITTED, &flag) != 0 || flag != CAP_SET) {
            return false;
        }
    }
    return true;
}

}  // namespace

BOOL LookupPrivilegeValueW(LPCWSTR systemName, LPCWSTR name, PLUID luid)
{
    if (name == nullptr || luid == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (systemName != nullptr && systemName[0] != L'\0') {
        SetLastError(ERROR_NO_SUCH_PRIVILEGE);
        return FALSE;
    }
    for (const PrivilegeRow& row : Privileges()) {
        if (std::wcscmp(row.name, name) == 0) {
            luid->LowPart = row.luid;
            luid->HighPart = 0;
            return TRUE;
        }
    }
    SetLastError(ERROR_NO_SUCH_PRIVILEGE);
    return FALSE;
}

BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES newState, DWORD,
                           PTOKEN_PRIVILEGES previousState, PDWORD returnLength)
{
    if (PlatformReferenceHandle(token) == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // A request for the previous state is refused, since nothing here fills that buffer in.
    if (previousState != nullptr || (!disableAll && newState == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (returnLength != nullptr) {
        *returnLength = 0;
    }
    CapState caps;
    if (caps.get() == nullptr) {
        SetLastErrorFromErrno();
        return FALSE;
    }
    bool allAssigned = true;
    auto apply = [&](const PrivilegeRow& row, bool enable) {
        // The kernel rejects effective capabilities outside the permitted set, and would fail the
        // whole cap_set_proc call for one of them. Skipping the row lets the others take effect.
        // Disabling needs no such check.
        if (enable && !Permitted(caps.get(), row.capabilities)) {
            allAssigned = false;
            return;
        }
        cap_set_flag(caps.get(), CAP_EFFECTIVE, static_cast<int>(row.capabilities.size()), row.capabilities.data(),
                     enable ? CAP_SET : CAP_CLEAR);
    };
    if (disableAll) {
        for (const PrivilegeRow& row : Privileges()) {
            apply(row, false);
        }
    } else {
        for (DWORD i = 0; i < newState->PrivilegeCount; ++i) {
            const PrivilegeRow* row = FindByLuid(newState->Privileges[i].Luid);
            if (row == nullptr) {
                allAssigned = false;
                continue;
            }
            apply(*row, (newState->Privileges[i].Attributes & SE_PRIVILEGE_ENABLED) != 0);
        }
    }
    // Nothing has taken effect before this call; the flags so far changed only the copy.
    if (cap_set_proc(caps.get()) != 0) {
        SetLastErrorFromErrno();
        return FALSE;
    }
    // TRUE does not mean everything was granted: the caller must read the last error to learn that
    // a row was skipped or a LUID was unknown.
    SetLastError(allAssigned ? ERROR_SUCCESS : ERROR_NOT_ALL_ASSIGNED);
    return TRUE;
}
