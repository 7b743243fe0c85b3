// The generated marshalling code against the bytes golden_cdr.py builds
// from the member tables: values marshal to exactly those bytes and the
// bytes unmarshal to equal values.
#include <fstream>
#include <map>
#include <sstream>

#include "Idl_Fixture.h"
#include "idl/ARCD.hh"
#include "idl/DFEM.hh"
#include "idl/ELMD.hh"
#include "idl/FWKT.hh"
#include "idl/JCKD.hh"
#include "idl/JKDR.hh"
#include "idl/RFIL.hh"
#include "idl/SPLS.hh"
#include "idl/STAT.hh"
#include "idl/TNOT.hh"
#include "testsupport/CdrBytes.h"

using testsupport::CdrBytes;
using testsupport::CdrMarshal;
using testsupport::CdrUnmarshal;

namespace {

// Reads pairs of a name and a hex text separated by white space. A file that cannot be opened
// gives an empty map, and each test then fails in Golden with the name it lacks. If a name occurs
// twice, the later bytes replace the earlier ones.
std::map<std::string, CdrBytes> ReadGolden()
{
    std::map<std::string, CdrBytes> golden;
    std::ifstream in(REMOTEIDL_GOLDEN_CDR);
    std::string name, hex;
    // Both reads must succeed, so a last name without hex text is dropped, and neither text may
    // contain blanks.
    while (in >> name >> hex) {
        CdrBytes bytes;
        // Two digits make one octet: "0a1f" gives 0x0A and then 0x1F. The test on i + 1 keeps
        // substr on whole pairs, so an odd last digit is left out.
        for (size_t i = 0; i + 1 < hex.size(); i += 2) {
            bytes.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
        }
        golden[name] = bytes;
    }
    return golden;
}

// Shares one golden map among the tests of the suite. The static set-up and tear-down hide those
// of Idl_OrbTest, and GoogleTest calls just the ones found here, so they have to call the base
// versions themselves or the ORB would not be started and stopped.
class Idl_GoldenBytes : public Idl_OrbTest {
protected:
    static void SetUpTestSuite()
    {
        Idl_OrbTest::SetUpTestSuite();
        s_golden = new std::map<std::string, CdrBytes>(ReadGolden());
    }
    static void TearDownTestSuite()
    {
        // Undoes the set-up in reverse order. The pointer is not cleared, but a new run of
        // SetUpTestSuite assigns a fresh map before a test reads it.
        delete s_golden;
        Idl_OrbTest::TearDownTestSuite();
    }

    // Looks up the bytes under a name and records a failure if the name is missing. The returned
    // reference points into the shared map; std::map does not move its entries when others are
    // added, so it stays valid until the suite is torn down.
    static const CdrBytes& Golden(const std::string& name)
    {
        // The count must be taken before operator[], which inserts an empty entry for an unknown
        // name. EXPECT is used because the ASSERT macros return without a value and cannot stand
        // in a function that returns one; the test goes on and compares with empty bytes.
        EXPECT_EQ(s_golden->count(name), 1u) << name << " missing from " << REMOTEIDL_GOLDEN_CDR;
        return (*s_golden)[name];
    }

    // The value marshals to the golden bytes, and the bytes read back into
    // a value that marshals to them again (every member equal).
    template <class T>
    static T RoundTrip(const std::string& name, const T& value)
    {
        const CdrBytes& golden = Golden(name);
        // Checks the writing side by itself, so a mistake made alike in writing and reading cannot
        // cancel out.
        EXPECT_EQ(CdrMarshal(value), golden) << name;
        // Starts from a value-initialized object; what the second comparison finds in it must come
        // from the golden bytes, not from the value passed in.
        T back{};
        CdrUnmarshal(golden, back);
        // Compares through the wire form, so T needs no equality operator. The result goes back to
        // the caller, which can then check single members by name.
        EXPECT_EQ(CdrMarshal(back), golden) << name;
        return back;
    }

    static std::map<std::string, CdrBytes>* s_golden;
};

std::map<std::string, CdrBytes>* Idl_GoldenBytes::s_golden = nullptr;

// The jacket of golden_cdr.py's jacket_info.
JCKD::idlJacketInfo JacketInfoValue()
{
    // The braces give the members not assigned below a defined start value, on which the exact
    // comparison of bytes depends. A change to any value here affects two tests, JacketInfo and
    // GroupMemberDetail, and the golden bytes of both.
    JCKD::idlJacketInfo jacket{};
    Idl_CountingId(jacket.info.id);
    jacket.info.dbRowVersion = 7;
    jacket.info.procStateDBRowVersion = 9;
    CORB_SetUnits(jacket.name, u"Job1");
    CORB_SetUnits(jacket.nameUCBeforeRename, u"JOB1");
    jacket.creationDateTime = 1000;
    jacket.rootFolder = Idl_Location(u"SRV", u"Jobs", u"Job1", u"", PFIL::PFIL_NTNativeLocationKind, 0, false);
    // The length has to be set before an element is indexed; assigning to an index does not make a
    // sequence grow.
    jacket.locationListSeq.length(2);
    jacket.locationListSeq[0].kind = JCKD::JCKD_ImageInclusionLocationList;
    jacket.locationListSeq[0].locationSeq.length(2);
    jacket.locationListSeq[0].locationSeq[0] =
        Idl_Location(u"SRV", u"Images", u"", u"", PFIL::PFIL_NTNativeLocationKind, 0, false);
    // Unlike the other locations of this jacket, this one has a zone, another kind, error code 17
    // and a counting id, so a reader that skips or mixes up these members is noticed.
    jacket.locationListSeq[0].locationSeq[1] =
        Idl_Location(u"Mac", u"Vol", u"a:b", u"*", PFIL::PFIL_MacUnicodeLocationKind, 17, true);
    // The second list gets a kind but no locations, so it travels with a count of zero. The jacket
    // test relies on this when it expects length 0.
    jacket.locationListSeq[1].kind = JCKD::JCKD_FontInclusionLocationList;
    jacket.pageType = JCKD::JCKD_CTLW;
    jacket.isLayeredPdfVersioningJob = true;
    jacket.maxSPEAssignedToPENum = 12;
    jacket.kind = JCKD::JCKD_JobKindPreJob;
    jacket.APAbehaviourOnRIP = JCKD::JCKD_APANone;
    return jacket;
}

// Fills in the category alone. The caller must still select the item, through SetDefaultItem or
// the alteration setter, before the value is marshalled.
FWKT::idlWorkType WorkType(FWKT::idlWorkTypeCategoryItemType type, const std::u16string& mnemonic,
                           const std::u16string& name)
{
    FWKT::idlWorkType workType{};
    workType.category.memberItemType = type;
    CORB_SetUnits(workType.category.mnemonic, mnemonic);
    CORB_SetUnits(workType.category.name, name);
    return workType;
}

FWKT::idlWorkTypeItemInfo ItemInfo(CORBA::ULong id, const std::u16string& desc)
{
    FWKT::idlWorkTypeItemInfo info{};
    info.id = id;
    CORB_SetUnits(info.desc, desc);
    return info;
}

// A default item under the discriminator.
void SetDefaultItem(FWKT::idlWorkType& workType, FWKT::idlWorkTypeCategoryItemType discriminator,
                    const FWKT::idlWorkTypeItemInfo& info)
{
    FWKT::idlWorkTypeItemDefault item{};
    item.info = info;
    // Selects the default member first, which leaves the choice of discriminator to the union.
    // Only then may _d name the wanted one, since the CORBA mapping lets _d move only between
    // values that select the member already active. The discriminator passed in must therefore not
    // be that of the alteration.
    workType.item.defaultItem(item);
    workType.item._d(discriminator);
}

}  // namespace

TEST_F(Idl_GoldenBytes, FileLocation)
{
    PFIL::idlFileLocation location = Idl_Location(u"S", u"X", u"a\\b", u"", PFIL::PFIL_NTNativeLocationKind, 0, false);
    PFIL::idlFileLocation back = RoundTrip("FileLocation", location);
    EXPECT_EQ(back.kind, PFIL::PFIL_NTNativeLocationKind);
    // The literal a\\b is three units, a, a backslash and b; the length counts no terminator.
    EXPECT_EQ(back.pathname.length(), 3u);
    EXPECT_EQ(back.zone.length(), 0u);
}

TEST_F(Idl_GoldenBytes, FileInfoAlignsItsSizeOnEightOctets)
{
    PFIL::idlFileInfo info{};
    info.location = Idl_Location(u"SRV", u"X", u"a", u"", PFIL::PFIL_NTNativeLocationKind, 0, true);
    info.pathKind = 1;
    // The size has 1 in its upper and 5 in its lower 32 bits. Cut to 32 bits it would read as 5,
    // and with the halves swapped as another number. CDR puts an eight-octet number at an offset
    // divisible by eight, so the padding before it is part of the golden bytes.
    info.size = (CORBA::ULongLong(1) << 32) + 5;
    info.fileSize = 5;
    // The four octets of each time differ, so a wrong byte order changes the value.
    info.createTime = 0x01020304;
    info.lastModTime = 0x0A0B0C0D;
    PFIL::idlFileInfo back = RoundTrip("FileInfo", info);
    EXPECT_EQ(back.size, (CORBA::ULongLong(1) << 32) + 5);
    EXPECT_EQ(back.lastModTime, 0x0A0B0C0Du);
}

TEST_F(Idl_GoldenBytes, SubPageGeometry)
{
    ELMD::idlSubPageGeometry geometry{};
    geometry.offsetDefined = true;
    geometry.offset = {1.5, -2.25};
    // A false flag does not take the member off the wire: the trim size and the y scale are sent
    // although they are marked as not defined. Each flag is a single octet, so the doubles after
    // them depend on correct padding.
    geometry.trimSizeDefined = false;
    geometry.trimSize = {595.0, 842.0};
    geometry.xScaleDefined = true;
    geometry.xScale = 0.5;
    geometry.yScaleDefined = false;
    geometry.yScale = 2.0;
    geometry.orientationDefined = true;
    geometry.orientation = -90;
    geometry.setByUser = true;
    geometry.setByUserDTM = 0x12345678;
    ELMD::idlSubPageGeometry back = RoundTrip("SubPageGeometry", geometry);
    // The value -2.25 has an exact binary form, so comparing for equality needs no tolerance.
    EXPECT_EQ(back.offset.y, -2.25);
    EXPECT_EQ(back.orientation, -90);
    EXPECT_FALSE(back.yScaleDefined);
}

TEST_F(Idl_GoldenBytes, ApprovalCarriesAnUnspecifiedComment)
{
    STAT::idlApproval approval{};
    approval.state = STAT::STAT_ApprovalStateRejected;
    // The flag says that there is no comment, yet the text is filled in. Both must arrive
    // unchanged, as the flag and the two units checked below show; the marshalling code does not
    // interpret the flag.
    approval.commentSpecified = false;
    CORB_SetUnits(approval.comment, u"ok");
    STAT::idlApproval back = RoundTrip("Approval", approval);
    EXPECT_FALSE(back.commentSpecified);
    EXPECT_EQ(back.comment.length(), 2u);
}

TEST_F(Idl_GoldenBytes, JacketInfoWithTwoLocationLists)
{
    JCKD::idlJacketInfo jacket = JacketInfoValue();
    JCKD::idlJacketInfo back = RoundTrip("JacketInfo", jacket);
    // ASSERT ends the test here if the count is wrong, since the lines below index the sequences
    // and would otherwise reach past their end.
    ASSERT_EQ(back.locationListSeq.length(), 2u);
    ASSERT_EQ(back.locationListSeq[0].locationSeq.length(), 2u);
    EXPECT_EQ(back.locationListSeq[0].locationSeq[1].translationErrorCode, 17u);
    EXPECT_EQ(back.locationListSeq[1].locationSeq.length(), 0u);
    EXPECT_EQ(back.APAbehaviourOnRIP, JCKD::JCKD_APANone);
}

TEST_F(Idl_GoldenBytes, SeparationNameWithASpotColour)
{
    // The union inside has no value until a member is selected, so the colour must be set before
    // the value is marshalled.
    JCKD_SeparationNameResult separation;
    Idl_CountingId(separation.id);
    CORB_SetUnits(separation.info.name, u"Sep");
    separation.info.value1 = 1;
    separation.info.value2 = 2;
    separation.info.value3 = 3;
    // Setting the spot name also sets the discriminator, which is why no call to _d is needed.
    separation.info.color.spot("PANTONE 123 C");
    JCKD_SeparationNameResult back = RoundTrip("SeparationName", separation);
    // The accessor spot() may be read only while the discriminator selects it, so a wrong
    // discriminator has to end the test first.
    ASSERT_EQ(back.info.color._d(), COLR::COLR_ColorTypeSpot);
    EXPECT_STREQ(back.info.color.spot(), "PANTONE 123 C");
}

TEST_F(Idl_GoldenBytes, RegisteredFileInfoPadsItsSize)
{
    RFIL::idlRegisteredFileInfo file{};
    file.kind = 9;
    file.fileInfo.location =
        Idl_Location(u"SRV", u"jobs", u"a\\b\\c.pdf", u"", PFIL::PFIL_NTNativeLocationKind, 0, true);
    file.fileInfo.pathKind = 0x20;
    // This is 256 in the upper and 3 in the lower 32 bits, so a size cut to 32 bits would come
    // back as 3. The padding before it counts from the start of the whole value, including the
    // file kind and the location ahead of it, and not from the start of fileInfo.
    file.fileInfo.size = (CORBA::ULongLong(1) << 40) + 3;
    file.fileInfo.fileSize = 7;
    file.fileInfo.createTime = 8;
    file.fileInfo.lastModTime = 9;
    file.archivalInfo.archivalState = STAT::STAT_ArchStateThisRevisionNotMostRecentlyArchived;
    file.archivalInfo.archivedTime = 0;
    file.fileState = STAT::STAT_FileStateNotOnline;
    RFIL::idlRegisteredFileInfo back = RoundTrip("RegisteredFileInfo", file);
    EXPECT_EQ(back.fileInfo.size, (CORBA::ULongLong(1) << 40) + 3);
    EXPECT_EQ(back.archivalInfo.archivalState, STAT::STAT_ArchStateThisRevisionNotMostRecentlyArchived);
    EXPECT_EQ(back.fileState, STAT::STAT_FileStateNotOnline);
}

TEST_F(Idl_GoldenBytes, OwnerAndOwnedFilesWithTheCountOwnerKind)
{
    RFIL::idlOwnerAndOwnedFileInfo owner{};
    Idl_CountingId(owner.owner.jacketId);
    // The count enumerator is a legal value of the enumeration and has to survive the trip like an
    // ordinary owner kind.
    owner.owner.ownerKind = RFIL::RFIL_NumberOfFileOwnerKinds;
    owner.ownedFiles.length(2);
    for (CORBA::ULong i = 0; i < 2; ++i) {
        RFIL::idlFileAndUsageInfo file{};  // sequence elements start unset
        // The loop index goes into the kind, the path, the size and the usage kind, giving 0, f0,
        // 100 and 5 for the first file and 1, f1, 101 and 6 for the second. Swapped or repeated
        // elements would therefore show.
        file.registeredFile.kind = i;
        file.registeredFile.fileInfo.location =
            Idl_Location(u"S", u"X", i == 0 ? u"f0" : u"f1", u"", PFIL::PFIL_NTNativeLocationKind, 0, false);
        file.registeredFile.fileInfo.pathKind = 1;
        file.registeredFile.fileInfo.size = 100 + i;
        file.usage.fileKind = 4;
        file.usage.usageKind = 5 + i;
        owner.ownedFiles[i] = file;
    }
    RFIL::idlOwnerAndOwnedFileInfo back = RoundTrip("OwnerAndOwnedFileInfo", owner);
    EXPECT_EQ(back.owner.ownerKind, RFIL::RFIL_NumberOfFileOwnerKinds);
    ASSERT_EQ(back.ownedFiles.length(), 2u);
    EXPECT_EQ(back.ownedFiles[1].usage.usageKind, 6u);
}

TEST_F(Idl_GoldenBytes, MediumInfoAlignsItsLongNumbers)
{
    ARCD::idlMediumInfo medium{};
    Idl_CountingId(medium.id1);
    CORB_SetUnits(medium.text1, u"Tape 1");
    medium.number1 = 1;
    // This number needs 34 bits and the next one sets all 64, so neither survives a 32-bit path.
    // Both must start at an offset divisible by eight, whatever the length of the text before
    // them.
    medium.number2 = CORBA::ULongLong(1) << 33;
    medium.number3 = ~CORBA::ULongLong(0);
    CORB_SetUnits(medium.text2, u"LTO");
    medium.time1 = {false, 0};
    medium.time2 = {true, 123456};
    CORB_SetUnits(medium.text4, u"pool");
    medium.value1 = 3;
    medium.value2 = 4;
    CORB_SetUnits(medium.text5, u"x");
    ARCD::idlMediumInfo back = RoundTrip("MediumInfo", medium);
    EXPECT_EQ(back.number3, ~CORBA::ULongLong(0));
    EXPECT_FALSE(back.time1.defined);
    EXPECT_EQ(back.time2.time, 123456u);
}

// The statistics lie behind the jacket's nested location lists. A list read with the wrong length
// shifts everything after it, so checking numbers near the end also checks the position reached by
// the reader.
TEST_F(Idl_GoldenBytes, GroupMemberDetailReadsTheStatisticsAfterTheLocationLists)
{
    JKDR::idlGroupMemberDetail detail{};
    Idl_CountingId(detail.member.memberId);
    CORB_SetUnits(detail.member.memberName, u"Job1");
    detail.member.value1 = 1;
    detail.member.value2 = 2;
    detail.member.value3 = 3;
    detail.jacketInfo.jacketInfo = JacketInfoValue();
    // A reference, so the assignments below change detail itself; a copy would be filled and then
    // lost. The same holds for the statistic further down.
    JCKD::idlAdditionalJacketInfo& additional = detail.jacketInfo.additionalInfo;
    additional.customerId.defined = true;
    Idl_CountingId(additional.customerId.id);
    CORB_SetUnits(additional.customerName, u"Customer");
    additional.proofDueDateTime = {false, 0};
    additional.finalOutputDueDateTime = {true, 5000};
    additional.activeState = STAT::STAT_JacketActiveStateInactivePending;
    additional.activeStateDateTime = 6000;
    CORB_SetUnits(additional.jobCode, u"J-1");
    additional.jobStatus = JCKD::JCKD_JobStatusCompleted;
    Idl_CountingId(detail.statistic.jacketId);
    JCKD::idlJacketStatisticInfo& statistic = detail.statistic.statisticInfo;
    // The counts run from 1 to 6 and go on with 7000, 8 and 9, so two members exchanged on the
    // wire cannot have equal bytes.
    statistic.numOfSubPageElements = 1;
    statistic.numOfSubPagesApproved = 2;
    statistic.numOfSurfaces = 3;
    statistic.numOfFullSurfaces = 4;
    statistic.numOfSeparations = 5;
    statistic.numOfSepsFinalOutput = 6;
    statistic.lastFinalOutputDateTime = {true, 7000};
    statistic.numOfProcessingErrors = 8;
    statistic.numOfProcessingWarnings = 9;
    statistic.onlineState = JCKD::JCKD_JobOnlineStateFullyPurged;
    statistic.lastArchiveDateTime = {false, 0};
    JKDR::idlGroupMemberDetail back = RoundTrip("GroupMemberDetail", detail);
    EXPECT_EQ(back.jacketInfo.jacketInfo.locationListSeq.length(), 2u);
    EXPECT_EQ(back.statistic.statisticInfo.numOfProcessingWarnings, 9u);
    EXPECT_EQ(back.statistic.statisticInfo.onlineState, JCKD::JCKD_JobOnlineStateFullyPurged);
}

// Sends an item under each of three discriminators. The alteration has a structure of its own,
// while the default and the count enumerator both carry the default item.
TEST_F(Idl_GoldenBytes, WorkTypeItemsFollowTheirDiscriminator)
{
    FWKT::idlWorkType byDefault = WorkType(FWKT::FWKT_WorkTypeCategoryItemDefault, u"PRF", u"Proofs");
    SetDefaultItem(byDefault, FWKT::FWKT_WorkTypeCategoryItemDefault, ItemInfo(7, u"Soft proof"));

    FWKT::idlWorkType alteration = WorkType(FWKT::FWKT_WorkTypeCategoryItemFennicAlteration, u"ALT", u"Alterations");
    FWKT::idlWorkTypeItemFennicAlteration item{};
    item.info = ItemInfo(9, u"Colour fix");
    item.creatorLoginInfo.source = FCMN::FCMN_PrepressUserLoginSourcePellimor;
    CORB_SetUnits(item.creatorLoginInfo.name, u"jdoe");
    item.pageInfo.defined = true;
    Idl_CountingId(item.pageInfo.pageInfo.id);
    CORB_SetUnits(item.pageInfo.pageInfo.name, u"Page 4");
    CORB_SetUnits(item.authorizedBy.givenName, u"Ann");
    CORB_SetUnits(item.authorizedBy.surname, u"Lee");
    item.created = 1234567890;
    // The setter copies the finished item into the union and selects the alteration discriminator,
    // so the item has to be complete before this call.
    alteration.item.fennicAlterationItem(item);

    // The count enumerator is no alteration: the default item travels.
    FWKT::idlWorkType count = WorkType(FWKT::FWKT_NumberOfWorkTypeCategoryItems, u"", u"");
    SetDefaultItem(count, FWKT::FWKT_NumberOfWorkTypeCategoryItems, ItemInfo(0xFFFFFFFF, u""));

    struct Case {
        const char* golden;
        // A reference to one of the local values above, which outlive the table; the id repeats
        // what was put into the item, so the loop can check it whichever member is selected.
        const FWKT::idlWorkType& value;
        CORBA::ULong id;
    };
    const Case cases[] = {
        {"WorkTypeDefault", byDefault, 7},
        {"WorkTypeAlteration", alteration, 9},
        {"WorkTypeCount", count, 0xFFFFFFFF},
    };
    FWKT::idlWorkType alterationBack{};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        const FWKT::idlWorkType back = RoundTrip(c.golden, c.value);
        EXPECT_EQ(back.item._d(), c.value.item._d());
        // The discriminator decides which accessor may be called. Reading the other member of the
        // union is not allowed, so the id is fetched through the matching one.
        const bool altered = back.item._d() == FWKT::FWKT_WorkTypeCategoryItemFennicAlteration;
        EXPECT_EQ(altered ? back.item.fennicAlterationItem().info.id : back.item.defaultItem().info.id, c.id);
        // The value back ends with each pass, so the alteration is copied out for the closer
        // checks after the loop.
        if (altered) alterationBack = back;
    }
    const FWKT::idlWorkTypeItemFennicAlteration& received = alterationBack.item.fennicAlterationItem();
    EXPECT_EQ(received.creatorLoginInfo.source, FCMN::FCMN_PrepressUserLoginSourcePellimor);
    EXPECT_TRUE(received.pageInfo.defined);
    EXPECT_EQ(CORB_GetUnits(received.authorizedBy.surname, received.authorizedBy.surname.length()), u"Lee");
    EXPECT_EQ(received.created, 1234567890u);
}

// Sends three tagged values of which the middle one has no number. If the reader expected a number
// there, it would take the tag of the third value for it, and the 80 at the end would not come
// back.
TEST_F(Idl_GoldenBytes, TaggedValuesCarryANumberForTagTwoOnly)
{
    DFEM::idlNumberAndValues numbered{};
    numbered.number = 4;
    numbered.values.length(3);
    // Setting the number selects tag 2 by itself, as the check of the first value confirms.
    numbered.values[0].value(70);
    // First leaves the union without a member; tag 5 selects none either, so _d may then set it.
    // In the other order _default would replace the 5 with a tag of its own choice.
    numbered.values[1]._default();
    numbered.values[1]._d(5);
    numbered.values[2].value(80);
    const DFEM::idlNumberAndValues back = RoundTrip("TaggedValues", numbered);
    ASSERT_EQ(back.values.length(), 3u);
    EXPECT_EQ(back.values[0]._d(), 2u);
    EXPECT_EQ(back.values[0].value(), 70u);
    EXPECT_EQ(back.values[1]._d(), 5u);
    EXPECT_EQ(back.values[2].value(), 80u);
}

// One golden entry serves two types. The second type wraps code and name in an inner structure,
// but CDR writes a structure as its members in order, with no mark of its own, so the nesting
// leaves no trace in the bytes.
TEST_F(Idl_GoldenBytes, BothNameSetsHaveOneWireForm)
{
    SPLS::idlNameSet nameSet{};
    nameSet.code = 12;
    CORB_SetUnits(nameSet.name, u"A4");
    CORB_SetUnits(nameSet.longName, u"A4 portrait, 210 x 297 mm");
    SPLS::idlNameSet2 nameSet2{};
    nameSet2.codedName.code = 12;
    CORB_SetUnits(nameSet2.codedName.name, u"A4");
    CORB_SetUnits(nameSet2.longName, u"A4 portrait, 210 x 297 mm");
    // The result is not needed, as RoundTrip makes its comparisons itself.
    RoundTrip("NameSet", nameSet);
    const SPLS::idlNameSet2 back = RoundTrip("NameSet", nameSet2);
    EXPECT_EQ(back.codedName.code, 12u);
    EXPECT_EQ(back.longName.length(), 25u);
}

TEST_F(Idl_GoldenBytes, GlobalHotFolderWithEmptyTexts)
{
    SPLS::idlGlobalHotFolder hotFolder{};
    Idl_CountingId(hotFolder.id1);
    hotFolder.location = Idl_Location(u"SRV", u"hot", u"", u"", PFIL::PFIL_NTNativeLocationKind, 0, false);
    // Adds one element and leaves its members alone, so an entry with empty texts is sent, which
    // is not the same as sending no entry.
    hotFolder.entries.length(1);
    hotFolder.flag = true;
    const SPLS::idlGlobalHotFolder back = RoundTrip("GlobalHotFolder", hotFolder);
    EXPECT_FALSE(back.optionalId.defined);
    ASSERT_EQ(back.entries.length(), 1u);
    EXPECT_EQ(back.entries[0].text3.length(), 0u);
    EXPECT_TRUE(back.flag);
}

// Sends two notifications that differ in owner kind, notification kind and number of changed
// values, so that a mix-up of the two would be seen.
TEST_F(Idl_GoldenBytes, NotificationsCarryTheirElementKindAndChangedValues)
{
    TNOT::idlNotificationSeq notifications;
    notifications.length(2);
    TNOT::idlNotification first{};
    first.elementKind = RFIL::RFIL_FileOwnerDFE;
    Idl_CountingId(first.elementId);
    first.notificationKind = TNOT::TNOT_NotificationKindStatusChanged;
    first.changedValues.length(1);
    CORB_SetUnits(first.changedValues[0].valueName, u"State");
    // The é lies outside ASCII and is one 16-bit unit, so text squeezed through a 7-bit form would
    // not come back equal.
    CORB_SetUnits(first.changedValues[0].newValue, u"Archived \u00e9");
    notifications[0] = first;
    TNOT::idlNotification second{};
    second.elementKind = RFIL::RFIL_FileOwnerJacket;
    // The element id and the changed values are left as they start; the second notification
    // therefore ends with an empty sequence, whose zero count still has to be on the wire.
    second.notificationKind = TNOT::TNOT_NotificationKindAdded;
    notifications[1] = second;
    const TNOT::idlNotificationSeq back = RoundTrip("Notifications", notifications);
    ASSERT_EQ(back.length(), 2u);
    EXPECT_EQ(back[0].elementKind, RFIL::RFIL_FileOwnerDFE);
    EXPECT_EQ(back[0].notificationKind, TNOT::TNOT_NotificationKindStatusChanged);
    EXPECT_EQ(CORB_GetUnits(back[0].changedValues[0].newValue, back[0].changedValues[0].newValue.length()),
              u"Archived \u00e9");
    EXPECT_EQ(back[1].changedValues.length(), 0u);
}
