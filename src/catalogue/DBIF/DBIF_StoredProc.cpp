#include "DBIF/DBIF_StoredProc.h"

#include "COMN/COMN_ScopeGuard.h"
#include "DBIF/DBIF_DBConnection.h"
#include "DBIF/DBIF_DBCursor.h"
#include "DBIF/DBIF_DBException.h"
#include "DBIF/DBIF_Messages.h"
#include "DBIF/DBIF_UnRecoverableDBException.h"
#include "private/iDBIF_NameKey.h"

namespace {

const RWCString kSavepoint("dbif_procedure");
// Accesses past this many in one trail are looked up by name and not
// recorded (a caller that sets parameters without ever running the body).
constexpr size_t kLongestTrail = 256;

}  // namespace

DBIF_StoredProc::DBIF_StoredProc(const RWCString& name, DBIF_ProcedureBody body, DBIF_ProcedureShape shape)
    : m_name(name), m_body(body), m_shape(shape)
{
}

namespace {

// The hash of a name's key (FNV-1a), made without the key.
uint32_t NameHash(std::string_view name)
{
    uint32_t hash = 2166136261u;
    for (char c : name) {
        hash = (hash ^ iDBIF_NameKeyChar(c)) * 16777619u;
    }
    return hash;
}

// Whether two names have one key; callers mostly spell a name alike.
bool SameName(std::string_view left, std::string_view right)
{
    if (left.size() != right.size()) {
        return false;
    }
    if (left == right) {
        return true;
    }
    for (size_t i = 0; i < left.size(); ++i) {
        if (iDBIF_NameKeyChar(left[i]) != iDBIF_NameKeyChar(right[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

size_t DBIF_StoredProc::IndexOf(std::string_view name, uint32_t hash) const
{
    size_t index = 0;
    for (; index < m_parameters.size(); ++index) {
        const Parameter& parameter = m_parameters[index];
        if (parameter.hash == hash && SameName(parameter.name, name)) {
            break;
        }
    }
    return index;
}

const DBIF_Value* DBIF_StoredProc::Find(std::string_view name) const
{
    const size_t index = IndexOf(name, NameHash(name));
    return index < m_parameters.size() ? &m_parameters[index].value : nullptr;
}

size_t DBIF_StoredProc::IndexOnTrail(std::string_view name, Trail& trail) const
{
    const size_t step = trail.step++;
    if (step < trail.places.size()) {
        const size_t place = trail.places[step];
        if (place < m_parameters.size() && m_parameters[place].name == name) {
            return place;
        }
    }
    return IndexOffTrail(name, trail, step);
}

size_t DBIF_StoredProc::IndexOffTrail(std::string_view name, Trail& trail, size_t step) const
{
    const size_t index = IndexOf(name, NameHash(name));
    if (step >= kLongestTrail) {
        return index;
    }
    if (step >= trail.places.size()) {
        trail.places.resize(step + 1);
    }
    trail.places[step] = static_cast<uint32_t>(index);
    return index;
}

void DBIF_StoredProc::SetAt(size_t index, std::string_view name, const DBIF_Value& value)
{
    if (index < m_parameters.size()) {
        m_parameters[index].value = value;
        return;
    }
    m_parameters.push_back({NameHash(name), std::string(name), value});
}

void DBIF_StoredProc::SetOutput(std::string_view name, const DBIF_Value& value)
{
    SetAt(IndexOf(name, NameHash(name)), name, value);
}

DBIF_StoredProc& DBIF_StoredProc::Set(std::string_view name, const DBIF_Value& value)
{
    SetAt(IndexOnTrail(name, m_setTrail), name, value);
    return *this;
}

DBIF_Value& DBIF_StoredProc::ValueToSet(std::string_view name)
{
    const size_t index = IndexOnTrail(name, m_setTrail);
    if (index == m_parameters.size()) {
        m_parameters.push_back({NameHash(name), std::string(name), DBIF_Value()});
    }
    return m_parameters[index].value;
}

DBIF_StoredProc& DBIF_StoredProc::SetText(std::string_view name, std::string_view text)
{
    ValueToSet(name).EmptyText().assign(text);
    return *this;
}

DBIF_StoredProc& DBIF_StoredProc::SetUtf8(std::string_view name, const RWWString& text)
{
    ValueToSet(name).SetUtf8(text.std());
    return *this;
}

const DBIF_Value& DBIF_StoredProc::Get(std::string_view name) const
{
    static const DBIF_Value kNull;
    const DBIF_Value* value = Find(name);
    return value != nullptr ? *value : kNull;
}

void DBIF_StoredProc::RunBody(const DBIF_DBConnection& connection)
{
    // The next row's Set and this run's In calls start their trails again.
    m_setTrail.step = 0;
    m_inTrail.step = 0;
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
    connection.InSavepoint(kSavepoint, [&] { RunBody(connection); });
}

bool DBIF_StoredProc::ExecuteChange(const DBIF_DBConnection& connection)
{
    m_recordsNoRow = m_shape == DBIF_ProcedureShape::OneStatement;
    m_changedNoRow = false;
    COMN_ScopeGuard reset([this] { m_recordsNoRow = false; });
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
    const size_t index = m_procedure.IndexOnTrail(name, m_procedure.m_inTrail);
    if (index >= m_procedure.m_parameters.size()) {
        RaiseNotSet(name);
    }
    return m_procedure.m_parameters[index].value;
}

void DBIF_ProcedureCall::RaiseNotSet(std::string_view name) const
{
    std::wstring text = L"The parameter " + std::wstring(name.begin(), name.end()) + L" of " +
                        std::wstring(m_procedure.m_name.std().begin(), m_procedure.m_name.std().end()) +
                        L" is not set.";
    throw DBIF_UnRecoverableDBException(DBIF_MSG_UNHANDLED_ERROR, text.c_str(), DBIF_DBException::kNoFileContext, 0);
}

long DBIF_ProcedureCall::Execute(std::string_view sql, DBIF_ValueList::References parameters)
{
    return Execute(sql, DBIF_ValueList(parameters));
}

long DBIF_ProcedureCall::Execute(std::string_view sql, const DBIF_ValueList& parameters)
{
    if (m_procedure.m_shape == DBIF_ProcedureShape::Statements) {
        return m_connection.ExecuteSql(sql, parameters);
    }
    if (m_statements++ != 0) {
        RaiseMisuse();
    }
    return m_connection.ExecuteInSavepoint(sql, parameters, kSavepoint);
}

DBIF_DBCursor DBIF_ProcedureCall::Select(const std::string& sql, const DBIF_ValueList& parameters) const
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

void DBIF_ProcedureCall::Change(std::string_view sql, DBIF_ValueList::References parameters)
{
    Change(sql, DBIF_ValueList(parameters));
}

void DBIF_ProcedureCall::Change(std::string_view sql, const DBIF_ValueList& parameters)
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
