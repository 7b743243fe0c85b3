// Received values over a bound or past the last enumerator fail with the
// ORB's marshalling error and are never stored; the next value still reads.
#include "Idl_Fixture.h"
#include "idl/COLR.hh"
#include "idl/DFEM.hh"
#include "idl/FWKT.hh"
#include "idl/JCKD.hh"
#include "idl/JKDR.hh"
#include "idl/SPLS.hh"
#include "idl/STAT.hh"
#include "testsupport/CdrBytes.h"

using namespace testsupport;

namespace {

// The defaults are short and within every bound that the table checks. A case changes one field,
// so a refusal can be put down to that field alone.
struct LocationFields {
    std::u16string server = u"S";
    std::u16string share = u"X";
    std::u16string path = u"p";
    uint32_t kind = PFIL::PFIL_NTNativeLocationKind;
};

// Appends the members in wire order: server, share, path, an empty zone, kind, a zero error code
// and a 16-octet id. CDR carries no member names, so a changed order would be read as other
// members. It appends rather than returns, so that a location can also be placed inside a larger
// value, as the jacket test does.
void PutLocation(CdrBytes& bytes, const LocationFields& fields)
{
    CdrPutUnits(bytes, fields.server);
    CdrPutUnits(bytes, fields.share);
    CdrPutUnits(bytes, fields.path);
    CdrPutUnits(bytes, u"");
    CdrPutUlong(bytes, fields.kind);
    CdrPutUlong(bytes, 0);
    CdrPutOctets(bytes, CdrBytes(16, 0));
}

CdrBytes Location(const LocationFields& fields)
{
    CdrBytes bytes;
    PutLocation(bytes, fields);
    return bytes;
}

// Writes the state, one octet for the flag that a comment is specified, then the comment of the
// wanted length.
CdrBytes Approval(size_t commentUnits)
{
    CdrBytes bytes;
    CdrPutUlong(bytes, STAT::STAT_ApprovalStateApproved);
    bytes.push_back(1);
    CdrPutUnits(bytes, std::u16string(commentUnits, u'c'));
    return bytes;
}

CdrBytes SpotColour(size_t characters)
{
    CdrBytes bytes;
    CdrPutUlong(bytes, COLR::COLR_ColorTypeSpot);
    CdrPutString(bytes, std::string(characters, 's'));
    return bytes;
}

CdrBytes JacketName(size_t units)
{
    CdrBytes bytes;
    CdrPutUnits(bytes, std::u16string(units, u'j'));
    return bytes;
}

// The name comes after 16 zero octets; they have to be present, or the reader would take the start
// of the name for them.
CdrBytes PlanName(size_t units)
{
    CdrBytes bytes(16, 0);
    CdrPutUnits(bytes, std::u16string(units, u'n'));
    return bytes;
}

// The body is the same whatever the discriminator, so the accepted and the refused case differ in
// the first number alone.
CdrBytes Colour(uint32_t discriminator)
{
    CdrBytes bytes;
    CdrPutUlong(bytes, discriminator);
    CdrPutUlong(bytes, COLR::COLR_ProcessColorBlack);
    return bytes;
}

// Serves both idlNameSet and idlNameSet2, whose wire forms are equal. The two lengths are separate
// so that one text can sit at its bound while the other stays empty.
CdrBytes NameSet(size_t nameUnits, size_t longNameUnits)
{
    CdrBytes bytes;
    CdrPutUlong(bytes, 1);
    CdrPutUnits(bytes, std::u16string(nameUnits, u'n'));
    CdrPutUnits(bytes, std::u16string(longNameUnits, u'l'));
    return bytes;
}

CdrBytes JacketServer(size_t nameUnits, size_t textUnits)
{
    CdrBytes bytes;
    CdrPutUnits(bytes, std::u16string(nameUnits, u's'));
    CdrPutUnits(bytes, std::u16string(textUnits, u't'));
    CdrPutUlong(bytes, 0);
    return bytes;
}

CdrBytes WorkTypeCategory(size_t mnemonicUnits)
{
    CdrBytes bytes;
    CdrPutUlong(bytes, FWKT::FWKT_WorkTypeCategoryItemDefault);
    CdrPutUnits(bytes, std::u16string(mnemonicUnits, u'm'));
    CdrPutUnits(bytes, u"");
    return bytes;
}

// A work-type item: the discriminator and a default item.
CdrBytes WorkTypeItem(uint32_t discriminator)
{
    CdrBytes bytes;
    // The body is a default item with id 1 and text "d". It also fits the count enumerator, which
    // carries the default item, so the at-bound row reads to its end.
    CdrPutUlong(bytes, discriminator);
    CdrPutUlong(bytes, 1);
    CdrPutUnits(bytes, u"d");
    return bytes;
}

CdrBytes OperationInfo(size_t nameUnits)
{
    CdrBytes bytes(16, 0);
    CdrPutUnits(bytes, std::u16string(nameUnits, u'o'));
    CdrPutUlong(bytes, 0);
    CdrPutUlong(bytes, 0);
    return bytes;
}

using Idl_Bounds = Idl_OrbTest;

}  // namespace

// Each row holds the same value twice, once at its limit and once one step past it, with a
// function that unmarshals the bytes as the row's type and tells whether they were refused.
TEST_F(Idl_Bounds, ValuesOverTheirBoundAreRefused)
{
    struct Case {
        const char* name;
        CdrBytes atBound;
        CdrBytes beyond;
        bool (*receive)(const CdrBytes&);
    };
    LocationFields longServer, longerServer, longPath, longerPath, lastKind, pastKind, longShare, longerShare;
    // Each pair straddles one bound: 31 units pass and 32 fail for the server, 80 and 81 for the
    // share, 260 and 261 for the path. Units are 16-bit characters without a terminator.
    longServer.server = std::u16string(31, u's');
    longerServer.server = std::u16string(32, u's');
    longShare.share = std::u16string(80, u'x');
    longerShare.share = std::u16string(81, u'x');
    longPath.path = std::u16string(260, u'p');
    longerPath.path = std::u16string(261, u'p');
    // The count enumerator belongs to the enumeration itself, so it is accepted on the wire; 7 has
    // no enumerator and is refused.
    lastKind.kind = PFIL::PFIL_NumberOfLocationKinds;
    pastKind.kind = 7;
    const Case cases[] = {
        {"server name of 32 units", Location(longServer), Location(longerServer), CdrRefuses<PFIL::idlFileLocation>},
        {"share name of 81 units", Location(longShare), Location(longerShare), CdrRefuses<PFIL::idlFileLocation>},
        {"path of 261 units", Location(longPath), Location(longerPath), CdrRefuses<PFIL::idlFileLocation>},
        {"location kind 7", Location(lastKind), Location(pastKind), CdrRefuses<PFIL::idlFileLocation>},
        {"jacket name of 32 units", JacketName(31), JacketName(32), CdrRefuses<JCKD::idlJacketName>},
        {"comment of 129 units", Approval(128), Approval(129), CdrRefuses<STAT::idlApproval>},
        {"spot name of 128 characters", SpotColour(127), SpotColour(128), CdrRefuses<COLR::idlColor>},
        {"colour discriminator 3", Colour(COLR::COLR_ColorTypeProcess), Colour(3), CdrRefuses<COLR::idlColor>},
        {"imposition name of 256 units", PlanName(255), PlanName(256), CdrRefuses<JCKD_ImpositionPlanNameResult>},
        {"spool name of 31 units", NameSet(30, 0), NameSet(31, 0), CdrRefuses<SPLS::idlNameSet>},
        {"spool long name of 257 units", NameSet(0, 256), NameSet(0, 257), CdrRefuses<SPLS::idlNameSet2>},
        {"jacket server name of 32 units", JacketServer(31, 0), JacketServer(32, 0),
         CdrRefuses<JKDR::idlJacketServerInfo>},
        {"jacket server text of 49 units", JacketServer(0, 48), JacketServer(0, 49),
         CdrRefuses<JKDR::idlJacketServerInfo>},
        {"work-type mnemonic of 16 units", WorkTypeCategory(15), WorkTypeCategory(16),
         CdrRefuses<FWKT::idlWorkTypeCategory>},
        {"work-type discriminator 3", WorkTypeItem(FWKT::FWKT_NumberOfWorkTypeCategoryItems), WorkTypeItem(3),
         CdrRefuses<FWKT::idlWorkTypeItem>},
        {"operation name of 128 units", OperationInfo(127), OperationInfo(128), CdrRefuses<DFEM::idlOperationInfo>},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Acceptance at the bound shows that the bytes are well formed, so the refusal below comes
        // from the one extra unit or the unknown number and not from a badly built value.
        EXPECT_FALSE(c.receive(c.atBound));
        EXPECT_TRUE(c.receive(c.beyond));
    }
}

TEST_F(Idl_Bounds, ARefusedMemberLeavesNothingBehind)
{
    // A jacket whose root folder carries a 261-unit path: the whole value
    // is refused, and the same holder reads the next good value in full.
    JCKD::idlJacketInfo jacket{};
    // The bytes follow the jacket's member order: a 16-octet id, row versions 1 and 2, the two
    // names, creation time 3, then the root folder. They end there, because reading must already
    // fail inside that folder's path.
    CdrBytes bytes(16, 0);
    CdrPutUlong(bytes, 1);
    CdrPutUlong(bytes, 2);
    CdrPutUnits(bytes, u"Job");
    CdrPutUnits(bytes, u"JOB");
    CdrPutUlong(bytes, 3);
    LocationFields root;
    root.path = std::u16string(261, u'p');
    PutLocation(bytes, root);
    EXPECT_THROW(CdrUnmarshal(bytes, jacket), CORBA::MARSHAL);
    // The server and share names precede the path and are within their bounds; the check is on the
    // path, which must keep the empty state it had before the call.
    EXPECT_EQ(jacket.rootFolder.pathname.length(), 0u);

    PFIL::idlFileLocation location{};
    EXPECT_THROW(CdrUnmarshal(Location(root), location), CORBA::MARSHAL);
    EXPECT_EQ(location.pathname.length(), 0u);
    root.path = u"ok";
    // Reads into the same object that took part in the failed call, so leftovers of the 261-unit
    // path would show in the length of 2 expected next.
    CdrUnmarshal(Location(root), location);
    EXPECT_EQ(location.pathname.length(), 2u);
    EXPECT_EQ(location.kind, PFIL::PFIL_NTNativeLocationKind);
}

TEST_F(Idl_Bounds, SendingOverABoundIsRefusedToo)
{
    PFIL::idlFileLocation location{};
    // A bounded string refuses the length as soon as it is set, before any marshalling, hence
    // BAD_PARAM here and not MARSHAL.
    EXPECT_THROW(location.fileservername.length(32), CORBA::BAD_PARAM);
    COLR::idlColor colour;
    // The setter takes 128 characters without complaint, one more than the 127 accepted on
    // receipt; the bound is enforced when the value is marshalled.
    colour.spot(std::string(128, 's').c_str());
    EXPECT_THROW(CdrMarshal(colour), CORBA::MARSHAL);
}
