#pragma once
// A catalogue procedure: a C++ body from the process's registry
// (DBIF_StoredProcFactory) with named input and output parameters, run on
// a connection. Each run is enclosed in a savepoint: a body that fails
// leaves no partial change and the transaction usable. A body of one
// changing statement (DBIF_ProcedureShape::OneStatement) has that
// statement enclosed instead, which costs no extra round trip to a server.
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "DBIF/DBIF_Value.h"
#include "rwtools/RWCString.h"
#include "rwtools/RWWString.h"

class DBIF_DBConnection;
class DBIF_DBCursor;
class DBIF_ProcedureCall;

using DBIF_ProcedureBody = void (*)(DBIF_ProcedureCall& call);

// Statements: any statements and code between them. OneStatement: at most
// one statement, through Execute or Change, after which the body changes
// nothing more.
enum class DBIF_ProcedureShape { Statements, OneStatement };

class DBIF_StoredProc {
public:
    DBIF_StoredProc(const RWCString& name, DBIF_ProcedureBody body,
                    DBIF_ProcedureShape shape = DBIF_ProcedureShape::Statements);

    const RWCString& Name() const { return m_name; }
    // Parameter names compare without regard to case.
    DBIF_StoredProc& Set(std::string_view name, const DBIF_Value& value);
    // A std::string goes into the parameter's own text, whose room serves
    // row after row: no value is made for it on the way. (Only a
    // std::string: a literal 0 must stay a number, not a C string.)
    template <typename Text>
        requires std::same_as<std::remove_cvref_t<Text>, std::string>
    DBIF_StoredProc& Set(std::string_view name, Text&& text)
    {
        return SetText(name, text);
    }
    // A wide text as the UTF-8 DBIF_WideToUTF8 makes of it (up to its first
    // NUL), written the same way.
    DBIF_StoredProc& SetUtf8(std::string_view name, const RWWString& text);
    // The parameter after the run (or as set); null when never set.
    const DBIF_Value& Get(std::string_view name) const;

    // Runs the body on the connection's transaction. Backend failures arrive
    // as DBIF exceptions.
    void Execute(const DBIF_DBConnection& connection);
    // Runs a body whose statements must change a row, as Execute does, but
    // answers false instead of raising "not found"
    // (DBIF_MSG_UNEXPECTED_ROW_COUNT) when one changed none. A one-statement
    // body pays for no exception then.
    bool ExecuteChange(const DBIF_DBConnection& connection);

private:
    friend class DBIF_ProcedureCall;

    // The body, its failures other than the system's own exceptions turned
    // into DBIF exceptions.
    void RunBody(const DBIF_DBConnection& connection);

    RWCString m_name;
    DBIF_ProcedureBody m_body;
    DBIF_ProcedureShape m_shape;
    // Set during ExecuteChange of a one-statement body: Change records a
    // statement that changed no row instead of raising.
    bool m_recordsNoRow = false;
    bool m_changedNoRow = false;
    // A parameter under its name as first set and the hash of the name's
    // key (the name in lower case), which a look-up compares first.
    struct Parameter {
        uint32_t hash;
        std::string name;
        DBIF_Value value;
    };
    // The places the caller's Set calls (or the body's In calls) found, in
    // the order they were made: a procedure that serves many rows is asked
    // for its parameters in the same order on every row, so the k-th
    // access looks first at the place the k-th found on the row before and
    // takes it when the name there is spelt alike; any other access looks
    // the name up and records its place.
    struct Trail {
        std::vector<uint32_t> places;
        size_t step = 0;
    };
    // The parameter of the name (nullptr when not set).
    const DBIF_Value* Find(std::string_view name) const;
    // Its place among the parameters, or m_parameters.size().
    size_t IndexOf(std::string_view name, uint32_t hash) const;
    // Its place, through the trail first; m_parameters.size() when not set.
    size_t IndexOnTrail(std::string_view name, Trail& trail) const;
    // The same where the trail's place at step holds another name: looked
    // up by name, and the place recorded at step.
    size_t IndexOffTrail(std::string_view name, Trail& trail, size_t step) const;
    DBIF_StoredProc& SetText(std::string_view name, std::string_view text);
    // The value of the parameter for the caller to set (a new parameter
    // when not set).
    DBIF_Value& ValueToSet(std::string_view name);
    // Sets the value of the parameter at index (a new one when index is
    // m_parameters.size()).
    void SetAt(size_t index, std::string_view name, const DBIF_Value& value);
    // A body's output, looked up by its name: it leaves the trail of the
    // caller's Set calls as it is.
    void SetOutput(std::string_view name, const DBIF_Value& value);

    std::vector<Parameter> m_parameters;
    // The caller's Set calls since the last run; the body's In calls of the
    // current run.
    Trail m_setTrail;
    mutable Trail m_inTrail;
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
    const DBIF_Value& In(std::string_view name) const;
    // An optional parameter (null when not set).
    const DBIF_Value& Optional(std::string_view name) const { return m_procedure.Get(name); }
    void Out(std::string_view name, const DBIF_Value& value) { m_procedure.SetOutput(name, value); }

    // Statements on the call's connection ("?" takes the next value). A
    // braced list of the call's parameters ({call.In("A"), call.In("B")})
    // passes them by reference, without a copy; any other list or vector
    // is read where it lies.
    long Execute(std::string_view sql, DBIF_ValueList::References parameters);
    long Execute(std::string_view sql, const DBIF_ValueList& parameters);
    DBIF_DBCursor Select(const std::string& sql, const DBIF_ValueList& parameters) const;
    // A statement that must change a row: none raises the procedure's "not
    // found" (DBIF_MSG_UNEXPECTED_ROW_COUNT).
    void Change(std::string_view sql, DBIF_ValueList::References parameters);
    void Change(std::string_view sql, const DBIF_ValueList& parameters);
    [[noreturn]] void RaiseNotFound() const;

private:
    // A one-statement body that runs a query or a second statement.
    [[noreturn]] void RaiseMisuse() const;
    // An In of a parameter the caller did not set.
    [[noreturn]] void RaiseNotSet(std::string_view name) const;

    DBIF_StoredProc& m_procedure;
    const DBIF_DBConnection& m_connection;
    int m_statements = 0;
};
