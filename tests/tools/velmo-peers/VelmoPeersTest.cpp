// velmo-peers as the tests run it: a child process on a free port of
// 127.0.0.1, registered in a naming service of the test's own, called
// through the generated stubs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include <nlohmann/json.hpp>
#include <omniORB4/Naming.hh>

#include "COMN/COMN_Guid.h"
#include "CORB/CORB_Orb.h"
#include "CORB/CORB_Proprietary.h"
#include "CORB/CORB_WStringFunctions.h"
#include "idl/ARCD.hh"
#include "idl/DFEM.hh"
#include "idl/FILx.hh"
#include "idl/JKDR.hh"
#include "idl/JOBL.hh"
#include "idl/PEER.hh"
#include "idl/RFIL.hh"
#include "idl/SPLS.hh"
#include "testsupport/NamingService.h"
#include "testsupport/PeersServer.h"
#include "testsupport/SampleFailure.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32CodePage.h"

using nlohmann::json;

namespace {

// Goes to the server as its node and stands in the names that Resolve looks up under
// MachineSpecific; the two must agree, or those objects are not found.
const char kNode[] = "PEERNODE";

// The id of file `file` (0: the jacket itself) of jacket `jacket`.
std::string Uuid(unsigned jacket, unsigned file)
{
    // An id has 36 characters, so 40 leave room for the terminator. The numbers are written in
    // hexadecimal: jacket 1, file 150 gives 00000000-0000-0000-0001-000000000096. A jacket number
    // above 0xffff would take more than its four digits and spoil the form.
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-0000-%04x-%012x", jacket, file);
    return text;
}

// Turns the text form into the 16 bytes that travel in a call. UuidOf goes the other way through
// the same class, so an id that went to the server and came back can be compared as text.
CORB::idlObjectId Id(const std::string& uuid)
{
    COMN_Guid guid(uuid.c_str());
    CORB::idlObjectId id;
    std::memcpy(id.objectId, guid.Bytes(), 16);
    return id;
}

std::string UuidOf(const CORB::idlObjectId& id) { return COMN_Guid(id.objectId, 16).ToUuidString(); }

// A template because the IDL names are of several sequence types. The length comes from the
// sequence itself, so no terminator is needed and an empty name gives an empty string.
template <class Sequence>
std::u16string Units(const Sequence& sequence)
{
    return CORB_GetUnits(sequence, sequence.length());
}

// CORBA carries texts as UTF-16 units, while the fixture is JSON in UTF-8; this is the bridge for
// the texts of a failure.
std::string Utf8(const std::u16string& units) { return PlatformWideToUtf8(CORB_FromUtf16Units(units).std()); }

template <class Sequence>
json Texts(const Sequence& sequence)
{
    // Set up as an array so that an empty sequence becomes [] and not null.
    json texts = json::array();
    for (CORBA::ULong i = 0; i < sequence.length(); ++i)
        texts.push_back(Utf8(Units(sequence[i])));
    return texts;
}

// A failure as the fixture injects it.
json FailureJson(const CORB::idlFailure& failure)
{
    // The additional records are built first, each with a code, a message and parameters of its
    // own, and then hung under the failure. A failure without any still gets an empty array here.
    json more = json::array();
    for (CORBA::ULong i = 0; i < failure.moreInfoSeq.length(); ++i) {
        const CORB::idlFailureInfo& info = failure.moreInfoSeq[i];
        more.push_back(
            {{"code", info.code}, {"message", Utf8(Units(info.message))}, {"parameters", Texts(info.parameterSeq)}});
    }
    return {{"code", failure.code},
            {"message", Utf8(Units(failure.message))},
            {"parameters", Texts(failure.parameterSeq)},
            {"moreInfo", more}};
}

// Files are counted from 1, since number 0 gives the id of the jacket itself. Sizes lie just above
// 4 GiB, so one cut to 32 bits would show. File 5, for example, has the path Job\f5, size
// 4294967301, archivalState 2 and fileState 1. The tests work out the same values again from the
// index, so a change here has to be made there too.
json Files(unsigned jacket, unsigned count)
{
    json files = json::array();
    for (unsigned i = 1; i <= count; ++i) {
        files.push_back({{"id", Uuid(jacket, i)},
                         {"location", {{"server", "FILER"}, {"share", "jobs"}, {"path", "Job\\f" + std::to_string(i)}}},
                         {"size", (1ull << 32) + i},
                         {"archivalState", i % 3},
                         {"fileState", i % 2}});
    }
    return files;
}

// Three front-end servers; the second has no name.
json Dfes()
{
    // Members left out are part of the data: the second entry is there to show that a nameless one
    // is still handed out. The third address is exactly 16 characters long and fills its field to
    // the last byte, while the first leaves half of it over.
    return {{{"dfeId", Uuid(5, 1)},
             {"dfeName", "DFE1"},
             {"text1", "first"},
             {"inetAddr", "10.0.0.1"},
             {"value2", 7},
             {"valueSeq", {1, 2}}},
            {{"dfeId", Uuid(5, 2)}, {"value1", 1}},
            {{"dfeId", Uuid(5, 3)}, {"dfeName", "dfe3"}, {"inetAddr", "fe80::1234:5678a"}, {"value3", 3}}};
}

// Jacket 1 has 150 registered files, two hot folders, a jacket-server
// record and a job server; jacket 2 none of them, and its virtual printers
// answer false; job 3 is known to the job launcher with a nil server. One
// medium, three DFEs.
json BaseFixture()
{
    // The JSON library reads a braced list as an object when all its elements are pairs that begin
    // with a text, and as an array otherwise, so one pair of braces more or less changes the
    // fixture's form. The hot folder's id uses number 900, clear of the files' 1 to 150. The share
    // \\MACSRV\ad has a fork kind different from that of its server, which lets a test tell the
    // two look-ups apart.
    return {
        {"jackets",
         {{{"id", Uuid(1, 0)},
           {"name", "Job 150"},
           {"rootFolder", {{"server", "FILER"}, {"share", "jobs"}, {"path", "Job 150"}}},
           {"files", Files(1, 150)},
           {"hotFolders",
            {{{"server", "FILER"}, {"share", "hot1"}},
             {{"server", "FILER"}, {"share", "hot2"}, {"path", "in"}, {"id", Uuid(1, 900)}}}},
           {"serverInfo", {{"serverName", "JACKETS"}, {"serverText", "main"}, {"inetAddrs", {"192.168.1.10", "::1"}}}}},
          {{"id", Uuid(2, 0)}, {"name", "Empty"}, {"files", json::array()}, {"virtualPrinters", false}}}},
        {"forkKinds", {{"FILER", 1}, {"MACSRV", 3}, {"\\\\MACSRV\\ad", 2}}},
        {"media", {Uuid(9, 1)}},
        {"dfes", Dfes()},
        {"jobServers", {{{"job", Uuid(1, 0)}}, {{"job", Uuid(3, 0)}, {"nil", true}}}}};
}

// Returns the whole field, including the zero bytes after a shorter address, because an address of
// 16 characters has no terminator to stop at. Expected values must therefore be padded: "::1" is
// followed by 13 zero bytes.
std::string AddressText(const CORB::idlInetAddr& address)
{
    return std::string(reinterpret_cast<const char*>(address.inetAddr), sizeof address.inetAddr);
}

// Gives a test its own directory, naming service and, after Start, its own velmo-peers process. A
// test writes its fixture with Start, fetches references by name, makes calls and then reads from
// the call log what the server saw. Only the client's ORB is shared, from the first test of the
// suite to the last.
class VelmoPeers : public testing::Test {
protected:
    // Runs once for the suite, before any test fetches a reference. The retry policy set here is
    // what lets a call get through two injected TRANSIENTs later on.
    static void SetUpTestSuite()
    {
        CORB_Orb::Init(0, nullptr, false, nullptr);
        // Server-sent TRANSIENTs are tried again at once, three times at most.
        CORB_Proprietary::SetRetryPolicy(CORB_Proprietary::kRetryAlways, 0, 3, true);
    }
    static void TearDownTestSuite() { CORB_Orb::Shutdown(); }

    // Must come before the other helpers, which need a running server and, for the log, m_peers.
    void Start(const json& fixture)
    {
        // The file has to be complete before the process starts, since the server is given only
        // its path.
        testsupport::WriteFile(m_dir.file("fixture.json"), fixture.dump());
        m_peers = std::make_unique<testsupport::PeersServer>(testsupport::PeersServer::Settings{
            VELMO_PEERS, m_dir.file("fixture.json"), m_dir.file("calls.log"), m_naming.HostPort(), kNode});
    }

    // The object bound under the name (components of kind "") in the
    // test's naming service, or in the one of the URL.
    template <class Interface>
    typename Interface::_ptr_type Resolve(std::initializer_list<const char*> ids, std::string naming = "")
    {
        // The way to an object: the URL becomes a reference to the root naming context, the ids
        // become a compound name, and the context resolves that name. A name that is not bound
        // makes resolve throw, while an object of another interface makes the final narrow return
        // nil, which is why callers test for nil.
        CORBA::ORB_var orb = CORB_Orb::GetORB();
        if (naming.empty()) naming = m_naming.Url();
        CORBA::Object_var object = orb->string_to_object(naming.c_str());
        CosNaming::NamingContext_var root = CosNaming::NamingContext::_narrow(object);
        CosNaming::Name name;
        // The sequence needs its length before its elements can be assigned.
        name.length(static_cast<CORBA::ULong>(ids.size()));
        CORBA::ULong i = 0;
        for (const char* id : ids) {
            name[i].id = id;
            name[i++].kind = "";
        }
        // Assigning to the _var releases the reference to the naming context it held; root keeps
        // its own.
        object = root->resolve(name);
        return Interface::_narrow(object);
    }

    // This and the helpers below hand over a new reference that the caller owns, so the result
    // belongs in a _var. Services that exist once are bound under SingletonServants, those tied to
    // a machine under MachineSpecific and the node's name.
    JKDR::idlJacketDirectory_ptr Jackets()
    {
        return Resolve<JKDR::idlJacketDirectory>({"Velmo", "SingletonServants", "JacketDirectoryObject"});
    }
    RFIL::idlRegisteredFile_ptr RegisteredFiles()
    {
        return Resolve<RFIL::idlRegisteredFile>({"Velmo", "SingletonServants", "RegisteredFileServiceObject"});
    }
    // Bound per machine, so the node's name is part of the path: Velmo, MachineSpecific, PEERNODE,
    // FileServerObject.
    FILx::idlFile_ptr FileServer()
    {
        return Resolve<FILx::idlFile>({"Velmo", "MachineSpecific", kNode, "FileServerObject"});
    }
    ARCD::idlMediumDatabase_ptr MediumDatabase()
    {
        return Resolve<ARCD::idlMediumDatabase>({"Velmo", "MachineSpecific", kNode, "ArchiveServerObject"});
    }
    SPLS::idlSpoolServer_ptr SpoolServer()
    {
        return Resolve<SPLS::idlSpoolServer>({"Velmo", "SingletonServants", "SpoolServerObject"});
    }
    DFEM::idlDFEManager_ptr DFEManager()
    {
        return Resolve<DFEM::idlDFEManager>({"Velmo", "SingletonServants", "DFEManagerObject"});
    }
    JOBL::idlJobLauncher_ptr JobLauncher()
    {
        return Resolve<JOBL::idlJobLauncher>({"Velmo", "MachineSpecific", kNode, "JobLauncherObject"});
    }

    // Parses the server's log, one JSON document to a line, in the order of the lines. The
    // argument is the number of lines to wait for. It matters after a one-way call, whose return
    // does not tell that the server has served and logged it.
    std::vector<json> CallLog(size_t atLeast = 0) const
    {
        std::vector<json> calls;
        for (const std::string& line : m_peers->WaitForCalls(atLeast))
            calls.push_back(json::parse(line));
        return calls;
    }

    // Members are destroyed in reverse order: the server goes first, while its naming service and
    // the directory with its fixture and log still exist. Moving m_peers up would turn that round.
    testsupport::TempDir m_dir;
    testsupport::NamingService m_naming;
    std::unique_ptr<testsupport::PeersServer> m_peers;
};

}  // namespace

TEST_F(VelmoPeers, ListsAJacketsFilesInBatchesInFixtureOrder)
{
    Start(BaseFixture());
    RFIL::idlRegisteredFile_var files = RegisteredFiles();
    ASSERT_FALSE(CORBA::is_nil(files));

    RFIL::idlRegisteredFileInfoSeq_var batch;
    RFIL::idlJacketFileInfoIterator_var iterator =
        files->QueryJacketFileInfo(Id(Uuid(1, 0)), PFIL::PFIL_NTNativeLocationKind, 64, batch.out());
    // 150 files do not fit into a batch of 64, so there must be an iterator for the rest.
    ASSERT_FALSE(CORBA::is_nil(iterator));
    std::vector<CORBA::ULong> sizes = {batch->length()};
    // The records are copied out because the next batch.out() frees the sequence they lie in.
    std::vector<RFIL::idlRegisteredFileInfo> records(batch->get_buffer(), batch->get_buffer() + batch->length());
    // Asks until a batch comes back empty, so the end is seen as a call of its own and not guessed
    // from a short batch.
    do {
        iterator->next_n(64, batch.out());
        sizes.push_back(batch->length());
        records.insert(records.end(), batch->get_buffer(), batch->get_buffer() + batch->length());
    } while (batch->length() > 0);
    // 64 + 64 + 22 makes the 150 files; the 0 is the call that finds nothing left.
    EXPECT_EQ(sizes, (std::vector<CORBA::ULong>{64, 64, 22, 0}));
    ASSERT_EQ(records.size(), 150u);
    for (unsigned i = 0; i < 150; ++i) {
        SCOPED_TRACE(i);
        const RFIL::idlRegisteredFileInfo& record = records[i];
        // Index i holds file i + 1, so this checks the order as well as the content.
        EXPECT_EQ(UuidOf(record.fileInfo.location.id), Uuid(1, i + 1));
        EXPECT_EQ(record.fileInfo.location.kind, PFIL::PFIL_NTNativeLocationKind);
        EXPECT_EQ(Units(record.fileInfo.location.pathname), u"Job\\f" + CORB_ToUtf16Units(std::to_wstring(i + 1)));
        EXPECT_EQ(record.fileInfo.size, (1ull << 32) + i + 1);
        EXPECT_EQ(record.archivalInfo.archivalState, static_cast<STAT::idlArchState>((i + 1) % 3));
    }

    // An empty jacket: an empty first batch and nothing to iterate.
    iterator = files->QueryJacketFileInfo(Id(Uuid(2, 0)), PFIL::PFIL_NTNativeLocationKind, 64, batch.out());
    EXPECT_EQ(batch->length(), 0u);
    EXPECT_TRUE(CORBA::is_nil(iterator));

    // The log holds exactly those calls, with their arguments.
    const std::vector<json> calls = CallLog();
    // One query and three next_n calls for the full jacket, then one query for the empty one.
    // Looking up the service in the naming service leaves no line.
    ASSERT_EQ(calls.size(), 5u);
    // The log holds enumeration values as numbers: the Windows location kind passed above appears
    // as 3.
    const json query = {{"jacketId", Uuid(1, 0)}, {"locationKind", 3}, {"howMany", 64}};
    EXPECT_EQ(calls[0]["operation"], "QueryJacketFileInfo");
    EXPECT_EQ(calls[0]["arguments"], query);
    EXPECT_EQ(calls[0]["returned"]["batch"].size(), 64u);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(calls[i]["interface"], "RFIL::idlJacketFileInfoIterator");
        EXPECT_EQ(calls[i]["operation"], "next_n");
        EXPECT_EQ(calls[i]["arguments"], json({{"howMany", 64}}));
    }
    // The last next_n is logged with an empty array, whereas the missing iterator below is logged
    // as null.
    EXPECT_EQ(calls[3]["returned"]["batch"], json::array());
    EXPECT_EQ(calls[4]["arguments"]["jacketId"], Uuid(2, 0));
    EXPECT_TRUE(calls[4]["returned"]["iterator"].is_null());
}

TEST_F(VelmoPeers, AnswersTheProgramsCallsFromTheFixture)
{
    Start(BaseFixture());
    JKDR::idlJacketDirectory_var jackets = Jackets();
    ASSERT_FALSE(CORBA::is_nil(jackets));
    JCKD::idlJacketName_var name = jackets->GetJacketName(Id(Uuid(1, 0)));
    EXPECT_EQ(Units(name.in()), u"Job 150");
    PFIL::idlFileLocation_var root =
        jackets->GetJacketRootFolderEx(Id(Uuid(1, 0)), PFIL::PFIL_NTNativeLocationKind, false);
    EXPECT_EQ(Units(root->pathname), u"Job 150");
    EXPECT_EQ(root->kind, PFIL::PFIL_NTNativeLocationKind);
    const CORB::idlAccessToken token{};
    // Starts at a value other than the expected one, so the 0 checked below must have come from
    // the server.
    CORB::idlUlong result = 9;
    jackets->SetJacketOnlineState(token, Id(Uuid(1, 0)), JCKD::JCKD_JobOnlineStateFullyPurged, true, 100, result);
    EXPECT_EQ(result, 0u);
    jackets->SetJacketStatus(token, Id(Uuid(1, 0)), JCKD::JCKD_JobStatusCompleted, true, 100, result);

    // Unknown ids fail as the server's failure; a location kind other than
    // the Windows one is refused.
    EXPECT_THROW(jackets->GetJacketName(Id(Uuid(7, 0))), CORB::idlFailure);
    EXPECT_THROW(jackets->GetJacketRootFolderEx(Id(Uuid(1, 0)), PFIL::PFIL_MacNativeLocationKind, false),
                 CORB::idlFailure);

    // GetFileInfo leaves out ids it does not know.
    RFIL::idlRegisteredFile_var files = RegisteredFiles();
    // Asks for file 5, an unknown id and file 2, in that order. The answer has to be 5 and then 2:
    // it follows the order of the question, not that of the fixture, and the gap closes without an
    // empty record.
    CORB::idlObjectIdSeq ids;
    ids.length(3);
    ids[0] = Id(Uuid(1, 5));
    ids[1] = Id(Uuid(7, 7));
    ids[2] = Id(Uuid(1, 2));
    RFIL::idlRegisteredFileInfoSeq_var records;
    files->GetFileInfo(ids, PFIL::PFIL_NTNativeLocationKind, records.out());
    ASSERT_EQ(records->length(), 2u);
    EXPECT_EQ(UuidOf(records[0].fileInfo.location.id), Uuid(1, 5));
    EXPECT_EQ(UuidOf(records[1].fileInfo.location.id), Uuid(1, 2));

    // Fork kinds by share, else by its server's name, without regard to
    // case; 0 for others.
    FILx::idlFile_var fileServer = FileServer();
    ASSERT_FALSE(CORBA::is_nil(fileServer));
    // For example, \\macsrv\AD finds the entry of the share itself and gives 2; \\MACSRV\x has no
    // such entry and falls back to its server's 3; \\OTHER\AD gives 0, because the share's name
    // alone does not count.
    const std::pair<std::u16string, CORBA::ULong> kinds[] = {
        {u"FILER", 1},           {u"filer", 1},         {u"MACSRV", 3},        {u"OTHER", 0},
        {u"\\\\macsrv\\AD", 2}, {u"\\\\MACSRV\\x", 3}, {u"\\\\filer\\j", 1}, {u"\\\\OTHER\\AD", 0}};
    for (const auto& [server, kind] : kinds) {
        CORB::idlNodeName node;
        CORB_SetUnits(node, server);
        EXPECT_EQ(fileServer->GetNodeForkRepresentation(node), kind);
    }

    ARCD::idlMediumDatabase_var media = MediumDatabase();
    ASSERT_FALSE(CORBA::is_nil(media));
    media->CompleteMedium(Id(Uuid(9, 1)));
    // Only the medium with number 1 is in the fixture; any other id is a failure, not a silent
    // success.
    EXPECT_THROW(media->CompleteMedium(Id(Uuid(9, 2))), CORB::idlFailure);

    const std::vector<json> calls = CallLog();
    // Four jacket calls that succeed, two that fail, one GetFileInfo, eight fork kinds and two
    // media make 17. Failed calls are logged too, so the indexes below follow the order of the
    // calls above, and a call added there shifts them.
    ASSERT_EQ(calls.size(), 17u);
    EXPECT_EQ(calls[2]["arguments"], json({{"accessToken", std::string(32, '0')},
                                           {"jacketId", Uuid(1, 0)},
                                           {"onlineState", 2},
                                           {"flag", true},
                                           {"number", 100}}));
    EXPECT_EQ(calls[3]["arguments"]["status"], 4);
    EXPECT_EQ(calls[4]["outcome"], "idlFailure");
    // Index 7 is the first fork kind call, so 8 is the second. The name is logged as the caller
    // wrote it, although the look-up disregards case.
    EXPECT_EQ(calls[8]["arguments"]["nodeName"], "filer");
    EXPECT_EQ(calls[11]["arguments"]["nodeName"], std::string("\\\\macsrv\\AD"));
    EXPECT_EQ(calls[16]["object"], "ArchiveServerObject");
    EXPECT_EQ(calls[16]["outcome"], "idlFailure");
}

TEST_F(VelmoPeers, AnswersTypeChecksForEachInterface)
{
    Start(BaseFixture());
    // Every server object must also answer to these two interfaces, which lie beneath its own.
    const char* const base[] = {CORB::idlBaseInterface::_PD_repoId, CORB::idlInterfaceVersion::_PD_repoId};
    // Holds plain pointers that own nothing; the _var variables below keep the references alive as
    // long as the table is used.
    struct Case {
        CORBA::Object_ptr object;
        const char* id;
    };
    JKDR::idlJacketDirectory_var jackets = Jackets();
    RFIL::idlRegisteredFile_var files = RegisteredFiles();
    FILx::idlFile_var fileServer = FileServer();
    ARCD::idlMediumDatabase_var media = MediumDatabase();
    SPLS::idlSpoolServer_var spool = SpoolServer();
    DFEM::idlDFEManager_var manager = DFEManager();
    JOBL::idlJobLauncher_var launcher = JobLauncher();
    ASSERT_FALSE(CORBA::is_nil(launcher));
    // The job server is not bound under a name of its own here; the launcher hands it out, and it
    // goes through the same checks as the others.
    CORBA::Object_var jobServer = launcher->GetObjReferenceForJob(Id(Uuid(1, 0)));
    const Case servers[] = {{jackets, "IDL:JKDR/idlJacketDirectory:1.0"}, {files, "IDL:RFIL/idlRegisteredFile:1.0"},
                            {fileServer, "IDL:FILx/idlFile:1.0"},         {media, "IDL:ARCD/idlMediumDatabase:1.0"},
                            {spool, "IDL:SPLS/idlSpoolServer:1.0"},       {manager, "IDL:DFEM/idlDFEManager:1.0"},
                            {launcher, "IDL:JOBL/idlJobLauncher:1.0"},    {jobServer, "IDL:PEER/idlJobServer:1.0"}};
    const size_t count = sizeof servers / sizeof servers[0];
    for (size_t i = 0; i < count; ++i) {
        const Case& server = servers[i];
        SCOPED_TRACE(server.id);
        ASSERT_FALSE(CORBA::is_nil(server.object));
        EXPECT_TRUE(server.object->_is_a(server.id));
        for (const char* id : base)
            EXPECT_TRUE(server.object->_is_a(id));
        EXPECT_FALSE(server.object->_is_a(CORB::idlBaseIterator::_PD_repoId));
        // Asks each server for the interface of the next one, the last for that of the first, so a
        // server that said yes to everything would fail.
        EXPECT_FALSE(server.object->_is_a(servers[(i + 1) % count].id));
    }
    EXPECT_FALSE(jackets->_is_a(RFIL::idlRegisteredFile::_PD_repoId));
    // Narrowing to an interface the object does not have gives nil and throws nothing.
    RFIL::idlRegisteredFile_var narrowed = RFIL::idlRegisteredFile::_narrow(jackets);
    EXPECT_TRUE(CORBA::is_nil(narrowed));

    RFIL::idlRegisteredFileInfoSeq_var batch;
    // A batch of one leaves 149 files over, so an iterator is sure to exist.
    RFIL::idlJacketFileInfoIterator_var iterator =
        files->QueryJacketFileInfo(Id(Uuid(1, 0)), PFIL::PFIL_NTNativeLocationKind, 1, batch.out());
    ASSERT_FALSE(CORBA::is_nil(iterator));
    EXPECT_TRUE(iterator->_is_a(RFIL::idlJacketFileInfoIterator::_PD_repoId));
    EXPECT_TRUE(iterator->_is_a(CORB::idlBaseIterator::_PD_repoId));
    // Iterators stand on a base of their own and take no part in version negotiation, unlike the
    // servers above.
    EXPECT_FALSE(iterator->_is_a(CORB::idlInterfaceVersion::_PD_repoId));
    // destroy lets the iterator go. It is one-way: a call made before the
    // server has served it may overtake it, so the next comes after the
    // server has logged it.
    const size_t served = m_peers->CallLog().size();
    iterator->destroy();
    const std::vector<json> calls = CallLog(served + 1);
    ASSERT_EQ(calls.size(), served + 1);
    EXPECT_EQ(calls.back()["operation"], "destroy");
    // The reference itself is still held here, but the object behind it is gone, so the server
    // refuses the call.
    EXPECT_THROW(iterator->next_n(1, batch.out()), CORBA::OBJECT_NOT_EXIST);
}

TEST_F(VelmoPeers, InjectsVersionsFailuresTransientsAndDelays)
{
    json fixture = BaseFixture();
    // Injections are keyed by interface and operation. The failure for SetJacketOnlineState gives
    // only a code, so the other members may be left out.
    fixture["injections"] = {
        {"JKDR::idlJacketDirectory::NegotiateVersion", {{"versions", {9, 9}}}},
        {"JKDR::idlJacketDirectory::GetJacketName", {{"failure", FailureJson(testsupport::SampleFailure())}}},
        {"JKDR::idlJacketDirectory::SetJacketOnlineState", {{"failure", {{"code", 5}}}}},
        {"RFIL::idlRegisteredFile::GetFileInfo", {{"transients", 2}}},
        {"FILx::idlFile::GetNodeForkRepresentation", {{"delayMs", 500}}},
    };
    Start(fixture);
    JKDR::idlJacketDirectory_var jackets = Jackets();

    try {
        // The server is set to accept version 9 only. The caller offers 8 as its lowest and
        // highest, so the client is the one too old, and the exception carries the range 9 to 9.
        jackets->NegotiateVersion(8, 8);
        ADD_FAILURE() << "version 8 accepted";
    } catch (const CORB::idlInterfaceVersion::IncompatibleVersions& incompatible) {
        EXPECT_EQ(incompatible.reason, CORB::idlInterfaceVersion::CORB_IVClientVersionTooOld);
        EXPECT_EQ(incompatible.minServerVersion, 9u);
        EXPECT_EQ(incompatible.maxServerVersion, 9u);
    }

    // The fixture was built from the same sample failure, so its texts and parameters are compared
    // after the way through JSON, the server and CORBA.
    testsupport::ExpectSampleFailureFrom([&] { jackets->GetJacketName(Id(Uuid(1, 0))); });

    // The same failure from an operation that lists none.
    const CORB::idlAccessToken token{};
    CORB::idlUlong result = 0;
    // A user exception that the operation does not declare reaches the client as the standard
    // exception UNKNOWN. The server's log still says idlFailure, as the list at the end shows.
    EXPECT_THROW(jackets->SetJacketOnlineState(token, Id(Uuid(1, 0)), JCKD::JCKD_JobOnlineStateNotFullyPurged, true,
                                               100, result),
                 CORBA::UNKNOWN);

    // Two TRANSIENTs, then the answer: the ORB tried again.
    RFIL::idlRegisteredFile_var files = RegisteredFiles();
    CORB::idlObjectIdSeq ids;
    ids.length(1);
    ids[0] = Id(Uuid(1, 1));
    RFIL::idlRegisteredFileInfoSeq_var records;
    // The suite's retry policy allows three further tries, and this call uses two of them. Without
    // that policy the first TRANSIENT could reach the caller.
    files->GetFileInfo(ids, PFIL::PFIL_NTNativeLocationKind, records.out());
    EXPECT_EQ(records->length(), 1u);

    // A delay beyond the call timeout; the next call, delayed as well,
    // answers (and its line comes after the first one's).
    FILx::idlFile_var fileServer = FileServer();
    CORB::idlNodeName node;
    CORB_SetUnits(node, u"FILER");
    // 100 ms is well below the injected 500 ms, so the client gives up while the server is still
    // at work. The server finishes all the same and logs the call as ok.
    CORB_Proprietary::SetInvocationTimeout(100);
    EXPECT_THROW(fileServer->GetNodeForkRepresentation(node), CORBA::TIMEOUT);
    // Takes the limit away again before the next call, which is delayed by 500 ms too. The limit
    // is set without naming a reference, so it is not bound to fileServer.
    CORB_Proprietary::SetInvocationTimeout(0);
    EXPECT_EQ(fileServer->GetNodeForkRepresentation(node), 1u);

    // An operation nobody calls.
    EXPECT_THROW(jackets->GetDefaultJacketName(), CORBA::NO_IMPLEMENT);

    std::vector<std::string> outcomes;
    // Puts operation and outcome of each line together, so one comparison checks order, number and
    // result.
    for (const json& call : CallLog())
        outcomes.push_back(call["operation"].get<std::string>() + " " + call["outcome"].get<std::string>());
    // GetFileInfo appears three times for one call in this test: the retries are calls of their
    // own for the server. The fork kind call that timed out is there as ok, beside the one that
    // was answered.
    EXPECT_EQ(outcomes,
              (std::vector<std::string>{"NegotiateVersion IncompatibleVersions", "GetJacketName idlFailure",
                                        "SetJacketOnlineState idlFailure", "GetFileInfo TRANSIENT",
                                        "GetFileInfo TRANSIENT", "GetFileInfo ok", "GetNodeForkRepresentation ok",
                                        "GetNodeForkRepresentation ok", "GetDefaultJacketName NO_IMPLEMENT"}));
}

// A jacket renamed while a task runs: each look-up of its name finds the
// next of its "renamedTo" names, the last one stays; another jacket keeps
// its name.
TEST_F(VelmoPeers, AJacketRenamedMeanwhileAnswersItsNextNameAtEachLookUp)
{
    json fixture = BaseFixture();
    // Index 0 is jacket 1, the one whose name is looked up below.
    fixture["jackets"][0]["renamedTo"] = {"Job 150 b", "Job 150 c"};
    Start(fixture);
    JKDR::idlJacketDirectory_var jackets = Jackets();
    std::vector<std::u16string> names;
    // Four look-ups for three names: the fourth shows that the last name stays and the list does
    // not start over.
    for (int i = 0; i < 4; ++i) {
        JCKD::idlJacketName_var name = jackets->GetJacketName(Id(Uuid(1, 0)));
        names.push_back(Units(name.in()));
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Job 150", u"Job 150 b", u"Job 150 c", u"Job 150 c"}));
    // Jacket 2 was not looked up before, yet its name is checked after the four look-ups, so these
    // must not have touched it.
    JCKD::idlJacketName_var other = jackets->GetJacketName(Id(Uuid(2, 0)));
    EXPECT_EQ(Units(other.in()), u"Empty");
}

TEST_F(VelmoPeers, ReferencesSurviveARestartOnTheSamePort)
{
    Start(BaseFixture());
    JKDR::idlJacketDirectory_var jackets = Jackets();
    // The process id comes from the server itself and serves below to tell the old process from
    // the new one.
    const CORBA::ULong before = jackets->pid();
    m_peers->Restart();
    // The reference was fetched before the restart and is not looked up again. It still works
    // because it holds address and object key, and the new process has to come up with both
    // unchanged.
    JCKD::idlJacketName_var name = jackets->GetJacketName(Id(Uuid(1, 0)));
    EXPECT_EQ(Units(name.in()), u"Job 150");
    EXPECT_NE(jackets->pid(), before);
    // The answer must come from the process now running, not merely from a different one.
    EXPECT_EQ(static_cast<pid_t>(jackets->pid()), m_peers->Process().Pid());
}

TEST_F(VelmoPeers, ServesEightThreadsOfMixedCalls)
{
    Start(BaseFixture());
    JKDR::idlJacketDirectory_var jackets = Jackets();
    RFIL::idlRegisteredFile_var files = RegisteredFiles();
    FILx::idlFile_var fileServer = FileServer();
    ARCD::idlMediumDatabase_var media = MediumDatabase();
    constexpr int kThreads = 8;
    constexpr int kCalls = 200;
    // One counter for each thread, so no lock is needed: a thread writes only its own element, the
    // vector keeps its size, and the counters are read after all threads have been joined.
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it while the thread runs; the
        // references and counters outlive the threads and are captured by reference.
        threads.emplace_back([&, t] {
            int& wrong = mismatches[t];
            for (int i = 0; i < kCalls; ++i) {
                // Spreads the look-ups over the 150 files: thread 0 starts at file 1, and the last
                // call of thread 7 gives (1400 + 199) % 150 + 1 = 100.
                const unsigned file = static_cast<unsigned>((t * kCalls + i) % 150 + 1);
                // 200 calls over five operations make 40 of each in every thread, so different
                // operations meet in the server at the same time.
                switch (i % 5) {
                case 0: {
                    JCKD::idlJacketName_var name = jackets->GetJacketName(Id(Uuid(1, 0)));
                    // The comparison adds 1 when the answer is wrong. Counting here and checking
                    // after the join leaves a single expectation for all threads.
                    wrong += Units(name.in()) != u"Job 150";
                    break;
                }
                case 1: {
                    PFIL::idlFileLocation_var root =
                        jackets->GetJacketRootFolderEx(Id(Uuid(1, 0)), PFIL::PFIL_NTNativeLocationKind, false);
                    wrong += Units(root->sharename) != u"jobs";
                    break;
                }
                case 2: {
                    CORB::idlObjectIdSeq ids;
                    ids.length(1);
                    ids[0] = Id(Uuid(1, file));
                    RFIL::idlRegisteredFileInfoSeq_var records;
                    files->GetFileInfo(ids, PFIL::PFIL_NTNativeLocationKind, records.out());
                    // The length is tested first, so records[0] is read only when there is exactly
                    // one record.
                    wrong += records->length() != 1 || records[0].fileInfo.size != (1ull << 32) + file;
                    break;
                }
                case 3: {
                    CORB::idlNodeName node;
                    CORB_SetUnits(node, u"MACSRV");
                    wrong += fileServer->GetNodeForkRepresentation(node) != 3;
                    break;
                }
                // CompleteMedium returns nothing to compare; it is right when it comes back
                // without throwing.
                default: media->CompleteMedium(Id(Uuid(9, 1)));
                }
            }
        });
    }
    // The counters may be read only after this, and only now is the log sure to hold all the
    // calls.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));
    const std::vector<json> calls = CallLog();
    // 8 threads with 200 calls make 1600 lines. The last line also bears the number 1600, so lines
    // are numbered from 1 in the order they are written.
    EXPECT_EQ(calls.size(), static_cast<size_t>(kThreads * kCalls));
    EXPECT_EQ(calls.back()["seq"], kThreads * kCalls);
}

TEST_F(VelmoPeers, ServesHotFoldersVirtualPrintersAndJacketServers)
{
    Start(BaseFixture());
    SPLS::idlSpoolServer_var spool = SpoolServer();
    ASSERT_FALSE(CORBA::is_nil(spool));

    // The first hot folder has no path and the second has the path "in"; the log below therefore
    // holds an empty text and "in" for this call.
    PFIL::idlFileLocationSeq_var locations = spool->GetAllHotfolderLocations(Id(Uuid(1, 0)));
    ASSERT_EQ(locations->length(), 2u);
    EXPECT_EQ(Units(locations[0].sharename), u"hot1");
    EXPECT_EQ(Units(locations[1].pathname), u"in");
    EXPECT_EQ(UuidOf(locations[1].id), Uuid(1, 900));
    EXPECT_EQ(locations[1].kind, PFIL::PFIL_NTNativeLocationKind);
    // A jacket without hot folders gives an empty list, an unknown jacket a failure.
    locations = spool->GetAllHotfolderLocations(Id(Uuid(2, 0)));
    EXPECT_EQ(locations->length(), 0u);
    EXPECT_THROW(spool->GetAllHotfolderLocations(Id(Uuid(7, 0))), CORB::idlFailure);

    // Jacket 1 says nothing of virtual printers in the fixture and is answered true; jacket 2 has
    // them set to false.
    EXPECT_TRUE(spool->EnableAllVirtualPrinters(Id(Uuid(1, 0))));
    EXPECT_FALSE(spool->DisableAllVirtualPrinters(Id(Uuid(2, 0))));

    // The server's record takes the caller's place: a new id, the rest kept.
    SPLS::idlGlobalHotFolder hotFolder{};
    CORB_SetUnits(hotFolder.location.fileservername, u"FILER");
    CORB_SetUnits(hotFolder.location.pathname, u"global");
    CORB_SetUnits(hotFolder.text1, u"Global");
    hotFolder.flag = true;
    // The record goes both ways: the call overwrites hotFolder with the server's record, and the
    // checks below read it from there.
    spool->CreateGlobalHotFolder(hotFolder);
    const std::string created = UuidOf(hotFolder.id1);
    // The id was all zeros when the call was made, so a different one shows that the server has
    // given it.
    EXPECT_NE(created, UuidOf(CORB::idlObjectId{}));
    EXPECT_EQ(Units(hotFolder.text1), u"Global");
    EXPECT_TRUE(hotFolder.flag);
    SPLS::idlGlobalHotFolderSeq_var list = spool->GetGlobalHotFolderList();
    // The global list holds just the folder created here; the two hot folders of jacket 1 are not
    // in it.
    ASSERT_EQ(list->length(), 1u);
    EXPECT_EQ(UuidOf(list[0].id1), created);
    EXPECT_EQ(Units(list[0].location.pathname), u"global");

    JKDR::idlJacketDirectory_var jackets = Jackets();
    JKDR::idlJacketServerInfo_var info = jackets->GetJacketServerInfo(Id(Uuid(1, 0)));
    EXPECT_EQ(Units(info->serverName), u"JACKETS");
    EXPECT_EQ(Units(info->serverText), u"main");
    ASSERT_EQ(info->inetAddrSeq.length(), 2u);
    EXPECT_EQ(AddressText(info->inetAddrSeq[1]), std::string("::1") + std::string(13, '\0'));
    info = jackets->GetJacketServerInfo(Id(Uuid(2, 0)));
    // The lengths are unsigned, so a sum of 0 in this check stands for three empty members. A
    // jacket without a server record gets an empty answer, not a failure.
    EXPECT_EQ(info->serverName.length() + info->serverText.length() + info->inetAddrSeq.length(), 0u);

    const std::vector<json> calls = CallLog();
    // Three hot folder calls, two for printers, two for the global hot folder and two for jacket
    // servers, in the order made above.
    ASSERT_EQ(calls.size(), 9u);
    EXPECT_EQ(calls[0]["object"], "SpoolServerObject");
    EXPECT_EQ(calls[0]["arguments"], json({{"jobId", Uuid(1, 0)}}));
    EXPECT_EQ(calls[0]["returned"], json({"", "in"}));
    EXPECT_EQ(calls[2]["outcome"], "idlFailure");
    EXPECT_EQ(calls[4]["returned"], false);
    // The log shows the arguments as they came in; the new id appears only in what was returned.
    EXPECT_EQ(calls[5]["arguments"]["hotFolder"]["path"], "global");
    EXPECT_EQ(calls[5]["returned"]["id1"], created);
    EXPECT_EQ(calls[7]["operation"], "GetJacketServerInfo");
    EXPECT_EQ(calls[7]["returned"], "JACKETS");
}

TEST_F(VelmoPeers, OnewayCallReturnsBeforeTheServantIsDone)
{
    // The servant sleeps 2 s and logs the call when it is done: a call that
    // waited for it would find it logged.
    json fixture = BaseFixture();
    // The delay has to be much longer than the way from the call to the look at the log, or a slow
    // machine could find the call logged already.
    fixture["injections"] = {{"SPLS::idlSpoolServer::InitHotfolder", {{"delayMs", 2000}}}};
    Start(fixture);
    SPLS::idlSpoolServer_var spool = SpoolServer();
    ASSERT_FALSE(CORBA::is_nil(spool));
    CORB::idlWString name;
    CORB_SetUnits(name, u"HF1");

    spool->InitHotfolder(name);
    // Looks at the log at once and must find nothing, since the servant is still asleep.
    EXPECT_TRUE(m_peers->CallLog().empty()) << "the call waited for the servant";

    // Now waits for the one line, which shows that the call did arrive and was served to its end.
    const std::vector<json> calls = CallLog(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["operation"], "InitHotfolder");
    EXPECT_EQ(calls[0]["arguments"], json({{"name", "HF1"}}));
    EXPECT_EQ(calls[0]["outcome"], "ok");
}

TEST_F(VelmoPeers, ListsTheFrontEndServers)
{
    Start(BaseFixture());
    DFEM::idlDFEManager_var manager = DFEManager();
    ASSERT_FALSE(CORBA::is_nil(manager));
    DFEM::idlDFEInfoSeq_var dfes = manager->GetDFEInfo();
    ASSERT_EQ(dfes->length(), 3u);
    EXPECT_EQ(UuidOf(dfes[0].dfeId), Uuid(5, 1));
    EXPECT_EQ(Units(dfes[0].dfeName), u"DFE1");
    EXPECT_EQ(Units(dfes[0].text1), u"first");
    // The address has 8 characters, so 8 zero bytes fill the rest of the 16.
    EXPECT_EQ(AddressText(dfes[0].inetAddr), std::string("10.0.0.1") + std::string(8, '\0'));
    EXPECT_EQ(dfes[0].value2, 7u);
    ASSERT_EQ(dfes[0].valueSeq.length(), 2u);
    EXPECT_EQ(dfes[0].valueSeq[1], 2u);
    // An entry without a name is handed out all the same.
    EXPECT_EQ(dfes[1].dfeName.length(), 0u);
    EXPECT_EQ(dfes[1].value1, 1u);
    // With 16 characters there is no padding, and none may have been cut off.
    EXPECT_EQ(AddressText(dfes[2].inetAddr), "fe80::1234:5678a");
    EXPECT_EQ(dfes[2].value3, 3u);

    // The same reference after a restart with a fixture of no DFEs.
    json fixture = BaseFixture();
    // Leaves the member out altogether, which must count as an empty list.
    fixture.erase("dfes");
    // Written to the path the server was started with and before the restart, so that the new
    // process finds the changed fixture.
    testsupport::WriteFile(m_dir.file("fixture.json"), fixture.dump());
    m_peers->Restart();
    dfes = manager->GetDFEInfo();
    EXPECT_EQ(dfes->length(), 0u);
    // Only the last line is checked, because the log may hold calls from before the restart as
    // well.
    EXPECT_EQ(CallLog().back()["returned"], json::array());
}

TEST_F(VelmoPeers, HandsOutJobServersOrNil)
{
    Start(BaseFixture());
    JOBL::idlJobLauncher_var launcher = JobLauncher();
    ASSERT_FALSE(CORBA::is_nil(launcher));

    // The job's server answers calls, as every server does and as its own.
    CORBA::Object_var object = launcher->GetObjReferenceForJob(Id(Uuid(1, 0)));
    // The launcher returns a plain object reference, so it has to be narrowed before the job
    // server's own operations can be called.
    PEER::idlJobServer_var server = PEER::idlJobServer::_narrow(object);
    ASSERT_FALSE(CORBA::is_nil(server));
    CORB::idlObjectId_var job = server->GetJobId();
    EXPECT_EQ(UuidOf(job.in()), Uuid(1, 0));
    EXPECT_EQ(server->NegotiateVersion(PEER::idlJobServer::InterfaceVersion, PEER::idlJobServer::InterfaceMinVersion),
              1u);
    // The job server is no process of its own: it runs inside velmo-peers and gives that process's
    // id.
    EXPECT_EQ(static_cast<pid_t>(server->pid()), m_peers->Process().Pid());
    EXPECT_TRUE(launcher->JobServerIsLaunched(Id(Uuid(1, 0))));

    // A job marked nil gets a nil reference; an unknown job a failure.
    object = launcher->GetObjReferenceForJob(Id(Uuid(3, 0)));
    // Nil is a regular answer here and the log calls it ok; only a job missing from the fixture
    // throws.
    EXPECT_TRUE(CORBA::is_nil(object));
    EXPECT_FALSE(launcher->JobServerIsLaunched(Id(Uuid(3, 0))));
    EXPECT_THROW(launcher->GetObjReferenceForJob(Id(Uuid(4, 0))), CORB::idlFailure);

    std::vector<std::string> outcomes;
    // The object's name goes in front this time, because launcher and job server are different
    // objects that write to the same log.
    for (const json& call : CallLog())
        outcomes.push_back(call["object"].get<std::string>() + " " + call["operation"].get<std::string>() + " " +
                           call["outcome"].get<std::string>());
    // A job server is logged under a name made from its job's id, so several of them can be told
    // apart.
    const std::string jobServer = "JobServer-" + Uuid(1, 0);
    EXPECT_EQ(outcomes, (std::vector<std::string>{"JobLauncherObject GetObjReferenceForJob ok",
                                                  jobServer + " GetJobId ok", jobServer + " NegotiateVersion ok",
                                                  jobServer + " pid ok", "JobLauncherObject JobServerIsLaunched ok",
                                                  "JobLauncherObject GetObjReferenceForJob ok",
                                                  "JobLauncherObject JobServerIsLaunched ok",
                                                  "JobLauncherObject GetObjReferenceForJob idlFailure"}));
}

// Started before its naming service, as a shell starts both at once,
// velmo-peers says that it waits and for which address; once a naming
// service listens there, it registers its objects and says it is ready.
TEST_F(VelmoPeers, WaitsForANamingServiceThatStartsAfterIt)
{
    // Does not use Start, which would hand the server the address of the naming service already
    // running for this test.
    testsupport::WriteFile(m_dir.file("fixture.json"), BaseFixture().dump());
    // Only the number is fixed here; nothing listens on it until the naming service below is
    // started, and that needs the same port.
    const int namingPort = testsupport::FreeTcpPort();
    const std::string naming = "127.0.0.1:" + std::to_string(namingPort);
    // The text to start on is the waiting message, not the ready one, so the test goes on while
    // the server still has no naming service. The wait of 3600 s is long enough not to run out
    // during the test.
    testsupport::ServerProcess peers({VELMO_PEERS, "--fixture", m_dir.file("fixture.json"), "--port",
                                      std::to_string(testsupport::FreeTcpPort()), "--naming", naming, "--node", kNode,
                                      "--naming-wait", "3600"},
                                     "velmo-peers: waiting");
    EXPECT_NE(peers.ReadyLine().find("for the naming service corbaloc::1.2@" + naming + "/NameService"),
              std::string::npos)
        << peers.ReadyLine();

    // Starts only after the waiting message was seen, so the order of the two is certain.
    testsupport::NamingService late(namingPort);
    ASSERT_TRUE(peers.WaitForLine("velmo-peers ready on", 120000)) << peers.Lines().size() << " lines";
    // The objects are registered in the late naming service, so its URL has to be given; the
    // default would search the fixture's own.
    JKDR::idlJacketDirectory_var jackets =
        Resolve<JKDR::idlJacketDirectory>({"Velmo", "SingletonServants", "JacketDirectoryObject"}, late.Url());
    JCKD::idlJacketName_var name = jackets->GetJacketName(Id(Uuid(1, 0)));
    EXPECT_EQ(Units(name.in()), u"Job 150");
}

// Nothing ever listens at the naming service's address: once its wait
// (here one second) is over, velmo-peers gives up, naming the address, with
// exit code 1. A wait that is no whole number of seconds is refused.
TEST(VelmoPeersStart, GivesUpOnANamingServiceThatNeverAnswers)
{
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.file("fixture.json"), "{}");
    const std::string naming = "127.0.0.1:" + std::to_string(testsupport::FreeTcpPort());
    // Runs the program to its end for one value of the wait. The naming address stays the same
    // over all runs, while the program's own port is chosen anew for each.
    const auto start = [&](const std::string& wait) {
        return testsupport::RunChild({VELMO_PEERS, "--fixture", dir.file("fixture.json"), "--port",
                                      std::to_string(testsupport::FreeTcpPort()), "--naming", naming, "--node", kNode,
                                      "--naming-wait", wait});
    };
    const std::string url = "corbaloc::1.2@" + naming + "/NameService";
    const testsupport::ChildResult result = start("1");
    // Exit code 1 stands for a wait that ran out, 2 below for a command line that is refused.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.error.find("velmo-peers: waiting up to 1 s for the naming service " + url + " (TRANSIENT)"),
              std::string::npos)
        << result.error;
    EXPECT_NE(result.error.find("velmo-peers: the naming service " + url + " did not answer within 1 s (TRANSIENT)"),
              std::string::npos)
        << result.error;
    // Both messages go to the error output; standard output stays empty, since the server never
    // became ready.
    EXPECT_EQ(result.output, "");
    // Below the range, not whole, not a number, and one above the upper limit of 86400.
    for (const char* wait : {"-1", "1.5", "x", "86401"}) {
        SCOPED_TRACE(wait);
        const testsupport::ChildResult refused = start(wait);
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_NE(refused.error.find(std::string("--naming-wait ") + wait + ": whole seconds from 0 to 86400"),
                  std::string::npos)
            << refused.error;
    }
}

TEST(VelmoPeersFixture, RefusesFaultyFixturesNamingThePlace)
{
    struct Case {
        const char* fixture;
        const char* message;
    };
    // The messages give the path to the fault, with indexes from 0. Several values lie just past
    // their limit: 32 units for a name of at most 31, 49 for a text of 48, 17 characters for an
    // address of 16. The medium that shares its id with a jacket is not what is reported; only the
    // second jacket is. The last case names an operation that the job server does serve but that
    // takes no injections.
    const Case cases[] = {
        {"{\"jackets\": [", "parse error"},
        {"{\"jacket\": []}", "fixture: unknown member \"jacket\""},
        {"{\"jackets\": [{\"id\": \"nonsense\", \"name\": \"J\"}]}", "jackets[0].id: \"nonsense\" is no id"},
        {"{\"jackets\": [{\"id\": \"00000000-0000-0000-0001-000000000000\", \"name\": "
         "\"12345678901234567890123456789012\"}]}",
         "jackets[0].name: 32 UTF-16 units, more than 31"},
        {"{\"jackets\": [{\"id\": \"00000000-0000-0000-0001-000000000000\", \"name\": \"J\", \"files\": [{\"id\": "
         "\"00000000-0000-0000-0001-000000000001\", \"location\": {\"server\": \"S\", \"share\": \"s\"}, "
         "\"archivalState\": 4}]}]}",
         "jackets[0].files[0].archivalState: a whole number from 0 to 3 is wanted"},
        {"{\"media\": [\"00000000-0000-0000-0001-000000000000\"], \"jackets\": [{\"id\": "
         "\"00000000-0000-0000-0001-000000000000\", \"name\": \"A\"}, {\"id\": "
         "\"00000000-0000-0000-0001-000000000000\", "
         "\"name\": \"B\"}]}",
         "jackets[1].id: a second jacket has it"},
        {"{\"jackets\": [{\"id\": \"00000000-0000-0000-0001-000000000000\", \"name\": \"J\", \"renamedTo\": "
         "[\"K\", 7]}]}",
         "jackets[0].renamedTo[1]: a text is wanted"},
        {"{\"injections\": {\"JKDR::idlJacketDirectory::GetJacketNames\": {\"transients\": 1}}}",
         "injections[\"JKDR::idlJacketDirectory::GetJacketNames\"]: no such operation is served"},
        {"{\"injections\": {\"FILx::idlFile::GetNodeForkRepresentation\": {\"versions\": [3, 2]}}}",
         "versions: [lowest, highest] version numbers are wanted"},
        {"{\"jackets\": [{\"id\": \"00000000-0000-0000-0001-000000000000\", \"name\": \"J\", \"hotFolders\": "
         "[{\"share\": \"s\"}]}]}",
         "jackets[0].hotFolders[0]: \"server\" is missing"},
        {"{\"jackets\": [{\"id\": \"00000000-0000-0000-0001-000000000000\", \"name\": \"J\", \"virtualPrinters\": "
         "1}]}",
         "jackets[0].virtualPrinters: true or false is wanted"},
        {"{\"jackets\": [{\"id\": \"00000000-0000-0000-0001-000000000000\", \"name\": \"J\", \"serverInfo\": "
         "{\"serverText\": \"1234567890123456789012345678901234567890123456789\"}}]}",
         "jackets[0].serverInfo.serverText: 49 UTF-16 units, more than 48"},
        {"{\"dfes\": [{\"dfeName\": \"D\", \"inetAddr\": \"12345678901234567\"}]}",
         "dfes[0].inetAddr: a text of at most 16 characters is wanted"},
        {"{\"dfes\": [{\"valueSeq\": [1, -1]}]}", "dfes[0].valueSeq[1]: a whole number"},
        {"{\"jobServers\": [{\"job\": \"00000000-0000-0000-0003-000000000000\"}, {\"job\": "
         "\"00000000-0000-0000-0003-000000000000\", \"nil\": true}]}",
         "jobServers[1].job: a second job server has it"},
        {"{\"injections\": {\"PEER::idlJobServer::GetJobId\": {\"transients\": 1}}}",
         "injections[\"PEER::idlJobServer::GetJobId\"]: no such operation is served"},
    };
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        // Every case overwrites the same file, which works because RunChild returned the previous
        // run's result before the next one is written.
        testsupport::WriteFile(dir.file("fixture.json"), c.fixture);
        // No naming service is given: the program has to reject the fixture and end by itself.
        testsupport::ChildResult result =
            testsupport::RunChild({VELMO_PEERS, "--fixture", dir.file("fixture.json"), "--port",
                                   std::to_string(testsupport::FreeTcpPort()), "--node", kNode});
        EXPECT_EQ(result.exitCode, 1);
        // Looks for the message anywhere in the error output, so what stands before or after it is
        // left open.
        EXPECT_NE(result.error.find(c.message), std::string::npos) << result.error;
    }
}
