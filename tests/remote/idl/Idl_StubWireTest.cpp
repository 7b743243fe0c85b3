// The client stubs of the workflow servers' interfaces against the GIOP
// responder, which checks each request's operation name and argument bytes
// against bytes built from the interfaces' tables (stub_scenarios.py) and
// answers with replies built the same way. The calls here follow the
// scenarios step by step.
#include <chrono>

#include "Idl_Fixture.h"
#include "idl/ARCD.hh"
#include "idl/DFEM.hh"
#include "idl/FILx.hh"
#include "idl/JKDR.hh"
#include "idl/JOBL.hh"
#include "idl/RFIL.hh"
#include "idl/SPLS.hh"
#include "testsupport/GiopResponder.h"
#include "testsupport/SampleFailure.h"

using testsupport::GiopResponder;

namespace {

// Turns a URL into a typed reference. The untyped reference is released on return, while the
// narrowed one belongs to the caller, who has to put it in a _var. An object of another type
// narrows to nil, so the tests check for nil before their first call.
template <class Interface>
typename Interface::_ptr_type Narrowed(const std::string& url)
{
    CORBA::ORB_var orb = CORB_Orb::GetORB();
    CORBA::Object_var object = orb->string_to_object(url.c_str());
    return Interface::_narrow(object);
}

// The responder's line about the next step: the request it received was
// the step's, with the step's argument bytes; `response` tells whether the
// stub awaited a reply.
void ExpectStep(GiopResponder& responder, const std::string& operation, bool response = true)
{
    // Takes one line for each call, so a test has to call this once after each stub call, in the
    // scenario's order. A forgotten check would leave the later ones comparing against the wrong
    // step.
    const std::string line = responder.NextStep();
    // The closing quote is part of the search text, so an operation whose name is a mere prefix
    // does not match: GetJacketRootFolder would not be found in a line about
    // GetJacketRootFolderEx.
    EXPECT_NE(line.find("\"operation\": \"" + operation + "\""), std::string::npos) << line;
    EXPECT_NE(line.find("\"match\": true"), std::string::npos) << line;
    EXPECT_NE(line.find(response ? "\"response\": true" : "\"response\": false"), std::string::npos) << line;
}

// All 16 characters of an address, NULs included.
std::string AddressText(const CORB::idlInetAddr& address)
{
    // The explicit length keeps the NULs; building the string from the pointer alone would stop at
    // the first one and hide what follows it.
    return std::string(reinterpret_cast<const char*>(address.inetAddr), sizeof address.inetAddr);
}

// Whether the call fails with the ORB's unknown exception, and never as
// CORB::idlFailure.
template <class Call>
bool FailsAsUnknown(Call call)
{
    // A call that returns normally gives false, and so does one that raises the failure, which is
    // also reported here by name. Other exceptions pass through to the test, so a MARSHAL error is
    // not mistaken for the expected result.
    try {
        call();
    } catch (const CORB::idlFailure&) {
        ADD_FAILURE() << "raised as CORB::idlFailure";
    } catch (const CORBA::UNKNOWN&) {
        return true;
    }
    return false;
}

// Fills the id with 16 consecutive octets, so a shifted or truncated id shows up: first 17 gives
// 17 to 32, and 0xA0 gives 0xA0 to 0xAF.
void FillId(CORB::idlObjectId& id, int first)
{
    for (int i = 0; i < 16; ++i)
        id.objectId[i] = static_cast<CORBA::Octet>(first + i);
}

template <class Sequence>
std::u16string Units(const Sequence& sequence)
{
    return CORB_GetUnits(sequence, sequence.length());
}

// Holds the id that the tests pass as an argument. Its octets go out in the requests, and the
// responder compares them, so changing how it is filled would break the match with the scenarios.
class Idl_StubWire : public Idl_OrbTest {
protected:
    Idl_StubWire() { Idl_CountingId(m_jacketId); }

    CORB::idlObjectId m_jacketId;
};

}  // namespace

// Covers the sending side over four servers. Calls and checks alternate in the order of the
// "requests" scenario, so adding, removing or moving a call means changing the scenario too.
TEST_F(Idl_StubWire, RequestsCarryTheOperationsAndArgumentBytes)
{
    GiopResponder responder(REMOTEIDL_STUB_SCENARIOS, "requests");
    JKDR::idlJacketDirectory_var jackets = Narrowed<JKDR::idlJacketDirectory>(responder.Url("JacketDirectoryObject"));
    ASSERT_FALSE(CORBA::is_nil(jackets));

    JCKD::idlJacketName_var name = jackets->GetJacketName(m_jacketId);
    ExpectStep(responder, "GetJacketName");
    EXPECT_EQ(Units(name.in()), u"Job 1");

    PFIL::idlFileLocation_var root = jackets->GetJacketRootFolderEx(m_jacketId, PFIL::PFIL_NTNativeLocationKind, false);
    ExpectStep(responder, "GetJacketRootFolderEx");
    EXPECT_EQ(Units(root->sharename), u"jobs");

    // The braces zero the token. Its octets are part of the compared argument bytes, so they must
    // not be left indeterminate.
    const CORB::idlAccessToken token{};
    // Starts at a value other than the expected 0, so the check further down proves that a reply
    // wrote to it.
    CORB::idlUlong result = 7;
    jackets->SetJacketOnlineState(token, m_jacketId, JCKD::JCKD_JobOnlineStateFullyPurged, true, 100, result);
    ExpectStep(responder, "SetJacketOnlineState");
    jackets->SetJacketStatus(token, m_jacketId, JCKD::JCKD_JobStatusCompleted, true, 100, result);
    ExpectStep(responder, "SetJacketStatus");
    EXPECT_EQ(result, 0u);

    FILx::idlFile_var files = Narrowed<FILx::idlFile>(responder.Url("FileServerObject"));
    ASSERT_FALSE(CORBA::is_nil(files));
    CORB::idlNodeName node;
    CORB_SetUnits(node, u"FILESERVER12345");
    EXPECT_EQ(files->GetNodeForkRepresentation(node), FILx::FILx_ForkAppleDouble);
    ExpectStep(responder, "GetNodeForkRepresentation");

    RFIL::idlRegisteredFile_var registered =
        Narrowed<RFIL::idlRegisteredFile>(responder.Url("RegisteredFileServiceObject"));
    ASSERT_FALSE(CORBA::is_nil(registered));
    RFIL::idlRegisteredFileInfoSeq_var batch;
    RFIL::idlJacketFileInfoIterator_var iterator =
        registered->QueryJacketFileInfo(m_jacketId, PFIL::PFIL_NTNativeLocationKind, 64, batch.out());
    ExpectStep(responder, "QueryJacketFileInfo");
    ASSERT_FALSE(CORBA::is_nil(iterator));
    EXPECT_EQ(batch->length(), 0u);
    // The same variable is passed as an out argument again; out() first releases the sequence it
    // holds, so the earlier batch is not leaked and must not be used after this call.
    iterator->next_n(64, batch.out());
    ExpectStep(responder, "next_n");
    iterator->destroy();
    // The request is expected to say that no reply is awaited, so the stub has to send destroy as
    // a one-way call.
    ExpectStep(responder, "destroy", false);

    CORB::idlObjectIdSeq ids;
    // The length has to be set before the elements are touched, since indexing past a sequence's
    // length is undefined. The two ids then run from 17 to 32 and from 33 to 48, without a shared
    // octet.
    ids.length(2);
    FillId(ids[0], 17);
    FillId(ids[1], 33);
    registered->GetFileInfo(ids, PFIL::PFIL_NTNativeLocationKind, batch.out());
    ExpectStep(responder, "GetFileInfo");

    ARCD::idlMediumDatabase_var media = Narrowed<ARCD::idlMediumDatabase>(responder.Url("ArchiveServerObject"));
    ASSERT_FALSE(CORBA::is_nil(media));
    CORB::idlObjectId medium;
    FillId(medium, 0xA0);
    media->CompleteMedium(medium);
    ExpectStep(responder, "CompleteMedium");
}

// Covers the receiving side. The same operation is called several times because the scenario
// answers it differently: a GetJacketName reply is first too long and then an exception, so the
// order of the calls decides which outcome is met.
TEST_F(Idl_StubWire, RepliesDecodeOrFailAsTheirOperationsList)
{
    GiopResponder responder(REMOTEIDL_STUB_SCENARIOS, "replies");
    JKDR::idlJacketDirectory_var jackets = Narrowed<JKDR::idlJacketDirectory>(responder.Url("JacketDirectoryObject"));
    RFIL::idlRegisteredFile_var registered =
        Narrowed<RFIL::idlRegisteredFile>(responder.Url("RegisteredFileServiceObject"));
    ASSERT_FALSE(CORBA::is_nil(jackets));
    ASSERT_FALSE(CORBA::is_nil(registered));

    // A root folder comes back with every member.
    PFIL::idlFileLocation_var root = jackets->GetJacketRootFolderEx(m_jacketId, PFIL::PFIL_NTNativeLocationKind, false);
    ExpectStep(responder, "GetJacketRootFolderEx");
    EXPECT_EQ(Units(root->fileservername), u"SRV");
    EXPECT_EQ(Units(root->sharename), u"jobs");
    EXPECT_EQ(Units(root->pathname), u"Job 1\\sub");
    EXPECT_EQ(Units(root->zone), u"Z");
    EXPECT_EQ(root->kind, PFIL::PFIL_NTNativeLocationKind);
    EXPECT_EQ(root->translationErrorCode, 7u);
    CORB::idlObjectId counting;
    Idl_CountingId(counting);
    // Compares all 16 octets, since the id is binary and may contain zeros.
    EXPECT_EQ(0, std::memcmp(root->id.objectId, counting.objectId, 16));

    // Three records with 64-bit sizes, each padded after a path of its own
    // length, and the iterator before them.
    RFIL::idlRegisteredFileInfoSeq_var batch;
    RFIL::idlJacketFileInfoIterator_var iterator =
        registered->QueryJacketFileInfo(m_jacketId, PFIL::PFIL_NTNativeLocationKind, 64, batch.out());
    ExpectStep(responder, "QueryJacketFileInfo");
    EXPECT_FALSE(CORBA::is_nil(iterator));
    // What one record should hold, with some values derived: firstIdOctet 17 means that the last
    // octet is 32, and word 11 means 11, 12 and 13 in three neighbouring fields, so swapping two
    // of them is noticed.
    struct Expected {
        CORBA::ULong kind;
        std::u16string path;
        int firstIdOctet;
        CORBA::ULong attributes;
        CORBA::ULongLong size;
        CORBA::ULong word;
        STAT::idlArchState archivalState;
        CORBA::ULong archivedTime;
        STAT::idlFileState fileState;
    };
    // The sizes need all 64 bits: (1 << 32) + 1 is 4294967297 and would shrink to 1 if cut to 32
    // bits, and the third has every bit set. The archived time 3000000000 lies above the signed
    // 32-bit maximum of 2147483647, so it has to be read as unsigned.
    const Expected expected[] = {
        {1, u"a", 17, 0x20, (CORBA::ULongLong(1) << 32) + 1, 11, STAT::STAT_ArchStateThisRevisionMostRecentlyArchived,
         3000000000u, STAT::STAT_FileStateOnline},
        {2, u"ab", 33, 0x01, (CORBA::ULongLong(1) << 40) + 2, 21,
         STAT::STAT_ArchStateThisRevisionNotMostRecentlyArchived, 0, STAT::STAT_FileStateNotOnline},
        {3, u"abc", 49, 0x80, ~CORBA::ULongLong(0), 31, STAT::STAT_ArchStateNoRevisionArchived, 0,
         STAT::STAT_FileStateOnline},
    };
    // Stops the test on a wrong count, because the loop below indexes three records.
    ASSERT_EQ(batch->length(), 3u);
    for (CORBA::ULong i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const RFIL::idlRegisteredFileInfo& record = batch[i];
        const Expected& e = expected[i];
        EXPECT_EQ(record.kind, e.kind);
        EXPECT_EQ(Units(record.fileInfo.location.pathname), e.path);
        EXPECT_EQ(record.fileInfo.location.kind, PFIL::PFIL_NTNativeLocationKind);
        EXPECT_EQ(record.fileInfo.location.id.objectId[0], e.firstIdOctet);
        EXPECT_EQ(record.fileInfo.location.id.objectId[15], e.firstIdOctet + 15);
        EXPECT_EQ(record.fileInfo.pathKind, e.attributes);
        EXPECT_EQ(record.fileInfo.size, e.size);
        EXPECT_EQ(record.fileInfo.fileSize, e.word);
        EXPECT_EQ(record.fileInfo.createTime, e.word + 1);
        EXPECT_EQ(record.fileInfo.lastModTime, e.word + 2);
        EXPECT_EQ(record.archivalInfo.archivalState, e.archivalState);
        EXPECT_EQ(record.archivalInfo.archivedTime, e.archivedTime);
        EXPECT_EQ(record.fileState, e.fileState);
    }

    // A jacket name over its bound fails the call.
    EXPECT_THROW(jackets->GetJacketName(m_jacketId), CORBA::MARSHAL);
    // The request had gone out before its reply was refused, so the step still has to be taken
    // from the responder. The next call also shows that the reference stays usable after the
    // error.
    ExpectStep(responder, "GetJacketName");

    // The sample failure arrives typed, with every member.
    testsupport::ExpectSampleFailureFrom([&] { jackets->GetJacketName(m_jacketId); });
    ExpectStep(responder, "GetJacketName");

    // The same reply to an operation that lists no exception is the ORB's
    // unknown exception, never the failure.
    const CORB::idlAccessToken token{};
    CORB::idlUlong result = 0;
    // The stub may only pass on user exceptions that its operation lists; CORBA has it raise
    // UNKNOWN for others. The sample failure is therefore typed for GetJacketName above but not
    // here.
    EXPECT_TRUE(FailsAsUnknown([&] {
        jackets->SetJacketOnlineState(token, m_jacketId, JCKD::JCKD_JobOnlineStateNotFullyPurged, true, 100, result);
    }));
    ExpectStep(responder, "SetJacketOnlineState");
}

TEST_F(Idl_StubWire, SpoolServerCallsAndReplies)
{
    GiopResponder responder(REMOTEIDL_STUB_SCENARIOS, "spool_server");
    SPLS::idlSpoolServer_var spool = Narrowed<SPLS::idlSpoolServer>(responder.Url("SpoolServerObject"));
    ASSERT_FALSE(CORBA::is_nil(spool));

    PFIL::idlFileLocationSeq_var locations = spool->GetAllHotfolderLocations(m_jacketId);
    ExpectStep(responder, "GetAllHotfolderLocations");
    // Guards the two element accesses that follow.
    ASSERT_EQ(locations->length(), 2u);
    EXPECT_EQ(Units(locations[0].sharename), u"hot1");
    EXPECT_EQ(Units(locations[1].pathname), u"in");
    EXPECT_EQ(locations[1].id.objectId[15], 16);

    // The two calls expect opposite results, so a stub that returned a fixed value instead of the
    // decoded one would fail one of them.
    EXPECT_TRUE(spool->EnableAllVirtualPrinters(m_jacketId));
    ExpectStep(responder, "EnableAllVirtualPrinters");
    EXPECT_FALSE(spool->DisableAllVirtualPrinters(m_jacketId));
    ExpectStep(responder, "DisableAllVirtualPrinters");

    CORB::idlWString name;
    CORB_SetUnits(name, u"HF1");
    spool->InitHotfolder(name);
    // This call is one-way too, so the stub returns without learning whether the server acted on
    // it.
    ExpectStep(responder, "InitHotfolder", false);

    // The record goes out as the caller has it and comes back as the
    // server's.
    SPLS::idlGlobalHotFolder hotFolder{};
    // The members not set here, such as id1 and text2, go out with the values the empty braces
    // gave them, which keeps the argument bytes predictable.
    hotFolder.location = Idl_Location(u"SRV", u"hot", u"new", u"", PFIL::PFIL_NTNativeLocationKind, 0, false);
    Idl_CountingId(hotFolder.id2);
    CORB_SetUnits(hotFolder.text1, u"Name");
    hotFolder.entries.length(1);
    CORB_SetUnits(hotFolder.entries[0].text1, u"a");
    CORB_SetUnits(hotFolder.entries[0].text2, u"b");
    CORB_SetUnits(hotFolder.entries[0].text3, u"c");
    hotFolder.flag = true;
    // The record is passed in both directions, and the reply overwrites the caller's own variable.
    // Several members are sent with values that differ from the expected answer: one entry becomes
    // none, and flag goes from true to false, so the checks below cannot pass on leftovers.
    spool->CreateGlobalHotFolder(hotFolder);
    ExpectStep(responder, "CreateGlobalHotFolder");
    EXPECT_EQ(hotFolder.id1.objectId[0], 0x40);
    EXPECT_EQ(hotFolder.location.id.objectId[0], 0xA0);
    EXPECT_EQ(Units(hotFolder.text2), u"made");
    EXPECT_TRUE(hotFolder.optionalId.defined);
    EXPECT_EQ(hotFolder.entries.length(), 0u);
    EXPECT_FALSE(hotFolder.flag);

    testsupport::ExpectSampleFailureFrom([&] { spool->GetAllHotfolderLocations(m_jacketId); });
    ExpectStep(responder, "GetAllHotfolderLocations");
    EXPECT_TRUE(FailsAsUnknown([&] { spool->GetGlobalHotFolderLocationsAssociatedWithJob(m_jacketId); }));
    ExpectStep(responder, "GetGlobalHotFolderLocationsAssociatedWithJob");
    // An exception no operation declares.
    EXPECT_TRUE(FailsAsUnknown([&] { spool->GetAllHotfolderLocations(m_jacketId); }));
    // The second answer of this kind differs in its cause: here the operation does list an
    // exception, but not the one that arrived.
    ExpectStep(responder, "GetAllHotfolderLocations");
}

TEST_F(Idl_StubWire, FrontEndManagerCallsAndReplies)
{
    GiopResponder responder(REMOTEIDL_STUB_SCENARIOS, "front_end");
    DFEM::idlDFEManager_var manager = Narrowed<DFEM::idlDFEManager>(responder.Url("DFEManagerObject"));
    ASSERT_FALSE(CORBA::is_nil(manager));

    DFEM::idlDFEInfoSeq_var dfes = manager->GetDFEInfo();
    ExpectStep(responder, "GetDFEInfo");
    struct Expected {
        int firstIdOctet;
        std::u16string name;
        CORBA::ULong value1;
        std::string inetAddr;  // all 16 characters
        CORBA::ULong value2;
        std::vector<CORBA::ULong> values;
        CORBA::ULong value3;
    };
    // The addresses cover three fillings of the 16 octets: eight characters with eight NULs,
    // nothing but NULs, and sixteen characters with no terminator. The value lists hold zero,
    // three and one elements, so the records differ in size and a wrong step over one would upset
    // the next.
    const Expected expected[] = {
        {0x10, u"DFE1", 0, std::string("10.0.0.1") + std::string(8, '\0'), 7, {}, 1},
        {0x20, u"", 1, std::string(16, '\0'), 0, {1, 2, 3}, 0},
        {0x30, u"dfe3", 0, "fe80::1234:5678a", 0xFFFFFFFF, {0xFFFFFFFF}, 3},
    };
    ASSERT_EQ(dfes->length(), 3u);
    for (CORBA::ULong i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const DFEM::idlDFEInfo& dfe = dfes[i];
        const Expected& e = expected[i];
        EXPECT_EQ(dfe.dfeId.objectId[0], e.firstIdOctet);
        EXPECT_EQ(Units(dfe.dfeName), e.name);
        EXPECT_EQ(dfe.value1, e.value1);
        EXPECT_EQ(AddressText(dfe.inetAddr), e.inetAddr);
        EXPECT_EQ(dfe.value2, e.value2);
        // Built from a pointer range, which is empty for a sequence of length 0, as in the first
        // record.
        EXPECT_EQ(
            std::vector<CORBA::ULong>(dfe.valueSeq.get_buffer(), dfe.valueSeq.get_buffer() + dfe.valueSeq.length()),
            e.values);
        EXPECT_EQ(dfe.value3, e.value3);
    }
    EXPECT_EQ(Units(dfes[2].text2), u"ccc");

    // GetDFEInfo lists no exception.
    EXPECT_TRUE(FailsAsUnknown([&] { manager->GetDFEInfo(); }));
    ExpectStep(responder, "GetDFEInfo");

    // A result comes before the out values.
    CORB::idlObjectId medium;
    FillId(medium, 0xA0);
    DFEM::idlTemplateGroupInfoSeq_var groups;
    // The returned flag and the out sequence come from one reply; reading them in the wrong order
    // would spoil both.
    EXPECT_TRUE(manager->GetProcessTemplateGroupInfo(m_jacketId, medium, groups.out()));
    ExpectStep(responder, "GetProcessTemplateGroupInfo");
    ASSERT_EQ(groups->length(), 1u);
    EXPECT_EQ(Units(groups[0].name), u"Group");
    EXPECT_EQ(groups[0].value, 5u);
    EXPECT_EQ(groups[0].id3.objectId[0], 0xA0);
    EXPECT_EQ(groups[0].data.length(), 3u);
    EXPECT_EQ(Units(groups[0].text), u"text");
}

// Four replies to the same operation, in this order: an empty record, one filled to its bounds,
// one that cannot be decoded, and the sample failure.
TEST_F(Idl_StubWire, JacketServerRecordDecodesOrIsRefused)
{
    GiopResponder responder(REMOTEIDL_STUB_SCENARIOS, "jacket_server");
    JKDR::idlJacketDirectory_var jackets = Narrowed<JKDR::idlJacketDirectory>(responder.Url("JacketDirectoryObject"));
    ASSERT_FALSE(CORBA::is_nil(jackets));

    JKDR::idlJacketServerInfo_var info = jackets->GetJacketServerInfo(m_jacketId);
    ExpectStep(responder, "GetJacketServerInfo");
    EXPECT_EQ(info->serverName.length(), 0u);
    EXPECT_EQ(info->serverText.length(), 0u);
    EXPECT_EQ(info->inetAddrSeq.length(), 0u);

    // Both texts at their bounds; each address is 16 octets whatever it holds.
    info = jackets->GetJacketServerInfo(m_jacketId);
    // Assigning the new result to the _var has released the first record, so references into it
    // would no longer be valid.
    ExpectStep(responder, "GetJacketServerInfo");
    EXPECT_EQ(Units(info->serverName), std::u16string(31, u'S'));
    EXPECT_EQ(Units(info->serverText), std::u16string(48, u'T'));
    ASSERT_EQ(info->inetAddrSeq.length(), 2u);
    // Twelve characters and four NULs make 16, while the second address fills all 16 with text.
    // Reading either as a C string would lose the padding or run past the end.
    EXPECT_EQ(AddressText(info->inetAddrSeq[0]), std::string("192.168.1.10") + std::string(4, '\0'));
    EXPECT_EQ(AddressText(info->inetAddrSeq[1]), "0123456789abcdef");

    EXPECT_THROW(jackets->GetJacketServerInfo(m_jacketId), CORBA::MARSHAL);
    ExpectStep(responder, "GetJacketServerInfo");
    testsupport::ExpectSampleFailureFrom([&] { jackets->GetJacketServerInfo(m_jacketId); });
    ExpectStep(responder, "GetJacketServerInfo");
}

// The result is a plain object reference, so the caller has to tell a usable one from nil, and
// both from the two kinds of exception.
TEST_F(Idl_StubWire, JobLauncherHandsOutReferencesOrNil)
{
    GiopResponder responder(REMOTEIDL_STUB_SCENARIOS, "job_launcher");
    JOBL::idlJobLauncher_var launcher = Narrowed<JOBL::idlJobLauncher>(responder.Url("JobLauncherObject"));
    ASSERT_FALSE(CORBA::is_nil(launcher));

    CORBA::Object_var server = launcher->GetObjReferenceForJob(m_jacketId);
    ExpectStep(responder, "GetObjReferenceForJob");
    ASSERT_FALSE(CORBA::is_nil(server));
    // No step is checked for these two questions to the object itself; the next one expected from
    // the responder is the second GetObjReferenceForJob.
    EXPECT_TRUE(server->_is_a(CORB::idlInterfaceVersion::_PD_repoId));
    EXPECT_FALSE(server->_non_existent());

    // A nil reference comes back as nil; what that means is the caller's.
    server = launcher->GetObjReferenceForJob(m_jacketId);
    ExpectStep(responder, "GetObjReferenceForJob");
    // Nil is an ordinary result here and raises nothing, so a caller has to test for it before
    // using the reference.
    EXPECT_TRUE(CORBA::is_nil(server));

    EXPECT_TRUE(launcher->JobServerIsLaunched(m_jacketId));
    ExpectStep(responder, "JobServerIsLaunched");

    testsupport::ExpectSampleFailureFrom([&] { launcher->GetObjReferenceForJob(m_jacketId); });
    ExpectStep(responder, "GetObjReferenceForJob");
    // The result goes into a _var so that a reference would be released if the call returned one
    // instead of raising.
    EXPECT_TRUE(FailsAsUnknown([&] { CORBA::Object_var ignored = launcher->GetObjReferenceForJob(m_jacketId); }));
    ExpectStep(responder, "GetObjReferenceForJob");
}
