// Repository ids and enumerator positions: what travels instead of names.
#include "Idl_Fixture.h"
#include "idl/COLR.hh"
#include "idl/CUST.hh"
#include "idl/DBIF.hh"
#include "idl/ELMD.hh"
#include "idl/JCKD.hh"
#include "idl/STAT.hh"
#include "testsupport/CdrBytes.h"

using Idl_Identity = Idl_OrbTest;

TEST_F(Idl_Identity, RepositoryIds)
{
    struct Case {
        CORBA::TypeCode_ptr type;
        const char* id;
    };
    const Case cases[] = {
        {JCKD::_tc_idlJacketInfo, "IDL:JCKD/idlJacketInfo:1.0"},
        {PFIL::_tc_idlFileLocation, "IDL:PFIL/idlFileLocation:1.0"},
        {STAT::_tc_idlApproval, "IDL:STAT/idlApproval:1.0"},
        {PFIL::_tc_idlLocationKind, "IDL:PFIL/idlLocationKind:1.0"},
        {PFIL::_tc_idlFileLocationSeq, "IDL:PFIL/idlFileLocationSeq:1.0"},
        {PFIL::_tc_idlOptionalFileLocation, "IDL:PFIL/idlOptionalFileLocation:1.0"},
        {PFIL::_tc_idlFileInfo, "IDL:PFIL/idlFileInfo:1.0"},
        {COLR::_tc_idlColor, "IDL:COLR/idlColor:1.0"},
        {CUST::_tc_idlCustomerName, "IDL:CUST/idlCustomerName:1.0"},
        {DBIF::_tc_idlObjectIdAndRowVersion, "IDL:DBIF/idlObjectIdAndRowVersion:1.0"},
        {ELMD::_tc_idlElementName, "IDL:ELMD/idlElementName:1.0"},
        {ELMD::_tc_idlGeneralInfo, "IDL:ELMD/idlGeneralInfo:1.0"},
        {ELMD::_tc_idlPageSetAssignmentInfoSeq, "IDL:ELMD/idlPageSetAssignmentInfoSeq:1.0"},
        {JCKD::_tc_idlSourceElementIterator, "IDL:JCKD/idlSourceElementIterator:1.0"},
        {JCKD::_tc_idlJacket, "IDL:JCKD/idlJacket:1.0"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.type->id(), c.id);
    }
    // Reference-only interfaces sit on the workflow's bases.
    EXPECT_TRUE(JCKD::_tc_idlJacket->kind() == CORBA::tk_objref);
    JCKD::idlJacket_var jacket = JCKD::idlJacket::_nil();
    CORB::idlInterfaceVersion_ptr versioned = jacket.in();  // compiles only with that base
    EXPECT_TRUE(CORBA::is_nil(versioned));
    CORB::idlBaseIterator_ptr iterator = JCKD::idlSubPageElementGroupIterator::_nil();
    EXPECT_TRUE(CORBA::is_nil(iterator));
}

TEST_F(Idl_Identity, EnumeratorPositions)
{
    struct Case {
        CORBA::TypeCode_ptr type;
        CORBA::ULong position;
        CORBA::ULong value;  // the C++ enumerator
        const char* name;
    };
    const Case cases[] = {
        {STAT::_tc_idlMajorActivityState, 8, STAT::STAT_MajorActiivtyStateUnknown, "STAT_MajorActiivtyStateUnknown"},
        {STAT::_tc_idlMajorActivityState, 9, STAT::STAT_NumberOfMajorActivityStates,
         "STAT_NumberOfMajorActivityStates"},
        {JCKD::_tc_idlDeleteOption, 1, JCKD::JCKD_DeleteOption_unused, "JCKD_DeleteOption_unused"},
        {JCKD::_tc_idlDeleteOption, 2, JCKD::JCKD_DeleteOption_DeleteOwnedFiles, "JCKD_DeleteOption_DeleteOwnedFiles"},
        {PFIL::_tc_idlLocationKind, 5, PFIL::PFIL_MacUnicodeLocationKind, "PFIL_MacUnicodeLocationKind"},
        {ELMD::_tc_idlSourceElementKind, 10, ELMD::ELMD_NumberOfSourceElementKinds,
         "ELMD_NumberOfSourceElementKinds"},
        {COLR::_tc_idlColorType, 2, COLR::COLR_NumberOfColorTypes, "COLR_NumberOfColorTypes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value, c.position);
        EXPECT_STREQ(c.type->member_name(c.position), c.name);
    }
    // An enumeration travels as its position.
    STAT::idlActivityState state{};
    state.major = STAT::STAT_MajorActiivtyStateUnknown;
    state.minor = STAT::STAT_NumberOfMinorActivityStates;
    testsupport::CdrBytes expected;
    testsupport::CdrPutUlong(expected, 8);
    testsupport::CdrPutUlong(expected, 8);
    EXPECT_EQ(testsupport::CdrMarshal(state), expected);
}
