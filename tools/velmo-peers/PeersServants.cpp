#include "PeersServants.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "COMN/COMN_Guid.h"
#include "PeersMessages.h"
#include "PeersText.h"
#include "idl/ARCD.hh"
#include "idl/DFEM.hh"
#include "idl/FILx.hh"
#include "idl/JKDR.hh"
#include "idl/JOBL.hh"
#include "idl/PEER.hh"
#include "idl/RFIL.hh"
#include "idl/SPLS.hh"

namespace {

// Locations go out in the kind the programs ask for; the fixture holds
// Windows names.
bool CheckLocationKind(PeersCall& call, CORBA::ULong kind)
{
    if (kind == PFIL::PFIL_NTNativeLocationKind) return true;
    call.Fail(PEERS_MSG_LOCATION_KIND, std::to_string(kind));
    return false;
}

const PeersJacket* FindJacket(PeersCall& call, CORBA::ULong index)
{
    const PeersJacket* jacket = call.Fixture().Jacket(call.Id(index));
    if (jacket == nullptr) call.Fail(PEERS_MSG_UNKNOWN_JACKET, PeersIdText(call.Id(index)));
    return jacket;
}

// A batch of records, for an answer to take over, and what the log shows
// of it.
RFIL::idlRegisteredFileInfoSeq* Batch(const std::vector<RFIL::idlRegisteredFileInfo>& files, size_t first,
                                      size_t count)
{
    auto* batch = new RFIL::idlRegisteredFileInfoSeq;
    batch->length(static_cast<CORBA::ULong>(count));
    for (size_t i = 0; i < count; ++i)
        (*batch)[static_cast<CORBA::ULong>(i)] = files[first + i];
    return batch;
}

nlohmann::json BatchText(const RFIL::idlRegisteredFileInfoSeq& batch)
{
    nlohmann::json ids = nlohmann::json::array();
    for (CORBA::ULong i = 0; i < batch.length(); ++i)
        ids.push_back(PeersIdText(batch[i].fileInfo.location.id));
    return ids;
}

// The rest of a jacket's files after the first batch, handed out by next_n.
// The iterator leaves its adapter after the empty batch that ends it, or
// at destroy. It reads the fixture's files where they are (the fixture
// outlives every servant), so a query costs the same for any jacket.
class JacketFileIterator : public PeersServant {
public:
    JacketFileIterator(PeersContext& context, const std::string& object,
                       const std::vector<RFIL::idlRegisteredFileInfo>& files, size_t next)
        : PeersServant(context, object, "RFIL::idlJacketFileInfoIterator",
                       {RFIL::idlJacketFileInfoIterator::_PD_repoId, CORB::idlBaseIterator::_PD_repoId}),
          m_files(files), m_next(next)
    {
        Serve("next_n",
              {PeersUlongParameter("howMany"), PeersOutParameter("batch", RFIL::_tc_idlRegisteredFileInfoSeq)},
              [this](PeersCall& call) { Next(call); });
        Serve("destroy", {}, [this](PeersCall&) { Leave(); });
    }

    // Activates the iterator; the adapter holds its only reference.
    RFIL::idlJacketFileInfoIterator_ptr Activate()
    {
        m_id = m_context.iteratorPoa->activate_object(this);
        _remove_ref();
        CORBA::Object_var reference = m_context.iteratorPoa->id_to_reference(m_id.in());
        return RFIL::idlJacketFileInfoIterator::_unchecked_narrow(reference);
    }

private:
    void Next(PeersCall& call)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const size_t count = std::min<size_t>(call.Ulong(0), m_files.size() - m_next);
        RFIL::idlRegisteredFileInfoSeq* batch = Batch(m_files, m_next, count);
        m_next += count;
        call.Returned({{"batch", BatchText(*batch)}});
        call.Out(1) <<= batch;  // the answer takes the batch over
        if (count == 0) Leave();
    }

    void Leave()
    {
        if (m_left.exchange(true)) return;
        m_context.iteratorPoa->deactivate_object(m_id.in());
    }

    std::mutex m_mutex;
    const std::vector<RFIL::idlRegisteredFileInfo>& m_files;
    size_t m_next;
    std::atomic<bool> m_left{false};
    PortableServer::ObjectId_var m_id;
};

std::atomic<unsigned long> s_iterators{0};

// A reference value of the type that is nil. A copy of an Any into which a
// nil reference was inserted fails an assertion of omniORB 4.2 (and the
// request copies its result); a value read from a stream copies well.
CORBA::Any NilReference(CORBA::TypeCode_ptr type)
{
    cdrMemoryStream stream;
    CORBA::Object::_marshalObjRef(CORBA::Object::_nil(), stream);
    CORBA::Any value(type, nullptr);
    value.NP_unmarshalDataOnly(stream);
    return value;
}

class JacketDirectory : public PeersServerOf<JKDR::idlJacketDirectory> {
public:
    explicit JacketDirectory(PeersContext& context) : PeersServerOf(context, kJacketDirectoryObject)
    {
        Serve("GetJacketName", {PeersIdParameter("jacketId")}, [](PeersCall& call) {
            const PeersJacket* jacket = FindJacket(call, 0);
            if (jacket == nullptr) return;
            const JCKD::idlJacketName name = call.Fixture().TakeName(*jacket);
            call.Answer(name, PeersUtf8(name));
        });
        Serve("GetJacketRootFolderEx",
              {PeersIdParameter("jacketId"), PeersUlongParameter("locationKind"), PeersBooleanParameter("flag")},
              [](PeersCall& call) {
                  const PeersJacket* jacket = FindJacket(call, 0);
                  if (jacket == nullptr || !CheckLocationKind(call, call.Ulong(1))) return;
                  call.Answer(jacket->rootFolder, PeersUtf8(jacket->rootFolder.pathname));
              });
        Serve("GetJacketServerInfo", {PeersIdParameter("id")}, [](PeersCall& call) {
            const PeersJacket* jacket = FindJacket(call, 0);
            if (jacket == nullptr) return;
            call.Answer(jacket->serverInfo, PeersUtf8(jacket->serverInfo.serverName));
        });
        Serve("SetJacketOnlineState",
              {PeersTokenParameter("accessToken"), PeersIdParameter("jacketId"),
               PeersEnumParameter<JCKD::idlJobOnlineState>("onlineState", JCKD::_tc_idlJobOnlineState),
               PeersBooleanParameter("flag"), PeersUlongParameter("number"),
               PeersOutParameter("resultNumber", CORB::_tc_idlUlong)},
              &SetState);
        Serve("SetJacketStatus",
              {PeersTokenParameter("accessToken"), PeersIdParameter("jacketId"),
               PeersEnumParameter<JCKD::idlJobStatus>("status", JCKD::_tc_idlJobStatus), PeersBooleanParameter("flag"),
               PeersUlongParameter("number"), PeersOutParameter("resultNumber", CORB::_tc_idlUlong)},
              &SetState);
    }

private:
    // The state is the call log's to record; the answer is 0.
    static void SetState(PeersCall& call)
    {
        if (FindJacket(call, 1) == nullptr) return;
        call.Out(5) <<= CORBA::ULong(0);
    }
};

class RegisteredFiles : public PeersServerOf<RFIL::idlRegisteredFile> {
public:
    explicit RegisteredFiles(PeersContext& context) : PeersServerOf(context, kRegisteredFileObject)
    {
        Serve("GetFileInfo",
              {PeersIdsParameter("fileIds"), PeersUlongParameter("locationKind"),
               PeersOutParameter("fileInfoSeq", RFIL::_tc_idlRegisteredFileInfoSeq)},
              [](PeersCall& call) {
                  if (!CheckLocationKind(call, call.Ulong(1))) return;
                  // Ids the fixture does not know are left out.
                  std::vector<RFIL::idlRegisteredFileInfo> files;
                  const CORB::idlObjectIdSeq& ids = call.Ids(0);
                  for (CORBA::ULong i = 0; i < ids.length(); ++i) {
                      if (const RFIL::idlRegisteredFileInfo* file = call.Fixture().File(ids[i])) files.push_back(*file);
                  }
                  RFIL::idlRegisteredFileInfoSeq* batch = Batch(files, 0, files.size());
                  call.Returned({{"batch", BatchText(*batch)}});
                  call.Out(2) <<= batch;
              });
        Serve("QueryJacketFileInfo",
              {PeersIdParameter("jacketId"), PeersUlongParameter("locationKind"), PeersUlongParameter("howMany"),
               PeersOutParameter("firstBatch", RFIL::_tc_idlRegisteredFileInfoSeq)},
              [](PeersCall& call) { Query(call); });
    }

private:
    // The first batch, and an iterator over the rest (nil when nothing is
    // left).
    static void Query(PeersCall& call)
    {
        const PeersJacket* jacket = FindJacket(call, 0);
        if (jacket == nullptr || !CheckLocationKind(call, call.Ulong(1))) return;
        const size_t first = std::min<size_t>(call.Ulong(2), jacket->files.size());
        RFIL::idlRegisteredFileInfoSeq* batch = Batch(jacket->files, 0, first);
        CORBA::Any result = NilReference(RFIL::_tc_idlJacketFileInfoIterator);
        nlohmann::json iteratorName = nullptr;
        if (first < jacket->files.size()) {
            const std::string name = "iterator-" + std::to_string(++s_iterators);
            RFIL::idlJacketFileInfoIterator_var iterator =
                (new JacketFileIterator(call.Context(), name, jacket->files, first))->Activate();
            result <<= iterator.in();
            iteratorName = name;
        }
        call.Returned({{"batch", BatchText(*batch)}, {"iterator", iteratorName}});
        call.Out(3) <<= batch;
        call.SetResult(result);
    }
};

class FileServer : public PeersServerOf<FILx::idlFile> {
public:
    explicit FileServer(PeersContext& context) : PeersServerOf(context, kFileServerObject)
    {
        Serve("GetNodeForkRepresentation", {PeersNodeNameParameter("nodeName")}, [](PeersCall& call) {
            const CORBA::ULong kind = call.Fixture().ForkKind(PeersUtf8(call.NodeName(0)));
            call.Answer(kind, kind);
        });
    }
};

class MediumDatabase : public PeersServerOf<ARCD::idlMediumDatabase> {
public:
    explicit MediumDatabase(PeersContext& context) : PeersServerOf(context, kArchiveServerObject)
    {
        Serve("CompleteMedium", {PeersIdParameter("mediumId")}, [](PeersCall& call) {
            if (!call.Fixture().HasMedium(call.Id(0))) call.Fail(PEERS_MSG_UNKNOWN_MEDIUM, PeersIdText(call.Id(0)));
        });
    }
};

nlohmann::json LocationsText(const PFIL::idlFileLocationSeq& locations)
{
    nlohmann::json paths = nlohmann::json::array();
    for (CORBA::ULong i = 0; i < locations.length(); ++i)
        paths.push_back(PeersUtf8(locations[i].pathname));
    return paths;
}

nlohmann::json HotFolderText(const CORBA::Any& value)
{
    const SPLS::idlGlobalHotFolder* hotFolder = nullptr;
    value >>= hotFolder;
    return {{"id1", PeersIdText(hotFolder->id1)}, {"path", PeersUtf8(hotFolder->location.pathname)}};
}

class SpoolServer : public PeersServerOf<SPLS::idlSpoolServer> {
public:
    explicit SpoolServer(PeersContext& context) : PeersServerOf(context, kSpoolServerObject)
    {
        Serve("GetAllHotfolderLocations", {PeersIdParameter("jobId")}, [](PeersCall& call) {
            const PeersJacket* jacket = FindJacket(call, 0);
            if (jacket == nullptr) return;
            PFIL::idlFileLocationSeq locations;
            locations.length(static_cast<CORBA::ULong>(jacket->hotFolders.size()));
            for (CORBA::ULong i = 0; i < locations.length(); ++i)
                locations[i] = jacket->hotFolders[i];
            call.Answer(locations, LocationsText(locations));
        });
        // The job's virtual printers are the call log's to record; the
        // answer is the fixture's.
        Serve("EnableAllVirtualPrinters", {PeersIdParameter("jobId")}, &AnswerForPrinters);
        Serve("DisableAllVirtualPrinters", {PeersIdParameter("jobId")}, &AnswerForPrinters);
        // Oneway: the call log shows that it came.
        Serve("InitHotfolder", {PeersWStringParameter("name")}, [](PeersCall&) {});
        Serve("CreateGlobalHotFolder", {{"hotFolder", CORBA::ARG_INOUT, SPLS::_tc_idlGlobalHotFolder, &HotFolderText}},
              [this](PeersCall& call) { CreateGlobalHotFolder(call); });
        Serve("GetGlobalHotFolderList", {}, [this](PeersCall& call) { GlobalHotFolders(call); });
    }

private:
    static void AnswerForPrinters(PeersCall& call)
    {
        const PeersJacket* jacket = FindJacket(call, 0);
        if (jacket == nullptr) return;
        call.Answer(CORBA::Any::from_boolean(jacket->virtualPrinters), jacket->virtualPrinters);
    }

    // The server's record is the caller's with a new id; it joins the list.
    void CreateGlobalHotFolder(PeersCall& call)
    {
        const SPLS::idlGlobalHotFolder* given = nullptr;
        call.Out(0) >>= given;
        SPLS::idlGlobalHotFolder created = *given;
        const COMN_Guid id(COMN_Guid::kCreate);
        std::memcpy(created.id1.objectId, id.Bytes(), sizeof created.id1.objectId);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_globalHotFolders.push_back(created);
        }
        call.Out(0) <<= created;
        call.Returned({{"id1", PeersIdText(created.id1)}});
    }

    void GlobalHotFolders(PeersCall& call)
    {
        SPLS::idlGlobalHotFolderSeq list;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            list.length(static_cast<CORBA::ULong>(m_globalHotFolders.size()));
            for (CORBA::ULong i = 0; i < list.length(); ++i)
                list[i] = m_globalHotFolders[i];
        }
        nlohmann::json ids = nlohmann::json::array();
        for (CORBA::ULong i = 0; i < list.length(); ++i)
            ids.push_back(PeersIdText(list[i].id1));
        call.Answer(list, ids);
    }

    std::mutex m_mutex;
    std::vector<SPLS::idlGlobalHotFolder> m_globalHotFolders;
};

class DFEManager : public PeersServerOf<DFEM::idlDFEManager> {
public:
    explicit DFEManager(PeersContext& context) : PeersServerOf(context, kDFEManagerObject)
    {
        Serve("GetDFEInfo", {}, [](PeersCall& call) {
            const std::vector<DFEM::idlDFEInfo>& dfes = call.Fixture().Dfes();
            DFEM::idlDFEInfoSeq infos;
            infos.length(static_cast<CORBA::ULong>(dfes.size()));
            nlohmann::json names = nlohmann::json::array();
            for (CORBA::ULong i = 0; i < infos.length(); ++i) {
                infos[i] = dfes[i];
                names.push_back(PeersUtf8(dfes[i].dfeName));
            }
            call.Answer(infos, names);
        });
    }
};

std::string JobServerKey(const CORB::idlObjectId& job) { return "JobServer-" + PeersIdText(job); }

// A job's server: it answers the job it serves.
class JobServer : public PeersServerOf<PEER::idlJobServer> {
public:
    JobServer(PeersContext& context, const CORB::idlObjectId& job) : PeersServerOf(context, JobServerKey(job))
    {
        Serve("GetJobId", {}, [job](PeersCall& call) { call.Answer(job, PeersIdText(job)); });
    }
};

class JobLauncher : public PeersServerOf<JOBL::idlJobLauncher> {
public:
    explicit JobLauncher(PeersContext& context) : PeersServerOf(context, kJobLauncherObject)
    {
        Serve("GetObjReferenceForJob", {PeersIdParameter("jobId")}, [](PeersCall& call) {
            const PeersJobServer* server = FindJobServer(call);
            if (server == nullptr) return;
            if (server->nil) {
                call.SetResult(NilReference(CORBA::_tc_Object));
                call.Returned(nullptr);
                return;
            }
            const std::string key = JobServerKey(server->job);
            PortableServer::ObjectId_var id = PortableServer::string_to_ObjectId(key.c_str());
            CORBA::Object_var reference =
                call.Context().objectPoa->create_reference_with_id(id.in(), PEER::idlJobServer::_PD_repoId);
            call.Answer(reference.in(), key);
        });
        Serve("JobServerIsLaunched", {PeersIdParameter("jobId")}, [](PeersCall& call) {
            const PeersJobServer* server = FindJobServer(call);
            if (server == nullptr) return;
            call.Answer(CORBA::Any::from_boolean(!server->nil), !server->nil);
        });
    }

private:
    static const PeersJobServer* FindJobServer(PeersCall& call)
    {
        const PeersJobServer* server = call.Fixture().JobServer(call.Id(0));
        if (server == nullptr) call.Fail(PEERS_MSG_UNKNOWN_JOB, PeersIdText(call.Id(0)));
        return server;
    }
};

}  // namespace

std::vector<PeersServedObject> PeersMakeServants(PeersContext& context)
{
    std::vector<PeersServedObject> served = {
        {kJacketDirectoryObject, PeersBinding::Singleton, new JacketDirectory(context)},
        {kRegisteredFileObject, PeersBinding::Singleton, new RegisteredFiles(context)},
        {kSpoolServerObject, PeersBinding::Singleton, new SpoolServer(context)},
        {kDFEManagerObject, PeersBinding::Singleton, new DFEManager(context)},
        {kArchiveServerObject, PeersBinding::MachineSpecific, new MediumDatabase(context)},
        {kFileServerObject, PeersBinding::MachineSpecific, new FileServer(context)},
        {kJobLauncherObject, PeersBinding::MachineSpecific, new JobLauncher(context)},
    };
    for (const PeersJobServer& server : context.fixture->JobServers()) {
        if (!server.nil)
            served.push_back({JobServerKey(server.job), PeersBinding::None, new JobServer(context, server.job)});
    }
    return served;
}
