/*
 * Opens objects for backup readers and writers, waiting out sharing violations, and answers the
 * file-system flags of their volumes. The open functions differ only in the call they hand to
 * OpenRetrying, which runs the attempts, logs and reports the error. The flags are kept in a map
 * shared between threads, by volume root, and are asked for again once an answer is five seconds
 * old.
 */
#include "private/iFLSY_Open.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "FLSY/FLSY_Settings.h"
#include "FLSY/FLSY_VolumeInfo.h"
#include "LFIL/LFIL_CreateFile.h"
#include "LFIL/LFIL_PathText.h"
#include "private/iFLSY_Report.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"
#include "win32/Win32Sync.h"

namespace {

const wchar_t kFile[] = L"iFLSY_Open";
constexpr std::chrono::seconds kVolumeAnswerTime{5};
constexpr size_t kVolumesKept = 256;

struct VolumeAnswer {
    DWORD flags = 0;
    // A steady clock, so setting the system time neither prolongs nor shortens an answer's life.
    std::chrono::steady_clock::time_point asked;
};

std::mutex& VolumesLock()
{
    static std::mutex lock;
    return lock;
}

// The flags of volumes by root, as last asked.
std::map<std::wstring, VolumeAnswer, std::less<>>& Volumes()
{
    // Used only under VolumesLock. std::less<> lets find take the root as a view, without building
    // a string at every open.
    static std::map<std::wstring, VolumeAnswer, std::less<>> volumes;
    return volumes;
}

// Calls open up to FLSY_MaxRetries times while it answers a sharing
// violation; path names the object in the messages.
template <typename Open>
HANDLE OpenRetrying(const wchar_t* path, Open open, DWORD& error)
{
    // At least one attempt is made even when the setting is 0, so error is always set.
    DWORD attempts = std::max<DWORD>(FLSY_MaxRetries(), 1);
    for (DWORD attempt = 1; attempt <= attempts; ++attempt) {
        HANDLE handle = open();
        // Read straight after the open, before logging or sleeping can change the thread's last
        // error.
        error = handle != INVALID_HANDLE_VALUE ? 0 : GetLastError();
        if (error == 0) {
            return handle;
        }
        if (error != ERROR_SHARING_VIOLATION) {
            break;
        }
        if (attempt == 1) {
            iFLSY_Log('i', kFile, __LINE__, L"Sharing violation on opening '" + std::wstring(path) + L"'");
        }
        // No sleep follows the last attempt: three attempts wait twice.
        if (attempt < attempts) {
            Sleep(FLSY_RetrySleep());
        }
    }
    // A lasting sharing violation was already logged at the first attempt.
    if (error != ERROR_SHARING_VIOLATION) {
        iFLSY_Debug(kFile, __LINE__, L"Error on opening '" + std::wstring(path) + L"'." + iFLSY_StatusText(error));
    }
    return INVALID_HANDLE_VALUE;
}

}  // namespace

HANDLE iFLSY_OpenWithRetries(const LFIL_NameAt& target, DWORD access, DWORD shareMode, DWORD disposition, DWORD flags,
                             DWORD& error)
{
    // The final false turns off the callee's own retry; otherwise the two retry counts would
    // multiply.
    return OpenRetrying(
        target.path.c_str(),
        [&] { return LFIL_CreateFileAt(target, access, shareMode, nullptr, disposition, flags, false); }, error);
}

HANDLE iFLSY_OpenWithRetries(const wchar_t* path, DWORD access, DWORD shareMode, DWORD disposition, DWORD flags,
                             DWORD& error)
{
    return OpenRetrying(
        path, [&] { return LFIL_CreateFile(path, access, shareMode, nullptr, disposition, flags, nullptr, false); },
        error);
}

HANDLE iFLSY_OpenFileOnlyWithRetries(const LFIL_NameAt& target, PlatformFoundEntry& found, DWORD& error)
{
    return OpenRetrying(
        target.path.c_str(),
        [&] { return PlatformOpenFileOnlyAt(target.folder, target.name.c_str(), FILE_SHARE_READ, &found); }, error);
}

DWORD iFLSY_FileSystemFlags(const wchar_t* path)
{
    // Asked at every open of a backup stream, the same few volumes over and
    // over: an answer stands for its volume (its share or drive, read from
    // the path in place) for a few seconds.
    const std::wstring_view root = LFIL_RootText(path);
    // A path without a root has no key: its volume is asked every time and the answer is not kept.
    const bool byRoot = !root.empty();
    const auto now = std::chrono::steady_clock::now();
    if (byRoot) {
        // The lock is dropped before the volume is asked, so a slow one does not hold up opens on
        // others. Two threads may then ask at once, and the later answer replaces the earlier.
        std::lock_guard<std::mutex> guard(VolumesLock());
        const auto known = Volumes().find(root);
        if (known != Volumes().end() && now - known->second.asked < kVolumeAnswerTime) return known->second.flags;
    }
    DWORD flags = 0;
    DWORD status = FLSY_GetVolumeInfo(path, nullptr, &flags);
    // A failure is not kept, so the next call asks again.
    if (status != 0) {
        iFLSY_Log('E', kFile, __LINE__,
                  L"Cannot get filesystem info for " + std::wstring(path) + iFLSY_StatusText(status));
        return flags;
    }
    if (byRoot) {
        std::lock_guard<std::mutex> guard(VolumesLock());
        // The map is emptied whole when it holds 256 roots, which bounds it and costs no more than
        // asking again.
        if (Volumes().size() >= kVolumesKept) Volumes().clear();
        Volumes().insert_or_assign(std::wstring(root), VolumeAnswer{flags, now});
    }
    return flags;
}
