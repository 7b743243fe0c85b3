#include "PeersFixture.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <limits>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "PeersText.h"
#include "idl/STAT.hh"

using nlohmann::json;

namespace {

[[noreturn]] void Fault(const std::string& where, const std::string& what)
{
    throw std::runtime_error(where + ": " + what);
}

// Members other than the allowed ones are typing errors of the fixture.
void CheckMembers(const json& object, const std::string& where, std::initializer_list<const char*> allowed)
{
    if (!object.is_object()) Fault(where, "an object is wanted");
    for (const auto& member : object.items()) {
        bool known = false;
        for (const char* name : allowed)
            known = known || member.key() == name;
        if (!known) Fault(where, "unknown member \"" + member.key() + "\"");
    }
}

const json* Find(const json& object, const char* name)
{
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

uint64_t Whole(const json& value, const std::string& where, uint64_t highest = std::numeric_limits<uint32_t>::max())
{
    if (!value.is_number_unsigned() || value.get<uint64_t>() > highest)
        Fault(where, "a whole number from 0 to " + std::to_string(highest) + " is wanted");
    return value.get<uint64_t>();
}

uint64_t Number(const json& object, const char* name, const std::string& where, uint64_t fallback,
                uint64_t highest = std::numeric_limits<uint32_t>::max())
{
    const json* value = Find(object, name);
    return value == nullptr ? fallback : Whole(*value, where + "." + name, highest);
}

std::string Text(const json& object, const char* name, const std::string& where, const char* fallback = nullptr)
{
    const json* value = Find(object, name);
    if (value == nullptr) {
        if (fallback == nullptr) Fault(where, "\"" + std::string(name) + "\" is missing");
        return fallback;
    }
    if (!value->is_string()) Fault(where + "." + name, "a text is wanted");
    return value->get<std::string>();
}

bool Flag(const json& object, const char* name, const std::string& where, bool fallback)
{
    const json* value = Find(object, name);
    if (value == nullptr) return fallback;
    if (!value->is_boolean()) Fault(where + "." + name, "true or false is wanted");
    return value->get<bool>();
}

const json& Array(const json& object, const char* name, const std::string& where)
{
    static const json empty = json::array();
    const json* value = Find(object, name);
    if (value == nullptr) return empty;
    if (!value->is_array()) Fault(where + "." + name, "an array is wanted");
    return *value;
}

PFIL::idlFileLocation Location(const json& object, const std::string& where)
{
    CheckMembers(object, where, {"server", "share", "path", "zone", "kind", "translationErrorCode", "id"});
    PFIL::idlFileLocation location{};
    PeersSetText(location.fileservername, Text(object, "server", where), where + ".server");
    PeersSetText(location.sharename, Text(object, "share", where), where + ".share");
    PeersSetText(location.pathname, Text(object, "path", where, ""), where + ".path");
    PeersSetText(location.zone, Text(object, "zone", where, ""), where + ".zone");
    location.kind = static_cast<PFIL::idlLocationKind>(
        Number(object, "kind", where, PFIL::PFIL_NTNativeLocationKind, PFIL::PFIL_NumberOfLocationKinds));
    location.translationErrorCode = static_cast<CORBA::ULong>(Number(object, "translationErrorCode", where, 0));
    if (Find(object, "id")) location.id = PeersParseId(Text(object, "id", where), where + ".id");
    return location;
}

// At most 16 narrow characters, the rest NULs.
CORB::idlInetAddr InetAddr(const json& value, const std::string& where)
{
    if (!value.is_string() || value.get<std::string>().size() > sizeof(CORB::idlInetAddr::inetAddr))
        Fault(where, "a text of at most 16 characters is wanted");
    CORB::idlInetAddr address{};
    const std::string text = value.get<std::string>();
    std::copy(text.begin(), text.end(), address.inetAddr);
    return address;
}

std::string Item(const std::string& where, const char* name, size_t index)
{
    return where + "." + name + "[" + std::to_string(index) + "]";
}

JKDR::idlJacketServerInfo ServerInfo(const json& object, const std::string& where)
{
    CheckMembers(object, where, {"serverName", "serverText", "inetAddrs"});
    JKDR::idlJacketServerInfo info{};
    PeersSetText(info.serverName, Text(object, "serverName", where, ""), where + ".serverName");
    PeersSetText(info.serverText, Text(object, "serverText", where, ""), where + ".serverText");
    const json& addresses = Array(object, "inetAddrs", where);
    info.inetAddrSeq.length(static_cast<CORBA::ULong>(addresses.size()));
    for (CORBA::ULong i = 0; i < info.inetAddrSeq.length(); ++i)
        info.inetAddrSeq[i] = InetAddr(addresses[i], Item(where, "inetAddrs", i));
    return info;
}

DFEM::idlDFEInfo Dfe(const json& object, const std::string& where)
{
    CheckMembers(object, where,
                 {"dfeId", "dfeName", "value1", "text1", "inetAddr", "value2", "text2", "valueSeq", "value3"});
    DFEM::idlDFEInfo dfe{};
    if (Find(object, "dfeId")) dfe.dfeId = PeersParseId(Text(object, "dfeId", where), where + ".dfeId");
    PeersSetText(dfe.dfeName, Text(object, "dfeName", where, ""), where + ".dfeName", false);
    dfe.value1 = static_cast<CORBA::ULong>(Number(object, "value1", where, 0));
    PeersSetText(dfe.text1, Text(object, "text1", where, ""), where + ".text1", false);
    if (const json* address = Find(object, "inetAddr")) dfe.inetAddr = InetAddr(*address, where + ".inetAddr");
    dfe.value2 = static_cast<CORBA::ULong>(Number(object, "value2", where, 0));
    PeersSetText(dfe.text2, Text(object, "text2", where, ""), where + ".text2", false);
    const json& values = Array(object, "valueSeq", where);
    dfe.valueSeq.length(static_cast<CORBA::ULong>(values.size()));
    for (CORBA::ULong i = 0; i < dfe.valueSeq.length(); ++i)
        dfe.valueSeq[i] = static_cast<CORBA::ULong>(Whole(values[i], Item(where, "valueSeq", i)));
    dfe.value3 = static_cast<CORBA::ULong>(Number(object, "value3", where, 0));
    return dfe;
}

RFIL::idlRegisteredFileInfo ReadFile(const json& object, const std::string& where)
{
    CheckMembers(object, where,
                 {"id", "location", "kind", "pathKind", "size", "fileSize", "createTime", "lastModTime",
                  "archivalState", "archivedTime", "fileState"});
    RFIL::idlRegisteredFileInfo file{};
    const json* location = Find(object, "location");
    if (location == nullptr) Fault(where, "\"location\" is missing");
    file.fileInfo.location = Location(*location, where + ".location");
    file.fileInfo.location.id = PeersParseId(Text(object, "id", where), where + ".id");
    file.kind = static_cast<CORBA::ULong>(Number(object, "kind", where, 0));
    file.fileInfo.pathKind = static_cast<CORBA::ULong>(Number(object, "pathKind", where, 1));
    file.fileInfo.size = Number(object, "size", where, 0, std::numeric_limits<uint64_t>::max());
    const uint64_t size32 = std::min<uint64_t>(file.fileInfo.size, std::numeric_limits<uint32_t>::max());
    file.fileInfo.fileSize = static_cast<CORBA::ULong>(Number(object, "fileSize", where, size32));
    file.fileInfo.createTime = static_cast<CORBA::ULong>(Number(object, "createTime", where, 0));
    file.fileInfo.lastModTime = static_cast<CORBA::ULong>(Number(object, "lastModTime", where, 0));
    file.archivalInfo.archivalState =
        static_cast<STAT::idlArchState>(Number(object, "archivalState", where, 0, STAT::STAT_NumberOfArchivalStates));
    file.archivalInfo.archivedTime = static_cast<CORBA::ULong>(Number(object, "archivedTime", where, 0));
    file.fileState =
        static_cast<STAT::idlFileState>(Number(object, "fileState", where, 0, STAT::STAT_NumberOfFileStates));
    return file;
}

CORB::idlDetailParameterSeq Parameters(const json& object, const std::string& where)
{
    const json& texts = Array(object, "parameters", where);
    CORB::idlDetailParameterSeq parameters;
    if (texts.size() > parameters.maximum()) Fault(where + ".parameters", "at most 10 parameters travel");
    parameters.length(static_cast<CORBA::ULong>(texts.size()));
    for (CORBA::ULong i = 0; i < parameters.length(); ++i) {
        const std::string at = where + ".parameters[" + std::to_string(i) + "]";
        if (!texts[i].is_string()) Fault(at, "a text is wanted");
        PeersSetText(parameters[i], texts[i].get<std::string>(), at);
    }
    return parameters;
}

CORB::idlFailure Failure(const json& object, const std::string& where)
{
    CheckMembers(object, where, {"code", "message", "parameters", "moreInfo"});
    CORB::idlFailure failure(0, CORB::idlWString(), CORB::idlDetailParameterSeq(), CORB::idlFailureInfoSeq());
    failure.code = static_cast<CORBA::ULong>(Number(object, "code", where, 0));
    PeersSetText(failure.message, Text(object, "message", where, ""), where + ".message", false);
    failure.parameterSeq = Parameters(object, where);
    const json& more = Array(object, "moreInfo", where);
    failure.moreInfoSeq.length(static_cast<CORBA::ULong>(more.size()));
    for (CORBA::ULong i = 0; i < failure.moreInfoSeq.length(); ++i) {
        const std::string at = where + ".moreInfo[" + std::to_string(i) + "]";
        CheckMembers(more[i], at, {"code", "message", "parameters"});
        failure.moreInfoSeq[i].code = static_cast<CORBA::ULong>(Number(more[i], "code", at, 0));
        PeersSetText(failure.moreInfoSeq[i].message, Text(more[i], "message", at, ""), at + ".message", false);
        failure.moreInfoSeq[i].parameterSeq = Parameters(more[i], at);
    }
    return failure;
}

PeersInjection ReadInjection(const json& object, const std::string& where)
{
    CheckMembers(object, where, {"delayMs", "transients", "failure", "incompatible", "versions"});
    PeersInjection injection;
    injection.delayMs = static_cast<unsigned>(Number(object, "delayMs", where, 0, 600000));
    injection.transients = static_cast<unsigned>(Number(object, "transients", where, 0));
    if (const json* failure = Find(object, "failure")) injection.failure = Failure(*failure, where + ".failure");
    if (const json* incompatible = Find(object, "incompatible")) {
        const std::string at = where + ".incompatible";
        CheckMembers(*incompatible, at, {"reason", "min", "max"});
        injection.incompatible.emplace(
            static_cast<CORB::idlInterfaceVersion::VersionCompatibility>(
                Number(*incompatible, "reason", at, 0, CORB::idlInterfaceVersion::CORB_NumberVersionCompatibility)),
            static_cast<CORBA::ULong>(Number(*incompatible, "min", at, 0)),
            static_cast<CORBA::ULong>(Number(*incompatible, "max", at, 0)));
    }
    if (const json* versions = Find(object, "versions")) {
        const std::string at = where + ".versions";
        if (!versions->is_array() || versions->size() != 2 || !(*versions)[0].is_number_unsigned() ||
            !(*versions)[1].is_number_unsigned() || (*versions)[0].get<uint64_t>() > (*versions)[1].get<uint64_t>() ||
            (*versions)[1].get<uint64_t>() > std::numeric_limits<uint32_t>::max()) {
            Fault(at, "[lowest, highest] version numbers are wanted");
        }
        injection.versions.emplace((*versions)[0].get<CORBA::ULong>(), (*versions)[1].get<CORBA::ULong>());
    }
    return injection;
}

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

std::unique_ptr<PeersFixture> PeersFixture::Load(const std::string& path)
{
    std::ifstream in(path);
    if (!in) throw std::runtime_error(path + ": cannot be read");
    json root;
    try {
        root = json::parse(in);
    } catch (const json::parse_error& error) {
        throw std::runtime_error(path + ": " + error.what());
    }
    CheckMembers(root, "fixture", {"jackets", "forkKinds", "media", "dfes", "jobServers", "injections"});

    auto fixture = std::make_unique<PeersFixture>();
    const json& jackets = Array(root, "jackets", "fixture");
    for (size_t j = 0; j < jackets.size(); ++j) {
        const std::string where = "jackets[" + std::to_string(j) + "]";
        CheckMembers(jackets[j], where,
                     {"id", "name", "renamedTo", "rootFolder", "files", "hotFolders", "virtualPrinters", "serverInfo"});
        PeersJacket jacket;
        jacket.id = PeersParseId(Text(jackets[j], "id", where), where + ".id");
        PeersSetText(jacket.name, Text(jackets[j], "name", where), where + ".name");
        const json& renamedTo = Array(jackets[j], "renamedTo", where);
        for (size_t n = 0; n < renamedTo.size(); ++n) {
            const std::string at = Item(where, "renamedTo", n);
            if (!renamedTo[n].is_string()) Fault(at, "a text is wanted");
            PeersSetText(jacket.renamedTo.emplace_back(), renamedTo[n].get<std::string>(), at);
        }
        if (const json* root = Find(jackets[j], "rootFolder"))
            jacket.rootFolder = Location(*root, where + ".rootFolder");
        const json& hotFolders = Array(jackets[j], "hotFolders", where);
        for (size_t h = 0; h < hotFolders.size(); ++h)
            jacket.hotFolders.push_back(Location(hotFolders[h], Item(where, "hotFolders", h)));
        jacket.virtualPrinters = Flag(jackets[j], "virtualPrinters", where, true);
        if (const json* info = Find(jackets[j], "serverInfo"))
            jacket.serverInfo = ServerInfo(*info, where + ".serverInfo");
        if (!fixture->m_jacketIndex.emplace(PeersIdKey(jacket.id), j).second)
            Fault(where + ".id", "a second jacket has it");
        const json& files = Array(jackets[j], "files", where);
        for (size_t f = 0; f < files.size(); ++f) {
            const std::string at = where + ".files[" + std::to_string(f) + "]";
            jacket.files.push_back(ReadFile(files[f], at));
            if (!fixture->m_fileIndex
                     .emplace(PeersIdKey(jacket.files.back().fileInfo.location.id), std::make_pair(j, f))
                     .second) {
                Fault(at + ".id", "a second file has it");
            }
        }
        fixture->m_jackets.push_back(std::move(jacket));
    }

    if (const json* kinds = Find(root, "forkKinds")) {
        if (!kinds->is_object()) Fault("forkKinds", "an object of server names and numbers is wanted");
        for (const auto& kind : kinds->items()) {
            fixture->m_forkKinds[Upper(kind.key())] =
                static_cast<CORBA::ULong>(Number(*kinds, kind.key().c_str(), "forkKinds", 0));
        }
    }

    const json& media = Array(root, "media", "fixture");
    for (size_t m = 0; m < media.size(); ++m) {
        const std::string where = "media[" + std::to_string(m) + "]";
        if (!media[m].is_string()) Fault(where, "an id is wanted");
        fixture->m_media.insert(PeersIdKey(PeersParseId(media[m].get<std::string>(), where)));
    }

    const json& dfes = Array(root, "dfes", "fixture");
    for (size_t d = 0; d < dfes.size(); ++d)
        fixture->m_dfes.push_back(Dfe(dfes[d], "dfes[" + std::to_string(d) + "]"));

    const json& jobServers = Array(root, "jobServers", "fixture");
    for (size_t s = 0; s < jobServers.size(); ++s) {
        const std::string where = "jobServers[" + std::to_string(s) + "]";
        CheckMembers(jobServers[s], where, {"job", "nil"});
        PeersJobServer server;
        server.job = PeersParseId(Text(jobServers[s], "job", where), where + ".job");
        server.nil = Flag(jobServers[s], "nil", where, false);
        if (!fixture->m_jobIndex.emplace(PeersIdKey(server.job), s).second)
            Fault(where + ".job", "a second job server has it");
        fixture->m_jobServers.push_back(server);
    }

    if (const json* injections = Find(root, "injections")) {
        if (!injections->is_object()) Fault("injections", "an object of operations is wanted");
        for (const auto& injection : injections->items()) {
            const std::string where = "injections[\"" + injection.key() + "\"]";
            fixture->m_injections[injection.key()] = ReadInjection(injection.value(), where);
            fixture->m_transientsLeft[injection.key()] = fixture->m_injections[injection.key()].transients;
        }
    }
    return fixture;
}

const PeersJacket* PeersFixture::Jacket(const CORB::idlObjectId& id) const
{
    auto it = m_jacketIndex.find(PeersIdKey(id));
    return it == m_jacketIndex.end() ? nullptr : &m_jackets[it->second];
}

const RFIL::idlRegisteredFileInfo* PeersFixture::File(const CORB::idlObjectId& id) const
{
    auto it = m_fileIndex.find(PeersIdKey(id));
    return it == m_fileIndex.end() ? nullptr : &m_jackets[it->second.first].files[it->second.second];
}

CORBA::ULong PeersFixture::ForkKind(const std::string& node) const
{
    auto it = m_forkKinds.find(Upper(node));
    if (it != m_forkKinds.end()) return it->second;
    // "\\SERVER\share": the server's kind.
    const size_t start = node.find_first_not_of("\\/");
    if (start == std::string::npos || start == 0) return 0;
    const size_t end = node.find_first_of("\\/", start);
    it = m_forkKinds.find(Upper(node.substr(start, end == std::string::npos ? std::string::npos : end - start)));
    return it == m_forkKinds.end() ? 0 : it->second;
}

const PeersJobServer* PeersFixture::JobServer(const CORB::idlObjectId& job) const
{
    auto it = m_jobIndex.find(PeersIdKey(job));
    return it == m_jobIndex.end() ? nullptr : &m_jobServers[it->second];
}

const PeersInjection* PeersFixture::Injection(const std::string& operation) const
{
    auto it = m_injections.find(operation);
    return it == m_injections.end() ? nullptr : &it->second;
}

std::vector<std::string> PeersFixture::InjectedOperations() const
{
    std::vector<std::string> operations;
    for (const auto& injection : m_injections)
        operations.push_back(injection.first);
    return operations;
}

bool PeersFixture::TakeTransient(const std::string& operation)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_transientsLeft.find(operation);
    if (it == m_transientsLeft.end() || it->second == 0) return false;
    --it->second;
    return true;
}

JCKD::idlJacketName PeersFixture::TakeName(const PeersJacket& jacket)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    size_t& taken = m_renames[&jacket];
    const JCKD::idlJacketName name = taken == 0 ? jacket.name : jacket.renamedTo[taken - 1];
    if (taken < jacket.renamedTo.size()) ++taken;
    return name;
}

bool PeersFixture::HasMedium(const CORB::idlObjectId& medium) const { return m_media.count(PeersIdKey(medium)) != 0; }
