#include "PQMW/PQMW_PurgeQMW.h"

#include "AMDM/AMDM_MediumFactoryBase.h"
#include "ARCH/ARCH_Messages.h"
#include "CMTF/CMTF_InstallMediaAndFormats.h"
#include "CNFG/CNFG_RegNamedValue.h"
#include "COMN/COMN_Exception.h"
#include "COMN/COMN_MessageText.h"
#include "DBIF/DBIF_DatabaseFactory.h"
#include "LCMN/LCMN_StructuredException.h"
#include "PFIL/PFIL_ShareFunctions.h"
#include "private/iPQMW_Log.h"
#include "win32/Win32Exception.h"

namespace {

constexpr DWORD kNormalPriority = 0x20;
constexpr DWORD kHighPriority = 0x80;
constexpr DWORD kRealTimePriority = 0x100;
constexpr const wchar_t* kBackupPrivilege = L"SeBackupPrivilege";
constexpr const wchar_t* kConsoleStop = L"Console CTRL event received, terminating QMW";

DWORD ReadPriorityClass()
{
    const CNFG_RegNamedValue<DWORD> value(L"Archiver", L"PurgeProcessPriority", kNormalPriority,
                                          L"The process priority class for thge Gleaner. Refer to ::SetPriorityClass "
                                          L"for encoding.Default value is NORMAL_PRIORITY_CLASS (0x20)",
                                          false);
    DWORD priority = value.Value();
    if (priority == kRealTimePriority) {
        iPQMW_Log('E', __LINE__,
                  std::wstring(L"Process priority class in the registry is set to 'real-time'. Since this") +
                      L" could lead to very ugly performance, will clip back to 'high' priority " + L" and continue.");
        priority = kHighPriority;
    }
    return priority;
}

}  // namespace

void LCMN_TranslateStructuredException(unsigned int code, PEXCEPTION_POINTERS pointers)
{
    throw LCMN_StructuredException(code, pointers);
}

PQMW_PurgeQMW::PQMW_PurgeQMW(int argc, char** argv) : XQMW_Application(argc, argv)
{
    _set_se_translator(&LCMN_TranslateStructuredException);
}

PQMW_PurgeQMW::~PQMW_PurgeQMW() = default;

BOOL PQMW_PurgeQMW::OnConsoleControlEvent(DWORD event)
{
    switch (event) {
    case 0:
    case 1:
    case 2:
    case 6:
        // A stop the operator asked for, not a fault: information, also on
        // the console.
        iPQMW_Log('i', __LINE__, kConsoleStop);
        WriteConsoleLine(kConsoleStop);
        m_terminated = true;
        // The program ends after the running task instead of refusing
        // every later task.
        StopTakingTasks();
        return TRUE;
    case 5:
        return APPL_Application::OnConsoleControlEvent(event);
    default:
        return FALSE;
    }
}

void PQMW_PurgeQMW::GetShortName(RWWString& name) { name = L"PQMW"; }

void PQMW_PurgeQMW::GetDefaultName(RWWString& name) { name = L"Disk Purge"; }

void PQMW_PurgeQMW::GetServiceNames(std::vector<RWWString>& names)
{
    names.clear();
    names.reserve(1);
    names.push_back(L"Purge");
}

void PQMW_PurgeQMW::InitAfterConnectToCoord(RWWString& bootFailure)
{
    bootFailure = L"";
    const int result = DBIF_DatabaseFactory::Connect(RWWString(L"PQMW"), true);
    if (result != 0) {
        const std::wstring text = L"Couldn't initialize the database, code = " + std::to_wstring(result);
        iPQMW_Log('E', __LINE__, text);
        throw COMN_Exception(static_cast<int32_t>(ARCH_MSG_DATABASE_UNREACHABLE), text.c_str(), kPQMWSource, __LINE__);
    }
    // The purge reads medium states only: the factories open read-only and
    // without the process-wide lock that the archive program holds.
    if (const DWORD error = CMTF_InstallMediaAndFormats(); error != 0) {
        iPQMW_Log('W', __LINE__, L"Unable to add the tape label recognizers. Error = " + std::to_wstring(error));
    }
    AMDM_MediumFactoryBase::Initialize(false);
}

int32_t PQMW_PurgeQMW::CleanupBeforeCoordDisconnect()
{
    return static_cast<int32_t>(AMDM_MediumFactoryBase::Shutdown());
}

void PQMW_PurgeQMW::SendTaskMessage(int32_t taskId, const RWWString& service, const XGEN_TaskMessageData& message)
{
    try {
        XQMW_Application::SendTaskMessage(service, taskId, message);
        XGEN_TaskMessageData copy(message);
        copy.SetSeverity(2);
        copy.SetObjectKind(1);
        copy.SetId(XQMW_Application::SystemObjectId());
        XQMW_Application::SendTaskMessage(service, taskId, copy);
    } catch (const COMN_Exception& failure) {
        iPQMW_Log('E', __LINE__,
                  std::wstring(L"COMN_Exception thrown while sending message to ") + L"task server for task: " +
                      std::to_wstring(taskId) + L" -- " + failure.GetText());
    }
}

int PQMW_Main(int argc, char** argv)
{
    // Ticket paths on Macintosh volumes and this computer's shares read
    // as the UNC paths they stand for.
    PFIL_InstallTicketPathResolver();
    PQMW_PurgeQMW application(argc, argv);
    if (const int status = application.CheckCommandLine(); status != XQMW_Application::kRunTasks) {
        return status;
    }
    const DWORD priority = ReadPriorityClass();
    if (const DWORD error = application.SetPriorityClass(priority); error != 0) {
        iPQMW_Log('E', __LINE__,
                  L"Unable to set the process priority class. Error = " + std::to_wstring(error) +
                      L" Win32 message = " + COMN_SystemText(error) + L" Continuing execution.");
    }
    if (const DWORD error = application.EnablePrivilege(kBackupPrivilege); error != 0) {
        iPQMW_Log('E', __LINE__,
                  L"Unable to enable the SE_BACKUP_NAME privilege. Error = " + std::to_wstring(error) +
                      L". Continuing execution.");
    }
    return APPL_Application::ExitStatus(application.Run());
}
