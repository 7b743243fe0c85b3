#include "NTMS/NTMS_ApiDll.h"

#include <cstring>
#include <string>
#include <vector>

#include "ARCH/ARCH_Messages.h"
#include "LCMN/LCMN_CriticalSectionLock.h"
#include "LCMN/LCMN_StaticCriticalSection.h"
#include "LCMN/LCMN_StaticCriticalSectionLock.h"
#include "win32/Win32Debug.h"
#include "win32/Win32Error.h"
#include "win32/Win32Module.h"
#include "win32/Win32Sync.h"

namespace {

// The process-wide entry-point table.
struct EntryPoints {
#define VELMO_NTMS_MEMBER(result, name, params) PFN_##name name = nullptr;
    VELMO_NTMS_ENTRY_POINTS(VELMO_NTMS_MEMBER)
#undef VELMO_NTMS_MEMBER
};

EntryPoints s_api;
HMODULE s_library = nullptr;
DWORD s_loadStatus = ARCH_MSG_DLL_NOT_LOADED;
LCMN_StaticCriticalSection s_loadLock;

constexpr int kReopenAttempts = 61;
constexpr DWORD kReopenPauseMs = 1000;

template <typename Pointer>
bool Resolve(Pointer& pointer, const char* name)
{
    pointer = reinterpret_cast<Pointer>(GetProcAddress(s_library, name));
    return pointer != nullptr;
}

// "Unable to resolve " and the name without its trailing W.
void ReportMissing(const char* name)
{
    std::string text(name);
    if (!text.empty() && text.back() == 'W') {
        text.pop_back();
    }
    OutputDebugStringW((L"Unable to resolve " + std::wstring(text.begin(), text.end())).c_str());
}

// The status of a call made without a usable table.
DWORD Unavailable() { return s_loadStatus != 0 ? s_loadStatus : static_cast<DWORD>(ARCH_MSG_DLL_NOT_LOADED); }

bool Loaded()
{
    LCMN_StaticCriticalSectionLock lock(s_loadLock);
    return s_library != nullptr && s_loadStatus == 0;
}

}  // namespace

DWORD NTMS_ApiDll::loadNtmsApi()
{
    LCMN_StaticCriticalSectionLock lock(s_loadLock);
    if (s_library == nullptr) {
        s_library = LoadLibraryW(L"NtmsApi.dll");
    }
    if (s_library == nullptr) {
        OutputDebugStringW(L"Unable to load NtmsApi.dll");
        s_loadStatus = ARCH_MSG_DLL_NOT_LOADED;
        return s_loadStatus;
    }
    bool complete = true;
    // Every entry point is tried, also after one was missing; four of them
    // have no line of their own.
    auto check = [&complete](bool found, const char* name, bool quiet = false) {
        if (!found) {
            complete = false;
            if (!quiet) {
                ReportMissing(name);
            }
        }
    };
    bool first[] = {
        Resolve(s_api.OpenNtmsSessionW, "OpenNtmsSessionW"),
        Resolve(s_api.CreateNtmsMediaW, "CreateNtmsMediaW"),
        Resolve(s_api.CreateNtmsMediaPoolW, "CreateNtmsMediaPoolW"),
        Resolve(s_api.GetNtmsObjectAttributeW, "GetNtmsObjectAttributeW"),
        Resolve(s_api.GetNtmsObjectInformationW, "GetNtmsObjectInformationW"),
        Resolve(s_api.SetNtmsObjectAttributeW, "SetNtmsObjectAttributeW"),
        Resolve(s_api.SetNtmsObjectInformationW, "SetNtmsObjectInformationW"),
        Resolve(s_api.SubmitNtmsOperatorRequestW, "SubmitNtmsOperatorRequestW"),
        Resolve(s_api.GetNtmsMediaPoolNameW, "GetNtmsMediaPoolNameW"),
    };
    check(first[0], "OpenNtmsSessionW");
    check(first[1], "CreateNtmsMediaW");
    check(first[2], "CreateNtmsMediaPoolW");
    check(first[3], "GetNtmsObjectAttributeW");
    check(first[4], "GetNtmsObjectInformationW");
    check(first[5], "SetNtmsObjectAttributeW");
    check(first[6], "SetNtmsObjectInformationW", true);
    check(first[7], "SubmitNtmsOperatorRequestW");
    check(first[8], "GetNtmsMediaPoolNameW");
#define VELMO_NTMS_CHECK(member, quiet) check(Resolve(s_api.member, #member), #member, quiet)
    VELMO_NTMS_CHECK(CloseNtmsSession, false);
    VELMO_NTMS_CHECK(CloseNtmsNotification, true);
    VELMO_NTMS_CHECK(OpenNtmsNotification, true);
    VELMO_NTMS_CHECK(WaitForNtmsNotification, true);
    VELMO_NTMS_CHECK(CancelNtmsLibraryRequest, false);
    VELMO_NTMS_CHECK(EjectNtmsMedia, false);
    VELMO_NTMS_CHECK(InjectNtmsMedia, false);
    VELMO_NTMS_CHECK(InventoryNtmsLibrary, false);
    VELMO_NTMS_CHECK(AllocateNtmsMedia, false);
    VELMO_NTMS_CHECK(DeallocateNtmsMedia, false);
    VELMO_NTMS_CHECK(DeleteNtmsMedia, false);
    VELMO_NTMS_CHECK(DeleteNtmsMediaPool, false);
    VELMO_NTMS_CHECK(DismountNtmsMedia, false);
    VELMO_NTMS_CHECK(MountNtmsMedia, false);
    VELMO_NTMS_CHECK(MoveToNtmsMediaPool, false);
    VELMO_NTMS_CHECK(SetNtmsMediaComplete, false);
    VELMO_NTMS_CHECK(DisableNtmsObject, false);
    VELMO_NTMS_CHECK(EnableNtmsObject, false);
    VELMO_NTMS_CHECK(EnumerateNtmsObject, false);
    VELMO_NTMS_CHECK(UpdateNtmsOmidInfo, false);
    VELMO_NTMS_CHECK(CancelNtmsOperatorRequest, false);
    VELMO_NTMS_CHECK(SatisfyNtmsOperatorRequest, false);
    VELMO_NTMS_CHECK(BeginNtmsDeviceChangeDetection, false);
    VELMO_NTMS_CHECK(SetNtmsDeviceChangeDetection, false);
    VELMO_NTMS_CHECK(EndNtmsDeviceChangeDetection, false);
#undef VELMO_NTMS_CHECK
    if (!complete) {
        OutputDebugStringW(L"Unable to resolve one or more function entry points of DLL.");
        s_loadStatus = ARCH_MSG_DLL_METHOD_MISSING;
        return s_loadStatus;
    }
    s_loadStatus = 0;
    return 0;
}

bool NTMS_ApiDll::isNtmsApiLoaded()
{
    LCMN_StaticCriticalSectionLock lock(s_loadLock);
    return s_library != nullptr;
}

NTMS_ApiDll::NTMS_ApiDll(const std::wstring& applicationName)
    : m_session(INVALID_HANDLE_VALUE), m_detection(INVALID_HANDLE_VALUE), m_applicationName(applicationName)
{
    // Neither answer is the constructor's: without the library every call
    // answers the load status, and a failed open is re-opened by the first
    // call through the binding.
    if (!isNtmsApiLoaded()) {
        static_cast<void>(loadNtmsApi());
    }
    static_cast<void>(openSession(nullptr, m_applicationName.c_str(), 0));
}

NTMS_ApiDll::~NTMS_ApiDll()
{
    if (m_session.load() != INVALID_HANDLE_VALUE) {
        static_cast<void>(closeSession());  // nobody is left to tell
    }
}

bool NTMS_ApiDll::isSessionLost(DWORD status)
{
    return status == ERROR_INVALID_HANDLE || status == RPC_S_SERVER_UNAVAILABLE;
}

HANDLE NTMS_ApiDll::openSession(LPCWSTR server, LPCWSTR application, DWORD options)
{
    LCMN_CriticalSectionLock lock(m_lock);
    if (m_session.load() != INVALID_HANDLE_VALUE) {
        static_cast<void>(closeSession());  // the handle is dropped whatever it answers
    }
    if (!Loaded()) {
        SetLastError(Unavailable());
        return INVALID_HANDLE_VALUE;
    }
    HANDLE session = s_api.OpenNtmsSessionW(server, application, options);
    m_session = session;
    return session;
}

DWORD NTMS_ApiDll::closeSession()
{
    if (m_detection != INVALID_HANDLE_VALUE) {
        static_cast<void>(endDeviceChangeDetection());  // the handle is dropped whatever it answers
    }
    LCMN_CriticalSectionLock lock(m_lock);
    HANDLE session = m_session.exchange(INVALID_HANDLE_VALUE);
    return Loaded() ? s_api.CloseNtmsSession(session) : Unavailable();
}

DWORD NTMS_ApiDll::validateSession(bool* reopened)
{
    LCMN_CriticalSectionLock lock(m_lock);
    DWORD status = 0;
    if (reopened != nullptr) {
        *reopened = false;
    }
    if (!Loaded()) {
        return Unavailable();
    }
    if (m_session.load() == INVALID_HANDLE_VALUE) {
        status = ERROR_INVALID_HANDLE;
    } else {
        // A usable session sees at least the offline library.
        DWORD size = 0;
        DWORD probe = s_api.EnumerateNtmsObject(m_session.load(), nullptr, nullptr, &size, NTMS_LIBRARY, 0);
        if (probe != ERROR_INSUFFICIENT_BUFFER || size < 1) {
            status = ERROR_INVALID_HANDLE;
        }
    }
    if (status == 0) {
        return 0;
    }
    if (reopened != nullptr) {
        *reopened = true;
    }
    for (int attempt = 1; attempt <= kReopenAttempts; ++attempt) {
        if (openSession(nullptr, m_applicationName.c_str(), 0) != INVALID_HANDLE_VALUE) {
            status = 0;
            break;
        }
        status = GetLastError();
        if (status != ERROR_NOT_READY && status != RPC_S_SERVER_UNAVAILABLE) {
            OutputDebugStringA(("NTMS_ApiDll::validateSession open session error = " + std::to_string(status)).c_str());
            break;
        }
        if (attempt < kReopenAttempts) {
            Sleep(kReopenPauseMs);
        }
    }
    if (m_session.load() != INVALID_HANDLE_VALUE && (!m_subscriptions.empty() || m_detection != INVALID_HANDLE_VALUE)) {
        DWORD begun = beginDeviceChangeDetection();
        if (begun != 0) {
            return begun;
        }
        // The session is usable whether or not each subscription is set
        // again; what the re-open answers is its status alone.
        for (const Subscription& subscription : m_subscriptions) {
            static_cast<void>(setDeviceChangeDetection(subscription.objectId, subscription.type, 1));
        }
    }
    return status;
}

template <typename Call>
DWORD NTMS_ApiDll::retry(Call call)
{
    if (!Loaded()) {
        return Unavailable();
    }
    for (;;) {
        DWORD status = call(m_session.load());
        if (!isSessionLost(status)) {
            return status;
        }
        DWORD validated = validateSession(nullptr);
        if (validated != 0) {
            return validated;
        }
    }
}

HANDLE NTMS_ApiDll::openNotification(DWORD type)
{
    DWORD status = validateSession(nullptr);
    if (status != 0) {
        SetLastError(status);
        return INVALID_HANDLE_VALUE;
    }
    return s_api.OpenNtmsNotification(m_session.load(), type);
}

DWORD NTMS_ApiDll::waitForNotification(HANDLE notification, NTMS_NOTIFICATIONINFORMATION* information, DWORD timeout)
{
    return Loaded() ? s_api.WaitForNtmsNotification(notification, information, timeout) : Unavailable();
}

DWORD NTMS_ApiDll::closeNotification(HANDLE notification)
{
    if (!Loaded()) {
        return Unavailable();
    }
    DWORD status = s_api.CloseNtmsNotification(notification);
    if (isSessionLost(status)) {
        // The notification went with the session; the next call re-opens it.
        static_cast<void>(closeSession());
        return 0;
    }
    return status;
}

DWORD NTMS_ApiDll::cancelLibraryRequest(const GUID& requestId)
{
    return retry([&](HANDLE session) {
        GUID id = requestId;
        return s_api.CancelNtmsLibraryRequest(session, &id);
    });
}

DWORD NTMS_ApiDll::allocateMedia(const GUID& poolId, const GUID* partitionId, GUID* mediaId, DWORD options,
                                 DWORD timeout, LPVOID allocationInformation)
{
    return retry([&](HANDLE session) {
        GUID pool = poolId;
        GUID partition = partitionId != nullptr ? *partitionId : GUID{};
        return s_api.AllocateNtmsMedia(session, &pool, partitionId != nullptr ? &partition : nullptr, mediaId, options,
                                       timeout, allocationInformation);
    });
}

DWORD NTMS_ApiDll::deallocateMedia(const GUID& logicalMediaId, DWORD options)
{
    return retry([&](HANDLE session) {
        GUID id = logicalMediaId;
        return s_api.DeallocateNtmsMedia(session, &id, options);
    });
}

DWORD NTMS_ApiDll::dismountMedia(const GUID& mediaId, DWORD options)
{
    return retry([&](HANDLE session) {
        GUID id = mediaId;
        return s_api.DismountNtmsMedia(session, &id, 1, options);
    });
}

DWORD NTMS_ApiDll::mountMedia(const GUID& mediaId, GUID* driveId, DWORD options, int priority, DWORD timeout)
{
    return retry([&](HANDLE session) {
        GUID id = mediaId;
        return s_api.MountNtmsMedia(session, &id, driveId, 1, options, priority, timeout, nullptr);
    });
}

DWORD NTMS_ApiDll::getMediaPoolName(const GUID& poolId, LPWSTR buffer, DWORD* size)
{
    return retry([&](HANDLE session) {
        GUID id = poolId;
        return s_api.GetNtmsMediaPoolNameW(session, &id, buffer, size);
    });
}

DWORD NTMS_ApiDll::disableObject(DWORD type, const GUID& objectId)
{
    return retry([&](HANDLE session) {
        GUID id = objectId;
        return s_api.DisableNtmsObject(session, type, &id);
    });
}

DWORD NTMS_ApiDll::enableObject(DWORD type, const GUID& objectId)
{
    return retry([&](HANDLE session) {
        GUID id = objectId;
        return s_api.EnableNtmsObject(session, type, &id);
    });
}

DWORD NTMS_ApiDll::enumerateObject(const GUID* containerId, GUID* list, DWORD* size, DWORD type, DWORD options)
{
    DWORD local = 0;
    DWORD status = retry([&](HANDLE session) {
        GUID container = containerId != nullptr ? *containerId : GUID{};
        local = size != nullptr ? *size : 0;
        return s_api.EnumerateNtmsObject(session, containerId != nullptr ? &container : nullptr, list, &local, type,
                                         options);
    });
    if (size != nullptr && (status == 0 || status == ERROR_INSUFFICIENT_BUFFER)) {
        *size = local;
    }
    return status;
}

DWORD NTMS_ApiDll::getObjectAttribute(const GUID& objectId, DWORD type, LPCWSTR name, LPVOID buffer, DWORD* size)
{
    DWORD local = 0;
    DWORD status = retry([&](HANDLE session) {
        GUID id = objectId;
        local = size != nullptr ? *size : 0;
        return s_api.GetNtmsObjectAttributeW(session, &id, type, name, buffer, &local);
    });
    if (size != nullptr && (status == 0 || status == ERROR_INSUFFICIENT_BUFFER)) {
        *size = local;
    }
    return status;
}

DWORD NTMS_ApiDll::getObjectInformation(const GUID& objectId, NTMS_OBJECTINFORMATIONW* information)
{
    // The caller's size and kind survive every attempt and a failure.
    const DWORD size = information->dwSize;
    const DWORD type = information->dwType;
    DWORD status = retry([&](HANDLE session) {
        GUID id = objectId;
        information->dwSize = size;
        information->dwType = type;
        return s_api.GetNtmsObjectInformationW(session, &id, information);
    });
    if (status != 0) {
        information->dwSize = size;
        information->dwType = type;
    }
    return status;
}

DWORD NTMS_ApiDll::setObjectAttribute(const GUID& objectId, DWORD type, LPCWSTR name, LPCVOID data, DWORD length)
{
    std::vector<unsigned char> copy(static_cast<const unsigned char*>(data),
                                    static_cast<const unsigned char*>(data) + (data != nullptr ? length : 0));
    return retry([&](HANDLE session) {
        GUID id = objectId;
        return s_api.SetNtmsObjectAttributeW(session, &id, type, name, copy.data(), length);
    });
}

DWORD NTMS_ApiDll::setObjectInformation(const GUID& objectId, const NTMS_OBJECTINFORMATIONW& information)
{
    return retry([&](HANDLE session) {
        GUID id = objectId;
        NTMS_OBJECTINFORMATIONW copy = information;
        return s_api.SetNtmsObjectInformationW(session, &id, &copy);
    });
}

DWORD NTMS_ApiDll::updateOmidInfo(const GUID& logicalMediaId, DWORD labelType, DWORD count, LPCVOID buffer)
{
    return retry([&](HANDLE session) {
        GUID id = logicalMediaId;
        return s_api.UpdateNtmsOmidInfo(session, &id, labelType, count, const_cast<LPVOID>(buffer));
    });
}

DWORD NTMS_ApiDll::cancelOperatorRequest(const GUID& requestId)
{
    return retry([&](HANDLE session) {
        GUID id = requestId;
        return s_api.CancelNtmsOperatorRequest(session, &id);
    });
}

DWORD NTMS_ApiDll::satisfyOperatorRequest(const GUID& requestId)
{
    return retry([&](HANDLE session) {
        GUID id = requestId;
        return s_api.SatisfyNtmsOperatorRequest(session, &id);
    });
}

DWORD NTMS_ApiDll::submitOperatorRequest(DWORD request, LPCWSTR message, const GUID* firstArgument,
                                         const GUID* secondArgument, GUID* requestId)
{
    return retry([&](HANDLE session) {
        GUID first = firstArgument != nullptr ? *firstArgument : GUID{};
        GUID second = secondArgument != nullptr ? *secondArgument : GUID{};
        return s_api.SubmitNtmsOperatorRequestW(session, request, message, firstArgument ? &first : nullptr,
                                                secondArgument ? &second : nullptr, requestId);
    });
}

DWORD NTMS_ApiDll::setDeviceChangeDetection(const GUID& objectId, DWORD type, DWORD count)
{
    return retry([&](HANDLE session) {
        GUID id = objectId;
        return s_api.SetNtmsDeviceChangeDetection(session, m_detection, &id, type, count);
    });
}

DWORD NTMS_ApiDll::beginDeviceChangeDetection()
{
    LCMN_CriticalSectionLock lock(m_lock);
    if (!Loaded()) {
        return Unavailable();
    }
    if (m_detection != INVALID_HANDLE_VALUE) {
        s_api.EndNtmsDeviceChangeDetection(m_session.load(), m_detection);
        m_detection = INVALID_HANDLE_VALUE;
    }
    return retry([&](HANDLE session) { return s_api.BeginNtmsDeviceChangeDetection(session, &m_detection); });
}

DWORD NTMS_ApiDll::endDeviceChangeDetection()
{
    LCMN_CriticalSectionLock lock(m_lock);
    if (!Loaded()) {
        return Unavailable();
    }
    DWORD status = s_api.EndNtmsDeviceChangeDetection(m_session.load(), m_detection);
    m_detection = INVALID_HANDLE_VALUE;
    return status;
}

DWORD NTMS_ApiDll::registerDeviceChangeDetection(const GUID& objectId, DWORD type)
{
    if (m_detection == INVALID_HANDLE_VALUE) {
        DWORD status = beginDeviceChangeDetection();
        if (status != 0) {
            return status;
        }
    }
    DWORD status = setDeviceChangeDetection(objectId, type, 1);
    if (status == 0) {
        LCMN_CriticalSectionLock lock(m_lock);
        m_subscriptions.push_back({objectId, type});
    }
    return status;
}
