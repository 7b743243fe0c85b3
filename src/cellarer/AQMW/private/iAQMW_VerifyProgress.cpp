#include "private/iAQMW_VerifyProgress.h"

#include "CNFG/CNFG_SoftwareRegKey.h"
#include "COMN/COMN_Exception.h"
#include "COMN/COMN_Guid.h"
#include "private/iAQMW_Log.h"
#include "private/iAQMW_TaskText.h"
#include "win32/Win32Error.h"

namespace {

constexpr const wchar_t* kFile = L"AQMW_MediumVerify";
constexpr const wchar_t* kProgressKey = L"Archiver\\MediumVerifyProgress";
constexpr const wchar_t* kRestartKey = L"Archiver\\MediumVerifyProgress\\RestartAtLocation";
constexpr const wchar_t* kRestartSubkey = L"RestartAtLocation";

// Opens the restart key when both keys exist (answers true); makes the
// progress key when it is missing.
bool OpenRestartKey(CNFG_SoftwareRegKey& key)
{
    key.Connect(HKEY_LOCAL_MACHINE);
    if (!key.KeyExists(kProgressKey, KEY_READ)) {
        key.CreateKey(kProgressKey, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS);
        return false;
    }
    key.Open(kProgressKey, KEY_READ);
    if (!key.KeyExists(kRestartSubkey, KEY_READ)) {
        return false;
    }
    key.Open(kRestartKey, KEY_ALL_ACCESS);
    return true;
}

void WarnUnlessMissing(const COMN_Exception& exception)
{
    if (exception.GetCode() != ERROR_FILE_NOT_FOUND) {
        iAQMW_Log('W', kFile, __LINE__, L"Could not get or delete restart key/value, ex = " + iAQMW_Report(exception));
    }
}

template <typename Write>
void RecordProgress(Write write)
{
    try {
        CNFG_SoftwareRegKey key;
        key.Connect(HKEY_LOCAL_MACHINE);
        key.CreateKey(kProgressKey, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS);
        write(key);
    } catch (const COMN_Exception& exception) {
        iAQMW_Log('E', kFile, __LINE__,
                  L"Failed to create value in registry. Will continue. Exception = " + iAQMW_Report(exception));
    }
}

}  // namespace

bool iAQMW_SkipArchiveForRestart(const COMN_Guid& mediumId, const std::wstring& archiveId)
{
    const std::wstring name = mediumId.ToUuidWString();
    try {
        CNFG_SoftwareRegKey key;
        if (!OpenRestartKey(key)) {
            return false;
        }
        RWWString restartAt;
        key.GetStringValue(name.c_str(), restartAt);
        if (restartAt.std() != archiveId) {
            iAQMW_Log('I', kFile, __LINE__,
                      L"Skipping verify of save-set as it does not match reg-key/value, save-set-id = " + archiveId);
            return true;
        }
        key.DeleteValue(name.c_str());
    } catch (const COMN_Exception& exception) {
        WarnUnlessMissing(exception);
    }
    return false;
}

void iAQMW_RecordArchiveProgress(const COMN_Guid& mediumId, const std::wstring& archiveId)
{
    RecordProgress([&](CNFG_SoftwareRegKey& key) {
        key.SetStringValue(mediumId.ToUuidWString().c_str(), RWWString(archiveId));
    });
}

uint64_t iAQMW_TakeRestartBlock(const COMN_Guid& mediumId, const std::wstring& mediumName)
{
    const std::wstring name = mediumId.ToUuidWString();
    uint64_t start = 0;
    try {
        CNFG_SoftwareRegKey key;
        if (!OpenRestartKey(key)) {
            return 0;
        }
        DWORD block = 0;
        key.GetDWordValue(name.c_str(), block);
        start = block;
        iAQMW_Log('I', kFile, __LINE__,
                  L"Resuming verify of medium " + mediumName + L" at location " + iAQMW_Number(start));
        key.DeleteValue(name.c_str());
    } catch (const COMN_Exception& exception) {
        WarnUnlessMissing(exception);
    }
    return start;
}

void iAQMW_RecordScanProgress(const COMN_Guid& mediumId, uint64_t block)
{
    RecordProgress([&](CNFG_SoftwareRegKey& key) {
        key.SetDWordValue(mediumId.ToUuidWString().c_str(), static_cast<DWORD>(block));
    });
}
