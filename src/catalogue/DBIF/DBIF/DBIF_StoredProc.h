#pragma once
// A catalogue procedure: a C++ body from the process's registry
// (DBIF_StoredProcFactory) with named input and output parameters, run on
// a connection. Each run is enclosed in a savepoint: a body that fails
// leaves no partial change and the transaction usable.
#include <map>
#include <string>

#include "DBIF/DBIF_Value.h"
#include "rwtools/RWCString.h"

class DBIF_DBConnection;
class DBIF_ProcedureCall;

using DBIF_ProcedureBody = void (*)(DBIF_ProcedureCall& call);

class DBIF_StoredProc {
public:
    DBIF_StoredProc(const RWCString& name, DBIF_ProcedureBody body);

    const RWCString& Name() const { return m_name; }
    // Parameter names compare without regard to case.
    DBIF_StoredProc& Set(const std::string& name, const DBIF_Value& value);
    // The parameter after the run (or as set); null when never set.
    const DBIF_Value& Get(const std::string& name) const;

    // Runs the body on the connection's transaction. Backend failures arrive
    // as DBIF exceptions.
    void Execute(const DBIF_DBConnection& connection);

private:
    friend class DBIF_ProcedureCall;

    RWCString m_name;
    DBIF_ProcedureBody m_body;
    std::map<std::string, DBIF_Value> m_parameters;
};

// What a body sees of its run.
class DBIF_ProcedureCall {
public:
    DBIF_ProcedureCall(DBIF_StoredProc& procedure, const DBIF_DBConnection& connection)
        : m_procedure(procedure), m_connection(connection)
    {
    }
    const DBIF_DBConnection& Connection() const { return m_connection; }
    // A parameter the caller set; a missing one throws DBIF_MSG_UNHANDLED_ERROR.
    const DBIF_Value& In(const std::string& name) const;
    // An optional parameter (null when not set).
    const DBIF_Value& Optional(const std::string& name) const { return m_procedure.Get(name); }
    void Out(const std::string& name, const DBIF_Value& value) { m_procedure.Set(name, value); }

private:
    DBIF_StoredProc& m_procedure;
    const DBIF_DBConnection& m_connection;
};
