// The client stubs of the jacket directory, registered-file, file-daemon
// and medium-database interfaces against the GIOP responder, which checks
// each request's operation name and argument bytes against bytes built from
// the interfaces' tables (stub_scenarios.py) and answers with replies built
// the same way. The calls here follow the scenarios step by step.
#include "Idl_Fixture.h"
#include "idl/ARCD.hh"
#include "idl/FILx.hh"
#include "idl/JKDR.hh"
#include "idl/RFIL.hh"
#include "testsupport/GiopResponder.h"
#include "testsupport/SampleFailure.h"

using testsupport::GiopResponder;

namespace {

template <class Interface>
typename Interface::_ptr_type Narrowed(const std::string& url)
{
    CORBA::ORB_var orb = CORB_Orb::GetORB();
    CORBA::Object_var object = orb->string_to_object(url.c_str());
    return Interface::_narrow(object);
}

// The responder's line about the next step: the request it received was
// the step's, with the step's argument bytes.
void ExpectStep(GiopResponder& responder, const std::string& operation)
{
    const std::string line = responder.NextStep();
    EXPECT_NE(line.find("\"operation\": \"" + operation + "\""), std::string::npos) << line;
    EXPECT_NE(line.find("\"match\": true"), std::string::npos) << line;
}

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

class Idl_StubWire : public Idl_OrbTest {
protected:
    Idl_StubWire() { Idl_CountingId(m_jacketId); }

    CORB::idlObjectId m_jacketId;
};

}  // namespace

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

    const CORB::idlAccessToken token{};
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
    iterator->next_n(64, batch.out());
    ExpectStep(responder, "next_n");
    iterator->destroy();
    ExpectStep(responder, "destroy");

    CORB::idlObjectIdSeq ids;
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
    EXPECT_EQ(0, std::memcmp(root->id.objectId, counting.objectId, 16));

    // Three records with 64-bit sizes, each padded after a path of its own
    // length, and the iterator before them.
    RFIL::idlRegisteredFileInfoSeq_var batch;
    RFIL::idlJacketFileInfoIterator_var iterator =
        registered->QueryJacketFileInfo(m_jacketId, PFIL::PFIL_NTNativeLocationKind, 64, batch.out());
    ExpectStep(responder, "QueryJacketFileInfo");
    EXPECT_FALSE(CORBA::is_nil(iterator));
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
    const Expected expected[] = {
        {1, u"a", 17, 0x20, (CORBA::ULongLong(1) << 32) + 1, 11, STAT::STAT_ArchStateThisRevisionMostRecentlyArchived,
         3000000000u, STAT::STAT_FileStateOnline},
        {2, u"ab", 33, 0x01, (CORBA::ULongLong(1) << 40) + 2, 21,
         STAT::STAT_ArchStateThisRevisionNotMostRecentlyArchived, 0, STAT::STAT_FileStateNotOnline},
        {3, u"abc", 49, 0x80, ~CORBA::ULongLong(0), 31, STAT::STAT_ArchStateNoRevisionArchived, 0,
         STAT::STAT_FileStateOnline},
    };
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
    ExpectStep(responder, "GetJacketName");

    // The sample failure arrives typed, with every member.
    try {
        jackets->GetJacketName(m_jacketId);
        ADD_FAILURE() << "no failure";
    } catch (const CORB::idlFailure& failure) {
        testsupport::ExpectSampleFailure(failure);
    }
    ExpectStep(responder, "GetJacketName");

    // The same reply to an operation that lists no exception is the ORB's
    // unknown exception, never the failure.
    const CORB::idlAccessToken token{};
    CORB::idlUlong result = 0;
    bool unknown = false;
    try {
        jackets->SetJacketOnlineState(token, m_jacketId, JCKD::JCKD_JobOnlineStateNotFullyPurged, true, 100, result);
    } catch (const CORB::idlFailure&) {
        ADD_FAILURE() << "raised as CORB::idlFailure";
    } catch (const CORBA::UNKNOWN&) {
        unknown = true;
    }
    EXPECT_TRUE(unknown);
    ExpectStep(responder, "SetJacketOnlineState");
}
