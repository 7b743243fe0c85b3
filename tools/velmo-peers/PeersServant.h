#pragma once
// The servants of velmo-peers answer through the dynamic skeleton
// interface: each serves a table of operations (their parameters and what
// they do), and any other operation raises NO_IMPLEMENT. Every call is one
// line of the call log. The fixture's injections for an operation come
// before its work, in this order: the delay, the TRANSIENTs still to
// raise, IncompatibleVersions, CORB::idlFailure.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <omniORB4/CORBA.h>

#include "PeersCallLog.h"
#include "PeersFixture.h"

struct PeersContext {
    CORBA::ORB_var orb;
    PortableServer::POA_var objectPoa;    // the objects of fixed keys (the INS adapter)
    PortableServer::POA_var iteratorPoa;  // transient objects made by queries
    PeersFixture* fixture = nullptr;
    PeersCallLog* log = nullptr;
};

// How the call log shows an in value.
using PeersValueText = nlohmann::json (*)(const CORBA::Any&);

struct PeersParameter {
    const char* name;
    CORBA::Flags direction;  // CORBA::ARG_IN, CORBA::ARG_INOUT or CORBA::ARG_OUT
    CORBA::TypeCode_ptr type;
    PeersValueText text;  // how the log shows the value sent; null for out parameters
};

PeersParameter PeersIdParameter(const char* name);     // CORB::idlObjectId, as UUID text
PeersParameter PeersIdsParameter(const char* name);    // CORB::idlObjectIdSeq
PeersParameter PeersTokenParameter(const char* name);  // CORB::idlAccessToken, as 32 hex digits
PeersParameter PeersUlongParameter(const char* name);  // CORB::idlUlong
PeersParameter PeersBooleanParameter(const char* name);
PeersParameter PeersNodeNameParameter(const char* name);  // CORB::idlNodeName, as text
PeersParameter PeersWStringParameter(const char* name);   // CORB::idlWString, as text
PeersParameter PeersOutParameter(const char* name, CORBA::TypeCode_ptr type);

template <class Enum>
nlohmann::json PeersEnumText(const CORBA::Any& value)
{
    Enum position{};
    value >>= position;
    return static_cast<unsigned>(position);
}

template <class Enum>
PeersParameter PeersEnumParameter(const char* name, CORBA::TypeCode_ptr type)
{
    return {name, CORBA::ARG_IN, type, &PeersEnumText<Enum>};
}

// One request being answered.
class PeersCall {
public:
    PeersCall(PeersContext& context, CORBA::ServerRequest_ptr request, CORBA::NVList_ptr arguments)
        : m_context(context), m_request(request), m_arguments(arguments)
    {
    }

    PeersContext& Context() { return m_context; }
    PeersFixture& Fixture() { return *m_context.fixture; }

    // The in values by parameter index.
    const CORB::idlObjectId& Id(CORBA::ULong index) const;
    const CORB::idlObjectIdSeq& Ids(CORBA::ULong index) const;
    CORBA::ULong Ulong(CORBA::ULong index) const;
    const CORB::idlNodeName& NodeName(CORBA::ULong index) const;
    template <class Enum>
    Enum EnumValue(CORBA::ULong index) const
    {
        Enum position{};
        Argument(index) >>= position;
        return position;
    }

    // The answer: the result, the out and in-out values (an in-out value is
    // read from the same place), and what the log shows of it.
    void SetResult(const CORBA::Any& value) { m_request->set_result(value); }
    // The result (anything an Any takes) and its text in the log.
    template <class T>
    void Answer(const T& value, nlohmann::json text)
    {
        CORBA::Any result;
        result <<= value;
        SetResult(result);
        Returned(std::move(text));
    }
    CORBA::Any& Out(CORBA::ULong index) { return *m_arguments->item(index)->value(); }
    void Returned(nlohmann::json text) { m_returned = std::move(text); }

    // The call fails with a user exception instead; `outcome` names it in
    // the log.
    void Raise(const CORBA::Any& exception, const char* outcome);
    // CORB::idlFailure with the code and the text (the code's fixed text
    // and the detail).
    void Fail(CORBA::ULong code, const std::string& detail);
    // The call fails with TRANSIENT (completed no) once it is logged.
    void Transient()
    {
        m_outcome = "TRANSIENT";
        m_transient = true;
    }
    bool IsTransient() const { return m_transient; }

    const nlohmann::json& ReturnedText() const { return m_returned; }
    const char* Outcome() const { return m_outcome; }

private:
    const CORBA::Any& Argument(CORBA::ULong index) const { return *m_arguments->item(index)->value(); }

    PeersContext& m_context;
    CORBA::ServerRequest_ptr m_request;
    CORBA::NVList_ptr m_arguments;
    nlohmann::json m_returned;
    const char* m_outcome = "ok";
    bool m_transient = false;
};

class PeersServant : public PortableServer::DynamicImplementation {
public:
    using Body = std::function<void(PeersCall&)>;

    // `interfaceName` is the IDL scoped name ("JKDR::idlJacketDirectory");
    // the first repository id is the object's type.
    PeersServant(PeersContext& context, std::string object, std::string interfaceName,
                 std::vector<std::string> repositoryIds);

    void invoke(CORBA::ServerRequest_ptr request) override;
    char* _primary_interface(const PortableServer::ObjectId& id, PortableServer::POA_ptr poa) override;
    CORBA::Boolean _is_a(const char* repositoryId) override;

    const std::string& RepositoryId() const { return m_repositoryIds.front(); }
    // The served operations by their injection names
    // ("JKDR::idlJacketDirectory::GetJacketName").
    std::vector<std::string> Operations() const;

protected:
    void Serve(const char* operation, std::vector<PeersParameter> parameters, Body body);

    PeersContext& m_context;

private:
    // Whether an injection decided the call's outcome.
    bool Inject(const std::string& operation, PeersCall& call);

    struct Operation {
        std::vector<PeersParameter> parameters;
        Body body;
    };

    std::string m_object;
    std::string m_interface;
    std::vector<std::string> m_repositoryIds;
    std::map<std::string, Operation> m_operations;
};

// A server interface: besides its own operations it answers NegotiateVersion
// for the range [lowest, version] (or the fixture's) and pid. Its IDL name
// ("JKDR::idlJacketDirectory") is read from the repository id.
class PeersServerServant : public PeersServant {
public:
    PeersServerServant(PeersContext& context, std::string object, const char* repositoryId, CORBA::ULong version,
                       CORBA::ULong lowest);
};

// The server servant of a generated interface: its repository id and its
// version pair.
template <class Interface>
class PeersServerOf : public PeersServerServant {
public:
    PeersServerOf(PeersContext& context, std::string object)
        : PeersServerServant(context, std::move(object), Interface::_PD_repoId, Interface::InterfaceVersion,
                             Interface::InterfaceMinVersion)
    {
    }
};
