/*
 * Stores a report of an I/O error on an archive medium as one row of dbcs_archioerr. Register
 * wraps the report in a local operation, whose SetParameters turns the fields into named
 * parameters, and the registered procedure binds these to a single INSERT. Amounts and rates pass
 * through Measure first, so a value that is not finite becomes null instead of reaching the
 * database.
 */
#include "DBAR/DBAR_MediumIOError.h"

#include <cmath>

#include "DBIF/DBIF_DBStringUtil.h"
#include "DBIF/DBIF_StoredProcFactory.h"
#include "DBPS/DBPS_ParameterHelpers.h"
#include "private/iDBAR_ProcedureOperation.h"

namespace {

// The report's row.
void IOErrorInsert(DBIF_ProcedureCall& call)
{
    // Eleven columns, eleven placeholders and eleven values are matched by position alone; a new
    // column needs its place in all three, and a parameter of the same name in SetParameters.
    call.Execute("INSERT INTO dbcs_archioerr (archioerrormedmid, archioerrortime, archioerrormedmloc,"
                 " archioerrorkindcd, archioerrorphysicalarchiveid, archioerrordriveid, archioerrorpermanenterrors,"
                 " archioerrorcorrectederrors, archioerrorretries, archioerrordatatransferred, archioerrordatarate)"
                 " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                 {call.In("ArchIOErrorMedmId"), call.In("ArchIOErrorTime"), call.In("ArchIOErrorMedmLoc"),
                  call.In("ArchIOErrorKindCd"), call.In("ArchIOErrorPhysicalArchiveId"), call.In("ArchIOErrorDriveId"),
                  call.In("ArchIOErrorPermanentErrors"), call.In("ArchIOErrorCorrectedErrors"),
                  call.In("ArchIOErrorRetries"), call.In("ArchIOErrorDataTransferred"),
                  call.In("ArchIOErrorDataRate")});
}

// The name must equal the one iDBAR_RegisterIOErrorHelper gives to its base class.
const DBIF_ProcedureRegistrar s_ioError("DBCS_ArchIOErr_I", IOErrorInsert, DBIF_ProcedureShape::OneStatement);

// An amount or rate that is no number (a rate over no time) is kept as
// null: the report itself must not fail on it.
DBIF_Value Measure(double value) { return std::isfinite(value) ? DBIF_Value(value) : DBIF_Value(); }

}  // namespace

// Holds the report by reference only, so the report must stay alive and unchanged until Execute
// has returned; Register keeps to this by running the operation before it returns.
class iDBAR_RegisterIOErrorHelper : public iDBAR_ProcedureOperation {
public:
    explicit iDBAR_RegisterIOErrorHelper(const DBAR_MediumIOError& error)
        : iDBAR_ProcedureOperation("DBCS_ArchIOErr_I"), m_error(error)
    {
    }

protected:
    void SetParameters(DBIF_StoredProc& procedure) override
    {
        procedure.Set("ArchIOErrorMedmId", m_error.m_mediumId.ToAscii85String());
        procedure.Set("ArchIOErrorTime", iDBAR_ToUtcDateTime(m_error.m_time));
        procedure.Set("ArchIOErrorMedmLoc", DBIF_WideToUTF8(m_error.m_mediumLocation).std());
        procedure.Set("ArchIOErrorKindCd", static_cast<int64_t>(m_error.m_kindCode));
        procedure.Set("ArchIOErrorPhysicalArchiveId", m_error.m_physicalArchiveId.ToAscii85String());
        procedure.Set("ArchIOErrorDriveId", m_error.m_driveId.std());
        procedure.Set("ArchIOErrorPermanentErrors", m_error.m_permanentErrors);
        procedure.Set("ArchIOErrorCorrectedErrors", m_error.m_correctedErrors);
        procedure.Set("ArchIOErrorRetries", m_error.m_retries);
        // With 10.0 as the amount, 10.0 is stored; a rate computed as 10.0 / 0.0 is infinite and
        // 0.0 / 0.0 is NaN, and both are stored as null. A true rate of 0.0 stays 0.0, so null and
        // zero mean different things to a reader.
        procedure.Set("ArchIOErrorDataTransferred", Measure(m_error.m_dataTransferred));
        procedure.Set("ArchIOErrorDataRate", Measure(m_error.m_dataRate));
    }

private:
    const DBAR_MediumIOError& m_error;
};

DBAR_MediumIOError::DBAR_MediumIOError() = default;
DBAR_MediumIOError::~DBAR_MediumIOError() = default;

void DBAR_MediumIOError::Register(const DBAR_MediumIOError& error)
{
    iDBAR_RegisterIOErrorHelper operation(error);
    operation.Execute();
}
