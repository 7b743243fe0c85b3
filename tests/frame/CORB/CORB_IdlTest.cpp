// The generated types: repository ids, wire forms in CDR and the bounds
// that a received value must keep.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CORB/CORB_Orb.h"
#include "idl/CORB.hh"
#include "idl/ELMD.hh"
#include "idl/FCMN.hh"
#include "idl/HLOG.hh"
#include "idl/HPRP.hh"
#include "idl/TIME.hh"
#include "testsupport/CdrBytes.h"

namespace {

using namespace testsupport;

// Characters are marshalled through the ORB's code-set converters.
class CORB_Idl : public testing::Test {
protected:
    // The ORB is started and shut down around each test, so no test relies on another's
    // converters.
    void SetUp() override { CORB_Orb::Init(0, nullptr, false, nullptr); }
    void TearDown() override { CORB_Orb::Shutdown(); }
};

}  // namespace

// CORBA peers recognise types by these ids, so a change of module, name or version in the IDL
// would break the exchange with programs built earlier.
TEST_F(CORB_Idl, RepositoryIds)
{
    struct Case {
        CORBA::TypeCode_ptr type;
        const char* id;
    };
    const Case cases[] = {
        {CORB::_tc_idlUlong, "IDL:CORB/idlUlong:1.0"},
        {CORB::_tc_idlWString, "IDL:CORB/idlWString:1.0"},
        {CORB::_tc_OctetSeq, "IDL:CORB/OctetSeq:1.0"},
        {CORB::_tc_idlObjectId, "IDL:CORB/idlObjectId:1.0"},
        {CORB::_tc_idlDetailParameterSeq, "IDL:CORB/idlDetailParameterSeq:1.0"},
        {CORB::_tc_idlFailure, "IDL:CORB/idlFailure:1.0"},
        {CORB::_tc_idlTaskTemplateGroupId, "IDL:CORB/idlTaskTemplateGroupId:1.0"},
        {CORB::idlInterfaceVersion::_tc_VersionCompatibility, "IDL:CORB/idlInterfaceVersion/VersionCompatibility:1.0"},
        {CORB::idlInterfaceVersion::_tc_IncompatibleVersions, "IDL:CORB/idlInterfaceVersion/IncompatibleVersions:1.0"},
        {CORB::_tc_idlBaseInterface, "IDL:CORB/idlBaseInterface:1.0"},
        {CORB::_tc_idlInterfaceVersion, "IDL:CORB/idlInterfaceVersion:1.0"},
        {CORB::_tc_idlBaseIterator, "IDL:CORB/idlBaseIterator:1.0"},
        {TIME::_tc_idlAbsoluteTime, "IDL:TIME/idlAbsoluteTime:1.0"},
        {TIME::_tc_idlOptionalTime, "IDL:TIME/idlOptionalTime:1.0"},
        {HPRP::_tc_idlSeverity, "IDL:HPRP/idlSeverity:1.0"},
        {HLOG::_tc_idlActionRecord, "IDL:HLOG/idlActionRecord:1.0"},
        {HLOG::_tc_idlHistoryLog, "IDL:HLOG/idlHistoryLog:1.0"},
        {ELMD::_tc_idlElementName, "IDL:ELMD/idlElementName:1.0"},
        {FCMN::_tc_idlOptionalFennicPageInfo, "IDL:FCMN/idlOptionalFennicPageInfo:1.0"},
        {FCMN::_tc_idlFennicCommonInterface, "IDL:FCMN/idlFennicCommonInterface:1.0"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.type->id(), c.id);
    }
    // The id is also held by the exception class itself, apart from its type code, and the two
    // must agree.
    EXPECT_STREQ(CORB::idlFailure::_PD_repoId, "IDL:CORB/idlFailure:1.0");
}

// The last enumerator of each type is pinned along with the number of members. The numbers include
// that last one: idlSide has 3 members, of which CORB_NumberOfSides is the third.
TEST_F(CORB_Idl, EnumerationsKeepTheirCountMembers)
{
    struct Case {
        CORBA::TypeCode_ptr type;
        CORBA::ULong count;
        const char* last;
    };
    const Case cases[] = {
        {CORB::_tc_idlSide, 3, "CORB_NumberOfSides"},
        {CORB::idlInterfaceVersion::_tc_VersionCompatibility, 3, "CORB_NumberVersionCompatibility"},
        {CORB::_tc_idlTaskTypeEnum, 15, "CORB_idlTaskTypeEnum_All"},
        {HPRP::_tc_idlSeverity, 4, "HPRP_NumberOfSeverities"},
        {HLOG::_tc_idlLoggableObjectType, 12, "HLOG_NumberOfLoggableObjectTypes"},
        {HLOG::_tc_idlCoarseLoggableObjectType, 5, "HLOG_CoarseLoggableObjectTypeSourceElement"},
        {FCMN::_tc_idlPrePressUserLoginSource, 6, "FCMN_NumberOfPrePressUserLoginSources"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last);
        // Stops here on a wrong count, because member_name is then asked for the index count - 1,
        // which might not exist.
        ASSERT_EQ(c.type->member_count(), c.count);
        EXPECT_STREQ(c.type->member_name(c.count - 1), c.last);
    }
    // A count member travels like any other value.
    CORB::idlTaskTemplateGroupId group;
    group.taskType = CORB::CORB_idlTaskTypeEnum_All;
    CdrBytes expected;
    // An enumeration travels as its position counted from 0, so the last of 15 members is sent as
    // 14.
    CdrPutUlong(expected, 14);
    CdrPutUlong(expected, 0);
    EXPECT_EQ(CdrMarshal(group), expected);
    CORB::idlTaskTemplateGroupId back;
    CdrUnmarshal(expected, back);
    EXPECT_EQ(back.taskType, CORB::CORB_idlTaskTypeEnum_All);
}

TEST_F(CORB_Idl, FailureWireForm)
{
    // Generated types leave numbers unset: the code is given.
    CORB::idlFailure empty(0, CORB::idlWString(), CORB::idlDetailParameterSeq(), CORB::idlFailureInfoSeq());
    CdrBytes expected;
    CdrPutUlong(expected, 0);  // code
    CdrPutUlong(expected, 0);  // message
    CdrPutUlong(expected, 0);  // parameters
    CdrPutUlong(expected, 0);  // further information
    EXPECT_EQ(CdrMarshal(empty), expected);

    // A filled failure, with one parameter and one further entry, to fix the order of the fields.
    CORB::idlFailure failure;
    failure.code = 1054000;
    failure.message.length(2);
    failure.message[0] = u'h';
    // The euro sign needs more than eight bits but fits one 16-bit unit, so the message length
    // stays 2.
    failure.message[1] = u'\u20ac';
    failure.parameterSeq.length(1);
    failure.parameterSeq[0].length(1);
    failure.parameterSeq[0][0] = u'p';
    failure.moreInfoSeq.length(1);
    failure.moreInfoSeq[0].code = 9;
    expected.clear();
    CdrPutUlong(expected, 1054000);
    CdrPutUnits(expected, u"h\u20ac");
    CdrPutUlong(expected, 1);
    CdrPutUnits(expected, u"p");
    // The further entry follows its count of 1 as code 9, an empty message and no parameters. It
    // has no count of further information of its own, so entries do not nest deeper.
    CdrPutUlong(expected, 1);
    CdrPutUlong(expected, 9);
    CdrPutUnits(expected, u"");
    CdrPutUlong(expected, 0);
    EXPECT_EQ(CdrMarshal(failure), expected);

    CORB::idlFailure back;
    CdrUnmarshal(expected, back);
    EXPECT_EQ(back.code, 1054000u);
    ASSERT_EQ(back.message.length(), 2u);
    EXPECT_EQ(back.message[1], u'\u20ac');
    ASSERT_EQ(back.moreInfoSeq.length(), 1u);
    EXPECT_EQ(back.moreInfoSeq[0].code, 9u);
}

// The flag does not shorten the message: the value behind it is sent even when the flag is false.
// A receiver must therefore read it in either case, or it would lose its place in the stream.
TEST_F(CORB_Idl, OptionalValuesTravelWhenUndefined)
{
    CORB::idlOptionalObjectId optionalId;
    optionalId.defined = false;
    for (int i = 0; i < 16; ++i) optionalId.id.objectId[i] = static_cast<CORBA::Octet>(i + 1);
    // One octet for the flag and 16 for the id. Octets need no alignment, so nothing lies between
    // them.
    CdrBytes expected = {0};
    for (int i = 0; i < 16; ++i) expected.push_back(static_cast<unsigned char>(i + 1));
    EXPECT_EQ(CdrMarshal(optionalId), expected);

    CORB::idlOptionalNumber number;
    number.isDefined = false;
    number.number = 77;
    // The flag is one octet, and three bytes of padding bring the following number to a multiple
    // of four, as CDR requires.
    expected = {0, 0, 0, 0};
    CdrPutUlong(expected, 77);
    EXPECT_EQ(CdrMarshal(number), expected);

    TIME::idlOptionalTime time;
    time.defined = true;
    time.time = 0x01020304;
    // The flag and its padding come first, then 0x01020304 with its low byte first. The expected
    // bytes are thus those of a little-endian stream.
    expected = {1, 0, 0, 0, 4, 3, 2, 1};
    EXPECT_EQ(CdrMarshal(time), expected);

    FCMN::idlOptionalFennicPageInfo page;
    page.defined = false;
    // The id and the name are filled although the page is marked undefined, so their bytes must
    // appear in the stream.
    std::memset(page.pageInfo.id.objectId, 0xAB, 16);
    page.pageInfo.name.length(1);
    page.pageInfo.name[0] = u'n';
    expected = {0};
    expected.insert(expected.end(), 16, 0xAB);
    CdrPutUnits(expected, u"n");
    EXPECT_EQ(CdrMarshal(page), expected);
}

TEST_F(CORB_Idl, FixedArraysAndGeometryWireForms)
{
    CORB::idlInetAddr address;
    // The literal gives exactly 16 bytes: nine characters and seven zeros. A fixed array is sent
    // whole and without a count, so the zeros after the text travel too.
    std::memcpy(address.inetAddr, "127.0.0.1\0\0\0\0\0\0\0", 16);
    const unsigned char* text = reinterpret_cast<const unsigned char*>("127.0.0.1");
    CdrBytes expected(text, text + 9);
    expected.insert(expected.end(), 7, 0);
    EXPECT_EQ(CdrMarshal(address), expected);

    CORB::idlRectangle rectangle{{1.0, 2.0}, {3.0, 4.0}};
    CdrBytes doubles = CdrMarshal(rectangle);
    // Four doubles of eight bytes, with no padding or count. The size is asserted first because
    // the copy below reads 32 bytes.
    ASSERT_EQ(doubles.size(), 32u);
    double values[4];
    std::memcpy(values, doubles.data(), 32);
    // The corners arrive in the order in which they were given, each as two consecutive doubles.
    EXPECT_EQ(values[0], 1.0);
    EXPECT_EQ(values[1], 2.0);
    EXPECT_EQ(values[2], 3.0);
    EXPECT_EQ(values[3], 4.0);

    CORB::idlAccessToken token;
    // The octets must be set, since a generated structure leaves them undefined.
    std::memset(token.accessToken, 0, 16);
    EXPECT_EQ(CdrMarshal(token), CdrBytes(16, 0));
}

TEST_F(CORB_Idl, DefaultLoginAndPersonWireForms)
{
    // Value-initialised, as generated structures must be to have zero members.
    FCMN::idlPrePressLogin login{};
    EXPECT_EQ(CdrMarshal(login), CdrBytes(8, 0));

    // The strings are classes and start empty, so this structure needs no value initialisation.
    // The given name is sent before the surname.
    FCMN::idlBasicPerson person;
    person.givenName.length(1);
    person.givenName[0] = u'G';
    person.surname.length(2);
    person.surname[0] = u'S';
    person.surname[1] = u'n';
    CdrBytes expected;
    CdrPutUnits(expected, u"G");
    CdrPutUnits(expected, u"Sn");
    EXPECT_EQ(CdrMarshal(person), expected);
}

TEST_F(CORB_Idl, ReceivedSequencesBeyondTheirBoundAreRefused)
{
    // Each value is sent as the unbounded form one unit or entry too long.
    struct Case {
        const char* name;
        uint32_t bound;
        // True if the type refuses the bytes. Each row uses its own instance of the template,
        // since the types differ.
        bool (*receive)(const CdrBytes&);
    };
    const Case cases[] = {
        {"idlAttributeString", 1, CdrRefuses<CORB::idlAttributeString>},
        {"idlUserName", 20, CdrRefuses<CORB::idlUserName>},
        {"idlDomainName", 15, CdrRefuses<CORB::idlDomainName>},
        {"idlWChar260Seq", 260, CdrRefuses<CORB::idlWChar260Seq>},
        {"idlTaskTemplateName", 256, CdrRefuses<CORB::idlTaskTemplateName>},
        {"idlPrePressUserLoginNameType", 30, CdrRefuses<FCMN::idlPrePressUserLoginNameType>},
        {"idlElementName", 260, CdrRefuses<ELMD::idlElementName>},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both sides of the limit are tried: for idlUserName, 20 units must be accepted and 21
        // refused. A bound set too low or too high in the IDL fails one of the two.
        CdrBytes atBound, beyond;
        CdrPutUnits(atBound, std::u16string(c.bound, u'x'));
        CdrPutUnits(beyond, std::u16string(c.bound + 1, u'x'));
        EXPECT_FALSE(c.receive(atBound));
        EXPECT_TRUE(c.receive(beyond));
    }

    // Ten detail parameters are accepted, an eleventh never.
    CdrBytes parameters;
    CdrPutUlong(parameters, 11);
    // Each parameter has 260 units, the length its own bound still allows, so only the number of
    // parameters can cause the refusal.
    for (int i = 0; i < 11; ++i) CdrPutUnits(parameters, std::u16string(260, u'p'));
    CORB::idlDetailParameterSeq received;
    EXPECT_THROW(CdrUnmarshal(parameters, received), CORBA::MARSHAL);
    // Changes the count from 11 to 10 through its low byte, which comes first in the stream. The
    // eleventh parameter stays behind as unread bytes, which the helper has to accept.
    parameters[0] = 10;
    CdrUnmarshal(parameters, received);
    EXPECT_EQ(received.length(), 10u);
    EXPECT_EQ(received[9].length(), 260u);
}
