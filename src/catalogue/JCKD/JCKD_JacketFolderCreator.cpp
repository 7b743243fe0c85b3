/*
 * Makes a job's folder tree below a root. Create holds one LFIL_FoldersBeneath for the length of
 * the call and makes the mapped folders first, then the user-defined ones. Both the mapped step
 * and the list of user-defined names are virtual, so a derived class can extend the tree without
 * repeating the loop. Each folder goes through JCKD_CreateFolder, where a link on the way or a
 * failed hidden flag gives only a warning, while other errors throw and end the run. The security
 * descriptor is built when first needed and then kept for later folders and calls.
 */
#include "JCKD/JCKD_JacketFolderCreator.h"

#include <string>

#include "COMN/COMN_Win32Exception.h"
#include "JCKD/JCKD_Diagnostics.h"
#include "JCKD/JCKD_JacketFolderMap.h"
#include "LCMN/LCMN_DebugLog.h"
#include "LFIL/LFIL_FileUtils.h"
#include "LFIL/LFIL_FoldersBeneath.h"
#include "private/iJCKD_Log.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"

namespace {

const wchar_t kFile[] = L"JCKD_JacketFolderCreator";

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// Removes blanks at both ends and keeps those inside. In an all-blank text first runs up to last,
// so the result is empty, which UserDefinedEntries takes as the end of the list.
std::wstring Stripped(const std::wstring& text)
{
    size_t first = 0;
    size_t last = text.size();
    while (first < last && IsBlank(text[first])) {
        ++first;
    }
    while (last > first && IsBlank(text[last - 1])) {
        --last;
    }
    return text.substr(first, last - first);
}

// The entries of the list: separators in a row give no entry; the first
// entry that is blank ends the list.
std::vector<std::wstring> UserDefinedEntries(const std::wstring& list)
{
    std::vector<std::wstring> entries;
    size_t start = 0;
    while (start < list.size()) {
        size_t end = list.find(L';', start);
        if (end == std::wstring::npos) {
            end = list.size();
        }
        // "A;;B" gives A and B, since the empty piece between the separators fails this test. "A;
        // ;B" gives only A, because the piece of one blank is stripped to nothing and ends the
        // loop.
        if (end > start) {
            std::wstring entry = Stripped(list.substr(start, end - start));
            if (entry.empty()) {
                break;
            }
            entries.push_back(entry);
        }
        start = end + 1;
    }
    return entries;
}

}  // namespace

JCKD_JacketFolderCreator::JCKD_JacketFolderCreator() = default;

JCKD_JacketFolderCreator::~JCKD_JacketFolderCreator() = default;

// A page type other than 0 or 1 selects no mapped folder, but the user-defined entries are still
// handled.
void JCKD_JacketFolderCreator::Create(const RWWString& root, int32_t pageType)
{
    m_folders = std::make_unique<LFIL_FoldersBeneath>(root.std());
    // Drops the folder object on every way out, also when a folder throws, so that m_folders is
    // set only while Create runs.
    struct Done {
        std::unique_ptr<LFIL_FoldersBeneath>& folders;
        ~Done() { folders.reset(); }
    } done{m_folders};
    CreateMappedFolders(root, pageType);
    RWWString list;
    GetUserDefinedFolders(list);
    bool hidden = false;
    bool secured = false;
    RWWString base =
        LFIL_CombinePath(root, JCKD_GetJacketFolderPath(JCKD_UserDefinedFolderRoot, hidden, secured), L'\\');
    for (const std::wstring& entry : UserDefinedEntries(list.std())) {
        // The check comes before the entry is joined to the base, since a ".." in it could climb
        // out of the user-defined root. An entry of several levels, such as "Proofs\Old", passes.
        if (!JCKD_IsRelativeFolderPath(RWWString(entry))) {
            iJCKD_Log('W', kFile, __LINE__,
                      L"The user-defined folder '" + entry +
                          L"' does not lie below the job's root folder; it is skipped.");
            continue;
        }
        JCKD_CreateFolder(*m_folders, base + L"\\" + RWWString(entry), nullptr, false);
    }
    LCMN_DEBUG_LOG(JCKD_DiagnosticControl(), LCMN_DebugEnabled, kFile, __LINE__,
                   L"Created all folders for jacket below \"" << root.std() << L"\"");
}

void JCKD_JacketFolderCreator::CreateMappedFolders(const RWWString& root, int32_t pageType)
{
    CreateFoldersOfMap(root, pageType, JCKD_NumberOfJacketFolderKinds, JCKD_IsJacketFolderForPageType,
                       JCKD_GetJacketFolderPath);
}

// Call it only from within Create, as it dereferences m_folders. The two function pointers stand
// for one map and must both accept every kind from 0 to count - 1; a kind the map does not know
// throws out of the loop.
void JCKD_JacketFolderCreator::CreateFoldersOfMap(const RWWString& root, int32_t pageType, int32_t count,
                                                  IsForPageType isForPageType, FolderPath folderPath)
{
    for (int32_t kind = 0; kind < count; ++kind) {
        if (!isForPageType(kind, pageType)) {
            continue;
        }
        bool hidden = false;
        bool secured = false;
        // Bound by reference, so folderPath must return a string that outlives the call, as the
        // entries of the static maps do.
        const RWWString& path = folderPath(kind, hidden, secured);
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (secured) {
            if (!m_securityBuilt) {
                // A descriptor that cannot be built leaves the folder unsecured.
                m_securityDescriptor.Build();
                m_securityBuilt = true;
            }
            descriptor = m_securityDescriptor.Get();
        }
        JCKD_CreateFolder(*m_folders, LFIL_CombinePath(root, path, L'\\'), descriptor, hidden);
    }
}

void JCKD_CreateFolder(LFIL_FoldersBeneath& folders, const RWWString& path, PSECURITY_DESCRIPTOR descriptor,
                       bool hidden)
{
    LCMN_DEBUG_LOG(JCKD_DiagnosticControl(), LCMN_DebugEnabled, kFile, __LINE__,
                   L"Creating folder \"" << path.std() << L"\"");
    // A null descriptor asks for the default security of Windows. The length must be set, as Win32
    // structures of this kind are told apart by it.
    SECURITY_ATTRIBUTES security{};
    security.nLength = sizeof(security);
    security.lpSecurityDescriptor = descriptor;
    security.bInheritHandle = TRUE;
    if (folders.OpenFolder(path.std(), true, &security) == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_CANT_RESOLVE_FILENAME) {
            // Nothing is made through a link; the rest of the tree goes on.
            iJCKD_Log('W', kFile, __LINE__,
                      L"Not creating folder " + path.std() + L": a folder on its way is a symbolic link");
            return;
        }
        // The error code is captured before the log call, which could change the thread's last
        // error. The throw then ends the caller's loop, so the folders after this one are not
        // attempted.
        COMN_Win32Exception failure(static_cast<int32_t>(GetLastError()), path, kFile, __LINE__);
        iJCKD_Log('E', kFile, __LINE__, L"Error creating folder " + path.std() + L": " + failure.GetText());
        throw failure;
    }
    LFIL_NameAt name;
    // The attribute is set through the opened parent folder and the last name, not through the
    // full path. If OpenName fails the second call is not made, and the warning reports the error
    // of whichever call failed.
    if (hidden && (!folders.OpenName(path.std(), false, name) ||
                   !PlatformSetFileAttributesAt(name.folder, name.name.c_str(), FILE_ATTRIBUTE_HIDDEN))) {
        COMN_Win32Exception failure(static_cast<int32_t>(GetLastError()), L"", kFile, __LINE__);
        iJCKD_Log('W', kFile, __LINE__,
                  std::wstring(L"Unable to make folder hidden, SetFileAttributes Error: ") + failure.GetText());
    }
    LCMN_DEBUG_LOG(JCKD_DiagnosticControl(), LCMN_DebugVerbose, kFile, __LINE__,
                   L"Created folder \"" << path.std() << L"\"");
}
