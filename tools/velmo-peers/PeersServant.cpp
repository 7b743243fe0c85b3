#include "PeersServant.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "PeersMessages.h"
#include "PeersText.h"

namespace {

nlohmann::json IdText(const CORBA::Any& value)
{
    const CORB::idlObjectId* id = nullptr;
    value >>= id;
    return PeersIdText(*id);
}

nlohmann::json IdsText(const CORBA::Any& value)
{
    const CORB::idlObjectIdSeq* ids = nullptr;
    value >>= ids;
    nlohmann::json texts = nlohmann::json::array();
    for (CORBA::ULong i = 0; i < ids->length(); ++i)
        texts.push_back(PeersIdText((*ids)[i]));
    return texts;
}

nlohmann::json TokenText(const CORBA::Any& value)
{
    const CORB::idlAccessToken* token = nullptr;
    value >>= token;
    std::string text;
    char digits[3];
    for (CORBA::Octet octet : token->accessToken) {
        std::snprintf(digits, sizeof digits, "%02x", octet);
        text += digits;
    }
    return text;
}

nlohmann::json UlongText(const CORBA::Any& value)
{
    CORBA::ULong number = 0;
    value >>= number;
    return number;
}

nlohmann::json BooleanText(const CORBA::Any& value)
{
    CORBA::Boolean flag = false;
    value >>= CORBA::Any::to_boolean(flag);
    return static_cast<bool>(flag);
}

// A sequence of UTF-16 units as text.
template <class Sequence>
nlohmann::json UnitsText(const CORBA::Any& value)
{
    const Sequence* text = nullptr;
    value >>= text;
    return PeersUtf8(*text);
}

}  // namespace

PeersParameter PeersIdParameter(const char* name) { return {name, CORBA::ARG_IN, CORB::_tc_idlObjectId, &IdText}; }
PeersParameter PeersIdsParameter(const char* name) { return {name, CORBA::ARG_IN, CORB::_tc_idlObjectIdSeq, &IdsText}; }
PeersParameter PeersTokenParameter(const char* name)
{
    return {name, CORBA::ARG_IN, CORB::_tc_idlAccessToken, &TokenText};
}
PeersParameter PeersUlongParameter(const char* name) { return {name, CORBA::ARG_IN, CORB::_tc_idlUlong, &UlongText}; }
PeersParameter PeersBooleanParameter(const char* name)
{
    return {name, CORBA::ARG_IN, CORBA::_tc_boolean, &BooleanText};
}
PeersParameter PeersNodeNameParameter(const char* name)
{
    return {name, CORBA::ARG_IN, CORB::_tc_idlNodeName, &UnitsText<CORB::idlNodeName>};
}
PeersParameter PeersWStringParameter(const char* name)
{
    return {name, CORBA::ARG_IN, CORB::_tc_idlWString, &UnitsText<CORB::idlWString>};
}
PeersParameter PeersOutParameter(const char* name, CORBA::TypeCode_ptr type)
{
    return {name, CORBA::ARG_OUT, type, nullptr};
}

const CORB::idlObjectId& PeersCall::Id(CORBA::ULong index) const
{
    const CORB::idlObjectId* id = nullptr;
    Argument(index) >>= id;
    return *id;
}

const CORB::idlObjectIdSeq& PeersCall::Ids(CORBA::ULong index) const
{
    const CORB::idlObjectIdSeq* ids = nullptr;
    Argument(index) >>= ids;
    return *ids;
}

CORBA::ULong PeersCall::Ulong(CORBA::ULong index) const
{
    CORBA::ULong number = 0;
    Argument(index) >>= number;
    return number;
}

const CORB::idlNodeName& PeersCall::NodeName(CORBA::ULong index) const
{
    const CORB::idlNodeName* name = nullptr;
    Argument(index) >>= name;
    return *name;
}

void PeersCall::Raise(const CORBA::Any& exception, const char* outcome)
{
    m_request->set_exception(exception);
    m_outcome = outcome;
}

void PeersCall::Fail(CORBA::ULong code, const std::string& detail)
{
    CORB::idlWString message;
    CORB_SetUnits(message, PeersUnits(PeersMessageText(static_cast<int32_t>(code)) + detail));
    CORBA::Any exception;
    exception <<= CORB::idlFailure(code, message, CORB::idlDetailParameterSeq(), CORB::idlFailureInfoSeq());
    Raise(exception, "idlFailure");
    m_returned = PeersUtf8(message);
}

PeersServant::PeersServant(PeersContext& context, std::string object, std::string interfaceName,
                           std::vector<std::string> repositoryIds)
    : m_context(context), m_object(std::move(object)), m_interface(std::move(interfaceName)),
      m_repositoryIds(std::move(repositoryIds))
{
}

void PeersServant::Serve(const char* operation, std::vector<PeersParameter> parameters, Body body)
{
    m_operations[operation] = Operation{std::move(parameters), std::move(body)};
}

std::vector<std::string> PeersServant::Operations() const
{
    std::vector<std::string> names;
    for (const auto& operation : m_operations)
        names.push_back(m_interface + "::" + operation.first);
    return names;
}

char* PeersServant::_primary_interface(const PortableServer::ObjectId&, PortableServer::POA_ptr)
{
    return CORBA::string_dup(m_repositoryIds.front().c_str());
}

CORBA::Boolean PeersServant::_is_a(const char* repositoryId)
{
    for (const std::string& id : m_repositoryIds) {
        if (id == repositoryId) return true;
    }
    return std::string(repositoryId) == "IDL:omg.org/CORBA/Object:1.0";
}

void PeersServant::invoke(CORBA::ServerRequest_ptr request)
{
    const std::string name = request->operation();
    nlohmann::json record = {{"object", m_object}, {"interface", m_interface}, {"operation", name}};
    auto found = m_operations.find(name);
    if (found == m_operations.end()) {
        record["outcome"] = "NO_IMPLEMENT";
        m_context.log->Write(record);
        throw CORBA::NO_IMPLEMENT(0, CORBA::COMPLETED_NO);
    }

    const Operation& operation = found->second;
    CORBA::NVList_ptr arguments;
    m_context.orb->create_list(static_cast<CORBA::Long>(operation.parameters.size()), arguments);
    for (const PeersParameter& parameter : operation.parameters) {
        arguments->add(parameter.direction)->value()->replace(parameter.type, nullptr);
    }
    request->arguments(arguments);
    nlohmann::json texts = nlohmann::json::object();
    for (CORBA::ULong i = 0; i < operation.parameters.size(); ++i) {
        if (operation.parameters[i].text)
            texts[operation.parameters[i].name] = operation.parameters[i].text(*arguments->item(i)->value());
    }
    record["arguments"] = texts;

    PeersCall call(m_context, request, arguments);
    if (!Inject(m_interface + "::" + name, call)) {
        operation.body(call);
    }
    record["outcome"] = call.Outcome();
    if (!call.ReturnedText().is_null()) record["returned"] = call.ReturnedText();
    m_context.log->Write(record);
    if (call.IsTransient()) throw CORBA::TRANSIENT(0, CORBA::COMPLETED_NO);
}

bool PeersServant::Inject(const std::string& operation, PeersCall& call)
{
    const PeersInjection* injection = m_context.fixture->Injection(operation);
    if (injection == nullptr) return false;
    if (injection->delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(injection->delayMs));
    if (m_context.fixture->TakeTransient(operation)) {
        call.Transient();
        return true;
    }
    CORBA::Any exception;
    if (injection->incompatible) {
        exception <<= *injection->incompatible;
        call.Raise(exception, "IncompatibleVersions");
        return true;
    }
    if (injection->failure) {
        exception <<= *injection->failure;
        call.Raise(exception, "idlFailure");
        return true;
    }
    return false;
}

namespace {

// "IDL:JKDR/idlJacketDirectory:1.0" names "JKDR::idlJacketDirectory".
std::string InterfaceName(const std::string& repositoryId)
{
    const size_t begin = repositoryId.find(':') + 1;
    std::string name = repositoryId.substr(begin, repositoryId.rfind(':') - begin);
    for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash))
        name.replace(slash, 1, "::");
    return name;
}

}  // namespace

PeersServerServant::PeersServerServant(PeersContext& context, std::string object, const char* repositoryId,
                                       CORBA::ULong version, CORBA::ULong lowest)
    : PeersServant(context, std::move(object), InterfaceName(repositoryId),
                   {repositoryId, CORB::idlBaseInterface::_PD_repoId, CORB::idlInterfaceVersion::_PD_repoId})
{
    const std::string negotiate = InterfaceName(repositoryId) + "::NegotiateVersion";
    Serve("NegotiateVersion", {PeersUlongParameter("clientVersion"), PeersUlongParameter("clientMinVersion")},
          [negotiate, version, lowest](PeersCall& call) {
              CORBA::ULong low = lowest;
              CORBA::ULong high = version;
              const PeersInjection* injection = call.Fixture().Injection(negotiate);
              if (injection && injection->versions) {
                  low = injection->versions->first;
                  high = injection->versions->second;
              }
              const CORBA::ULong asked = call.Ulong(0);
              if (asked < low || asked > high) {
                  CORBA::Any exception;
                  exception <<= CORB::idlInterfaceVersion::IncompatibleVersions(
                      asked < low ? CORB::idlInterfaceVersion::CORB_IVClientVersionTooOld
                                  : CORB::idlInterfaceVersion::CORB_IVServerVersionTooOld,
                      low, high);
                  call.Raise(exception, "IncompatibleVersions");
                  return;
              }
              call.Answer(asked, asked);
          });
    Serve("pid", {}, [](PeersCall& call) {
        const CORBA::ULong pid = static_cast<CORBA::ULong>(::getpid());
        call.Answer(pid, pid);
    });
}
