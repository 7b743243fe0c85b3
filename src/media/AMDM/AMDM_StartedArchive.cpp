/*
 * Remembers what a started archive made on a medium, so that it can be taken away if the archive
 * is not settled. An object is filled through the Set methods and written by Record to a registry
 * value named after the archive id; Recorded reads such values back, and Discard removes the items
 * and then the value. Items are looked up beneath the medium folder and recognised by volume
 * serial number and file index, so another item now at the same path stays.
 */
#include "AMDM/AMDM_StartedArchive.h"

#include <cwchar>

#include "CNFG/CNFG_SoftwareRegKey.h"
#include "COMN/COMN_Exception.h"
#include "COMN/COMN_StreamOperators.h"
#include "COMN/COMN_WStringVector.h"
#include "LCMN/LCMN_AutoHandles.h"
#include "LFIL/LFIL_DirectoryTree.h"
#include "LFIL/LFIL_NotFound.h"
#include "private/iAMDM_Log.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"

namespace {

constexpr const wchar_t* kFile = L"AMDM_StartedArchive";
constexpr const wchar_t* kRecordsKey = L"Archiver\\StartedArchives";
// FromStrings refuses a record whose first string differs from this, so a change to the layout
// needs a new value here.
constexpr const wchar_t* kForm = L"1";
// Holds the place of an absent path, identity or mark. An empty string would not do, since it ends
// the list in a registry multi-string value.
constexpr const wchar_t* kNone = L"-";
// Strings before the companions: form, medium folder, the file or folder
// and its identity, the job's folder and its identity, the mark's path and
// text.
constexpr size_t kFixedStrings = 8;
// The most of a mark that is read: a raw archive's header metadata is a few
// hundred bytes.
constexpr DWORD kMarkBytes = 65536;
// Tries of a deletion that meets a sharing conflict, and the pause between.
constexpr int kDeleteTries = 5;
constexpr DWORD kDeletePauseMs = 100;

void Log(char category, int line, const std::wstring& text) { iAMDM_Log(category, kFile, line, text); }

// Volume 1A2B3C4D and index 5 give "1A2B3C4D:0000000000000005": 8 digits, a colon and 16 digits,
// 25 characters that fit the buffer with their terminator. ParseMade relies on the fixed width of
// the volume.
std::wstring IdentityText(const AMDM_StartedArchive::Made& made)
{
    if (!made.IsSet()) {
        return kNone;
    }
    wchar_t text[32];
    std::swprintf(text, 32, L"%08lX:%016llX", static_cast<unsigned long>(made.volume),
                  static_cast<unsigned long long>(made.index));
    return text;
}

// Hex digits only, at most 16 of them, at least one.
bool ParseHex(const std::wstring& text, uint64_t& value)
{
    if (text.empty() || text.size() > 16) {
        return false;
    }
    value = 0;
    for (wchar_t c : text) {
        const int digit = c >= L'0' && c <= L'9' ? c - L'0' : c >= L'A' && c <= L'F' ? c - L'A' + 10 : -1;
        if (digit < 0) {
            return false;
        }
        // Each digit adds four bits, so "1F" gives 1 * 16 + 15 = 31, and the limit of 16 digits
        // just fills the 64 bits. Lower-case digits are refused, as IdentityText writes upper
        // case.
        value = value << 4 | static_cast<uint64_t>(digit);
    }
    return true;
}

// A path and its identity text; "-" twice for nothing (only when allowed).
bool ParseMade(const std::wstring& path, const std::wstring& identity, bool optional, AMDM_StartedArchive::Made& made)
{
    made = AMDM_StartedArchive::Made();
    if (path == kNone && identity == kNone) {
        return optional;
    }
    const size_t colon = identity.find(L':');
    uint64_t volume = 0;
    // The colon must stand at position 8, so the volume has eight digits and fits a DWORD. A
    // missing colon gives npos and fails the same test before substr is reached.
    if (path.empty() || path == kNone || colon != 8 || !ParseHex(identity.substr(0, colon), volume) ||
        !ParseHex(identity.substr(colon + 1), made.index)) {
        return false;
    }
    made.path = path;
    made.volume = static_cast<DWORD>(volume);
    return true;
}

bool IsSame(const BY_HANDLE_FILE_INFORMATION& found, const AMDM_StartedArchive::Made& made)
{
    // A high part of 1 and a low part of 2 give 0x100000002. Examine joins the halves in the same
    // way, and the two must agree.
    const uint64_t index = uint64_t(found.nFileIndexHigh) << 32 | found.nFileIndexLow;
    return found.dwVolumeSerialNumber == made.volume && index == made.index;
}

std::wstring ErrorText(DWORD error) { return L" (error " + std::to_wstring(error) + L")"; }

// The first failure of a removal is the one answered.
void Keep(ARCH_ErrorCode& first, DWORD error)
{
    if (!first.IsError()) {
        first.Set(error, ARCH_KindDisk);
    }
}

}  // namespace

AMDM_StartedArchive::AMDM_StartedArchive(std::wstring archiveId, std::wstring mediumFolder)
    : m_archiveId(std::move(archiveId)), m_mediumFolder(std::move(mediumFolder))
{
}

// The item must already exist beneath the medium folder, since its identity is read from disk. On
// failure made keeps its former content, because it is written last.
bool AMDM_StartedArchive::Examine(const std::wstring& path, Made& made) const
{
    LFIL_NameBeneath name(path.c_str());
    BY_HANDLE_FILE_INFORMATION found{};
    if (!name.Open(m_mediumFolder.c_str()) || !name.Examine(found)) {
        return false;
    }
    made.path = path;
    made.volume = found.dwVolumeSerialNumber;
    made.index = uint64_t(found.nFileIndexHigh) << 32 | found.nFileIndexLow;
    return true;
}

bool AMDM_StartedArchive::SetMade(const std::wstring& path) { return Examine(path, m_made); }

void AMDM_StartedArchive::SetMark(std::wstring path, std::wstring text)
{
    m_markPath = std::move(path);
    m_markText = std::move(text);
}

bool AMDM_StartedArchive::SetParent(const std::wstring& path) { return Examine(path, m_parent); }

// Looks the path up afresh and compares identities, so it answers false when nothing was set, when
// the item cannot be examined, and when something else has taken its place.
bool AMDM_StartedArchive::StillMade() const
{
    Made now;
    return m_made.IsSet() && Examine(m_made.path, now) && now.volume == m_made.volume && now.index == m_made.index;
}

// FromStrings reads these by position, so the order must match there. With two companions the list
// has ten strings.
std::vector<std::wstring> AMDM_StartedArchive::ToStrings() const
{
    std::vector<std::wstring> strings = {kForm,
                                         m_mediumFolder,
                                         m_made.path,
                                         IdentityText(m_made),
                                         m_parent.IsSet() ? m_parent.path : kNone,
                                         IdentityText(m_parent),
                                         m_markPath.empty() ? kNone : m_markPath,
                                         m_markPath.empty() ? kNone : m_markText};
    strings.insert(strings.end(), m_companions.begin(), m_companions.end());
    return strings;
}

bool AMDM_StartedArchive::FromStrings(const std::vector<std::wstring>& strings)
{
    // The item made is required, while the parent may be absent. On a false return m_made and
    // m_parent may already have changed, so the object should not be used further.
    if (strings.size() < kFixedStrings || strings[0] != kForm || strings[1].empty() ||
        !ParseMade(strings[2], strings[3], false, m_made) || !ParseMade(strings[4], strings[5], true, m_parent)) {
        return false;
    }
    // The mark's path and text belong together: a record with one and not the other is refused.
    if ((strings[6] == kNone) != (strings[7] == kNone)) {
        return false;
    }
    m_mediumFolder = strings[1];
    m_markPath = strings[6] == kNone ? std::wstring() : strings[6];
    m_markText = strings[7] == kNone ? std::wstring() : strings[7];
    m_companions.assign(strings.begin() + kFixedStrings, strings.end());
    return true;
}

// A failure is logged and answered with false instead of an exception, which leaves it to the
// caller whether to go on without a record.
bool AMDM_StartedArchive::Record() const
{
    try {
        CNFG_SoftwareRegKey key;
        key.Connect(HKEY_LOCAL_MACHINE);
        key.CreateKey(kRecordsKey);
        COMN_WStringVector strings;
        for (std::wstring& text : ToStrings()) {
            strings.push_back(std::move(text));
        }
        key.SetMultiStringValue(m_archiveId.c_str(), strings);
        return true;
    } catch (const COMN_Exception& failure) {
        Log('W', __LINE__,
            iAMDM_Text(L"The start of archive ", m_archiveId, L" on ", m_mediumFolder,
                       L" could not be recorded: should the process end before the archive is settled, ", m_made.path,
                       L" stays. ", failure));
        return false;
    }
}

void AMDM_StartedArchive::Forget(const std::wstring& archiveId)
{
    try {
        CNFG_SoftwareRegKey key;
        key.Connect(HKEY_LOCAL_MACHINE);
        key.Open(kRecordsKey, KEY_ALL_ACCESS);
        key.DeleteValue(archiveId.c_str());
    } catch (const COMN_Exception& failure) {
        // A missing key or value means there is nothing to forget, so it is not logged.
        if (failure.GetCode() != ERROR_FILE_NOT_FOUND) {
            Log('W', __LINE__,
                iAMDM_Text(L"The record of archive ", archiveId, L"'s start could not be deleted: ", failure));
        }
    }
}

// A registry failure part of the way through ends the reading, and the records gathered until then
// are still returned.
std::vector<AMDM_StartedArchive> AMDM_StartedArchive::Recorded()
{
    std::vector<AMDM_StartedArchive> records;
    try {
        CNFG_SoftwareRegKey key;
        key.Connect(HKEY_LOCAL_MACHINE);
        key.Open(kRecordsKey, KEY_READ);
        const DWORD count = key.GetNumberOfValues();
        for (DWORD index = 0; index < count; ++index) {
            RWWString name;
            DWORD size = 0;
            key.EnumerateValues(index, name, nullptr, size);
            COMN_WStringVector strings;
            key.GetMultiStringValue(name.data(), strings);
            // The value's name is the archive id; the medium folder is empty until FromStrings
            // fills it in.
            AMDM_StartedArchive started(name.std(), std::wstring());
            if (!started.FromStrings(strings)) {
                Log('E', __LINE__,
                    L"The record of archive " + name.std() +
                        L"'s start is not one this program writes: it is left as it is");
                continue;
            }
            records.push_back(std::move(started));
        }
    } catch (const COMN_Exception& failure) {
        if (failure.GetCode() != ERROR_FILE_NOT_FOUND) {
            Log('W', __LINE__, iAMDM_Text(L"The records of started archives could not be read: ", failure));
        }
    }
    return records;
}

// Answers without an error when nothing was made, when the item is already gone, or when another
// item has its place. It answers with an error when the item or its mark cannot be examined, or
// when a deletion fails.
ARCH_ErrorCode AMDM_StartedArchive::Remove() const
{
    ARCH_ErrorCode first;
    if (!m_made.IsSet()) {
        return first;
    }
    DWORD unreadable = 0;
    LFIL_NameBeneath made(m_made.path.c_str());
    BY_HANDLE_FILE_INFORMATION found{};
    if (!made.Open(m_mediumFolder.c_str()) || !made.Examine(found)) {
        const DWORD error = GetLastError();
        if (!LFIL_IsNotFound(error)) {
            Log('E', __LINE__, L"Unable to examine " + m_made.path + L" of archive " + m_archiveId + ErrorText(error));
            return ARCH_ErrorCode(error, ARCH_KindDisk);
        }
        Log('i', __LINE__, L"Archive " + m_archiveId + L" left no " + m_made.path);
    } else if (!IsSame(found, m_made) || !MarkHolds(unreadable)) {
        // MarkHolds runs only after the identity has matched, so a non-zero value here means that
        // the item looks right but its mark could not be read.
        if (unreadable != 0) {
            // Neither ours nor another's for sure: the record stays.
            Log('E', __LINE__,
                L"Unable to read the mark " + m_markPath + L" of archive " + m_archiveId + ErrorText(unreadable));
            return ARCH_ErrorCode(unreadable, ARCH_KindDisk);
        }
        Log('W', __LINE__,
            m_made.path + L" is not the one archive " + m_archiveId + L" made: it stays, and so does all beside it");
        return first;
    } else {
        // Companions go before the item itself. Should the process end in between, the item is
        // still there and the next Remove comes to this branch again; once the item is gone,
        // companions are not looked at.
        for (const std::wstring& path : m_companions) {
            RemoveCompanion(path, first);
        }
        RWWString failed;
        const bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (!(folder ? LFIL_Delete(made, &failed)
                     : ForceDeleteCheckedFile(made, found, kDeleteTries, kDeletePauseMs))) {
            const DWORD error = GetLastError();
            Log('E', __LINE__,
                L"Unable to remove " + m_made.path + L" of archive " + m_archiveId + L": " + failed.std() +
                    ErrorText(error));
            Keep(first, error);
        } else {
            Log('i', __LINE__, L"Removed " + m_made.path + L" of the unrecorded archive " + m_archiveId);
        }
    }
    // Also reached when the item was already gone or could not be deleted. In the latter case the
    // parent is not empty if the item lies in it, and so it stays.
    RemoveParent();
    return first;
}

ARCH_ErrorCode AMDM_StartedArchive::Discard() const
{
    const ARCH_ErrorCode status = Remove();
    // The record goes only after a removal without an error; otherwise it stays for Recorded to
    // find and for another try. An item that proved to be another's counts as no error, so that
    // record goes too.
    if (!status.IsError()) {
        Forget(m_archiveId);
    }
    return status;
}

// Companions are recorded by path alone, so this relies on Remove having recognised the main item
// first. One that is already gone is no error; another failure is kept in first, and the caller
// goes on to the next companion.
void AMDM_StartedArchive::RemoveCompanion(const std::wstring& path, ARCH_ErrorCode& first) const
{
    LFIL_NameBeneath companion(path.c_str());
    BY_HANDLE_FILE_INFORMATION examined{};
    if (companion.Open(m_mediumFolder.c_str()) && companion.Examine(examined) &&
        ForceDeleteCheckedFile(companion, examined, kDeleteTries, kDeletePauseMs)) {
        return;
    }
    const DWORD error = GetLastError();
    if (!LFIL_IsNotFound(error)) {
        Log('E', __LINE__, L"Unable to remove " + path + L" of archive " + m_archiveId + ErrorText(error));
        Keep(first, error);
    }
}

void AMDM_StartedArchive::RemoveParent() const
{
    LFIL_NameBeneath parent(m_parent.path.c_str());
    BY_HANDLE_FILE_INFORMATION found{};
    // The parent is optional, and its identity must match, so a folder created later under the
    // same name is left alone. Failures are not reported, and do not affect the result of Remove.
    if (!m_parent.IsSet() || !parent.Open(m_mediumFolder.c_str()) || !parent.Examine(found) ||
        !IsSame(found, m_parent)) {
        return;
    }
    // Only while empty: what another archive put in it since keeps it.
    if (PlatformRemoveDirectoryAt(parent.Folder(), parent.Name().data())) {
        Log('i', __LINE__, L"Removed " + m_parent.path + L", made for archive " + m_archiveId);
    }
}

// Tells whether the mark allows the item to be this archive's. False with unreadable at 0 means
// that the mark names another archive; false with an error in it means that the question stays
// open.
bool AMDM_StartedArchive::MarkHolds(DWORD& unreadable) const
{
    // A mark that is not there tells nothing either.
    const auto missingOrUnread = [&unreadable] {
        const DWORD error = GetLastError();
        // An error code of 0 is turned into ERROR_READ_FAULT, because Remove tells an unread mark
        // from a foreign one by a non-zero value.
        unreadable = LFIL_IsNotFound(error) ? 0 : (error != 0 ? error : ERROR_READ_FAULT);
        return unreadable == 0;
    };
    if (m_markPath.empty()) {
        return true;
    }
    LFIL_NameBeneath mark(m_markPath.c_str());
    if (!mark.Open(m_mediumFolder.c_str())) {
        return missingOrUnread();
    }
    // Sharing everything keeps this read from blocking others that use the file. The reparse point
    // flag opens a link itself and not its target, which could lie outside the medium folder.
    LCMN_AutoHandle file(PlatformCreateFileAt(mark.Folder(), mark.Name().data(), GENERIC_READ,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT));
    if (!file.IsValid()) {
        return missingOrUnread();
    }
    std::string bytes(kMarkBytes, '\0');
    DWORD read = 0;
    if (!ReadFile(file.Get(), bytes.data(), kMarkBytes, &read, nullptr)) {
        return missingOrUnread();
    }
    // Cuts off the unused zero bytes, so the searches below see just what was read.
    bytes.resize(read);
    // A mark that names no archive (written in part, say) tells nothing.
    const std::string text = PlatformWideToUtf8(m_markText);
    // The key is the text up to and including '='. With the text "id=A7" the key is "id=": a mark
    // containing "id=A7" holds, one with just "id=B2" does not, and one without "id=" holds. A
    // text without '=' gives an empty key, which is found in any content, so then the whole text
    // has to be there.
    const std::string key = text.substr(0, text.find('=') + 1);
    return bytes.find(text) != std::string::npos || bytes.find(key) == std::string::npos;
}
