#include "DBIF/DBIF_StoredProc.h"


#include "DBIF/DBIF_DBConnection.h"
#include "DBIF/DBIF_Messages.h"
#include "DBIF/DBIF_UnRecoverableDBException.h"
#include "private/iDBIF_NameKey.h"

namespace {

const RWCString kSavepoint("dbif_procedure");

}  // namespace

DBIF_StoredProc::DBIF_StoredProc(const RWCString& name, DBIF_ProcedureBody body) : m_name(name), m_body(body) {}

DBIF_StoredProc& DBIF_StoredProc::Set(const std::string& name, const DBIF_Value& value)
{
    m_parameters[iDBIF_NameKey(name)] = value;
    return *this;
}

const DBIF_Value& DBIF_StoredProc::Get(const std::string& name) const
{
    static const DBIF_Value kNull;
    auto found = m_parameters.find(iDBIF_NameKey(name));
    return found != m_parameters.end() ? found->second : kNull;
}

void DBIF_StoredProc::Execute(const DBIF_DBConnection& connection)
{
    connection.Savepoint(kSavepoint);
    try {
        DBIF_ProcedureCall call(*this, connection);
        try {
            m_body(call);
        } catch (const COMN_Exception&) {
            throw;
        } catch (...) {
            connection.RaiseFailure(m_name.std());
        }
    } catch (...) {
        if (!connection.IsLinkLost()) {
            try {
                connection.RollbackToSavepoint(kSavepoint);
                connection.ReleaseSavepoint(kSavepoint);
            } catch (...) {
                // The body's own failure is the one to report.
            }
        }
        throw;
    }
    connection.ReleaseSavepoint(kSavepoint);
}

const DBIF_Value& DBIF_ProcedureCall::In(const std::string& name) const
{
    auto found = m_procedure.m_parameters.find(iDBIF_NameKey(name));
    if (found == m_procedure.m_parameters.end()) {
        std::wstring text = L"The parameter " + std::wstring(name.begin(), name.end()) + L" of " +
                            std::wstring(m_procedure.m_name.std().begin(), m_procedure.m_name.std().end()) +
                            L" is not set.";
        throw DBIF_UnRecoverableDBException(DBIF_MSG_UNHANDLED_ERROR, text.c_str(), DBIF_DBException::kNoFileContext,
                                            0);
    }
    return found->second;
}
