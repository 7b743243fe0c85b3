#include "PeersServants.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "PeersMessages.h"
#include "PeersText.h"
#include "idl/ARCD.hh"
#include "idl/FILx.hh"
#include "idl/JKDR.hh"
#include "idl/RFIL.hh"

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

// A batch of records and what the log shows of it.
RFIL::idlRegisteredFileInfoSeq Batch(const std::vector<RFIL::idlRegisteredFileInfo>& files, size_t first, size_t count)
{
    RFIL::idlRegisteredFileInfoSeq batch;
    batch.length(static_cast<CORBA::ULong>(count));
    for (size_t i = 0; i < count; ++i)
        batch[static_cast<CORBA::ULong>(i)] = files[first + i];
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
// at destroy.
class JacketFileIterator : public PeersServant {
public:
    JacketFileIterator(PeersContext& context, const std::string& object, std::vector<RFIL::idlRegisteredFileInfo> files)
        : PeersServant(context, object, "RFIL::idlJacketFileInfoIterator",
                       {RFIL::idlJacketFileInfoIterator::_PD_repoId, CORB::idlBaseIterator::_PD_repoId}),
          m_files(std::move(files))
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
        RFIL::idlRegisteredFileInfoSeq batch = Batch(m_files, m_next, count);
        m_next += count;
        call.Out(1) <<= batch;
        call.Returned({{"batch", BatchText(batch)}});
        if (count == 0) Leave();
    }

    void Leave()
    {
        if (m_left.exchange(true)) return;
        m_context.iteratorPoa->deactivate_object(m_id.in());
    }

    std::mutex m_mutex;
    std::vector<RFIL::idlRegisteredFileInfo> m_files;
    size_t m_next = 0;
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

class JacketDirectory : public PeersServerServant {
public:
    explicit JacketDirectory(PeersContext& context)
        : PeersServerServant(context, kJacketDirectoryObject, "JKDR::idlJacketDirectory",
                             JKDR::idlJacketDirectory::_PD_repoId, JKDR::idlJacketDirectory::InterfaceVersion,
                             JKDR::idlJacketDirectory::InterfaceMinVersion)
    {
        Serve("GetJacketName", {PeersIdParameter("jacketId")}, [](PeersCall& call) {
            const PeersJacket* jacket = FindJacket(call, 0);
            if (jacket == nullptr) return;
            CORBA::Any result;
            result <<= jacket->name;
            call.SetResult(result);
            call.Returned(PeersUtf8(jacket->name));
        });
        Serve("GetJacketRootFolderEx",
              {PeersIdParameter("jacketId"), PeersUlongParameter("locationKind"), PeersBooleanParameter("flag")},
              [](PeersCall& call) {
                  const PeersJacket* jacket = FindJacket(call, 0);
                  if (jacket == nullptr || !CheckLocationKind(call, call.Ulong(1))) return;
                  CORBA::Any result;
                  result <<= jacket->rootFolder;
                  call.SetResult(result);
                  call.Returned(PeersUtf8(jacket->rootFolder.pathname));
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

class RegisteredFiles : public PeersServerServant {
public:
    explicit RegisteredFiles(PeersContext& context)
        : PeersServerServant(context, kRegisteredFileObject, "RFIL::idlRegisteredFile",
                             RFIL::idlRegisteredFile::_PD_repoId, RFIL::idlRegisteredFile::InterfaceVersion,
                             RFIL::idlRegisteredFile::InterfaceMinVersion)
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
                  RFIL::idlRegisteredFileInfoSeq batch = Batch(files, 0, files.size());
                  call.Out(2) <<= batch;
                  call.Returned({{"batch", BatchText(batch)}});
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
        RFIL::idlRegisteredFileInfoSeq batch = Batch(jacket->files, 0, first);
        CORBA::Any result = NilReference(RFIL::_tc_idlJacketFileInfoIterator);
        nlohmann::json iteratorName = nullptr;
        if (first < jacket->files.size()) {
            const std::string name = "iterator-" + std::to_string(++s_iterators);
            std::vector<RFIL::idlRegisteredFileInfo> rest(jacket->files.begin() + static_cast<ptrdiff_t>(first),
                                                          jacket->files.end());
            RFIL::idlJacketFileInfoIterator_var iterator =
                (new JacketFileIterator(call.Context(), name, std::move(rest)))->Activate();
            result <<= iterator.in();
            iteratorName = name;
        }
        call.Out(3) <<= batch;
        call.SetResult(result);
        call.Returned({{"batch", BatchText(batch)}, {"iterator", iteratorName}});
    }
};

class FileServer : public PeersServerServant {
public:
    explicit FileServer(PeersContext& context)
        : PeersServerServant(context, kFileServerObject, "FILx::idlFile", FILx::idlFile::_PD_repoId,
                             FILx::idlFile::InterfaceVersion, FILx::idlFile::InterfaceMinVersion)
    {
        Serve("GetNodeForkRepresentation", {PeersNodeNameParameter("nodeName")}, [](PeersCall& call) {
            const CORBA::ULong kind = call.Fixture().ForkKind(PeersUtf8(call.NodeName(0)));
            CORBA::Any result;
            result <<= kind;
            call.SetResult(result);
            call.Returned(kind);
        });
    }
};

class MediumDatabase : public PeersServerServant {
public:
    explicit MediumDatabase(PeersContext& context)
        : PeersServerServant(context, kArchiveServerObject, "ARCD::idlMediumDatabase",
                             ARCD::idlMediumDatabase::_PD_repoId, ARCD::idlMediumDatabase::InterfaceVersion,
                             ARCD::idlMediumDatabase::InterfaceMinVersion)
    {
        Serve("CompleteMedium", {PeersIdParameter("mediumId")}, [](PeersCall& call) {
            if (!call.Fixture().HasMedium(call.Id(0))) call.Fail(PEERS_MSG_UNKNOWN_MEDIUM, PeersIdText(call.Id(0)));
        });
    }
};

}  // namespace

std::vector<PeersServedObject> PeersMakeServants(PeersContext& context)
{
    return {
        {kJacketDirectoryObject, false, new JacketDirectory(context)},
        {kRegisteredFileObject, false, new RegisteredFiles(context)},
        {kArchiveServerObject, true, new MediumDatabase(context)},
        {kFileServerObject, true, new FileServer(context)},
    };
}
