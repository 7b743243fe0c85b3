/*
 * Makes one folder on a share behave as an archive medium by passing each archive operation to one
 * of two media I/O objects, picked by the save set's location kind. AllocateMediaIO has to run
 * first: until then both pointers are null, and reads, creates and verifies end in Unsupported.
 * Mount then hands the folder to both objects and makes the checks for writing. Dispatch finds the
 * kind, calls the object and has real failures logged. Questions about pools, libraries and
 * reachability go to the factory by medium id, and the path is looked up there too.
 */
#include "EDSK/EDSK_DiskMedium.h"

#include <atomic>
#include <functional>

#include "AELM/AELM_SaveSet.h"
#include "AMDM/AMDM_SequentialMediaIOMaker.h"
#include "ARCH/ARCH_Messages.h"
#include "COMN/COMN_Win32Exception.h"
#include "CORB/CORB_ObjectId.h"
#include "DBAR/DBAR_QueryArchive.h"
#include "DBIF/DBIF_DatabaseFactory.h"
#include "EDSK/EDSK_MediumFactory.h"
#include "EDSK/EDSK_RawDiskIO.h"
#include "LFIL/LFIL_CreateFile.h"
#include "LFIL/LFIL_FileUtils.h"
#include "LFIL/LFIL_NotFound.h"
#include "diag/DIAG_Assert.h"
#include "locations/EDSK_DiskLocation.h"
#include "locations/SEQM_DiskFileLocation.h"
#include "private/iEDSK_Log.h"
#include "win32/Win32File.h"
#include "win32/Win32Handle.h"
#include "win32/Win32Process.h"

namespace {

const wchar_t kFile[] = L"EDSK_DiskMedium";

// The .bkf archives of a disk medium: the Microsoft Tape Format at its own
// block size, on a device kind other than a tape (31).
const wchar_t kFileFormatName[] = L"Vesk (MTF)";
constexpr uint32_t kDiskFileDevice = 7;

// Atomic because several media may be probed at once on different threads. With the process id it
// forms the probe's name: the first probe of process 412 is "EDSK$.412.1.TMP".
std::atomic<uint64_t> g_probeSerial{0};

// The name below the medium's folder of the archive that starts at the
// stored location: a raw archive's folder ("job\3"), a .bkf file; empty
// for any other location.
std::wstring ArchiveNameAt(const RWWString& stored)
{
    // A null location would fail both casts as well and so give the empty name.
    const AMDM_MediumLocation::Ptr location = AMDM_MediumLocation::Create(stored.std());
    if (const auto* folder = dynamic_cast<const EDSK_DiskLocation*>(location.Get())) {
        return folder->GetPath();
    }
    if (const auto* file = dynamic_cast<const SEQM_DiskFileLocation*>(location.Get())) {
        return file->GetFileName();
    }
    return std::wstring();
}

}  // namespace

// The factory is not owned, yet most questions go through this pointer, so it must outlive the
// medium.
EDSK_DiskMedium::EDSK_DiskMedium(const COMN_Guid& mediumId, EDSK_MediumFactory* factory, const std::wstring& name)
    : AMDM_Medium(AMDM_DiskMediumClass, mediumId, name), m_factory(factory)
{
}

// Defined here because the header only forward-declares the two media I/O classes, and unique_ptr
// needs their full types to delete them.
EDSK_DiskMedium::~EDSK_DiskMedium() = default;

std::wstring EDSK_DiskMedium::Path() { return m_factory->GetMediumPoolName(GetMediumId()); }

uint32_t EDSK_DiskMedium::ProbeWritable(const std::wstring& folder)
{
    // "EDSK$" and a name no other probe of any process takes.
    const std::wstring name =
        L"EDSK$." + std::to_wstring(::GetCurrentProcessId()) + L"." + std::to_wstring(++g_probeSerial) + L".TMP";
    const std::wstring probe = LFIL_CombinePath(folder.c_str(), name.c_str(), L'\\').std();
    HANDLE handle = LFIL_CreateFile(probe.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr, true);
    if (handle == INVALID_HANDLE_VALUE) {
        // Whatever stopped the create, be it missing rights, a full disk or a lost share, is
        // answered with this one code; the Win32 error is not passed on.
        return ARCH_MSG_WRITE_PROTECTED;
    }
    ::CloseHandle(handle);
    return 0;
}

bool EDSK_DiskMedium::IsWritable() { return ProbeWritable(Path()) == 0; }

bool EDSK_DiskMedium::HoldsARecordedArchive()
{
    DBAR_QueryArchive query(DBIF_DatabaseFactory::GetDatabase(), CORB_ObjectId(GetMediumId()).AsIdl(),
                            DBAR_QueryArchive::kByMedium);
    const std::wstring folder = Path();
    bool recorded = false;
    for (DBAR_ArchiveRecord row; query.GetNext(&row);) {
        const std::wstring name = ArchiveNameAt(row.startLocation);
        // A location of another type says nothing about this folder, so it counts neither as
        // recorded nor as found.
        if (name.empty()) {
            continue;
        }
        recorded = true;
        int error = 0;
        const RWWString path = LFIL_CombinePath(folder.c_str(), name.c_str(), L'\\');
        // Only a name that is not there is missing.
        if (LFIL_Exists(path.std().c_str(), &error) || !LFIL_IsNotFound(error)) {
            return true;
        }
    }
    if (recorded) {
        iEDSK_Log('E', kFile, __LINE__,
                  L"Disk medium " + folder +
                      L" holds none of the archives the catalogue records on it: "
                      L"its folder is not the medium (a volume not mounted on it?); nothing is written to it.");
    }
    // With no usable row, recorded is still false and the answer is true, so a new medium can be
    // written. With three usable rows and none of them found, the answer is false.
    return !recorded;
}

bool EDSK_DiskMedium::IsDecommissioned() { return m_factory->IsMediumDecommissioned(GetMediumId()); }

bool EDSK_DiskMedium::IsComplete() { return m_factory->IsMediumComplete(GetMediumId()); }

bool EDSK_DiskMedium::IsEnabled()
{
    // An unknown id is refused before the flag is looked at, so the trial mount, which touches the
    // share, is made only for a known medium that was disabled.
    if (!m_factory->IsKnownMedium(GetMediumId())) {
        return false;
    }
    if (m_enabled) {
        return true;
    }
    std::wstring drive;
    SEQM_StreamBuffer* stream = nullptr;
    // Mount ignores the two zeros (timeout and priority). The leading true makes it run the write
    // probe and the catalogue check, so a medium that can only be read stays disabled.
    if (Mount(true, 0, 0, drive, stream).IsError()) {
        return false;
    }
    // A disk medium's dismount only forgets the mount.
    static_cast<void>(Dismount());
    m_enabled = true;
    return true;
}

bool EDSK_DiskMedium::IsInPool(const std::wstring& poolName)
{
    return m_factory->IsMediumInPool(GetMediumId(), poolName);
}

// The pointer is borrowed: another AllocateMediaIO replaces both objects, so it must not be kept
// across that call.
AMDM_MediaIO* EDSK_DiskMedium::MediaIOOf(int32_t kind)
{
    if (kind == ARCH_DiskMedium) {
        return m_rawMediaIO.get();
    }
    return kind == ARCH_TapeItem || kind == ARCH_DiskFileItem ? m_fileMediaIO.get() : nullptr;
}

uint64_t EDSK_DiskMedium::EstimateArchiveSize(ARCH_MediumKind kind, uint64_t bytes, uint32_t files,
                                              uint32_t directories)
{
    AMDM_MediaIO* io = MediaIOOf(kind);
    return io != nullptr ? io->EstimateArchiveSize(bytes, files, directories) : 0;
}

uint64_t EDSK_DiskMedium::GetSpaceLeftAfterArchive(ARCH_MediumKind kind, uint64_t bytes, uint32_t files,
                                                   uint32_t directories, uint64_t available)
{
    AMDM_MediaIO* io = MediaIOOf(kind);
    // Without a media I/O the answer is 0 and not the available bytes: a kind that cannot be
    // written here must not look as if it had room.
    return io != nullptr ? io->GetSpaceLeftAfterArchive(bytes, files, directories, available) : 0;
}

ARCH_ErrorCode EDSK_DiskMedium::CancelMount()
{
    // A disk mount is finished when Mount returns and no request is ever pending, so a call to
    // cancel one is a logic error.
    DIAG_OnAssertFailure(L"false", nullptr, kFile, __LINE__);
    return ARCH_ErrorCode(ARCH_MSG_UNSUPPORTED_FUNCTION, ARCH_KindLogic);
}

ARCH_ErrorCode EDSK_DiskMedium::ChangeMediumId(const COMN_Guid&)
{
    DIAG_OnAssertFailure(L"false", nullptr, kFile, __LINE__);
    return ARCH_ErrorCode(ARCH_MSG_UNSUPPORTED_FUNCTION, ARCH_KindLogic);
}

uint64_t EDSK_DiskMedium::GetFreeSpace()
{
    uint64_t bytes = 0;
    const uint32_t status = EDSK_MediumFactory::GetPathFreeSpace(Path(), bytes);
    // Thrown, because a plain 0 would read as a full disk.
    if (status != 0) {
        const std::wstring text = L"Cannot read the free space of disk medium " + Path();
        throw COMN_Win32Exception(static_cast<int32_t>(status), text.c_str(), kFile, __LINE__);
    }
    return bytes;
}

ARCH_ErrorCode EDSK_DiskMedium::Mount(bool forWrite, uint32_t, uint32_t, std::wstring& driveName,
                                      SEQM_StreamBuffer*& streamBuffer)
{
    // Both outputs are set before the first check, so even a failed mount gives the folder's name
    // and a null stream buffer.
    driveName = Path();
    streamBuffer = nullptr;
    // Asked before the write probes, so an unreachable share is reported as offline and not as
    // write-protected.
    if (!IsOnline()) {
        return ARCH_ErrorCode(ARCH_MSG_MEDIUM_OFFLINE, ARCH_KindTape);
    }
    if (m_fileMediaIO) {
        // The .bkf names are joined to the folder with a backslash of their own.
        const RWWString folder = LFIL_StripTrailingBackslashes(driveName.c_str());
        const uint32_t status = m_fileMediaIO->SetDevice(folder.std().c_str(), forWrite);
        if (status != 0) {
            return ARCH_ErrorCode(status, ARCH_KindTape);
        }
    }
    if (m_rawMediaIO) {
        // The raw object takes the folder with its trailing backslash, the same form
        // AllocateMediaIO built it with.
        const uint32_t status = m_rawMediaIO->SetDevice(driveName.c_str(), forWrite);
        if (status != 0) {
            return ARCH_ErrorCode(status, ARCH_KindTape);
        }
    }
    // Runs last, since it costs a catalogue query and file lookups. A read mount skips it, because
    // only a write could put an archive into the wrong folder. Like the failures above, it returns
    // before m_mounted is set.
    if (forWrite && !HoldsARecordedArchive()) {
        return ARCH_ErrorCode(ARCH_MSG_WRONG_MEDIUM, ARCH_KindLogic);
    }
    m_mounted = true;
    return ARCH_ErrorCode();
}

ARCH_ErrorCode EDSK_DiskMedium::Dismount()
{
    m_mounted = false;
    return ARCH_ErrorCode();
}

ARCH_ErrorCode EDSK_DiskMedium::Logged(Operation operation, const ARCH_ErrorCode& status)
{
    // The status passes through unchanged; only the logging is decided here. Partial results are
    // not logged, nor is a full medium during a create. The same end-of-media code from a read or
    // a verify is logged.
    const uint32_t code = status.GetCode();
    if (!status.IsError() || code == ARCH_MSG_SOME_FILES_FAILED || code == ARCH_MSG_SOME_FILES_WARNED ||
        (operation == kCreate && code == ERROR_END_OF_MEDIA)) {
        return status;
    }
    // Indexed by Operation, so the texts must keep the order kRead (0), kCreate (1), kVerify (2).
    static const wchar_t* const kWhat[] = {L"Read of archive failed.", L"Create of archive failed.",
                                           L"Verify of archive failed."};
    iEDSK_Log('E', kFile, __LINE__, kWhat[operation] + status.ToWString());
    return status;
}

ARCH_ErrorCode EDSK_DiskMedium::Unsupported(AELM_SaveSet& saveSet, Operation operation, uint32_t code)
{
    const ARCH_ErrorCode status(code, ARCH_KindLogic);
    // No media I/O runs for this kind, so the files must be given their outcome here or they would
    // stay unfinished.
    if (operation == kVerify) {
        saveSet.AbortUnfinishedFiles();
    } else {
        saveSet.FailAllFiles(status);
    }
    return Logged(operation, status);
}

namespace {

// The kind of the save set's location: the location's own, else the kind
// the archive was chosen with.
int32_t LocationKind(const AELM_SaveSet& saveSet)
{
    // The location comes first, because an existing archive must go to the media I/O that
    // understands its format, whatever kind was chosen.
    if (saveSet.GetLocation().Get() != nullptr) {
        return saveSet.GetLocation()->type();
    }
    int32_t mediumClass = 0;
    int32_t kind = 0;
    saveSet.GetMediumKind(mediumClass, kind);
    return kind;
}

// The status of a kind the medium has no media I/O for: 1054040 for its
// own kinds (no media I/O allocated, or no sequential media I/O installed
// for .bkf archives), else 1054013.
uint32_t KindStatus(int32_t kind)
{
    return kind == ARCH_DiskMedium || kind == ARCH_TapeItem || kind == ARCH_DiskFileItem
               ? ARCH_MSG_UNSUPPORTED_FUNCTION
               : ARCH_MSG_INVALID_LOCATION_RECORD;
}

}  // namespace

ARCH_ErrorCode EDSK_DiskMedium::Dispatch(AELM_SaveSet& saveSet, Operation operation,
                                         const std::function<ARCH_ErrorCode(AMDM_MediaIO&)>& call)
{
    const int32_t kind = LocationKind(saveSet);
    AMDM_MediaIO* io = MediaIOOf(kind);
    if (io == nullptr) {
        // For example, a create of kind 8 with no maker installed: MediaIOOf gives null,
        // KindStatus gives 1054040, and all files of the set are failed with that code.
        return Unsupported(saveSet, operation, KindStatus(kind));
    }
    return Logged(operation, call(*io));
}

ARCH_ErrorCode EDSK_DiskMedium::ReadArchive(AELM_SaveSet& saveSet, bool overwriteExisting, bool continueAfterErrors)
{
    // The lambda captures by reference, which works because Dispatch calls it before returning and
    // does not keep it.
    return Dispatch(saveSet, kRead, [&](AMDM_MediaIO& io) {
        return io.RetrieveArchive(saveSet, overwriteExisting, continueAfterErrors);
    });
}

ARCH_ErrorCode EDSK_DiskMedium::CreateArchive(AELM_SaveSet& saveSet, const AMDM_MediumLocation::Ptr& lastArchive)
{
    return Dispatch(saveSet, kCreate, [&](AMDM_MediaIO& io) { return io.WriteArchive(saveSet, lastArchive); });
}

ARCH_ErrorCode EDSK_DiskMedium::VerifyArchive(AELM_SaveSet& saveSet, bool fullVerify, bool continueAfterHardReadError)
{
    return Dispatch(saveSet, kVerify, [&](AMDM_MediaIO& io) {
        return io.VerifyArchive(saveSet, fullVerify, continueAfterHardReadError);
    });
}

ARCH_ErrorCode EDSK_DiskMedium::DiscardArchive(AELM_SaveSet& saveSet)
{
    AMDM_MediaIO* io = MediaIOOf(LocationKind(saveSet));
    // Does not go through Dispatch: without a media I/O there is nothing to remove, so this
    // succeeds and leaves the files' states and the log alone.
    return io != nullptr ? io->DiscardArchive(saveSet) : ARCH_ErrorCode();
}

uint32_t EDSK_DiskMedium::GetBlockSize()
{
    if (!m_rawMediaIO) {
        DIAG_OnPreconditionFailure(L"m_pRawMediaIO != 0", nullptr, kFile, __LINE__);
        return 0;
    }
    // A difference is only reported; the raw size is still the answer. With the file object at
    // 65536 the report is made and 1024 returned, while a file object that says 0 passes without a
    // report.
    if (m_fileMediaIO && m_fileMediaIO->blockSize() != 0 && m_fileMediaIO->blockSize() != m_rawMediaIO->blockSize()) {
        DIAG_OnPreconditionFailure(L"m_pRawMediaIO->blockSize() == m_pFileMediaIO->blockSize() || 0 == "
                                   L"m_pFileMediaIO->blockSize()",
                                   nullptr, kFile, __LINE__);
    }
    return m_rawMediaIO->blockSize();
}

void EDSK_DiskMedium::SetBlockSize(uint32_t blockSize)
{
    if (!m_rawMediaIO) {
        DIAG_OnPreconditionFailure(L"m_pRawMediaIO != 0", nullptr, kFile, __LINE__);
        return;
    }
    // The raw object's setter does nothing and its size stays 1024, so a new size takes effect
    // only in the .bkf media I/O below.
    m_rawMediaIO->setBlockSize(blockSize);
    if (m_fileMediaIO) {
        m_fileMediaIO->setBlockSize(blockSize);
    }
}

uint32_t EDSK_DiskMedium::AllocateMediaIO()
{
    // Null when the tape layer installed no maker: kinds 7 and 8 then
    // answer 1054040.
    m_fileMediaIO = AMDM_CreateSequentialMediaIO(kFileFormatName, 0, kDiskFileDevice, false);
    // Each call replaces both objects. The raw one keeps the path as it is now. A missing maker is
    // no error here, so the result is 0 and shows up only when a .bkf archive is asked for.
    m_rawMediaIO = std::make_unique<EDSK_RawDiskIO>(Path());
    return 0;
}

COMN_Guid EDSK_DiskMedium::GetLibraryId() { return m_factory->GetLibraryIdOfMedium(GetMediumId()); }

// Not cached: each call has the factory query the share, so the answer can change between two
// calls.
bool EDSK_DiskMedium::IsOnline() { return m_factory->IsMediumOnline(GetMediumId()); }
