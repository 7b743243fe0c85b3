// Runs the archive elements' remote work as a program does, with the
// settings its registry store holds when it starts (the primary node, the
// naming service's port, the ORB's retries), one step per argument:
//   bind:JKDR|SPLS|RFIL        GetProxy of the probe's one binding of that server
//   sleeps                     the binders' retry sleeps since the last such step
//   hot:JOB                    the job's hot folder: GetAllHotfolderLocations
//   enable:JOB                 the job's hot folder: EnableAllVirtualPrinters
//   parse:TICKET               an archive parser's Parse of the ticket file (Windows
//                              form of a Linux path) on the registry's catalogue
//   vanish                     the next parse deletes each owned folder between
//                              finding it and searching it
//   media:FILE                 scripted answers to the medium questions: a JSON
//                              object of medium ids (UUIDs) to {"pool", "state"}, the
//                              state "usable", "mounted", "offline", "recycled" or
//                              "rejected" (any other medium is rejected)
//   retrieve:TICKET            a retrieve parser's Parse of the ticket file; a file
//                              with a chosen copy also carries its physical archive
// JOB is a UUID; each job has one hot-folder object for the whole run.
// A step prints its answer: "ok", "true"/"false" (a hot-folder call that
// could not reach the spool server "false <code>"), "COMN <code>" or
// "exception NAME"; the retry sleeps are recorded, not slept. A parse
// prints one JSON line: the stored files' access paths in store order with
// their included flags, the queued messages (code, then parameters), the
// code that stopped it (null when none), the catalogue transactions it
// began (connections taken from the pool) and, by access path, each stored
// file's online status and whether it is a file.
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "AELM/AELM_ArchiveParser.h"
#include "AELM/AELM_HotFolder.h"
#include "AELM/AELM_MediumQueries.h"
#include "AELM/AELM_RetrieveParser.h"
#include "AELM/AELM_ServerBindings.h"
#include "ARCH/ARCH_Messages.h"
#include "COMN/COMN_Exception.h"
#include "CORB/CORB_ObjectId.h"
#include "CORB/CORB_Orb.h"
#include "DBIF/DBIF_DBConnection.h"
#include "DBIF/DBIF_DatabaseFactory.h"
#include "LFIL/LFIL_DirectoryTree.h"
#include "TORB/TORB_ObjRefResolver.h"
#include "XTRM/XTRM_JobTicket.h"
#include "private/iAELM_ParserHooks.h"
#include "win32/Win32CodePage.h"
#include <fstream>

namespace {

std::vector<uint32_t> s_sleeps;

void RecordSleep(uint32_t milliseconds) { s_sleeps.push_back(milliseconds); }

AELM_JkdrServer s_jackets;
AELM_SpoolServer s_spool;
AELM_RegFileServer s_files;
std::map<std::string, std::unique_ptr<AELM_HotFolder>> s_hotFolders;

template <typename Action>
std::string Answer(Action action)
{
    try {
        return action();
    } catch (const COMN_Exception& error) {
        return "COMN " + std::to_string(error.GetCode());
    } catch (const CORBA::Exception& error) {
        return std::string("exception ") + error._name();
    }
}

std::string Bind(const std::string& server)
{
    return Answer([&]() -> std::string {
        if (server == "JKDR") return CORBA::is_nil(s_jackets.GetProxy()) ? "nil" : "ok";
        if (server == "SPLS") return CORBA::is_nil(s_spool.GetProxy()) ? "nil" : "ok";
        if (server == "RFIL") return CORBA::is_nil(s_files.GetProxy()) ? "nil" : "ok";
        return "unknown server " + server;
    });
}

std::string Sleeps()
{
    std::string text = "sleeps";
    for (uint32_t sleep : s_sleeps) {
        text += " " + std::to_string(sleep);
    }
    s_sleeps.clear();
    return text;
}

AELM_HotFolder& HotFolder(const std::string& job)
{
    std::unique_ptr<AELM_HotFolder>& folder = s_hotFolders[job];
    if (!folder) {
        folder = std::make_unique<AELM_HotFolder>(CORB_ObjectId(job.c_str()).AsIdl());
    }
    return *folder;
}

std::string Utf8(const std::wstring& text) { return PlatformWideToUtf8(text); }

nlohmann::json Messages(AELM_JobTicketParser& parser)
{
    nlohmann::json messages = nlohmann::json::array();
    XGEN_TaskMessageData message;
    while (parser.NextMessage(message)) {
        nlohmann::json row = {message.GetCode()};
        for (RWWString& parameter : message.GetParams())
            row.push_back(Utf8(parameter.std()));
        messages.push_back(row);
    }
    return messages;
}

// The medium questions answered from a script (media:FILE).
class ScriptedMedia : public AELM_MediumQueries {
public:
    std::map<COMN_Guid, std::pair<std::string, std::string>> media;  // id -> state, pool

    bool IsMediumDecommissioned(const COMN_Guid& id) override { return State(id) == "decommissioned"; }
    bool IsMediumDeallocated(const COMN_Guid& id) override { return State(id) == "recycled"; }
    bool IsMediumEnabled(const COMN_Guid&) override { return true; }
    bool IsMediumOnline(const COMN_Guid& id) override { return State(id) != "offline"; }
    bool HasDriveForMedium(const COMN_Guid&) override { return true; }
    COMN_Guid GetLibraryIdOfMedium(const COMN_Guid&) override { return COMN_Guid(); }
    bool LibraryHasFreeDrive(const COMN_Guid&) override { return true; }
    bool IsMediumIdle(const COMN_Guid&) override { return true; }
    bool IsMediumPermanentlyMounted(const COMN_Guid& id) override { return State(id) == "mounted"; }
    std::wstring GetMediumPoolName(const COMN_Guid& id) override { return PlatformUtf8ToWide(media[id].second); }

private:
    std::string State(const COMN_Guid& id)
    {
        auto found = media.find(id);
        if (found == media.end() || found->second.first == "rejected") {
            throw COMN_Exception(ARCH_MSG_UNKNOWN_MEDIUM, L"not known", L"AELM_Probe", __LINE__);
        }
        return found->second.first;
    }
};

std::string Media(const std::string& path)
{
    static ScriptedMedia scripted;
    nlohmann::json script = nlohmann::json::parse(std::ifstream(path));
    for (auto& [id, medium] : script.items()) {
        scripted.media[COMN_Guid(id.c_str())] = {medium["state"].get<std::string>(), medium.value("pool", "")};
    }
    AELM_SetMediumQueries(&scripted);
    return "ok";
}

std::atomic<int> g_transactions{0};

void CountTransaction() { ++g_transactions; }

template <typename Parser>
std::string Parse(const std::string& ticketPath)
{
    static const bool connected = DBIF_DatabaseFactory::Connect(L"AELM_probe", false) == 0;
    if (!connected) return "no catalogue";
    XTRM_JobTicket ticket;
    ticket.ReadFromFile(XTRM_JobTicket::kOpenFile, RWWString(PlatformUtf8ToWide(ticketPath)));
    Parser parser(&ticket, AELM_BlackList::Ptr(new AELM_BlackList()));
    nlohmann::json result = {{"error", nullptr}};
    g_transactions = 0;
    DBIF_DBConnection::SetClaimHook(CountTransaction);
    try {
        parser.Parse();
    } catch (const COMN_Exception& error) {
        result["error"] = error.GetCode();
    }
    DBIF_DBConnection::SetClaimHook(nullptr);
    result["transactions"] = g_transactions.load();
    nlohmann::json files = nlohmann::json::array();
    nlohmann::json checks = nlohmann::json::object();
    parser.ResetFileIterator();
    AELM_JobTicketParser::FilePtr file;
    while (parser.NextFile(file)) {
        nlohmann::json row = {Utf8(file->GetPath()), file->isIncluded()};
        if (!file->GetPhysicalArchiveId().IsNull()) row.push_back(file->GetPhysicalArchiveId().ToUuidString());
        files.push_back(row);
        checks[Utf8(file->GetPath())] = {file->GetOnlineStatus(), file->IsFile()};
    }
    result["files"] = files;
    result["checks"] = checks;
    result["messages"] = Messages(parser);
    return result.dump();
}

std::string Vanish()
{
    iAELM_SetOwnedFolderHook([](const std::wstring& folder) { LFIL_RemoveDirectoryTree(folder.c_str(), nullptr); });
    return "ok";
}

// "true", "false" (the spool server's answer), or "false CODE" when it
// could not be reached (the code that names what could not be).
std::string HotFolderAnswer(const std::string& job, bool (AELM_HotFolder::*call)())
{
    AELM_HotFolder& hotFolder = HotFolder(job);
    if ((hotFolder.*call)()) return "true";
    const int32_t unreachable = hotFolder.GetUnreachableCode();
    return unreachable == 0 ? "false" : "false " + std::to_string(unreachable);
}

std::string Step(const std::string& step)
{
    const size_t colon = step.find(':');
    const std::string verb = step.substr(0, colon);
    const std::string argument = colon == std::string::npos ? "" : step.substr(colon + 1);
    if (verb == "bind") return Bind(argument);
    if (verb == "sleeps") return Sleeps();
    if (verb == "hot") return HotFolderAnswer(argument, &AELM_HotFolder::GetAllHotfolderLocations);
    if (verb == "enable") return HotFolderAnswer(argument, &AELM_HotFolder::EnableAllVirtualPrinters);
    if (verb == "parse") return Answer([&] { return Parse<AELM_ArchiveParser>(argument); });
    if (verb == "retrieve") return Answer([&] { return Parse<AELM_RetrieveParser>(argument); });
    if (verb == "media") return Media(argument);
    if (verb == "vanish") return Vanish();
    return "unknown step " + step;
}

}  // namespace

int main(int argc, char** argv)
{
    CORB_Orb::Init(0, nullptr, true, nullptr);
    TORB_Binding::SetSleep(RecordSleep);
    for (int i = 1; i < argc; ++i) {
        std::printf("%s\n", Step(argv[i]).c_str());
        std::fflush(stdout);
    }
    return 0;
}
