#pragma once
// The virtual tape library behind the removable-storage calls: one SQLite
// file (WAL journal, busy timeout) in <product root>/rsm, shared by every
// process of the installation, with the tape images (SIMH .tap files) in
// <product root>/rsm/tapes. Every change is one transaction, so processes
// that change the library at once lose nothing. A missing store is created
// with the offline library and the three tape media types, so a session
// always finds a library.
//
// Calls answer 0 or a Win32 / library status (ERROR_OBJECT_NOT_FOUND for
// an unknown id, ERROR_DATABASE_FAILURE when the file cannot be used).
#include <memory>
#include <string>
#include <vector>

#include "ntmsapi/NtmsApi.h"
#include "win32/Win32Tape.h"

class PlatformNtmsStore {
public:
    // <product root>/rsm
    static std::string DefaultFolder();
    // The store of DefaultFolder(), opened once per process.
    static std::shared_ptr<PlatformNtmsStore> Shared(DWORD& status);

    explicit PlatformNtmsStore(std::string folder);
    ~PlatformNtmsStore();
    PlatformNtmsStore(const PlatformNtmsStore&) = delete;
    PlatformNtmsStore& operator=(const PlatformNtmsStore&) = delete;

    // Opens (and creates) the file.
    DWORD Open();
    const std::string& Folder() const { return m_folder; }

    // Objects.
    DWORD Enumerate(const GUID* container, DWORD type, std::vector<GUID>& ids);
    // info.dwType names the kind asked for.
    DWORD GetInformation(const GUID& id, NTMS_OBJECTINFORMATIONW& info);
    // Changes the name and description.
    DWORD SetInformation(const GUID& id, const NTMS_OBJECTINFORMATIONW& info);
    DWORD GetAttribute(const GUID& id, const std::wstring& name, std::string& value);
    DWORD SetAttribute(const GUID& id, DWORD type, const std::wstring& name, const std::string& value);
    DWORD SetEnabled(const GUID& id, DWORD type, bool enabled);
    // The pool's full name ("\Archive\DLT").
    DWORD PoolPath(const GUID& pool, std::wstring& path);
    // The first object of the kind with the name (a pool by its full name).
    DWORD FindByName(DWORD type, const std::wstring& name, GUID& id);

    // Media.
    DWORD Allocate(const GUID& pool, const GUID* partition, GUID& logicalMedia, DWORD options);
    DWORD Deallocate(const GUID& logicalMedia);
    DWORD SetComplete(const GUID& logicalMedia);
    DWORD MoveToPool(const GUID& physicalMedia, const GUID& pool);
    DWORD DeletePhysical(const GUID& physicalMedia);
    DWORD DeletePool(const GUID& pool);
    DWORD CreatePool(const std::wstring& name, const GUID* mediaType, bool openExisting, GUID& pool);
    // Keeps the label bytes with the type text and id bytes recognised in them.
    DWORD UpdateOmid(const GUID& logicalMedia, const std::string& label, const std::wstring& labelType,
                     const std::string& labelId);
    // Moves the tape into the online library (insert) or the offline one
    // (eject, which also takes it out of its drive).
    DWORD MoveToLibrary(const GUID& physicalMedia, bool online);
    DWORD SetWriteProtected(const GUID& physicalMedia, bool on);

    // Mounts. A mount is a library request: Queue files it; each Step
    // serves it when a drive is free and no queued mount of the library has
    // a higher priority (earlier ones first on a tie), answering 0 with the
    // drive, ERROR_IO_PENDING while it must wait, ERROR_CANCELLED when it
    // was cancelled; Abandon marks it failed (time-out).
    DWORD QueueMount(const GUID& logicalMedia, DWORD options, int priority, GUID& request);
    DWORD StepMount(const GUID& request, GUID& drive);
    void AbandonMount(const GUID& request);
    DWORD Dismount(const GUID& logicalMedia, bool deferred);
    DWORD CancelLibraryRequest(const GUID& request);
    // The tape loaded in drive number N (ERROR_FILE_NOT_FOUND without the drive).
    DWORD DriveBinding(DWORD number, PlatformTapeBinding& binding);

    // Operator requests.
    DWORD SubmitOperatorRequest(DWORD request, const std::wstring& message, const GUID* arg1, const GUID* arg2,
                                GUID& id);
    // NTMS_OPSTATE_COMPLETE (satisfy) or NTMS_OPSTATE_REFUSED (cancel).
    DWORD EndOperatorRequest(const GUID& id, DWORD state);

    // Change counters, one per object kind.
    DWORD ChangeCount(DWORD type, ULONGLONG& count);

    // Faults for tests: the session epoch (sessions opened before a newer
    // epoch answer RPC_S_SERVER_UNAVAILABLE once) and failing opens.
    DWORD SessionEpoch(ULONGLONG& epoch);
    DWORD LoseSessions();
    DWORD SetFailingOpens(DWORD count);
    // Answers true (and counts one down) while opens must fail.
    DWORD TakeFailingOpen(bool& fail);

    // Device-change subscriptions as set, in order: {detection, object, type}.
    struct Subscription {
        std::string detection;
        GUID object;
        DWORD type;
    };
    DWORD RecordSubscription(const std::string& detection, const GUID& object, DWORD type);
    DWORD Subscriptions(std::vector<Subscription>& list);

    // The operator's set-up: the online library with its drives
    // ("\\.\Tape0" ...), the pools "\Free\DLT" (scratch) and "\Archive\DLT"
    // (application, from scratch) and blank DLT tapes in the free pool.
    // Adds to what exists.
    DWORD Initialize(DWORD drives, DWORD tapes, ULONGLONG capacity);
    // Adds a written tape image (copied into the library) to the pool, in
    // the online library, its partition in the import state with the label
    // and the type and id recognised in it; name receives the tape's name.
    DWORD Import(const std::string& image, const GUID& pool, const std::string& label, const std::wstring& labelType,
                 const std::string& labelId, std::wstring& name);

    // The id's text and back (UUID form).
    static std::string IdText(const GUID& id);
    static bool ParseId(const std::string& text, GUID& id);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::string m_folder;
};

// The drive table of the programs: drive N is the tape the library has
// loaded in it (an empty drive has no tape, ERROR_NO_MEDIA_IN_DRIVE at open).
class PlatformNtmsTapeDriveTable : public PlatformTapeDriveTable {
public:
    DWORD Find(const std::wstring& drive, PlatformTapeBinding& binding) override;
};
