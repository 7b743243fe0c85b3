// Repository ids and enumerator positions: what travels instead of names.
#include "Idl_Fixture.h"
#include "idl/ARCD.hh"
#include "idl/COLR.hh"
#include "idl/CUST.hh"
#include "idl/DBIF.hh"
#include "idl/ELMD.hh"
#include "idl/FILx.hh"
#include "idl/JCKD.hh"
#include "idl/JKDR.hh"
#include "idl/RFIL.hh"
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
        {ELMD::_tc_idlSourceElementKind, 10, ELMD::ELMD_NumberOfSourceElementKinds, "ELMD_NumberOfSourceElementKinds"},
        {COLR::_tc_idlColorType, 2, COLR::COLR_NumberOfColorTypes, "COLR_NumberOfColorTypes"},
        {RFIL::_tc_idlFileOwnerKind, 14, RFIL::RFIL_FileOwnerDFE, "RFIL_FileOwnerDFE"},
        {RFIL::_tc_idlFileOwnerKind, 27, RFIL::RFIL_NumberOfFileOwnerKinds, "RFIL_NumberOfFileOwnerKinds"},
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

TEST_F(Idl_Identity, ServerInterfacesCarryTheirVersionPairs)
{
    struct Case {
        const char* repositoryId;
        const char* expectedId;
        CORBA::ULong version;
        CORBA::ULong minVersion;
        CORBA::ULong expectedVersion;
        CORBA::ULong expectedMinVersion;
    };
    const Case cases[] = {
        {FILx::idlFile::_PD_repoId, "IDL:FILx/idlFile:1.0", FILx::idlFile::InterfaceVersion,
         FILx::idlFile::InterfaceMinVersion, 6, 5},
        {RFIL::idlRegisteredFile::_PD_repoId, "IDL:RFIL/idlRegisteredFile:1.0",
         RFIL::idlRegisteredFile::InterfaceVersion, RFIL::idlRegisteredFile::InterfaceMinVersion, 2, 2},
        {ARCD::idlMediumDatabase::_PD_repoId, "IDL:ARCD/idlMediumDatabase:1.0",
         ARCD::idlMediumDatabase::InterfaceVersion, ARCD::idlMediumDatabase::InterfaceMinVersion, 3, 2},
        {JKDR::idlJacketDirectory::_PD_repoId, "IDL:JKDR/idlJacketDirectory:1.0",
         JKDR::idlJacketDirectory::InterfaceVersion, JKDR::idlJacketDirectory::InterfaceMinVersion, 8, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expectedId);
        EXPECT_STREQ(c.repositoryId, c.expectedId);
        EXPECT_EQ(c.version, c.expectedVersion);
        EXPECT_EQ(c.minVersion, c.expectedMinVersion);
    }
    const char* const iterators[][2] = {
        {RFIL::idlOwnedFileInfoIterator::_PD_repoId, "IDL:RFIL/idlOwnedFileInfoIterator:1.0"},
        {RFIL::idlJacketFileInfoIterator::_PD_repoId, "IDL:RFIL/idlJacketFileInfoIterator:1.0"},
        {RFIL::idlJacketFileAndUsageInfoIterator::_PD_repoId, "IDL:RFIL/idlJacketFileAndUsageInfoIterator:1.0"},
        {RFIL::idlFileAndUsageInfoIterator::_PD_repoId, "IDL:RFIL/idlFileAndUsageInfoIterator:1.0"},
        {RFIL::idlOwnerAndOwnedFileInfoIterator::_PD_repoId, "IDL:RFIL/idlOwnerAndOwnedFileInfoIterator:1.0"},
        {ARCD::idlMediumInfoIterator::_PD_repoId, "IDL:ARCD/idlMediumInfoIterator:1.0"},
        {JKDR::idlGroupMemberIterator::_PD_repoId, "IDL:JKDR/idlGroupMemberIterator:1.0"},
        {JKDR::idlGroupMemberDetailIterator::_PD_repoId, "IDL:JKDR/idlGroupMemberDetailIterator:1.0"},
        {JKDR::idlCompleteJacketInfoIterator::_PD_repoId, "IDL:JKDR/idlCompleteJacketInfoIterator:1.0"},
        {JKDR::idlJacketStatisticInfoIterator::_PD_repoId, "IDL:JKDR/idlJacketStatisticInfoIterator:1.0"},
    };
    for (const auto& iterator : iterators) {
        EXPECT_STREQ(iterator[0], iterator[1]);
    }
    // Narrowing nil asks nobody and gives nil.
    CORBA::Object_var nil = CORBA::Object::_nil();
    JKDR::idlJacketDirectory_var jackets = JKDR::idlJacketDirectory::_narrow(nil);
    EXPECT_TRUE(CORBA::is_nil(jackets));
}
