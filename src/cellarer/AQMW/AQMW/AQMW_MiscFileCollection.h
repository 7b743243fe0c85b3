#pragma once
// The files of one archive task that belong to the job but have no
// registration yet (the parser's miscellaneous files). They are registered
// in the catalogue as files of the jacket before the archive is written, so
// that each gets a file id; every file an archive confirms is forgotten, and
// the registration of every file that was never archived is deleted again:
// first by the service's clean-up, then, for whatever is still left, by the
// destructor.
//
// Registrations and deletions run in committed transactions of at most 100
// successful files and 300 seconds each. A batch that the transaction
// manager runs again after a recoverable error works on the same paths: its
// results count only once its transaction has committed.
//
// Only the archive service's thread uses a collection.
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "COMN/COMN_Guid.h"
#include "PFIL/PFIL_FileLocation.h"

class DBIF_DBConnection;

class AQMW_MiscFileCollection {
public:
    explicit AQMW_MiscFileCollection(const COMN_Guid& jacketId);
    ~AQMW_MiscFileCollection();
    AQMW_MiscFileCollection(const AQMW_MiscFileCollection&) = delete;
    AQMW_MiscFileCollection& operator=(const AQMW_MiscFileCollection&) = delete;

    // Queues a UNC path for registration.
    void AddFile(const std::wstring& path);
    // Registers every queued path; answers the registrations made so far.
    // A file that cannot be read or is registered already is skipped with a
    // log line. A path that cannot be resolved, or a catalogue failure,
    // stops the registration: COMN_Exception (a CORB::idlFailure becomes
    // 1054059); batches committed before stay.
    [[nodiscard]] uint32_t RegisterFiles();
    // The id registered for the path (exact comparison); the null id, after
    // an error line, when the path has none.
    COMN_Guid GetFileId(const std::wstring& path) const;
    // Forgets the file: it was archived.
    void MarkArchived(const COMN_Guid& fileId);
    // Deletes the registrations not archived; a deletion that fails is
    // logged, counted and left for the next pass. Answers the deletions made
    // so far; failures receives the failures so far.
    uint32_t UnregisterUnprocessed(uint32_t* failures = nullptr);

    // The catalogue location of a UNC path: its NT native form through the
    // path's standard share. COMN_Exception when the path does not resolve.
    static PFIL_FileLocation MakeFileLocation(const std::wstring& path);
    // The system time in whole seconds.
    static uint64_t GetSeconds();

    size_t GetPendingCount() const { return m_fileMap.size(); }

private:
    struct Registered {
        COMN_Guid id;
        std::wstring path;
    };

    void RegisterBatch(const DBIF_DBConnection& connection);
    void UnregisterBatch(const DBIF_DBConnection& connection);
    // False when the file was skipped (unreadable, or a conflict).
    [[nodiscard]] bool RegisterOne(const DBIF_DBConnection& connection, const std::wstring& path, COMN_Guid& id);
    // Runs one committed transaction of the batch operation; catalogue
    // failures become the collection's exceptions (see RegisterFiles).
    void RunTransaction(void (AQMW_MiscFileCollection::*batch)(const DBIF_DBConnection&), const wchar_t* what);

    uint32_t m_registeredCount = 0;
    uint32_t m_unregisteredCount = 0;
    COMN_Guid m_jacketId;
    std::deque<std::wstring> m_fileList;
    std::map<COMN_Guid, std::wstring> m_fileMap;
    uint32_t m_unregisterFailures = 0;

    // The batch in progress: the paths (ids) it took and what its current
    // attempt achieved, applied once the transaction has committed.
    std::vector<std::wstring> m_batchPaths;
    std::vector<Registered> m_batchRegistered;
    std::vector<COMN_Guid> m_unregisterQueue;
    size_t m_unregisterCursor = 0;
    std::vector<COMN_Guid> m_batchIds;
    std::vector<COMN_Guid> m_batchDeleted;
    uint32_t m_batchFailures = 0;
};
