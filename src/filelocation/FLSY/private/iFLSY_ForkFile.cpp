#include "private/iFLSY_ForkFile.h"

#include <vector>

#include "COMN/COMN_MessageText.h"
#include "LFIL/LFIL_CheckedFile.h"
#include "LFIL/LFIL_FileUtils.h"
#include "LFIL/LFIL_NotFound.h"
#include "private/iFLSY_FileCalls.h"
#include "private/iFLSY_Open.h"
#include "win32/Win32File.h"
#include "win32/Win32Handle.h"

namespace {

std::wstring KindText(PlatformEntryKind kind)
{
    switch (kind) {
    case PlatformEntryFile:
        return L"a file";
    case PlatformEntryFolder:
        return L"a folder";
    case PlatformEntryFifo:
        return L"a FIFO";
    case PlatformEntrySocket:
        return L"a socket";
    case PlatformEntryDevice:
        return L"a device";
    case PlatformEntryLinkLoop:
        return L"a symbolic link that cannot be resolved";
    default:
        return L"nothing";
    }
}

// What lies at a name whose open failed (found, error): its description
// after the fork file's path, empty when nothing lies there; error becomes
// the error the file's read fails with.
std::wstring Describe(const PlatformFoundEntry& found, DWORD openError, DWORD& error)
{
    error = ERROR_CANT_ACCESS_FILE;
    switch (found.kind) {
    case PlatformEntryFolder:
        return found.link ? L"is a symbolic link to a folder" : L"is a folder";
    case PlatformEntryFifo:
    case PlatformEntryDevice:
        return found.link ? L"is a symbolic link to " + KindText(found.kind) : L"is not a regular file (a FIFO or a device)";
    case PlatformEntrySocket:
        return found.link ? L"is a symbolic link to a socket" : L"is not a regular file (a socket or a device)";
    default:
        break;
    }
    if (found.link && LFIL_IsNotFound(openError)) {
        return L"is a symbolic link that leads nowhere";
    }
    if (LFIL_IsNotFound(openError)) {
        // Nothing there (its folder missing, or no name there).
        error = ERROR_FILE_NOT_FOUND;
        return std::wstring();
    }
    error = openError;
    return L"cannot be opened: " + COMN_SystemText(openError);
}

}  // namespace

std::wstring iFLSY_FolderFault(const std::wstring& folder, const wchar_t* what, PlatformEntryKind kind, bool link)
{
    const std::wstring is = !link                         ? KindText(kind)
                            : kind == PlatformEntryNone ? std::wstring(L"a symbolic link that leads nowhere")
                                                        : L"a symbolic link to " + KindText(kind);
    return L"the folder " + folder + L" that would keep the " + what + L" is " + is;
}

std::wstring iFLSY_TwinsFault(const LFIL_NameAt& name, const wchar_t* what, const std::vector<std::wstring>& names)
{
    std::wstring text = L"the " + std::wstring(what) + L"s ";
    for (size_t i = 0; i < names.size(); ++i) {
        text += i == 0 ? L"" : i + 1 == names.size() ? L" and " : L", ";
        text += name.Sibling(names[i]).path;
    }
    return text + L" differ only in letter case";
}

iFLSY_ForkFile iFLSY_OpenForkFile(const LFIL_NameAt& name, const wchar_t* what, bool beforeDeletion)
{
    iFLSY_ForkFile fork;
    PlatformFoundEntry found;
    DWORD openError = 0;
    HANDLE handle = iFLSY_OpenFileOnlyWithRetries(name, found, openError);
    if (handle != INVALID_HANDLE_VALUE) {
        fork.name = found.name;
        const std::vector<std::wstring> twins = beforeDeletion && fork.name == name.LastComponent()
                                                    ? name.CaselessSiblings(fork.name)
                                                    : std::vector<std::wstring>();
        if (twins.empty()) {
            fork.handle = handle;
            return fork;
        }
        ::CloseHandle(handle);
        std::vector<std::wstring> both{fork.name};
        both.insert(both.end(), twins.begin(), twins.end());
        fork.name.clear();
        fork.error = ERROR_CANT_RESOLVE_FILENAME;
        fork.fault = iFLSY_TwinsFault(name, what, both);
        return fork;
    }
    if (beforeDeletion && found.folderKind != PlatformEntryNone) {
        // Its folder is no folder: no fork file can be kept there, and
        // whatever lies in that folder's place is not taken for none by the
        // check before a deletion, whose deletion would meet it (every
        // other reader reads the file as one without forks, as it is).
        fork.error = ERROR_CANT_ACCESS_FILE;
        fork.fault = iFLSY_FolderFault(LFIL_GetDirectoryPart(name.path.c_str()).std(), what, found.folderKind,
                                       found.folderLink != FALSE);
        return fork;
    }
    if (openError == ERROR_CANT_RESOLVE_FILENAME && found.kind == PlatformEntryNone && !found.link) {
        // Several names differ from it only in letter case, none is it.
        const std::vector<std::wstring> twins = name.CaselessSiblings(std::wstring());
        if (twins.size() > 1) {
            fork.error = ERROR_CANT_RESOLVE_FILENAME;
            fork.fault = iFLSY_TwinsFault(name, what, twins);
            return fork;
        }
    }
    const std::wstring description = Describe(found, openError, fork.error);
    if (!description.empty()) {
        fork.fault = L"the " + std::wstring(what) + L" " + name.path + L" " + description;
    }
    return fork;
}

iFLSY_ForkFileSize iFLSY_MeasureForkFile(HANDLE handle, bool examine, PlatformExaminedFile& examined)
{
    iFLSY_ForkFileSize measured;
    if (examine && LFIL_ExamineHandle(handle, examined)) {
        measured.examined = true;
        measured.sized = true;
        measured.size = (static_cast<uint64_t>(examined.information.nFileSizeHigh) << 32) |
                        examined.information.nFileSizeLow;
        return measured;
    }
    measured.sized = iFLSY_FileSize(handle, measured.size);
    return measured;
}
