#pragma once
// Turns the job ticket of an archive, retrieve or purge task into a store
// of file instances without duplicates: the registered files the ticket
// selects, or every registered file of the task's jacket, and, for the
// folders the parser owns, the unregistered files found inside them.
// Problems with single files become numbered task messages, kept in order
// for the service, within the ticket's limits; a ticket that asks for it
// turns the first file error (value 1) or the first file error or warning
// (value 2) into COMN_Exception 1054055.
//
// Subclasses decide which folders they own and check the files
// (CollectFiles). A parser is built per task, parsed once and then drained
// by the service. Copies share the file instances, the black list and the
// bound servers.
//
// Remote failures stop the parse: the registered-file server's with
// 1054056, the jacket directory's with 1054057 (each after an error line
// naming the call); a COMN_Exception of a call is logged and passed on.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "AELM/AELM_ArchiveFileInstance.h"
#include "AELM/AELM_BlackList.h"
#include "AELM/AELM_ServerBindings.h"
#include "XGEN/XGEN_TaskMessageData.h"
#include "private/iAELM_FileStore.h"
#include "rwtools/RWWString.h"
#include "win32/Win32Types.h"

class COMN_Exception;
class XTRM_JobTicket;
class iAELM_SizeWalks;
class XTRM_Archiver;
class COMN_Guid;

namespace RFIL {
struct idlRegisteredFileInfo;
class idlRegisteredFileInfoSeq;
}

class AELM_JobTicketParser {
public:
    typedef AELM_ArchiveFileInstance::Ptr FilePtr;
    // The orders RemoveFile and GetFolderFileCount sort the store in.
    enum SortOrder { kUnsorted = 0, kBySize = 1, kFoldersFirstByPath = 2 };

    AELM_JobTicketParser(XTRM_JobTicket* ticket, const AELM_BlackList::Ptr& blackList);
    virtual ~AELM_JobTicketParser();

    // Builds the store; COMN_Exception on a problem that stops the task
    // (1054058 an incomplete ticket, 1054055, 1054056, 1054057, 1054078).
    void Parse();
    // The ticket checks; each failure is an error line.
    virtual bool Validate();

    XTRM_JobTicket* GetJobTicket() const { return m_ticket; }
    COMN_Guid GetJacketId() const;
    // The value the archiver data carries after the jacket id.
    int32_t GetJacketType() const;
    // The jacket's name, asked of the jacket server at each call: each new
    // archive records the name the jacket has when it is made.
    RWWString GetJacketName();
    // The jacket's root folder as a UNC path, asked once.
    RWWString QueryJacketRootFolder();
    // The root folder asked so far (empty before), or its failover
    // equivalent when asked for and there is one.
    RWWString GetJacketRootFolder(bool useEquivalentPath) const;
    bool IsWholeJacket() const { return m_wholeJacket; }
    // The jacket directory's records of a purged job: fully purged (offline)
    // and completed. COMN_Exception 1054057 on a remote failure; a
    // COMN_Exception of the call (a failed bind) is logged and passed on.
    void SetJobOffline();
    void SetJobCompleted();
    bool IsParseStarted() const { return m_parseStarted; }
    const AELM_BlackList::Ptr& GetBlackList() const { return m_blackList; }

    size_t GetNumArchiveMediaPoolNames() const;
    RWWString GetArchiveMediaPoolName(size_t index) const;
    void GetArchiveMediaPoolNames(std::vector<RWWString>& names) const;

    // The ticket's maximum-archival-errors value is 1 or 2 / is 2.
    bool IsMaxFileErrorsLimited() const;
    bool IsMaxFileErrorsValue2() const;
    int32_t GetMaxFileErrors() const { return m_errorBudget; }
    int32_t GetMaxFileWarnings() const { return m_warningBudget; }

    // Queues the message while the budget lasts (the last one also queues
    // 1054554 / 1054555); with the ticket's limit set, queues it and
    // throws 1054055.
    void ReportFileError(const XGEN_TaskMessageData& message);
    void ReportFileWarning(const XGEN_TaskMessageData& message);
    // The file errors reported so far, within the budget or not (in an
    // archive parse, each is a selected file left out with an error; a file
    // not online is a warning and not counted).
    int32_t GetFileErrorCount() const { return m_fileErrors; }
    // Called from the handler of a file's failed check: logs the failure and
    // reports the file as a file error (a system failure with its system
    // text), failing the file first when one is given; the file-error limit
    // passes on as it came.
    void ReportFileCheckFailure(const std::wstring& path, const COMN_Exception& failure,
                                AELM_ArchiveFileInstance* failedFile);
    void QueueMessage(const XGEN_TaskMessageData& message) { m_messages.push_back(message); }
    // Moves the oldest queued message out; false when none is left.
    bool NextMessage(XGEN_TaskMessageData& message);
    size_t GetNumMessages() const { return m_messages.size(); }

    // The store. The cursor walks the share roots in key order and each
    // root's files in the order they were added; adding a file ends the
    // walk (the next NextFile answers false until ResetFileIterator).
    void ResetFileIterator();
    bool NextFile(FilePtr& file);
    // Removes the file NextFile handed out last.
    void RemoveCurrentFile();
    size_t GetFileCount() const;
    // The work of the walks, removals and sorts so far: the slots of the
    // store looked at or moved.
    size_t GetStoreSteps() const { return m_store.Steps(); }
    uint64_t SumFileSizes() const;
    // The files' backup-stream sizes, each read when not known yet. A file
    // whose stream cannot be read now (COMN_Win32Exception: held by another
    // program, an odd fork file) is left out of the sum with a warning; the
    // file's own handling meets the failure again and reports it.
    uint64_t SumFileSizesAndCount();
    uint64_t GetFolderBytes(const std::wstring& shareRoot);
    size_t GetFolderFileCount(const std::wstring& shareRoot);
    // The archive size of the root's largest file (0 when it has none).
    uint64_t GetFolderLargestFileSize(const std::wstring& shareRoot);
    // The folders the root's files lie in and the folders it lists, each
    // counted once.
    uint32_t CountFolderDirectories(const std::wstring& shareRoot) const;
    FilePtr FindFileByPath(const std::wstring& path) const;
    // The share roots in key order; false past the last.
    bool FirstRoot(std::wstring& root);
    bool NextRoot(std::wstring& root);
    // Moves the first file of the first non-empty root out (folders first
    // by path when sortOrder is kFoldersFirstByPath).
    bool RemoveFile(FilePtr& file, int32_t sortOrder);
    // Moves the largest file of the root whose archive size is at most
    // limit out.
    bool RemoveFilesOfFolder(const std::wstring& shareRoot, uint64_t limit, FilePtr& file);

    // plainPath: the file's path is known to need no translation (see
    // VirtualServerForm); otherwise it is translated for its key.
    void AddFile(const FilePtr& file, bool owned, bool plainPath = false);
    void AddRegisteredFile(const RFIL::idlRegisteredFileInfo& record);
    bool AddUnregisteredFile(const FilePtr& owner, const std::wstring& path);
    void CollectOwnedFolders(bool checkUnderRoot, bool includeJobRoot);
    size_t ProcessOwnedFolders();
    bool IsInNameHash(const std::wstring& path) const;
    // The same for the virtual-server form of a path and whether that
    // path needed no translation (then the form is its own key's text).
    bool IsInNameHash(const std::wstring& translated, bool plain) const;
    bool IsInHotFolder(const std::wstring& path);

    const std::vector<FilePtr>& GetOwnedFolders() const { return m_ownedFolders; }
    const FilePtr& GetJobRoot() const { return m_jobRoot; }

    // The setting MaxFileErrorsWarnings of section "Archiver".
    static int32_t GetMaxFileErrorsWarningsSetting();

protected:
    virtual void CollectFiles() = 0;
    // Whether each stored file's backup stream is walked ahead, on threads
    // of their own, from the moment it is stored (iAELM_SizeWalks): the
    // archive parse checks every file that way.
    virtual bool WalksSizesAhead() const { return false; }
    // The walks under way during Parse when WalksSizesAhead (null
    // otherwise, and after Parse).
    iAELM_SizeWalks* SizeWalks() const { return m_sizeWalks.get(); }
    // Adds the unregistered files below the folder; answers how many.
    virtual size_t ProcessOwnedFolder(const FilePtr& folder);
    // Adds the files the catalogue records as archived inside the owned
    // folder, each owned by it (a recorded path outside the folder is a
    // file error); answers how many were added.
    size_t AddArchivedContents(const FilePtr& folder);

    // "Could not access file '<path>' -- ..." for a name that cannot be
    // archived (ends in ' ' or '.', or a folder of it does): reports the
    // file error and answers true.
    bool ReportBadName(const std::wstring& path, const wchar_t* lastNameText);
    // "Could not check file <path>: the folder <path> that would keep the
    // resource files is a file" for a ".rsrc" on a Helios share that is no
    // folder (folder: the open folder that holds it): it keeps no resource
    // file, and the files beside it have no forks; as the purge's check of
    // those files reports it. It is not archived as a file of the job.
    void ReportOddResourceFolder(HANDLE folder, const std::wstring& path);

    // A task message with its parameters.
    static XGEN_TaskMessageData Message(int32_t code, const std::vector<std::wstring>& parameters = {});

private:
    // The owned folders of the parser and its copies; when the last of
    // them goes, each folder lets go of the files found in it (they hold
    // their folder).
    struct OwnedChains {
        std::vector<FilePtr> folders;
        ~OwnedChains();
    };

    void QuerySelectedFiles(const XTRM_Archiver& archiver);
    void QueryJacketFiles();
    // Adds the batch's files and hands them to the walks.
    void TakeInBatch(const RFIL::idlRegisteredFileInfoSeq& batch);
    void ReportLimited(const XGEN_TaskMessageData& message, bool fatal, int32_t& budget, int32_t exhaustedCode,
                       const wchar_t* exceededText);
    // "<path> is a temporary file left by a task that did not finish" for
    // a name the walk passed over as one this system gives a file or folder
    // for a while (what: what gives it that name, for the log): once a path
    // in a parse, as a file warning within the warnings' budget, never
    // fatal (the task's result does not change for it).
    void ReportTemporary(const std::wstring& path, const wchar_t* what);
    void LoadHotFolders();
    // AddFile of a file whose path is given (its GetPath).
    void AddFileAt(const FilePtr& file, const std::wstring& path, bool owned, bool plainPath);
    // The share root of a path as LFIL_GetPathRoot answers it, kept for
    // the paths on the same share (m_root, m_rootPrefix).
    const std::wstring& RootOf(const std::wstring& path);
    void SortStore(int32_t order);
    static std::wstring VirtualServerForm(const std::wstring& path);
    // The same, telling whether the path needs no translation at all: then
    // the answer is the path, which is also its own equivalent form and
    // virtual-server form.
    static std::wstring VirtualServerForm(const std::wstring& path, bool& plain);
    static std::wstring EquivalentForm(const std::wstring& path);
    static std::wstring HashKey(const std::wstring& path);
    // Whether the key is the file's: HashKey of its access path.
    static bool HasKey(const AELM_ArchiveFileInstance& file, const std::wstring& key);

    XTRM_JobTicket* m_ticket;
    bool m_parseStarted = false;
    bool m_wholeJacket = false;
    // A stored file's key is its access path's: the store works it out
    // again to compare keys whose hashes match.
    iAELM_FileStore m_store{&HasKey};
    int32_t m_sortOrder = kUnsorted;
    std::wstring m_rootWalk;
    // The last share root RootOf answered, and "\\server\share\" when
    // the paths that begin with it have that root (else empty).
    std::wstring m_root;
    std::wstring m_rootPrefix;
    std::vector<FilePtr> m_ownedFolders;
    std::shared_ptr<OwnedChains> m_ownedChains = std::make_shared<OwnedChains>();
    std::vector<RWWString> m_hotFolders;
    AELM_SpoolServer m_spoolServer;
    AELM_JkdrServer m_jacketDirectory;
    AELM_RegFileServer m_registeredFiles;
    std::deque<XGEN_TaskMessageData> m_messages;
    int32_t m_errorBudget;
    int32_t m_warningBudget;
    int32_t m_fileErrors = 0;
    // The temporary names ReportTemporary named.
    std::set<std::wstring> m_temporariesNamed;
    AELM_BlackList::Ptr m_blackList;
    RWWString m_jacketRootFolder;
    FilePtr m_jobRoot;
    // Last: the walks hold the store's files and end before it goes.
    std::shared_ptr<iAELM_SizeWalks> m_sizeWalks;
};
