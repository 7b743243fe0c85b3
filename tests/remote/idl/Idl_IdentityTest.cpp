// Repository ids and enumerator positions: what travels instead of names.
#include "Idl_Fixture.h"
#include "idl/ARCD.hh"
#include "idl/COLR.hh"
#include "idl/CUST.hh"
#include "idl/DBIF.hh"
#include "idl/DFEM.hh"
#include "idl/ELMD.hh"
#include "idl/FILx.hh"
#include "idl/FWKT.hh"
#include "idl/JCKD.hh"
#include "idl/JKDR.hh"
#include "idl/JOBL.hh"
#include "idl/RFIL.hh"
#include "idl/SPLS.hh"
#include "idl/STAT.hh"
#include "idl/TNOT.hh"
#include "testsupport/CdrBytes.h"

using Idl_Identity = Idl_OrbTest;

namespace {

// A servant of the generated work-type skeleton; its type checks are the
// generated code's own.
class WorkTypeServant : public POA_FWKT::idlWorkTypeInterface {
public:
    // The overrides make the class concrete so that a servant can be created. The tests here ask
    // it about its type only and call none of the four operations.
    void RaiseTestException(const CORB::idlObjectId&, const char*) override {}
    void ShutdownImplementation(const CORB::idlObjectId&) override {}
    // Returns the caller's version unchanged and ignores the second argument, so it settles
    // nothing by itself.
    CORB::idlUlong NegotiateVersion(CORB::idlUlong clientVersion, CORB::idlUlong) override { return clientVersion; }
    CORB::idlUlong pid() override { return 0; }
};

}  // namespace

// A repository id is built as IDL:module/name:1.0, and the two sides of a connection recognize a
// type by this text. Renaming a module or type, or changing its version, therefore makes it a
// different type for an existing peer, even if the members stay the same.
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
        {SPLS::_tc_idlNameSet2, "IDL:SPLS/idlNameSet2:1.0"},
        {SPLS::_tc_idlGlobalHotFolderSeq, "IDL:SPLS/idlGlobalHotFolderSeq:1.0"},
        {DFEM::_tc_idlDFEInfo, "IDL:DFEM/idlDFEInfo:1.0"},
        {DFEM::_tc_idlTaggedValue, "IDL:DFEM/idlTaggedValue:1.0"},
        {FWKT::_tc_idlWorkType, "IDL:FWKT/idlWorkType:1.0"},
        {FWKT::_tc_idlWorkTypeItemSeq, "IDL:FWKT/idlWorkTypeItemSeq:1.0"},
        {FWKT::_tc_idlWorkTypeInterface, "IDL:FWKT/idlWorkTypeInterface:1.0"},
        {TNOT::_tc_idlNotificationKind, "IDL:TNOT/idlNotificationKind:1.0"},
        {TNOT::_tc_idlChangedValue, "IDL:TNOT/idlChangedValue:1.0"},
        {TNOT::_tc_idlChangedValueSeq, "IDL:TNOT/idlChangedValueSeq:1.0"},
        {TNOT::_tc_idlNotification, "IDL:TNOT/idlNotification:1.0"},
        {TNOT::_tc_idlNotificationSeq, "IDL:TNOT/idlNotificationSeq:1.0"},
    };
    for (const Case& c : cases) {
        // Compares the id stored in the generated type code with a literal written out in full, so
        // a rename in the IDL cannot change both sides at once.
        EXPECT_STREQ(c.type->id(), c.id);
    }
    // Reference-only interfaces sit on the workflow's bases.
    EXPECT_TRUE(JCKD::_tc_idlJacket->kind() == CORBA::tk_objref);
    JCKD::idlJacket_var jacket = JCKD::idlJacket::_nil();
    CORB::idlInterfaceVersion_ptr versioned = jacket.in();  // compiles only with that base
    EXPECT_TRUE(CORBA::is_nil(versioned));
    // The assignment compiles only if the group iterator derives from the base iterator. A nil
    // reference is enough, since the conversion is decided by the compiler and needs no server.
    CORB::idlBaseIterator_ptr iterator = JCKD::idlSubPageElementGroupIterator::_nil();
    EXPECT_TRUE(CORBA::is_nil(iterator));
}

// Ties three things together for each row: the position on the wire, the C++ value and the name in
// the type code.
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
        {FWKT::_tc_idlWorkTypeCategoryItemType, 1, FWKT::FWKT_WorkTypeCategoryItemFennicAlteration,
         "FWKT_WorkTypeCategoryItemFennicAlteration"},
        {FWKT::_tc_idlWorkTypeCategoryItemType, 2, FWKT::FWKT_NumberOfWorkTypeCategoryItems,
         "FWKT_NumberOfWorkTypeCategoryItems"},
        {TNOT::_tc_idlNotificationKind, 3, TNOT::TNOT_NotificationKindStatusChanged,
         "TNOT_NotificationKindStatusChanged"},
        {TNOT::_tc_idlNotificationKind, 4, TNOT::TNOT_NumberOfNotificationKinds, "TNOT_NumberOfNotificationKinds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An enumerator added or removed ahead of a listed one moves it. The count of owner kinds,
        // for instance, sits at 27 because positions 0 to 26 come before it; one more kind would
        // make it 28 and change what a peer understands by the number.
        EXPECT_EQ(c.value, c.position);
        // Looks the name up by position and compares its spelling letter by letter, so each name
        // has to stay exactly as it is declared, however it is spelled.
        EXPECT_STREQ(c.type->member_name(c.position), c.name);
    }
    // An enumeration travels as its position.
    STAT::idlActivityState state{};
    // The major state is at position 8, and the minor state is its count enumerator, also 8. The
    // result is two four-octet numbers and nothing else, with no names and no type information.
    state.major = STAT::STAT_MajorActiivtyStateUnknown;
    state.minor = STAT::STAT_NumberOfMinorActivityStates;
    testsupport::CdrBytes expected;
    testsupport::CdrPutUlong(expected, 8);
    testsupport::CdrPutUlong(expected, 8);
    EXPECT_EQ(testsupport::CdrMarshal(state), expected);
}

// Checks the generated version constants of each server interface against literal numbers. For
// idlFile these are version 6 with a minimum of 5; an interface such as idlSpoolServer has 4 for
// both. A change of version in the IDL needs the same change in this table.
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
        {SPLS::idlSpoolServer::_PD_repoId, "IDL:SPLS/idlSpoolServer:1.0", SPLS::idlSpoolServer::InterfaceVersion,
         SPLS::idlSpoolServer::InterfaceMinVersion, 4, 4},
        {JOBL::idlJobLauncher::_PD_repoId, "IDL:JOBL/idlJobLauncher:1.0", JOBL::idlJobLauncher::InterfaceVersion,
         JOBL::idlJobLauncher::InterfaceMinVersion, 1, 1},
        {DFEM::idlDFEManager::_PD_repoId, "IDL:DFEM/idlDFEManager:1.0", DFEM::idlDFEManager::InterfaceVersion,
         DFEM::idlDFEManager::InterfaceMinVersion, 6, 6},
    };
    // Every row runs even after a failure, as the checks use EXPECT, and the trace adds the
    // repository id to tell which interface was wrong.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expectedId);
        EXPECT_STREQ(c.repositoryId, c.expectedId);
        EXPECT_EQ(c.version, c.expectedVersion);
        EXPECT_EQ(c.minVersion, c.expectedMinVersion);
    }
    // Pairs of the generated id and the expected text. The iterators are checked for their ids
    // alone, with no version pair.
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
    // The _var takes over the reference returned by _narrow and releases it at the end of the
    // scope.
    JKDR::idlJacketDirectory_var jackets = JKDR::idlJacketDirectory::_narrow(nil);
    EXPECT_TRUE(CORBA::is_nil(jackets));
}

// Asks a servant on the stack directly, without activating it or going through a reference. It
// must know its own id and those of the interfaces it derives from.
TEST_F(Idl_Identity, WorkTypeInterfaceAnswersItsFourIds)
{
    WorkTypeServant servant;
    const char* const ids[] = {"IDL:FWKT/idlWorkTypeInterface:1.0", "IDL:CORB/idlBaseInterface:1.0",
                               "IDL:FCMN/idlFennicCommonInterface:1.0", "IDL:CORB/idlInterfaceVersion:1.0"};
    for (const char* id : ids) {
        EXPECT_TRUE(servant._is_a(id)) << id;
    }
    // Two ids that must be denied, so an answer of true to everything would fail. The second comes
    // from the same module as two of the accepted ids, which shows that the module name is not
    // enough for a match.
    EXPECT_FALSE(servant._is_a(SPLS::idlSpoolServer::_PD_repoId));
    EXPECT_FALSE(servant._is_a(CORB::idlBaseIterator::_PD_repoId));
    // A reference converts to both bases (this compiles only with them).
    FWKT::idlWorkTypeInterface_var workType = FWKT::idlWorkTypeInterface::_nil();
    // Widening to a base pointer does not add a reference; workType stays the owner, and the two
    // pointers must not be released.
    FCMN::idlFennicCommonInterface_ptr common = workType.in();
    CORB::idlInterfaceVersion_ptr versioned = workType.in();
    EXPECT_TRUE(CORBA::is_nil(common));
    EXPECT_TRUE(CORBA::is_nil(versioned));
}
