#include "EDSK/EDSK_DiskMedium.h"

#include <atomic>

#include "AELM/AELM_SaveSet.h"
#include "ARCH/ARCH_Messages.h"
#include "COMN/COMN_Win32Exception.h"
#include "EDSK/EDSK_MediumFactory.h"
#include "EDSK/EDSK_RawDiskIO.h"
#include "LFIL/LFIL_CreateFile.h"
#include "LFIL/LFIL_FileUtils.h"
#include "diag/DIAG_Assert.h"
#include "private/iEDSK_Log.h"
#include "win32/Win32File.h"
#include "win32/Win32Handle.h"
#include "win32/Win32Process.h"

namespace {

const wchar_t kFile[] = L"EDSK_DiskMedium";

std::atomic<uint64_t> g_probeSerial{0};

}  // namespace

EDSK_DiskMedium::EDSK_DiskMedium(const COMN_Guid& mediumId, EDSK_MediumFactory* factory, const std::wstring& name)
    : AMDM_Medium(AMDM_DiskMediumClass, mediumId, name), m_factory(factory)
{
}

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
        return ARCH_MSG_WRITE_PROTECTED;
    }
    ::CloseHandle(handle);
    return 0;
}

bool EDSK_DiskMedium::IsWritable() { return ProbeWritable(Path()) == 0; }

bool EDSK_DiskMedium::IsDecommissioned() { return m_factory->IsMediumDecommissioned(GetMediumId()); }

bool EDSK_DiskMedium::IsComplete() { return m_factory->IsMediumComplete(GetMediumId()); }

bool EDSK_DiskMedium::IsEnabled()
{
    if (!m_factory->IsKnownMedium(GetMediumId())) {
        return false;
    }
    if (m_enabled) {
        return true;
    }
    std::wstring drive;
    SEQM_StreamBuffer* stream = nullptr;
    if (Mount(true, 0, 0, drive, stream).IsError()) {
        return false;
    }
    Dismount();
    m_enabled = true;
    return true;
}

bool EDSK_DiskMedium::IsInPool(const std::wstring& poolName)
{
    return m_factory->IsMediumInPool(GetMediumId(), poolName);
}

uint64_t EDSK_DiskMedium::EstimateArchiveSize(ARCH_MediumKind kind, uint64_t bytes, uint32_t files,
                                              uint32_t directories)
{
    if (kind != ARCH_DiskMedium || !m_rawMediaIO) {
        return 0;
    }
    return m_rawMediaIO->EstimateArchiveSize(bytes, files, directories);
}

uint64_t EDSK_DiskMedium::GetSpaceLeftAfterArchive(ARCH_MediumKind kind, uint64_t bytes, uint32_t files,
                                                   uint32_t directories, uint64_t available)
{
    if (kind != ARCH_DiskMedium || !m_rawMediaIO) {
        return 0;
    }
    return m_rawMediaIO->GetSpaceLeftAfterArchive(bytes, files, directories, available);
}

ARCH_ErrorCode EDSK_DiskMedium::CancelMount()
{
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
    if (status != 0) {
        const std::wstring text = L"Cannot read the free space of disk medium " + Path();
        throw COMN_Win32Exception(static_cast<int32_t>(status), text.c_str(), kFile, __LINE__);
    }
    return bytes;
}

ARCH_ErrorCode EDSK_DiskMedium::Mount(bool forWrite, uint32_t, uint32_t, std::wstring& driveName,
                                      SEQM_StreamBuffer*& streamBuffer)
{
    driveName = Path();
    streamBuffer = nullptr;
    if (!IsOnline()) {
        return ARCH_ErrorCode(ARCH_MSG_MEDIUM_OFFLINE, ARCH_KindTape);
    }
    if (m_rawMediaIO) {
        const uint32_t status = m_rawMediaIO->SetDevice(driveName.c_str(), forWrite);
        if (status != 0) {
            return ARCH_ErrorCode(status, ARCH_KindTape);
        }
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
    const uint32_t code = status.GetCode();
    if (!status.IsError() || code == ARCH_MSG_SOME_FILES_FAILED || code == ARCH_MSG_SOME_FILES_WARNED ||
        (operation == kCreate && code == ERROR_END_OF_MEDIA)) {
        return status;
    }
    static const wchar_t* const kWhat[] = {L"Read of archive failed.", L"Create of archive failed.",
                                           L"Verify of archive failed."};
    iEDSK_Log('E', kFile, __LINE__, kWhat[operation] + status.ToWString());
    return status;
}

ARCH_ErrorCode EDSK_DiskMedium::Unsupported(AELM_SaveSet& saveSet, Operation operation, uint32_t code)
{
    const ARCH_ErrorCode status(code, ARCH_KindLogic);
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
    if (saveSet.GetLocation().Get() != nullptr) {
        return saveSet.GetLocation()->type();
    }
    int32_t mediumClass = 0;
    int32_t kind = 0;
    saveSet.GetMediumKind(mediumClass, kind);
    return kind;
}

// 0 for the raw disk I/O, else the status that kind answers.
uint32_t KindStatus(int32_t kind)
{
    if (kind == ARCH_DiskMedium) {
        return 0;
    }
    return kind == ARCH_TapeItem || kind == ARCH_DiskFileItem ? ARCH_MSG_UNSUPPORTED_FUNCTION
                                                              : ARCH_MSG_INVALID_LOCATION_RECORD;
}

}  // namespace

ARCH_ErrorCode EDSK_DiskMedium::ReadArchive(AELM_SaveSet& saveSet, bool overwriteExisting, bool continueAfterErrors)
{
    const uint32_t code = KindStatus(LocationKind(saveSet));
    if (code != 0 || !m_rawMediaIO) {
        return Unsupported(saveSet, kRead, code != 0 ? code : ARCH_MSG_UNSUPPORTED_FUNCTION);
    }
    return Logged(kRead, m_rawMediaIO->RetrieveArchive(saveSet, overwriteExisting, continueAfterErrors));
}

ARCH_ErrorCode EDSK_DiskMedium::CreateArchive(AELM_SaveSet& saveSet, const AMDM_MediumLocation::Ptr& lastArchive)
{
    const uint32_t code = KindStatus(LocationKind(saveSet));
    if (code != 0 || !m_rawMediaIO) {
        return Unsupported(saveSet, kCreate, code != 0 ? code : ARCH_MSG_UNSUPPORTED_FUNCTION);
    }
    return Logged(kCreate, m_rawMediaIO->WriteArchive(saveSet, lastArchive));
}

ARCH_ErrorCode EDSK_DiskMedium::VerifyArchive(AELM_SaveSet& saveSet, bool fullVerify, bool continueAfterHardReadError)
{
    const uint32_t code = KindStatus(LocationKind(saveSet));
    if (code != 0 || !m_rawMediaIO) {
        return Unsupported(saveSet, kVerify, code != 0 ? code : ARCH_MSG_UNSUPPORTED_FUNCTION);
    }
    return Logged(kVerify, m_rawMediaIO->VerifyArchive(saveSet, fullVerify, continueAfterHardReadError));
}

uint32_t EDSK_DiskMedium::GetBlockSize()
{
    if (!m_rawMediaIO) {
        DIAG_OnPreconditionFailure(L"m_pRawMediaIO != 0", nullptr, kFile, __LINE__);
        return 0;
    }
    return m_rawMediaIO->blockSize();
}

void EDSK_DiskMedium::SetBlockSize(uint32_t blockSize)
{
    if (!m_rawMediaIO) {
        DIAG_OnPreconditionFailure(L"m_pRawMediaIO != 0", nullptr, kFile, __LINE__);
        return;
    }
    m_rawMediaIO->setBlockSize(blockSize);
}

uint32_t EDSK_DiskMedium::AllocateMediaIO()
{
    m_rawMediaIO = std::make_unique<EDSK_RawDiskIO>(Path());
    return 0;
}

COMN_Guid EDSK_DiskMedium::GetLibraryId() { return m_factory->GetLibraryIdOfMedium(GetMediumId()); }

bool EDSK_DiskMedium::IsOnline() { return m_factory->IsMediumOnline(GetMediumId()); }
