// The removable-storage library "NtmsApi.dll" (libNtmsApi.so): sessions,
// notifications and device-change handles of this process over the shared
// library store (ntmsapi/NtmsStore.h).
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "ntmsapi/NtmsApi.h"
#include "ntmsapi/NtmsStore.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Error.h"
#include "win32/Win32Module.h"

// C linkage keeps the exported names unmangled, and default visibility keeps them in the library's
// dynamic symbol table even when the build hides symbols by default, so both are needed for lookup
// by plain name.
#define VELMO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// What a session handle points to. It shares ownership of the store, so the store outlives
// whichever session closes first.
struct Session {
    std::shared_ptr<PlatformNtmsStore> store;
    // Store epoch read when the session was opened. Use() compares it with the current one on each
    // call.
    ULONGLONG epoch = 0;
    // Set once by Use() and never cleared. A lost session stays in g_sessions, so CloseNtmsSession
    // can still free it.
    bool lost = false;
};

// What a notification handle points to. It holds its own reference to the store and none to the
// session, so waiting still works after the session is closed.
struct Notification {
    std::shared_ptr<PlatformNtmsStore> store;
    DWORD type = 0;
    // Change count last reported to the waiter. A wait ends as soon as the store's count differs
    // from it.
    ULONGLONG seen = 0;
};

// What a device-change handle points to: only the name under which its subscriptions are recorded
// in the store.
struct Detection {
    std::string name;
};

// Guards the three handle sets, the recognizer list and the detection serial. It is not recursive,
// and Use() takes it, so an entry point must call Use() before locking it itself.
std::mutex g_mutex;
// Each set owns the objects behind its handles. A handle is looked up here by pointer value before
// it is dereferenced, so a stray value gives ERROR_INVALID_HANDLE instead of a bad read.
std::set<Session*> g_sessions;
std::set<Notification*> g_notifications;
std::set<Detection*> g_detections;
std::vector<PFN_VelmoNtmsLabelRecognizer> g_recognizers;
void (*g_setLastError)(DWORD) = nullptr;
unsigned g_detectionSerial = 0;

// Pause between two looks at the store, shared by the notification wait and the mount loop.
constexpr auto kPollInterval = std::chrono::milliseconds(10);

// Reports failure for the entry points that return a handle and so cannot return a status. The
// code goes to the host's callback, if one is attached, and to this library's own SetLastError as
// well.
void SetCallerError(DWORD code)
{
    if (g_setLastError != nullptr) {
        g_setLastError(code);
    }
    SetLastError(code);
}

// The store of a live session: 0, ERROR_INVALID_HANDLE for a handle that is
// no session (or one lost before), RPC_S_SERVER_UNAVAILABLE the first time
// a session meets a newer epoch (the library went away under it).
DWORD Use(HANDLE handle, std::shared_ptr<PlatformNtmsStore>& store)
{
    // Held through the epoch check, so another thread cannot delete the session between the lookup
    // and its last use here.
    std::lock_guard<std::mutex> lock(g_mutex);
    auto* session = static_cast<Session*>(handle);
    if (g_sessions.count(session) == 0 || session->lost) {
        return ERROR_INVALID_HANDLE;
    }
    ULONGLONG epoch = 0;
    DWORD status = session->store->SessionEpoch(epoch);
    if (status != 0) {
        return status;
    }
    // Only a higher epoch counts as a loss. With a session opened at epoch 4 and the store now at
    // 5, this call returns RPC_S_SERVER_UNAVAILABLE and later ones return ERROR_INVALID_HANDLE.
    if (epoch > session->epoch) {
        session->lost = true;
        return RPC_S_SERVER_UNAVAILABLE;
    }
    // The caller gets its own reference, so it can work on the store without g_mutex even if the
    // session is closed meanwhile.
    store = session->store;
    return 0;
}

bool ValidId(const GUID* id) { return id != nullptr; }

// Runs the call on the session's store when the session is usable and the
// arguments are valid.
template <typename Call>
DWORD WithStore(HANDLE session, bool valid, Call call)
{
    std::shared_ptr<PlatformNtmsStore> store;
    DWORD status = Use(session, store);
    if (status != 0) {
        return status;
    }
    return valid ? call(*store) : static_cast<DWORD>(ERROR_INVALID_PARAMETER);
}

// Shorthand for calls whose only argument check is a non-null id. Further pointers must be checked
// inside the lambda.
template <typename Call>
DWORD WithId(HANDLE session, const GUID* id, Call call)
{
    return WithStore(session, ValidId(id), call);
}

// The caller must fill in dwSize before the call, and it must match exactly; a smaller or larger
// structure is refused with ERROR_INVALID_PARAMETER. The null test comes first because dwSize is
// read through the pointer.
bool ValidRecord(const GUID* id, const NTMS_OBJECTINFORMATIONW* information)
{
    return ValidId(id) && information != nullptr && information->dwSize == sizeof(NTMS_OBJECTINFORMATIONW);
}

}  // namespace

// Attaching a null host clears the callback, after which errors go only to this library's
// SetLastError.
VELMO_EXPORT void VelmoPlatformAttach(const PlatformLibraryHost* host)
{
    g_setLastError = host != nullptr ? host->setLastError : nullptr;
}

// Recognizers are kept in the order they were added, and UpdateNtmsOmidInfo stops at the first one
// that matches, so the order decides between overlapping ones. Null is ignored, and adding one
// twice keeps it twice.
VELMO_EXPORT void VelmoNtmsAddLabelRecognizer(PFN_VelmoNtmsLabelRecognizer recognizer)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (recognizer != nullptr) {
        g_recognizers.push_back(recognizer);
    }
}

// The three arguments are ignored. Failure gives INVALID_HANDLE_VALUE, not null, with the code
// left as the last error.
VELMO_EXPORT HANDLE OpenNtmsSessionW(LPCWSTR, LPCWSTR, DWORD)
{
    DWORD status = 0;
    auto store = PlatformNtmsStore::Shared(status);
    bool fail = false;
    if (store) {
        // The store can ask for this open to fail, which turns an otherwise good open into
        // RPC_S_SERVER_UNAVAILABLE.
        status = store->TakeFailingOpen(fail);
    }
    if (store && status == 0 && fail) {
        status = RPC_S_SERVER_UNAVAILABLE;
    }
    auto session = std::make_unique<Session>();
    if (status == 0) {
        // The epoch must be recorded before the handle is handed out, since Use() would take the
        // default 0 for a lost session as soon as the store's epoch is above it.
        status = store->SessionEpoch(session->epoch);
    }
    if (status != 0) {
        SetCallerError(status);
        return INVALID_HANDLE_VALUE;
    }
    session->store = store;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_sessions.insert(session.get());
    // Ownership passes to the handle; from here only CloseNtmsSession deletes the session.
    return session.release();
}

VELMO_EXPORT DWORD CloseNtmsSession(HANDLE handle)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto* session = static_cast<Session*>(handle);
    // The session's state is not looked at, so lost sessions close normally. A second close finds
    // nothing to erase and returns ERROR_INVALID_HANDLE.
    if (g_sessions.erase(session) == 0) {
        return ERROR_INVALID_HANDLE;
    }
    delete session;
    return 0;
}

// On entry size holds the room in list, counted in GUIDs, and on return the number found. The
// container goes to the store unchecked, null included.
VELMO_EXPORT DWORD EnumerateNtmsObject(HANDLE session, const LPNTMS_GUID container, LPNTMS_GUID list, LPDWORD size,
                                       DWORD type, DWORD)
{
    std::shared_ptr<PlatformNtmsStore> store;
    DWORD status = Use(session, store);
    if (status != 0) {
        return status;
    }
    if (size == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    std::vector<GUID> ids;
    status = store->Enumerate(container, type, ids);
    if (status != 0) {
        return status;
    }
    DWORD count = static_cast<DWORD>(ids.size());
    // With 3 objects and room for 2, nothing is copied, size becomes 3 and the caller can retry
    // with a larger list. A null list is accepted only when there is nothing to return.
    if (count > *size || (list == nullptr && count > 0)) {
        *size = count;
        return ERROR_INSUFFICIENT_BUFFER;
    }
    if (count > 0) {
        std::memcpy(list, ids.data(), count * sizeof(GUID));
    }
    *size = count;
    return 0;
}

VELMO_EXPORT DWORD GetNtmsObjectInformationW(HANDLE session, LPNTMS_GUID id, LPNTMS_OBJECTINFORMATIONW information)
{
    return WithStore(session, ValidRecord(id, information),
                     [&](PlatformNtmsStore& store) { return store.GetInformation(*id, *information); });
}

VELMO_EXPORT DWORD SetNtmsObjectInformationW(HANDLE session, LPNTMS_GUID id, LPNTMS_OBJECTINFORMATIONW information)
{
    return WithStore(session, ValidRecord(id, information),
                     [&](PlatformNtmsStore& store) { return store.SetInformation(*id, *information); });
}

// Sizes are in bytes and no terminator is added. As in EnumerateNtmsObject, a buffer that is too
// small is left untouched and size receives the needed length.
VELMO_EXPORT DWORD GetNtmsObjectAttributeW(HANDLE session, LPNTMS_GUID id, DWORD, LPCWSTR name, LPVOID data,
                                           LPDWORD size)
{
    std::shared_ptr<PlatformNtmsStore> store;
    DWORD status = Use(session, store);
    if (status != 0) {
        return status;
    }
    if (!ValidId(id) || name == nullptr || size == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    std::string value;
    status = store->GetAttribute(*id, name, value);
    if (status != 0) {
        return status;
    }
    if (value.size() > *size || (data == nullptr && !value.empty())) {
        *size = static_cast<DWORD>(value.size());
        return ERROR_INSUFFICIENT_BUFFER;
    }
    if (!value.empty()) {
        std::memcpy(data, value.data(), value.size());
    }
    *size = static_cast<DWORD>(value.size());
    return 0;
}

VELMO_EXPORT DWORD SetNtmsObjectAttributeW(HANDLE session, LPNTMS_GUID id, DWORD type, LPCWSTR name, LPVOID data,
                                           DWORD size)
{
    // The name must not be empty. Null data is allowed only with size 0.
    bool valid = ValidId(id) && name != nullptr && *name != 0 && (data != nullptr || size == 0);
    return WithStore(session, valid, [&](PlatformNtmsStore& store) {
        return store.SetAttribute(*id, type, name, std::string(static_cast<const char*>(data), size));
    });
}

// Sizes here count wide characters, including the terminator, not bytes.
VELMO_EXPORT DWORD GetNtmsMediaPoolNameW(HANDLE session, LPNTMS_GUID pool, LPWSTR buffer, LPDWORD size)
{
    std::shared_ptr<PlatformNtmsStore> store;
    DWORD status = Use(session, store);
    if (status != 0) {
        return status;
    }
    if (!ValidId(pool) || size == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    std::wstring path;
    status = store->PoolPath(*pool, path);
    if (status != 0) {
        return status;
    }
    // A path of 5 characters needs room for 6. A null buffer therefore serves as a size query,
    // answered with ERROR_INSUFFICIENT_BUFFER.
    DWORD needed = static_cast<DWORD>(path.size() + 1);
    if (buffer == nullptr || *size < needed) {
        *size = needed;
        return ERROR_INSUFFICIENT_BUFFER;
    }
    std::wmemcpy(buffer, path.c_str(), needed);
    *size = needed;
    return 0;
}

VELMO_EXPORT DWORD SubmitNtmsOperatorRequestW(HANDLE session, DWORD request, LPCWSTR message, LPNTMS_GUID arg1,
                                              LPNTMS_GUID arg2, LPNTMS_GUID requestId)
{
    std::shared_ptr<PlatformNtmsStore> store;
    DWORD status = Use(session, store);
    if (status != 0) {
        return status;
    }
    if (requestId == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    // A null message becomes an empty one, while arg1 and arg2 are passed on as given, so either
    // may reach the store as null.
    return store->SubmitOperatorRequest(request, message ? message : L"", arg1, arg2, *requestId);
}

// Shares EndOperatorRequest with CancelNtmsOperatorRequest; the two differ only in the final state
// they give the request.
VELMO_EXPORT DWORD SatisfyNtmsOperatorRequest(HANDLE session, LPNTMS_GUID requestId)
{
    return WithId(session, requestId, [&](PlatformNtmsStore& store) {
        return store.EndOperatorRequest(*requestId, NTMS_OPSTATE_COMPLETE);
    });
}

VELMO_EXPORT DWORD CancelNtmsOperatorRequest(HANDLE session, LPNTMS_GUID requestId)
{
    return WithId(session, requestId,
                  [&](PlatformNtmsStore& store) { return store.EndOperatorRequest(*requestId, NTMS_OPSTATE_REFUSED); });
}

VELMO_EXPORT DWORD CancelNtmsLibraryRequest(HANDLE session, LPNTMS_GUID requestId)
{
    return WithId(session, requestId, [&](PlatformNtmsStore& store) { return store.CancelLibraryRequest(*requestId); });
}

VELMO_EXPORT HANDLE OpenNtmsNotification(HANDLE session, DWORD type)
{
    std::shared_ptr<PlatformNtmsStore> store;
    DWORD status = Use(session, store);
    auto notification = std::make_unique<Notification>();
    // Valid types run from 1 to NTMS_OBJECT_KINDS - 1. The test comes before ChangeCount, so the
    // store is never asked about a type outside that range.
    if (status == 0 && (type == 0 || type >= NTMS_OBJECT_KINDS)) {
        status = ERROR_INVALID_PARAMETER;
    }
    if (status == 0) {
        // Starting from the current count means that only changes made after the open end a wait.
        status = store->ChangeCount(type, notification->seen);
    }
    if (status != 0) {
        SetCallerError(status);
        return INVALID_HANDLE_VALUE;
    }
    notification->store = store;
    notification->type = type;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_notifications.insert(notification.get());
    return notification.release();
}

// Polls the store's change count until it moves or the timeout in milliseconds runs out.
// 0xFFFFFFFF waits without limit.
VELMO_EXPORT DWORD WaitForNtmsNotification(HANDLE handle, LPNTMS_NOTIFICATIONINFORMATION information, DWORD timeout)
{
    auto* notification = static_cast<Notification*>(handle);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_notifications.count(notification) == 0) {
            return ERROR_INVALID_HANDLE;
        }
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    for (;;) {
        ULONGLONG count = 0;
        DWORD status = notification->store->ChangeCount(notification->type, count);
        if (status != 0) {
            return status;
        }
        // Several changes between two looks collapse into one report: with seen at 4 and the count
        // at 7, the wait returns once and seen becomes 7. The count is compared before the clock,
        // so a timeout of 0 still makes one check.
        if (count != notification->seen) {
            notification->seen = count;
            if (information != nullptr) {
                // The count does not tell which object changed, so the report is a plain update
                // with a zero id. Callers have to look up the details themselves.
                information->dwOperation = NTMS_OBJ_UPDATE;
                information->ObjectId = GUID{};
            }
            return 0;
        }
        auto now = std::chrono::steady_clock::now();
        if (timeout != 0xFFFFFFFF && now >= deadline) {
            return ERROR_TIMEOUT;
        }
        // The last sleep is cut to the time left. With a timeout of 25 ms the sleeps are about 10,
        // 10 and 5 ms, rather than running on to 30.
        std::this_thread::sleep_for(timeout == 0xFFFFFFFF
                                        ? kPollInterval
                                        : std::min<std::chrono::steady_clock::duration>(kPollInterval, deadline - now));
    }
}

VELMO_EXPORT DWORD CloseNtmsNotification(HANDLE handle)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto* notification = static_cast<Notification*>(handle);
    if (g_notifications.erase(notification) == 0) {
        return ERROR_INVALID_HANDLE;
    }
    delete notification;
    return 0;
}

VELMO_EXPORT DWORD AllocateNtmsMedia(HANDLE session, LPNTMS_GUID pool, LPNTMS_GUID partition, LPNTMS_GUID media,
                                     DWORD options, DWORD, LPVOID)
{
    std::shared_ptr<PlatformNtmsStore> store;
    DWORD status = Use(session, store);
    if (status != 0) {
        return status;
    }
    if (!ValidId(pool) || media == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    // The partition is not checked here and may reach the store as null.
    return store->Allocate(*pool, partition, *media, options);
}

VELMO_EXPORT DWORD DeallocateNtmsMedia(HANDLE session, LPNTMS_GUID logicalMedia, DWORD)
{
    return WithId(session, logicalMedia, [&](PlatformNtmsStore& store) { return store.Deallocate(*logicalMedia); });
}

VELMO_EXPORT DWORD SetNtmsMediaComplete(HANDLE session, LPNTMS_GUID logicalMedia)
{
    return WithId(session, logicalMedia, [&](PlatformNtmsStore& store) { return store.SetComplete(*logicalMedia); });
}

VELMO_EXPORT DWORD MoveToNtmsMediaPool(HANDLE session, LPNTMS_GUID media, LPNTMS_GUID pool)
{
    return WithId(session, media, [&](PlatformNtmsStore& store) {
        // WithId has checked only media, so pool is tested here before it is dereferenced.
        return ValidId(pool) ? store.MoveToPool(*media, *pool) : static_cast<DWORD>(ERROR_INVALID_PARAMETER);
    });
}

VELMO_EXPORT DWORD DeleteNtmsMedia(HANDLE session, LPNTMS_GUID media)
{
    return WithId(session, media, [&](PlatformNtmsStore& store) { return store.DeletePhysical(*media); });
}

VELMO_EXPORT DWORD DeleteNtmsMediaPool(HANDLE session, LPNTMS_GUID pool)
{
    return WithId(session, pool, [&](PlatformNtmsStore& store) { return store.DeletePool(*pool); });
}

VELMO_EXPORT DWORD CreateNtmsMediaPoolW(HANDLE session, LPCWSTR name, LPNTMS_GUID mediaType, DWORD action, LPVOID,
                                        LPNTMS_GUID poolId)
{
    std::shared_ptr<PlatformNtmsStore> store;
    DWORD status = Use(session, store);
    if (status != 0) {
        return status;
    }
    if (name == nullptr || poolId == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    // Actions: 1 open an existing pool, 2 create a new one, 3 either.
    if (action == 1) {
        // Opening looks the pool up by a path with a leading backslash, adding one if needed:
        // "Backup" becomes "\Backup", while "\A\B" stays as it is. The media type is not used in
        // this case.
        return store->FindByName(NTMS_MEDIA_POOL, name[0] == L'\\' ? name : L"\\" + std::wstring(name), *poolId);
    }
    // The third argument is false only for action 2. Each value other than 1 and 2 is handled like
    // action 3.
    return store->CreatePool(name, mediaType, action != 2, *poolId);
}

VELMO_EXPORT DWORD CreateNtmsMediaW(HANDLE session, LPNTMS_OBJECTINFORMATIONW, LPNTMS_OBJECTINFORMATIONW, DWORD)
{
    // Tapes are added by the operator's tool (velmo-rsm init).
    std::shared_ptr<PlatformNtmsStore> store;
    DWORD status = Use(session, store);
    // The session is still checked, so a bad or lost handle is reported ahead of
    // ERROR_CALL_NOT_IMPLEMENTED.
    return status != 0 ? status : ERROR_CALL_NOT_IMPLEMENTED;
}

VELMO_EXPORT DWORD EjectNtmsMedia(HANDLE session, LPNTMS_GUID media, LPNTMS_GUID, DWORD)
{
    return WithId(session, media, [&](PlatformNtmsStore& store) { return store.MoveToLibrary(*media, false); });
}

// The door of the library opens for the operator, who inserts tapes with
// velmo-rsm insert; inventories have nothing to find.
VELMO_EXPORT DWORD InjectNtmsMedia(HANDLE session, LPNTMS_GUID library, LPNTMS_GUID, DWORD)
{
    std::shared_ptr<PlatformNtmsStore> store;
    DWORD status = Use(session, store);
    if (status != 0 || !ValidId(library)) {
        return status != 0 ? status : ERROR_INVALID_PARAMETER;
    }
    // The record is thrown away; the lookup is made only for its status, which tells whether the
    // store accepts the id. Size and type are filled in first to describe the record wanted.
    NTMS_OBJECTINFORMATIONW info{};
    info.dwSize = sizeof(info);
    info.dwType = NTMS_LIBRARY;
    return store->GetInformation(*library, info);
}

VELMO_EXPORT DWORD InventoryNtmsLibrary(HANDLE session, LPNTMS_GUID library, DWORD)
{
    return InjectNtmsMedia(session, library, nullptr, 0);
}

// Mounts the media one after another, each finished before the next is queued. The first failure
// ends the call, and media mounted earlier in it are not dismounted here.
VELMO_EXPORT DWORD MountNtmsMedia(HANDLE session, LPNTMS_GUID mediaIds, LPNTMS_GUID driveIds, DWORD count,
                                  DWORD options, int priority, DWORD timeout, LPVOID)
{
    std::shared_ptr<PlatformNtmsStore> store;
    DWORD status = Use(session, store);
    if (status != 0) {
        return status;
    }
    if (mediaIds == nullptr || driveIds == nullptr || count == 0) {
        return ERROR_INVALID_PARAMETER;
    }
    // One deadline covers the whole list, not each medium. If the first mount takes 4 of 5
    // seconds, about one second is left for the rest.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    for (DWORD i = 0; i < count; ++i) {
        GUID request{};
        status = store->QueueMount(mediaIds[i], options, priority, request);
        if (status != 0) {
            return status;
        }
        // StepMount both advances the request and reports on it, so it must be called repeatedly
        // while it returns ERROR_IO_PENDING. The clock is read only after a pending step, so even
        // a timeout of 0 gives each queued request one try.
        while ((status = store->StepMount(request, driveIds[i])) == ERROR_IO_PENDING) {
            if (timeout != 0xFFFFFFFF && std::chrono::steady_clock::now() >= deadline) {
                // Nothing steps this request again once the call returns, and the caller never
                // learns its id, so it has to be given up here.
                store->AbandonMount(request);
                return ERROR_TIMEOUT;
            }
            std::this_thread::sleep_for(kPollInterval);
        }
        if (status != 0) {
            return status;
        }
    }
    return 0;
}

VELMO_EXPORT DWORD DismountNtmsMedia(HANDLE session, LPNTMS_GUID mediaIds, DWORD count, DWORD options)
{
    std::shared_ptr<PlatformNtmsStore> store;
    DWORD status = Use(session, store);
    if (status != 0) {
        return status;
    }
    if (mediaIds == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    // Stops at the first failure and returns its status; media already handled stay dismounted. A
    // count of 0 succeeds without touching the store.
    for (DWORD i = 0; i < count && status == 0; ++i) {
        status = store->Dismount(mediaIds[i], (options & NTMS_DISMOUNT_DEFERRED) != 0);
    }
    return status;
}

VELMO_EXPORT DWORD DisableNtmsObject(HANDLE session, DWORD type, LPNTMS_GUID id)
{
    return WithId(session, id, [&](PlatformNtmsStore& store) { return store.SetEnabled(*id, type, false); });
}

VELMO_EXPORT DWORD EnableNtmsObject(HANDLE session, DWORD type, LPNTMS_GUID id)
{
    return WithId(session, id, [&](PlatformNtmsStore& store) { return store.SetEnabled(*id, type, true); });
}

// Stores the label read from a tape, together with the type and id that the first matching
// recognizer finds in it. If none matches, the label is still stored, with type and id empty.
VELMO_EXPORT DWORD UpdateNtmsOmidInfo(HANDLE session, LPNTMS_GUID logicalMedia, DWORD, DWORD count, LPVOID buffer)
{
    std::shared_ptr<PlatformNtmsStore> store;
    DWORD status = Use(session, store);
    if (status != 0) {
        return status;
    }
    if (!ValidId(logicalMedia) || (buffer == nullptr && count > 0)) {
        return ERROR_INVALID_PARAMETER;
    }
    const BYTE* label = static_cast<const BYTE*>(buffer);
    std::wstring type;
    std::string id;
    std::vector<PFN_VelmoNtmsLabelRecognizer> recognizers;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Recognizers run from a copy, without g_mutex, so one may call back into this library
        // without deadlocking.
        recognizers = g_recognizers;
    }
    for (auto recognizer : recognizers) {
        // The buffers are fresh for each recognizer, so leftovers from one that declined cannot
        // end up in the next one's result.
        WCHAR typeText[64] = {};
        BYTE idBytes[255] = {};
        DWORD idLength = 0;
        if (recognizer(label, count, typeText, idBytes, &idLength)) {
            // Forces a terminator in case the recognizer filled all 64 characters; the copy on the
            // next line depends on it.
            typeText[63] = 0;
            type = typeText;
            // The id is copied by length, so it may contain zero bytes. A reported length of 300
            // is cut to the 255 bytes the buffer holds.
            id.assign(reinterpret_cast<const char*>(idBytes), std::min<DWORD>(idLength, sizeof(idBytes)));
            break;
        }
    }
    return store->UpdateOmid(*logicalMedia, std::string(reinterpret_cast<const char*>(label), count), type, id);
}

VELMO_EXPORT DWORD BeginNtmsDeviceChangeDetection(HANDLE session, HANDLE* detection)
{
    std::shared_ptr<PlatformNtmsStore> store;
    DWORD status = Use(session, store);
    if (status != 0) {
        return status;
    }
    if (detection == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    // The process id keeps names apart between running processes that share the store, and the
    // serial keeps them apart within one. The third detection of process 4321 is named "4321.3".
    auto* made = new Detection{std::to_string(getpid()) + "." + std::to_string(++g_detectionSerial)};
    g_detections.insert(made);
    *detection = made;
    return 0;
}

VELMO_EXPORT DWORD SetNtmsDeviceChangeDetection(HANDLE session, HANDLE detection, LPNTMS_GUID ids, DWORD type,
                                                DWORD count)
{
    std::shared_ptr<PlatformNtmsStore> store;
    DWORD status = Use(session, store);
    if (status != 0) {
        return status;
    }
    std::string name;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto* found = static_cast<Detection*>(detection);
        if (g_detections.count(found) == 0) {
            return ERROR_INVALID_HANDLE;
        }
        // The name is copied under the lock, so EndNtmsDeviceChangeDetection may delete the
        // detection while subscriptions are still being recorded.
        name = found->name;
    }
    if (ids == nullptr && count > 0) {
        return ERROR_INVALID_PARAMETER;
    }
    // Records one subscription per id under the detection's name and stops at the first failure;
    // those already recorded remain.
    for (DWORD i = 0; i < count && status == 0; ++i) {
        status = store->RecordSubscription(name, ids[i], type);
    }
    return status;
}

VELMO_EXPORT DWORD EndNtmsDeviceChangeDetection(HANDLE session, HANDLE detection)
{
    std::shared_ptr<PlatformNtmsStore> store;
    // Unlike in the other calls, a bad session does not end this one early. The status is kept and
    // returned at the end, so the detection is freed even after its session was lost. An unknown
    // detection handle takes precedence over it.
    DWORD status = Use(session, store);
    std::lock_guard<std::mutex> lock(g_mutex);
    auto* found = static_cast<Detection*>(detection);
    if (g_detections.erase(found) == 0) {
        return ERROR_INVALID_HANDLE;
    }
    delete found;
    return status;
}
