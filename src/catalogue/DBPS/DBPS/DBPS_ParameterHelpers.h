#pragma once
// Pieces the catalogue modules share when they write procedure parameters
// inside a transaction: a savepoint guard, the catalogue's form of a time,
// and the two parameter groups several procedures take alike (the archival
// information and the file attributes).
//
// The guard and the time conversion carry the archive catalogue's names;
// they live here, in the lower of the two modules, because the registered
// files use them too (the archive catalogue links this module).
#include <cstdint>

#include "DBIF/DBIF_Value.h"
#include "rwtools/RWCString.h"
#include "rwtools/RWTime.h"

class DBIF_DBConnection;
class DBIF_StoredProc;

// Sets the savepoint of the name on the connection and rolls back to it
// when the guard ends unreleased (an exception leaves the scope), so that
// nothing the scope changed stays. A transaction that has run no statement
// yet gets no savepoint: it is rolled back whole instead, which leaves the
// same rows and the next statement opens the next transaction. (SQLite
// keeps the original of every page changed under a savepoint in a journal
// file; a registration of thousands of files wrote as many bytes there as
// into its log.)
class iDBAR_SavepointGuard {
public:
    iDBAR_SavepointGuard(const DBIF_DBConnection& connection, const RWCString& name);
    ~iDBAR_SavepointGuard();
    iDBAR_SavepointGuard(const iDBAR_SavepointGuard&) = delete;
    iDBAR_SavepointGuard& operator=(const iDBAR_SavepointGuard&) = delete;

    void Release() { m_released = true; }

private:
    const DBIF_DBConnection& m_connection;
    RWCString m_name;
    bool m_wholeTransaction;
    bool m_released = false;
};

// The instant's local calendar date and time, to the second, as a date-time
// parameter; the invalid time (0) gives a null value.
DBIF_Value iDBAR_ToLocalDateTime(const RWTime& time);
// The same with the UTC calendar date and time (the times of medium
// input/output error reports).
DBIF_Value iDBAR_ToUtcDateTime(const RWTime& time);
// A date-time column read back in the local zone; null (or a date the
// time cannot hold) gives the invalid time.
RWTime iDBAR_FromLocalDateTime(const std::tm& fields, bool isNull);
// The same read as a UTC date-time.
RWTime iDBAR_FromUtcDateTime(const std::tm& fields, bool isNull);

// The archive state of a registered file: 0 not archived, 1 archived (at
// the archival time), 2 archived and changed since.
struct DBPS_ArchivalInfo {
    int32_t archivalState = 0;
    RWTime archivalTime = RWTime(0UL);
};

// "ArchivedDtm" (the local date-time for state 1, null for 0 and 2) and
// "ArchiveStateCd". Any other state logs an error and throws
// COMN_UnrecoverableException (size out of range) before anything is set.
void DBPS_SetArchivalInfoParameters(DBIF_StoredProc& procedure, const DBPS_ArchivalInfo& info);
// "FileCreateDtm", "FileLastModDtm" (local date-times) and "FileSize" (a
// decimal number); the second form adds "PathKind".
void DBPS_SetFileAttributeParameters(DBIF_StoredProc& procedure, uint32_t size, const RWTime& creationTime,
                                     const RWTime& lastModificationTime);
void DBPS_SetFileAttributeParameters(DBIF_StoredProc& procedure, uint32_t size, const RWTime& creationTime,
                                     const RWTime& lastModificationTime, int32_t pathKind);
