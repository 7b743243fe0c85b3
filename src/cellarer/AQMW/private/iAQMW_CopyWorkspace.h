#pragma once
// The temporary workspace of one logical copy: the folder TempLocation\<task
// id> on disk, the files queued or restored there and, per file, how many
// target pools still have to archive it.
//
// A workspace file is named <workspace>\<physical archive id of the copy it
// is read from>\<catalogue path id>; two queued files of one such name get
// letters appended to the second (a, then ab, abc ... up to z), and past
// that a serial, so that every queued file has a name of its own. The
// bookkeeping is keyed by the full name, never by a hash of it: two files
// sharing a key would share a count, and the first release would delete a
// file another pool has still to read.
//
// The registry keeps one REG_DWORD value per live workspace, named by its
// path, under "Archiver\CopyWorkspaces" of the configuration's software
// key: a copy that ends without removing its workspace (the process ended
// or crashed) leaves the value, and the next program start removes both.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "COMN/COMN_Guid.h"

class AELM_ArchiveFileInstance;
class LFIL_FoldersBeneath;

class iAQMW_CopyWorkspace {
public:
    // TempLocation, a backslash and the task id in decimal.
    static std::wstring MakePath(const std::wstring& tempLocation, int32_t taskId);

    explicit iAQMW_CopyWorkspace(std::wstring path);
    ~iAQMW_CopyWorkspace();
    iAQMW_CopyWorkspace(const iAQMW_CopyWorkspace&) = delete;
    iAQMW_CopyWorkspace& operator=(const iAQMW_CopyWorkspace&) = delete;

    const std::wstring& GetPath() const { return m_path; }
    // <workspace>\<archive id as UUID text>\<path id in decimal>.
    std::wstring FilePath(const COMN_Guid& physicalArchiveId, uint64_t pathId) const;

    // Lengthens the path until no queued file has it, and answers it.
    const std::wstring& MakeUniqueFileKey(std::wstring& path) const;
    // The names MakeUniqueFileKey has looked up: work counted, not timed.
    size_t GetNameProbes() const { return m_nameProbes; }
    // A file queued for retrieval into the workspace: no pool holds it yet;
    // its bytes count as in use from now on.
    void AddQueuedFile(const std::wstring& path, uint64_t size);
    // One more pool will archive the file.
    void AddPoolReference(const std::wstring& path);
    // A file whose retrieve failed: its bytes come back, its file (if any)
    // is deleted and it is forgotten. A deletion failure is logged; the
    // answer is the deletion's error, 0 when it went.
    uint32_t DropFailedFile(AELM_ArchiveFileInstance& file);
    // One pool has archived the file; after the last one its file is
    // deleted and its bytes come back. Answers whether the file went.
    bool ReleaseArchivedFile(AELM_ArchiveFileInstance& file);
    // Closes the folders the deletions hold open: the workspace and the
    // folder of the last file deleted, kept from one deletion to the next
    // so that the files of one folder cost no open of it each. The next
    // deletion opens them again.
    void CloseFolders();

    bool HasFile(const std::wstring& path) const { return m_files.count(path) != 0; }
    // Pools still to archive the file; 0 for an unknown file.
    uint32_t GetPoolReferences(const std::wstring& path) const;
    bool IsEmpty() const { return m_files.empty(); }
    size_t GetFileCount() const { return m_files.size(); }
    // The most files it held at once.
    size_t GetMostFiles() const { return m_mostFiles; }
    uint64_t GetBytesInUse() const { return m_bytesInUse; }

    // The registry record of live workspaces. Record answers 0 or the code
    // of the failure to set the value (logged as a warning).
    static uint32_t Record(const std::wstring& path);
    // Removes the folder tree and then the value; a missing key is no
    // failure. A failure to delete the value is logged when asked and its
    // code answered, else 0.
    static uint32_t Remove(const std::wstring& path, bool logFailure);
    // Removes every workspace the registry still records (copies that
    // ended without cleaning up). Answers the code of the last failure,
    // else 0.
    static uint32_t CleanupFailedCopies();

private:
    static constexpr std::wstring_view kLetters = L"abcdefghijklmnopqrstuvwxyz";

    // The name MakeUniqueFileKey tries at the index: the path itself (0),
    // then with "a", "ab" ... every letter appended (1 to 26), then with
    // every letter, "~" and a serial from 1.
    static std::wstring Lengthened(const std::wstring& path, uint64_t index);
    // HasFile, counted.
    bool IsTaken(const std::wstring& name) const;
    // A name left the workspace: the search for its path starts no later
    // than its index again.
    void GiveNameBack(const std::wstring& name);
    void Release(AELM_ArchiveFileInstance& file, const std::wstring& path);
    // Deletes a file or folder of the workspace, reached from the workspace
    // without passing a link; a missing one is no failure. The file
    // instance's own deletion is not used: it would record the job's
    // registered file as offline in the catalogue, and only a copy went.
    // Answers 0 or the deletion's error (logged).
    uint32_t DeleteWorkspaceFile(const std::wstring& path);

    std::wstring m_path;
    // The folders from the workspace down to the last file deleted.
    std::unique_ptr<LFIL_FoldersBeneath> m_folders;
    // Workspace file → pools still to archive it (at most 8).
    std::map<std::wstring, uint8_t> m_files;
    uint64_t m_bytesInUse = 0;
    size_t m_mostFiles = 0;
    // Per path whose own name was taken when a file was queued: the index
    // of the first lengthening that may be free, so that many files queued
    // under one path (the new files of an archive all have path id 0) do
    // not look at every name queued before them.
    mutable std::map<std::wstring, uint64_t> m_firstFree;
    mutable size_t m_nameProbes = 0;
};

// Bytes free to the caller on the disk of the folder; false with the Win32
// error when the system cannot tell.
bool iAQMW_GetFreeDiskSpace(const std::wstring& folder, uint64_t& freeBytes, uint32_t& error);
// The free bytes less the reserve for other processes, 0 when the reserve
// exceeds them.
uint64_t iAQMW_UsableSpace(uint64_t freeBytes, uint64_t reserve);
// Whether a copy may start: the usable space holds 11/10 of the largest
// source archive and, besides, all source archives or the workspace limit.
bool iAQMW_IsWorkspaceLargeEnough(uint64_t usable, uint64_t largestArchive, uint64_t totalArchives,
                                  uint64_t maxSpace);
// Bytes in MiB, rounded down.
uint64_t iAQMW_MiB(uint64_t bytes);
