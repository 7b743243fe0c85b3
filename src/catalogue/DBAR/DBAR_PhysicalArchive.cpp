/*
 * Adds a list of files to the data of a physical archive and walks it by an index kept in the
 * object. ResetIteration must come before GetNextFile, and again after AddFile, ReleaseFiles or an
 * assignment, since each of these ends the walk.
 */
#include "DBAR/DBAR_PhysicalArchive.h"

#include "DBAR/DBAR_Diagnostics.h"
#include "LCMN/LCMN_DebugLog.h"
#include "diag/DIAG_Assert.h"

namespace {

const wchar_t kFile[] = L"DBAR_PhysicalArchive";

}  // namespace

DBAR_PhysicalArchive::DBAR_PhysicalArchive() = default;
DBAR_PhysicalArchive::~DBAR_PhysicalArchive() = default;

DBAR_PhysicalArchive::DBAR_PhysicalArchive(const DBAR_PhysicalArchive& other)
    : DBAR_PhysicalArchiveInfo(other), m_fileList(other.m_fileList)
{
}

DBAR_PhysicalArchive& DBAR_PhysicalArchive::operator=(const DBAR_PhysicalArchive& other)
{
    DBAR_PhysicalArchiveInfo::operator=(other);
    m_fileList = other.m_fileList;
    m_isListIterValid = false;
    m_position = 0;
    return *this;
}

// Goes through all checks instead of stopping at the first failure, so the debug log shows each of
// them. An archive without files is not valid.
bool DBAR_PhysicalArchive::IsValid() const
{
    bool valid = DBAR_PhysicalArchiveInfo::IsValid();
    if (m_fileList.empty()) {
        LCMN_DEBUG_LOG(DBAR_DiagnosticControl(), LCMN_DebugEnabled, kFile, __LINE__, L"m_fileList is empty");
        valid = false;
    }
    for (const DBAR_ArchiveFile& file : m_fileList) {
        if (!file.IsValid(true, false)) {
            LCMN_DEBUG_LOG(DBAR_DiagnosticControl(), LCMN_DebugEnabled, kFile, __LINE__, L"m_fileList is not valid");
            valid = false;
        }
    }
    return valid;
}

void DBAR_PhysicalArchive::AddFile(const DBAR_ArchiveFile& file)
{
    m_fileList.push_back(file);
    m_isListIterValid = false;
}

void DBAR_PhysicalArchive::ReleaseFiles()
{
    // Swapping with an empty vector gives the memory back, whereas clear() would keep the
    // capacity.
    std::vector<DBAR_ArchiveFile>().swap(m_fileList);
    m_isListIterValid = false;
}

void DBAR_PhysicalArchive::ResetIteration()
{
    m_position = 0;
    m_isListIterValid = true;
}

// The pointer leads into the vector, so it holds only until files are added or released.
bool DBAR_PhysicalArchive::GetNextFile(DBAR_ArchiveFile** file)
{
    if (!m_isListIterValid) {
        DIAG_OnPreconditionFailure(L"m_isListIterValid", nullptr, kFile, __LINE__);
        return false;
    }
    if (m_position >= m_fileList.size()) {
        return false;
    }
    *file = &m_fileList[m_position++];
    return true;
}
