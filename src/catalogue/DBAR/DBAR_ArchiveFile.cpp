/*
 * Keeps the values of one archived file or folder and tests whether they are complete. Size, CRC
 * and primary data size each have a flag that their setter raises, so a real 0 differs from a
 * value never given. IsValid reads the flags of size and CRC, while the primary data size is
 * checked in its own getter. Id texts of both row forms go through one parser.
 */
#include "DBAR/DBAR_ArchiveFile.h"
#include "DBAR/DBAR_ArchiveFileText.h"

#include "DBAR/DBAR_Diagnostics.h"
#include "LCMN/LCMN_DebugLog.h"
#include "diag/DIAG_Assert.h"
#include "private/iDBAR_GuidText.h"

namespace {

const wchar_t kFile[] = L"DBAR_ArchiveFile";

// Records a failed test: a debug line, and false from then on.
void Fail(bool& valid, const wchar_t* text)
{
    LCMN_DEBUG_LOG(DBAR_DiagnosticControl(), LCMN_DebugEnabled, kFile, __LINE__, text);
    valid = false;
}

}  // namespace

DBAR_ArchiveFile::DBAR_ArchiveFile() = default;
DBAR_ArchiveFile::~DBAR_ArchiveFile() = default;

bool DBAR_ArchiveFile::SetFileIdFromText(const char* text) { return FileIdFromText(m_fileId, text); }

bool DBAR_ArchiveFile::FileIdFromText(COMN_Guid& id, const char* text)
{
    return iDBAR_GuidFromText(id, text, L"Invalid file id: '", kFile);
}

COMN_Guid DBAR_ArchiveFileText::FileId() const
{
    COMN_Guid id;
    DBAR_ArchiveFile::FileIdFromText(id, idText.c_str());
    return id;
}

void DBAR_ArchiveFile::SetBytesWhenArchived(uint64_t bytes)
{
    m_bytesWhenArchived = bytes;
    m_isBytesWhenArchivedValid = true;
}

void DBAR_ArchiveFile::SetCrcWhenArchived(uint32_t crc)
{
    m_crcWhenArchived = crc;
    m_isCrcWhenArchivedValid = true;
}

uint64_t DBAR_ArchiveFile::GetPrimaryDataSize() const
{
    // IsValid does not look at this flag, so a caller has to ask IsPrimaryDataSizeValid first, as
    // the registration does.
    if (!m_isPrimaryDataSizeWhenArchivedValid) {
        DIAG_OnAssertFailure(L"m_isPrimaryDataSizeWhenArchivedValid", nullptr, kFile, __LINE__);
    }
    return m_primaryDataSizeWhenArchived;
}

void DBAR_ArchiveFile::SetPrimaryDataSize(uint64_t size)
{
    m_primaryDataSizeWhenArchived = size;
    m_isPrimaryDataSizeWhenArchivedValid = true;
}

// No test returns early: one call logs each failed rule, not just the first.
bool DBAR_ArchiveFile::IsValid(bool checkCreationDate, bool checkPathId) const
{
    bool valid = true;
    if (m_mediumLocation.length() < 1 || m_mediumLocation.length() > DBAR_MAX_LOCATION_WCHARS) {
        Fail(valid, L"m_mediumLocation is invalid");
    }
    if (!m_isBytesWhenArchivedValid) {
        Fail(valid, L"m_bytesWhenArchived is invalid");
    }
    if (!m_isCrcWhenArchivedValid) {
        Fail(valid, L"m_crcWhenArchived is invalid");
    }
    if (!m_modifiedDateWhenArchive.isValid()) {
        Fail(valid, L"m_modifiedDateWhenArchive is invalid");
    }
    if (m_pathKind != kPathKindFile && m_pathKind != kPathKindFolder) {
        Fail(valid, L"m_pathKind is invalid");
    }
    // One of the two is enough: a null id with owner 7 passes, a null id with owner 0 fails.
    if (m_fileId.IsNull() && m_ownerPathId == 0) {
        Fail(valid, L"file is neither owned nor has a valid id");
    }
    // Path id and creation date count only when the caller asks for them.
    if (checkPathId && m_pathId == 0) {
        Fail(valid, L"m_pathId is invalid");
    }
    if (checkCreationDate && !m_creationDateWhenArchive.isValid()) {
        Fail(valid, L"m_creationDateWhenArchive is invalid");
    }
    return valid;
}
