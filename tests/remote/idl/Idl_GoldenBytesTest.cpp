// The generated marshalling code against the bytes golden_cdr.py builds
// from the member tables: values marshal to exactly those bytes and the
// bytes unmarshal to equal values.
#include <fstream>
#include <map>
#include <sstream>

#include "Idl_Fixture.h"
#include "idl/ELMD.hh"
#include "idl/JCKD.hh"
#include "idl/STAT.hh"
#include "testsupport/CdrBytes.h"

using testsupport::CdrBytes;
using testsupport::CdrMarshal;
using testsupport::CdrUnmarshal;

namespace {

std::map<std::string, CdrBytes> ReadGolden()
{
    std::map<std::string, CdrBytes> golden;
    std::ifstream in(REMOTEIDL_GOLDEN_CDR);
    std::string name, hex;
    while (in >> name >> hex) {
        CdrBytes bytes;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) {
            bytes.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
        }
        golden[name] = bytes;
    }
    return golden;
}

class Idl_GoldenBytes : public Idl_OrbTest {
protected:
    static void SetUpTestSuite()
    {
        Idl_OrbTest::SetUpTestSuite();
        s_golden = new std::map<std::string, CdrBytes>(ReadGolden());
    }
    static void TearDownTestSuite()
    {
        delete s_golden;
        Idl_OrbTest::TearDownTestSuite();
    }

    static const CdrBytes& Golden(const std::string& name)
    {
        EXPECT_EQ(s_golden->count(name), 1u) << name << " missing from " << REMOTEIDL_GOLDEN_CDR;
        return (*s_golden)[name];
    }

    // The value marshals to the golden bytes, and the bytes read back into
    // a value that marshals to them again (every member equal).
    template <class T>
    static T RoundTrip(const std::string& name, const T& value)
    {
        const CdrBytes& golden = Golden(name);
        EXPECT_EQ(CdrMarshal(value), golden) << name;
        T back{};
        CdrUnmarshal(golden, back);
        EXPECT_EQ(CdrMarshal(back), golden) << name;
        return back;
    }

    static std::map<std::string, CdrBytes>* s_golden;
};

std::map<std::string, CdrBytes>* Idl_GoldenBytes::s_golden = nullptr;

}  // namespace

TEST_F(Idl_GoldenBytes, FileLocation)
{
    PFIL::idlFileLocation location = Idl_Location(u"S", u"X", u"a\\b", u"", PFIL::PFIL_NTNativeLocationKind, 0, false);
    PFIL::idlFileLocation back = RoundTrip("FileLocation", location);
    EXPECT_EQ(back.kind, PFIL::PFIL_NTNativeLocationKind);
    EXPECT_EQ(back.pathname.length(), 3u);
    EXPECT_EQ(back.zone.length(), 0u);
}

TEST_F(Idl_GoldenBytes, FileInfoAlignsItsSizeOnEightOctets)
{
    PFIL::idlFileInfo info{};
    info.location = Idl_Location(u"SRV", u"X", u"a", u"", PFIL::PFIL_NTNativeLocationKind, 0, true);
    info.pathKind = 1;
    info.size = (CORBA::ULongLong(1) << 32) + 5;
    info.fileSize = 5;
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
    EXPECT_EQ(back.offset.y, -2.25);
    EXPECT_EQ(back.orientation, -90);
    EXPECT_FALSE(back.yScaleDefined);
}

TEST_F(Idl_GoldenBytes, ApprovalCarriesAnUnspecifiedComment)
{
    STAT::idlApproval approval{};
    approval.state = STAT::STAT_ApprovalStateRejected;
    approval.commentSpecified = false;
    CORB_SetUnits(approval.comment, u"ok");
    STAT::idlApproval back = RoundTrip("Approval", approval);
    EXPECT_FALSE(back.commentSpecified);
    EXPECT_EQ(back.comment.length(), 2u);
}

TEST_F(Idl_GoldenBytes, JacketInfoWithTwoLocationLists)
{
    JCKD::idlJacketInfo jacket{};
    Idl_CountingId(jacket.info.id);
    jacket.info.dbRowVersion = 7;
    jacket.info.procStateDBRowVersion = 9;
    CORB_SetUnits(jacket.name, u"Job1");
    CORB_SetUnits(jacket.nameUCBeforeRename, u"JOB1");
    jacket.creationDateTime = 1000;
    jacket.rootFolder = Idl_Location(u"SRV", u"Jobs", u"Job1", u"", PFIL::PFIL_NTNativeLocationKind, 0, false);
    jacket.locationListSeq.length(2);
    jacket.locationListSeq[0].kind = JCKD::JCKD_ImageInclusionLocationList;
    jacket.locationListSeq[0].locationSeq.length(2);
    jacket.locationListSeq[0].locationSeq[0] =
        Idl_Location(u"SRV", u"Images", u"", u"", PFIL::PFIL_NTNativeLocationKind, 0, false);
    jacket.locationListSeq[0].locationSeq[1] =
        Idl_Location(u"Mac", u"Vol", u"a:b", u"*", PFIL::PFIL_MacUnicodeLocationKind, 17, true);
    jacket.locationListSeq[1].kind = JCKD::JCKD_FontInclusionLocationList;
    jacket.pageType = JCKD::JCKD_CTLW;
    jacket.isLayeredPdfVersioningJob = true;
    jacket.maxSPEAssignedToPENum = 12;
    jacket.kind = JCKD::JCKD_JobKindPreJob;
    jacket.APAbehaviourOnRIP = JCKD::JCKD_APANone;
    JCKD::idlJacketInfo back = RoundTrip("JacketInfo", jacket);
    ASSERT_EQ(back.locationListSeq.length(), 2u);
    ASSERT_EQ(back.locationListSeq[0].locationSeq.length(), 2u);
    EXPECT_EQ(back.locationListSeq[0].locationSeq[1].translationErrorCode, 17u);
    EXPECT_EQ(back.locationListSeq[1].locationSeq.length(), 0u);
    EXPECT_EQ(back.APAbehaviourOnRIP, JCKD::JCKD_APANone);
}

TEST_F(Idl_GoldenBytes, SeparationNameWithASpotColour)
{
    JCKD_SeparationNameResult separation;
    Idl_CountingId(separation.id);
    CORB_SetUnits(separation.info.name, u"Sep");
    separation.info.value1 = 1;
    separation.info.value2 = 2;
    separation.info.value3 = 3;
    separation.info.color.spot("PANTONE 123 C");
    JCKD_SeparationNameResult back = RoundTrip("SeparationName", separation);
    ASSERT_EQ(back.info.color._d(), COLR::COLR_ColorTypeSpot);
    EXPECT_STREQ(back.info.color.spot(), "PANTONE 123 C");
}
