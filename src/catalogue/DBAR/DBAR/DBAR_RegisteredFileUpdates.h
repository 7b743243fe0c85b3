#pragma once
// Brings a registered file's record up to date when more is known about
// the file: its state, or its attributes with an archive state. Each call
// is one transaction of its own, or part of the thread's when the caller
// holds one. A file the catalogue does not hold is not an error: nothing
// changes. Database errors arrive as exceptions.
//
// A thread that brings many files up to date can hold their updates in a
// DBAR_RegisteredFileBatch and write them together (see below).
#include <cstdint>
#include <string>
#include <vector>

#include "CORB/CORB_ObjectId.h"
#include "DBIF/DBIF_Database.h"
#include "rwtools/RWTime.h"

class DBIF_DBConnection;

// Sets the file state to 1.
void DBAR_SetRegisteredFileState(const DBIF_Database& database, const CORB_ObjectId& fileId);
// Writes the size (2^32 or more is written as 2^32 - 1 with a warning
// entry), the creation and modification times and the archive state, with
// file state 0.
void DBAR_UpdateRegisteredFileAfterArchive(const DBIF_Database& database, const CORB_ObjectId& fileId, uint64_t size,
                                           const RWTime& creationTime, const RWTime& modificationTime,
                                           int32_t archiveState);

// The registered-file updates of one thread, written together. While a
// batch lives on the thread that made it, DBAR_SetRegisteredFileState and
// DBAR_UpdateRegisteredFileAfterArchive on that thread are held in the
// batch (the size warning is logged at once) instead of written. A file's
// state set right after its attributes (a purge's check, then its
// deletion) is folded into that update: one statement, the same row.
// Commit writes what the batch holds, in order, as one unit of work: in
// the thread's transaction when there is one (DBIF_DBTXManagerForThread),
// committed as any unit of work on the thread is. When that unit fails,
// each update is written again as a unit of its own, and those that fail
// again are answered, each with its error's text and code (a folded state
// is then still written alone: refused attributes never keep the state
// from the row); other exceptions of those single writes pass on. Either
// way the batch is empty afterwards.
// What a batch holds when it goes without a Commit is never written. A
// batch made while another lives on the thread holds nothing: the first
// one holds every update.
class DBAR_RegisteredFileBatch {
public:
    struct Failure {
        CORB_ObjectId fileId;
        std::wstring text;
        int32_t code = 0;  // the error's code
    };

    explicit DBAR_RegisteredFileBatch(const DBIF_Database& database);
    ~DBAR_RegisteredFileBatch();
    DBAR_RegisteredFileBatch(const DBAR_RegisteredFileBatch&) = delete;
    DBAR_RegisteredFileBatch& operator=(const DBAR_RegisteredFileBatch&) = delete;

    // The number of updates held.
    size_t GetSize() const { return m_updates.size(); }
    [[nodiscard]] std::vector<Failure> Commit();

    // The batch that holds the calling thread's updates, or null.
    static DBAR_RegisteredFileBatch* Current();

    struct Update {
        bool stateOnly = false;
        CORB_ObjectId fileId;
        uint32_t size = 0;
        RWTime creationTime;
        RWTime modificationTime;
        int32_t fileState = 0;
        int32_t archiveState = 0;
        bool stateFolded = false;  // fileState came from a state-only update held after this one
    };
    void Hold(Update update);

private:
    void WriteAll(const DBIF_DBConnection& connection);
    // Writes the update as a unit of its own; false, with its failure
    // answered, when it fails.
    bool WriteAlone(const Update& update, std::vector<Failure>& failures);

    DBIF_Database m_database;
    std::vector<Update> m_updates;
    bool m_holds = false;
};

// One update: held in the thread's batch when there is one, else written
// as a unit of work of its own.
class RegFileUpdateHelper {
public:
    RegFileUpdateHelper();

    void UpdateState(const DBIF_Database& database, const CORB_ObjectId& fileId, int32_t fileState);
    void UpdateAfterArchive(const DBIF_Database& database, const CORB_ObjectId& fileId, uint32_t size,
                            const RWTime& creationTime, const RWTime& modificationTime, int32_t fileState,
                            int32_t archiveState);
    // Writes the update as a unit of work of its own (or of the thread's
    // transaction), never held.
    void Write(const DBIF_Database& database, const DBAR_RegisteredFileBatch::Update& update);

private:
    void HoldOrWrite(const DBIF_Database& database, DBAR_RegisteredFileBatch::Update update);
    void WriteHeld(const DBIF_DBConnection& connection);

    DBAR_RegisteredFileBatch::Update m_update;
};

// "DBCS_RegRetrieveUpdate_U" with the values given.
void iDBAR_RegRetrieveUpdate(const DBIF_DBConnection& connection, const CORB_ObjectId& fileId, uint32_t size,
                             const RWTime& creationTime, const RWTime& modificationTime, int32_t fileState,
                             int32_t archiveState);
