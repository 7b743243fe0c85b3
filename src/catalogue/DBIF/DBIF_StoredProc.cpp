#include "DBIF/DBIF_StoredProc.h"

#include "DBIF/DBIF_DBConnection.h"
#include "DBIF/DBIF_DBCursor.h"
#include "DBIF/DBIF_DBException.h"
#include "DBIF/DBIF_Messages.h"
#include "DBIF/DBIF_UnRecoverableDBException.h"
#include "private/iDBIF_NameKey.h"

namespace {

const RWCString kSavepoint("dbif_procedure");

}  // namespace

DBIF_StoredProc::DBIF_StoredProc(const RWCString& name, DBIF_ProcedureBody body, DBIF_ProcedureShape shape)
    : m_name(name), m_body(body), m_shape(shape)
{
}

bool DBIF_StoredProc::NameLess::operator()(std::string_view left, std::string_view right) const
{
    // Any order that keeps names of one key together will do: the length
    // first, then the letters from the end, where names of one procedure
    // mostly differ.
    if (left.size() != right.size()) {
        return left.size() < right.size();
    }
    for (size_t i = left.size(); i-- > 0;) {
        const unsigned char a = iDBIF_NameKeyChar(left[i]);
        const unsigned char b = iDBIF_NameKeyChar(right[i]);
        if (a != b) {
            return a < b;
        }
    }
    return false;
}

DBIF_StoredProc& DBIF_StoredProc::Set(std::string_view name, const DBIF_Value& value)
{
    auto at = m_parameters.lower_bound(name);
    if (at != m_parameters.end() && !m_parameters.key_comp()(name, at->first)) {
        at->second = value;
        return *this;
    }
    std::string key(name);
    for (char& c : key) {
        c = static_cast<char>(iDBIF_NameKeyChar(c));
    }
    m_parameters.emplace_hint(at, std::move(key), value);
    return *this;
}

const DBIF_Value& DBIF_StoredProc::Get(std::string_view name) const
{
    static const DBIF_Value kNull;
    auto found = m_parameters.find(name);
    return found != m_parameters.end() ? found->second : kNull;
}

void DBIF_StoredProc::RunBody(const DBIF_DBConnection& connection)
{
    DBIF_ProcedureCall call(*this, connection);
    try {
        m_body(call);
    } catch (const COMN_Exception&) {
        throw;
    } catch (...) {
        connection.RaiseFailure(m_name.std());
    }
}

void DBIF_StoredProc::Execute(const DBIF_DBConnection& connection)
{
    if (m_shape == DBIF_ProcedureShape::OneStatement) {
        // The one statement encloses itself (DBIF_ProcedureCall::Execute).
        RunBody(connection);
        return;
    }
    connection.Savepoint(kSavepoint);
    try {
        RunBody(connection);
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

bool DBIF_StoredProc::ExecuteChange(const DBIF_DBConnection& connection)
{
    m_recordsNoRow = m_shape == DBIF_ProcedureShape::OneStatement;
    m_changedNoRow = false;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_recordsNoRow};
    try {
        Execute(connection);
    } catch (const DBIF_DBException& failure) {
        if (failure.GetCode() != DBIF_MSG_UNEXPECTED_ROW_COUNT) {
            throw;
        }
        return false;
    }
    return !m_changedNoRow;
}

const DBIF_Value& DBIF_ProcedureCall::In(std::string_view name) const
{
    auto found = m_procedure.m_parameters.find(name);
    if (found == m_procedure.m_parameters.end()) {
        std::wstring text = L"The parameter " + std::wstring(name.begin(), name.end()) + L" of " +
                            std::wstring(m_procedure.m_name.std().begin(), m_procedure.m_name.std().end()) +
                            L" is not set.";
        throw DBIF_UnRecoverableDBException(DBIF_MSG_UNHANDLED_ERROR, text.c_str(), DBIF_DBException::kNoFileContext,
                                            0);
    }
    return found->second;
}

long DBIF_ProcedureCall::Execute(const std::string& sql, const std::vector<DBIF_Value>& parameters)
{
    if (m_procedure.m_shape == DBIF_ProcedureShape::Statements) {
        return m_connection.ExecuteSql(sql, parameters);
    }
    if (m_statements++ != 0) {
        RaiseMisuse();
    }
    return m_connection.ExecuteInSavepoint(sql, parameters, kSavepoint);
}

DBIF_DBCursor DBIF_ProcedureCall::Select(const std::string& sql, const std::vector<DBIF_Value>& parameters) const
{
    if (m_procedure.m_shape != DBIF_ProcedureShape::Statements) {
        RaiseMisuse();
    }
    return m_connection.Select(sql, parameters);
}

void DBIF_ProcedureCall::RaiseMisuse() const
{
    std::wstring name(m_procedure.m_name.std().begin(), m_procedure.m_name.std().end());
    throw DBIF_UnRecoverableDBException(DBIF_MSG_UNHANDLED_ERROR,
                                        (name + L" runs more than the one changing statement it is made of.").c_str(),
                                        DBIF_DBException::kNoFileContext, 0);
}

void DBIF_ProcedureCall::Change(const std::string& sql, const std::vector<DBIF_Value>& parameters)
{
    if (Execute(sql, parameters) != 0) {
        return;
    }
    if (m_procedure.m_recordsNoRow) {
        // The one statement is done: the body changes nothing after it.
        m_procedure.m_changedNoRow = true;
        return;
    }
    RaiseNotFound();
}

void DBIF_ProcedureCall::RaiseNotFound() const
{
    std::wstring name(m_procedure.m_name.std().begin(), m_procedure.m_name.std().end());
    throw DBIF_UnRecoverableDBException(DBIF_MSG_UNEXPECTED_ROW_COUNT, (name + L" found no row.").c_str(),
                                        DBIF_DBException::kNoFileContext, 0);
}
