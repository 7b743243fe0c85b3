/*
 * Shapes values for catalogue procedures and undoes work that was left half done. Times are
 * converted to date-time values and back in local time or UTC, and the archival and attribute
 * groups are set on a procedure by parameter name. The savepoint guard is armed by its constructor
 * and rolls back in its destructor unless it was released before.
 */
#include "DBPS/DBPS_ParameterHelpers.h"

#include <string>

#include "COMN/COMN_Exception.h"
#include "COMN/COMN_Messages.h"
#include "COMN/COMN_UnrecoverableException.h"
#include "DBIF/DBIF_DBConnection.h"
#include "DBIF/DBIF_StoredProc.h"
#include "DBIF/DBIF_UInt64Decimal.h"
#include "diag/DIAG_LogMessage.h"

namespace {

DBIF_Value DateTime(const RWTime& time, const RWZone& zone)
{
    // An invalid time is stored as null, since there are no date fields to extract from it.
    if (!time.isValid()) {
        return DBIF_Value();
    }
    std::tm fields{};
    time.extract(&fields, zone);
    return DBIF_Value(fields);
}

}  // namespace

iDBAR_SavepointGuard::iDBAR_SavepointGuard(const DBIF_DBConnection& connection, const RWCString& name)
    : m_connection(connection), m_name(name), m_wholeTransaction(connection.IsTransactionUnused())
{
    // On a transaction nothing has used yet no savepoint is set: rolling back all of it later
    // loses only the work done under this guard.
    if (!m_wholeTransaction) {
        connection.Savepoint(name);
    }
}

iDBAR_SavepointGuard::~iDBAR_SavepointGuard()
{
    // A released guard has nothing to undo, and over a lost link no rollback can be sent.
    if (m_released || m_connection.IsLinkLost()) {
        return;
    }
    // The destructor may run while another exception is unwinding the stack, and a second one
    // escaping here would end the program. Both handlers therefore log and go on.
    try {
        if (m_wholeTransaction) {
            m_connection.RollbackTransaction();
        } else {
            m_connection.RollbackToSavepoint(m_name);
        }
    } catch (const COMN_Exception& e) {
        // The failure that left the scope is the one the caller sees.
        DIAG_LogMessage line('W', nullptr, L"iDBAR_SavepointGuard", __LINE__);
        line.stream() << L"Rolling back to the savepoint " << m_name.data() << L" failed: " << e.GetText();
        line.log();
    } catch (...) {
        DIAG_LogMessage line('W', nullptr, L"iDBAR_SavepointGuard", __LINE__);
        line.stream() << L"Rolling back to the savepoint " << m_name.data() << L" failed";
        line.log();
    }
}

DBIF_Value iDBAR_ToLocalDateTime(const RWTime& time) { return DateTime(time, RWZone::local()); }

DBIF_Value iDBAR_ToUtcDateTime(const RWTime& time) { return DateTime(time, RWZone::utc()); }

RWTime iDBAR_FromLocalDateTime(const std::tm& fields, bool isNull)
{
    // The null flag decides alone; the fields are not looked at when it is set.
    if (isNull) {
        return RWTime(0UL);
    }
    return RWTime(&fields, RWZone::local());
}

RWTime iDBAR_FromUtcDateTime(const std::tm& fields, bool isNull)
{
    if (isNull) {
        return RWTime(0UL);
    }
    return RWTime(&fields, RWZone::utc());
}

void DBPS_SetArchivalInfoParameters(DBIF_StoredProc& procedure, const DBPS_ArchivalInfo& info)
{
    // Only state 1 stores the archival time; 0 and 2 write null even if the record carries a time.
    // Any other state throws before "ArchiveStateCd" is set, so the procedure is not run with half
    // a group.
    switch (info.archivalState) {
    case 0:
    case 2:
        procedure.Set("ArchivedDtm", DBIF_Value());
        break;
    case 1:
        procedure.Set("ArchivedDtm", iDBAR_ToLocalDateTime(info.archivalTime));
        break;
    default: {
        std::wstring text = L"switch statement failed with archivalState=" + std::to_wstring(info.archivalState);
        DIAG_LogMessage line('E', nullptr, L"DBPS_ArchivalInfo", __LINE__);
        line.stream() << text;
        line.log();
        throw COMN_UnrecoverableException(COMN_MSG_SIZE_OUT_OF_RANGE, text.c_str(), L"DBPS_ArchivalInfo", __LINE__);
    }
    }
    procedure.Set("ArchiveStateCd", static_cast<int64_t>(info.archivalState));
}

void DBPS_SetFileAttributeParameters(DBIF_StoredProc& procedure, uint32_t size, const RWTime& creationTime,
                                     const RWTime& lastModificationTime)
{
    procedure.Set("FileCreateDtm", iDBAR_ToLocalDateTime(creationTime));
    procedure.Set("FileLastModDtm", iDBAR_ToLocalDateTime(lastModificationTime));
    // The size passes through an unsigned 64-bit value, so that a file of 3000000000 bytes does
    // not turn negative.
    procedure.Set("FileSize", DBIF_UInt64Decimal(0, size).ToUInt64());
}

void DBPS_SetFileAttributeParameters(DBIF_StoredProc& procedure, uint32_t size, const RWTime& creationTime,
                                     const RWTime& lastModificationTime, int32_t pathKind)
{
    DBPS_SetFileAttributeParameters(procedure, size, creationTime, lastModificationTime);
    procedure.Set("PathKind", static_cast<int64_t>(pathKind));
}
