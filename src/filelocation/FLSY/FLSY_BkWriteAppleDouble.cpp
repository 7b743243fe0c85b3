/*
 * Gathers the Macintosh streams of a backup stream in memory and writes them as one companion
 * file; all other streams go to the target through the base class. The base class's Write asks
 * Dispose about each header, hands the content of an accepted stream to Keep piece by piece, and
 * calls Kept at its end, which moves m_collecting into m_entries. Finish turns m_entries into the
 * companion before the base class closes the target, and Close drops whatever is still held. The
 * companion is built under a temporary name and then moved into place, so a failed write does not
 * leave half a file under the real name.
 */
#include "FLSY/FLSY_BkWriteAppleDouble.h"

#include <algorithm>
#include <cstring>

#include "COMN/COMN_MessageText.h"
#include "FLSY/FLSY_TemporaryNames.h"
#include "LFIL/LFIL_CreateFile.h"
#include "LFIL/LFIL_FileUtils.h"
#include "private/iFLSY_Companions.h"
#include "private/iFLSY_MacStreams.h"
#include "private/iFLSY_Report.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"
#include "win32/Win32Handle.h"

namespace {

const wchar_t kFile[] = L"FLSY_BkWriteAppleDouble";

std::wstring Number(unsigned long long value) { return std::to_wstring(value); }

}  // namespace

FLSY_BkWriteAppleDouble::FLSY_BkWriteAppleDouble() = default;

// Entries that Finish has not written are dropped here, not saved. The call names its class
// because a destructor cannot reach an override further down.
FLSY_BkWriteAppleDouble::~FLSY_BkWriteAppleDouble() { FLSY_BkWriteAppleDouble::Close(); }

FLSY_BkWriteSFM::Disposition FLSY_BkWriteAppleDouble::Dispose(const BYTE* header, const wchar_t*& reason)
{
    const uint32_t entryId = iFLSY_MacStreamEntryId(header);
    // An id of 0 means the stream is none of the Macintosh ones, so the base class writes it to
    // the target.
    if (entryId == 0) {
        return Disposition::Write;
    }
    reason = iFLSY_RefusedMacStream(header, entryId);
    if (reason != nullptr) {
        return Disposition::Skip;
    }
    m_collecting.id = entryId;
    m_collecting.bytes.clear();
    return Disposition::Keep;
}

void FLSY_BkWriteAppleDouble::Keep(const BYTE* data, size_t count)
{
    // The buffer grows with the bytes that come, whatever the header said.
    m_collecting.bytes.insert(m_collecting.bytes.end(), data, data + count);
    // Of the kept streams only the resource fork enters the CRC, in the order its pieces arrive;
    // the other kinds are stored without being counted in it.
    if (m_collecting.id == FLSY_EntryResourceFork && GetCalculateCRC()) {
        UpdateCRC(data, count);
    }
}

void FLSY_BkWriteAppleDouble::Kept()
{
    // An id occurs once in m_entries: a later stream replaces the bytes of an earlier one and
    // keeps its place. A resource fork, Finder info and a second resource fork leave two entries,
    // the first with the second fork's bytes.
    auto same = std::find_if(m_entries.begin(), m_entries.end(),
                             [this](const Entry& entry) { return entry.id == m_collecting.id; });
    if (same != m_entries.end()) {
        same->bytes.swap(m_collecting.bytes);
    } else {
        m_entries.push_back(std::move(m_collecting));
    }
    // After the swap m_collecting holds the replaced bytes, and after the move its state is
    // unspecified; a fresh Entry clears both cases.
    m_collecting = Entry();
}

bool FLSY_BkWriteAppleDouble::Put(HANDLE file, const void* bytes, DWORD count, const std::wstring& what)
{
    DWORD written = 0;
    if (!::WriteFile(file, bytes, count, &written, nullptr)) {
        // Taken before the log text is built, since later calls may change the thread's last
        // error.
        const DWORD error = ::GetLastError();
        iFLSY_Log('W', kFile, __LINE__,
                  L"Failed to write " + what + L" for file name = " + GetPath() + L" WinError = " + Number(error));
        SetLastError(error);
        return false;
    }
    // WriteFile can succeed with fewer bytes than asked and then leaves no error code to read, so
    // ERROR_DISK_FULL is recorded for it.
    if (written < count) {
        iFLSY_Log('W', kFile, __LINE__,
                  L"Failed to write " + what + L" for file name = " + GetPath() + L" WinError = " +
                      Number(ERROR_DISK_FULL) + L" only put = " + Number(written));
        SetLastError(ERROR_DISK_FULL);
        return false;
    }
    return true;
}

std::wstring FLSY_BkWriteAppleDouble::ShownPath() const
{
    return LFIL_GetAppleDoubleCompanion(GetPath().c_str()).std();
}

std::wstring FLSY_BkWriteAppleDouble::Shown() const { return L"the AppleDouble file " + ShownPath(); }

void FLSY_BkWriteAppleDouble::WriteCompanion()
{
    iFLSY_Companions companions(FLSY_BackupFactory::KindAppleDouble);
    LFIL_NameAt companion;
    companions.Of(GetTarget(), companion);
    // With no Macintosh streams, a companion left by an earlier file of this name would attach
    // foreign data to the new one, so it is removed. One that does not exist is no failure.
    if (m_entries.empty()) {
        if (!PlatformDeleteFileAt(companion.folder, companion.name.c_str()) &&
            ::GetLastError() != ERROR_FILE_NOT_FOUND) {
            const DWORD error = ::GetLastError();
            FailForks(error, Shown() + L" cannot be removed: " + COMN_SystemText(error));
        }
        return;
    }
    std::vector<AppleDoubleEntry> descriptors(m_entries.size());
    for (size_t i = 0; i < m_entries.size(); ++i) {
        descriptors[i].SetId(m_entries[i].id);
        descriptors[i].SetLength(static_cast<uint32_t>(m_entries[i].bytes.size()));
    }
    // All descriptors are completed before the first write because they stand ahead of the data:
    // three entries give the header, three descriptors, then three blocks of data.
    FLSY_LayOutAppleDoubleEntries(descriptors.data(), descriptors.size());

    // The temporary lies in the companion's own folder, so the later move is a rename there.
    // CREATE_ALWAYS empties a leftover of the same name.
    const LFIL_NameAt temporary = companion.Sibling(companion.LastComponent() + FLSY_CompanionTemporarySuffix);
    HANDLE file = LFIL_CreateFileAt(temporary, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, true);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        iFLSY_Log('i', kFile, __LINE__,
                  L"Did not open dot-underscore file, path = " + ShownPath() + L" WinError = " + Number(error));
        FailForks(error, Shown() + L" cannot be written: " + COMN_SystemText(error));
        return;
    }
    AppleDoubleHeader header;
    header.Init();
    header.SetNumEntries(static_cast<uint16_t>(descriptors.size()));
    bool ok = Put(file, &header, sizeof header, L"apple-double-header");
    // ok in the loop conditions stops at the first failed Put, so the error reported below is the
    // one that Put recorded.
    for (size_t i = 0; ok && i < descriptors.size(); ++i) {
        ok = Put(file, &descriptors[i], sizeof descriptors[i], L"descriptor (i=" + Number(i) + L")");
    }
    for (size_t i = 0; ok && i < m_entries.size(); ++i) {
        // Declared outside the branch so that data still points to live bytes when Put runs.
        std::vector<BYTE> finderInfo;
        const std::vector<BYTE>* data = &m_entries[i].bytes;
        if (m_entries[i].id == FLSY_EntryFinderInfo) {
            finderInfo = iFLSY_FinderInfo(m_entries[i].bytes);
            data = &finderInfo;
        }
        ok = Put(file, data->data(), static_cast<DWORD>(data->size()), L"entry (i=" + Number(i) + L")");
    }
    // The close stands first in the condition so that it happens after a failed write too; its own
    // error is recorded only when nothing failed before it.
    if (!::CloseHandle(file) && ok) {
        SetLastError(::GetLastError());
        ok = false;
    }
    if (!ok) {
        FailForks(GetLastError(), Shown() + L" could not be written whole: " + COMN_SystemText(GetLastError()));
    } else if (!PlatformMoveFileAt(companion.folder, temporary.name.c_str(), companion.name.c_str(),
                                   MOVEFILE_REPLACE_EXISTING)) {
        const DWORD error = ::GetLastError();
        iFLSY_Log('W', kFile, __LINE__,
                  L"Failed to put dot-underscore file in place, path = " + ShownPath() + L" WinError = " +
                      Number(error));
        FailForks(error, Shown() + L" cannot be put in place: " + COMN_SystemText(error));
        ok = false;
    }
    // Only a failure leaves the temporary behind; a successful move has already taken that name
    // away.
    if (!ok) {
        PlatformDeleteFileAt(temporary.folder, temporary.name.c_str());
    }
}

void FLSY_BkWriteAppleDouble::Finish()
{
    // A writer whose target never opened has no entries, and WriteCompanion would then delete an
    // existing companion.
    if (!IsOpen()) {
        return;
    }
    WriteCompanion();
    FLSY_BkWriteSFM::Finish();
}

void FLSY_BkWriteAppleDouble::Close()
{
    // Entries that stayed here would end up in the companion of the next file written with this
    // object.
    m_entries.clear();
    m_collecting = Entry();
    FLSY_BkWriteSFM::Close();
}
