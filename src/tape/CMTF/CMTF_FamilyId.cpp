#include "CMTF/CMTF_FamilyId.h"

#include <string>

#include "CNFG/CNFG_Registry.h"
#include "CNFG/CNFG_SoftwareRegKey.h"
#include "COMN/COMN_Win32Exception.h"
#include "LCMN/LCMN_AutoHandles.h"
#include "LCMN/LCMN_StaticCriticalSection.h"
#include "LCMN/LCMN_StaticCriticalSectionLock.h"
#include "private/iCMTF_Log.h"
#include "win32/Win32Error.h"
#include "win32/Win32Handle.h"

namespace {

const wchar_t kSource[] = L"CMTF_FamilyId.cpp";
const wchar_t kMutexName[] = L"Global\\CMTF_MediaFamilyId";
const wchar_t kValueName[] = L"LastMediaFamilyId";
constexpr uint32_t kTopBit = 0x80000000u;

// The last family id this process gave out, and its guard.
LCMN_StaticCriticalSection g_familyIds;
uint32_t g_lastFamilyId = 0;

// Holds the installation's family-id mutex while it lives. One that
// cannot be made or taken is logged and not held.
class InstallationLock {
public:
    InstallationLock() : m_mutex(CreateMutexW(nullptr, FALSE, kMutexName))
    {
        const DWORD waited = m_mutex.IsValid() ? WaitForSingleObject(m_mutex.Get(), INFINITE) : WAIT_FAILED;
        m_held = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
        if (!m_held) {
            iCMTF_Log('W', kSource, __LINE__,
                      std::wstring(L"Unable to take the mutex ") + kMutexName + L", error " +
                          std::to_wstring(GetLastError()) + L"; the media family id is given out without it.");
        }
    }
    ~InstallationLock()
    {
        if (m_held) {
            ReleaseMutex(m_mutex.Get());
        }
    }
    InstallationLock(const InstallationLock&) = delete;
    InstallationLock& operator=(const InstallationLock&) = delete;

private:
    LCMN_AutoHandle m_mutex;
    bool m_held = false;
};

// The id the installation gave out last, 0 when it gave out none.
uint32_t StoredLastId(CNFG_Registry& registry)
{
    DWORD id = 0;
    try {
        registry.GetDWordValue(kValueName, id);
    } catch (const COMN_Win32Exception& failure) {
        if (failure.GetCode() != ERROR_FILE_NOT_FOUND) {
            throw;
        }
    }
    return id;
}

// The id after the installation's last one and after the given one,
// kept as the installation's last. The caller holds the installation's mutex.
uint32_t KeepInstallationId(uint32_t id)
{
    CNFG_Registry registry;
    registry.Connect(HKEY_LOCAL_MACHINE);
    registry.CreateKey(CNFG_SoftwareRegKey::ProductKeyPath().data());
    id = CMTF_FamilyIdAfter(id, StoredLastId(registry));
    registry.SetDWordValue(kValueName, id);
    return id;
}

}  // namespace

uint32_t CMTF_FamilyIdOf(const SYSTEMTIME& utc)
{
    const uint32_t date =
        ((static_cast<uint32_t>(utc.wYear) - 1980u) << 9) | (static_cast<uint32_t>(utc.wMonth) << 5) | utc.wDay;
    const uint32_t time =
        (static_cast<uint32_t>(utc.wHour) << 11) | (static_cast<uint32_t>(utc.wMinute) << 5) | (utc.wSecond / 2u);
    return (((date + 0x8000u) & 0xFFFFu) << 16) | (time & 0xFFFFu);
}

uint32_t CMTF_FamilyIdAfter(uint32_t moment, uint32_t last)
{
    if (last == 0) {
        return moment;
    }
    const uint32_t next = (last ^ kTopBit) + 1;
    return (moment ^ kTopBit) >= next ? moment : next ^ kTopBit;
}

uint32_t CMTF_NextFamilyId(const SYSTEMTIME& utc)
{
    LCMN_StaticCriticalSectionLock processLock(g_familyIds);
    InstallationLock installationLock;
    uint32_t id = CMTF_FamilyIdAfter(CMTF_FamilyIdOf(utc), g_lastFamilyId);
    try {
        id = KeepInstallationId(id);
    } catch (const COMN_Exception& failure) {
        iCMTF_Log('W', kSource, __LINE__,
                  std::wstring(L"The installation's last media family id could not be read or kept (") +
                      failure.GetText() + L"); media family id " + std::to_wstring(id) +
                      L" follows this program's last.");
    }
    g_lastFamilyId = id;
    return id;
}
