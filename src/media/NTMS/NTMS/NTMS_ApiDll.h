#pragma once
// The binding to the removable-storage library "NtmsApi.dll": the library is
// loaded by name once per process and every entry point is looked up into
// one table; an object owns one session, passes each call through, and when
// a call reports a lost session (6 or 1722) re-opens the session and calls
// again. It keeps its device-change subscriptions so that they are set again
// on a re-opened session. Without the library (or with an entry point
// missing) every call answers the load status (ARCH_MSG_DLL_NOT_LOADED or
// ARCH_MSG_DLL_METHOD_MISSING).
#include <atomic>
#include <deque>
#include <string>

#include "LCMN/LCMN_CriticalSection.h"
#include "ntmsapi/NtmsApi.h"

class NTMS_ApiDll {
public:
    // Loads and resolves the library: 0, ARCH_MSG_DLL_NOT_LOADED or
    // ARCH_MSG_DLL_METHOD_MISSING. The library stays loaded either way.
    [[nodiscard]] static DWORD loadNtmsApi();
    static bool isNtmsApiLoaded();

    // Loads the library when needed and opens a session with the name.
    explicit NTMS_ApiDll(const std::wstring& applicationName);
    ~NTMS_ApiDll();
    NTMS_ApiDll(const NTMS_ApiDll&) = delete;
    NTMS_ApiDll& operator=(const NTMS_ApiDll&) = delete;

    [[nodiscard]] HANDLE openSession(LPCWSTR server, LPCWSTR application, DWORD options);
    [[nodiscard]] DWORD closeSession();
    // 0 when the session is usable (re-opened if it was not).
    [[nodiscard]] DWORD validateSession(bool* reopened);
    static bool isSessionLost(DWORD status);

    [[nodiscard]] HANDLE openNotification(DWORD type);
    [[nodiscard]] DWORD waitForNotification(HANDLE notification, NTMS_NOTIFICATIONINFORMATION* information,
                                            DWORD timeout);
    [[nodiscard]] DWORD closeNotification(HANDLE notification);

    [[nodiscard]] DWORD cancelLibraryRequest(const GUID& requestId);
    [[nodiscard]] DWORD allocateMedia(const GUID& poolId, const GUID* partitionId, GUID* mediaId, DWORD options,
                                      DWORD timeout, LPVOID allocationInformation);
    [[nodiscard]] DWORD deallocateMedia(const GUID& logicalMediaId, DWORD options);
    [[nodiscard]] DWORD dismountMedia(const GUID& mediaId, DWORD options);
    [[nodiscard]] DWORD mountMedia(const GUID& mediaId, GUID* driveId, DWORD options, int priority, DWORD timeout);
    [[nodiscard]] DWORD getMediaPoolName(const GUID& poolId, LPWSTR buffer, DWORD* size);
    [[nodiscard]] DWORD disableObject(DWORD type, const GUID& objectId);
    [[nodiscard]] DWORD enableObject(DWORD type, const GUID& objectId);
    [[nodiscard]] DWORD enumerateObject(const GUID* containerId, GUID* list, DWORD* size, DWORD type, DWORD options);
    [[nodiscard]] DWORD getObjectAttribute(const GUID& objectId, DWORD type, LPCWSTR name, LPVOID buffer, DWORD* size);
    [[nodiscard]] DWORD getObjectInformation(const GUID& objectId, NTMS_OBJECTINFORMATIONW* information);
    [[nodiscard]] DWORD setObjectAttribute(const GUID& objectId, DWORD type, LPCWSTR name, LPCVOID data, DWORD length);
    [[nodiscard]] DWORD setObjectInformation(const GUID& objectId, const NTMS_OBJECTINFORMATIONW& information);
    [[nodiscard]] DWORD updateOmidInfo(const GUID& logicalMediaId, DWORD labelType, DWORD count, LPCVOID buffer);
    [[nodiscard]] DWORD cancelOperatorRequest(const GUID& requestId);
    [[nodiscard]] DWORD satisfyOperatorRequest(const GUID& requestId);
    [[nodiscard]] DWORD submitOperatorRequest(DWORD request, LPCWSTR message, const GUID* firstArgument,
                                              const GUID* secondArgument, GUID* requestId);
    [[nodiscard]] DWORD setDeviceChangeDetection(const GUID& objectId, DWORD type, DWORD count);

    [[nodiscard]] DWORD beginDeviceChangeDetection();
    [[nodiscard]] DWORD endDeviceChangeDetection();
    [[nodiscard]] DWORD registerDeviceChangeDetection(const GUID& objectId, DWORD type);

private:
    struct Subscription {
        GUID objectId;
        DWORD type;
    };

    // Calls the entry point through the session, re-opening a lost one.
    template <typename Call>
    [[nodiscard]] DWORD retry(Call call);

    std::atomic<HANDLE> m_session;
    HANDLE m_detection;
    LCMN_CriticalSection m_lock;
    std::wstring m_applicationName;
    std::deque<Subscription> m_subscriptions;
};
