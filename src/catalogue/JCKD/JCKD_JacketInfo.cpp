/*
 * Fills the inherited IDL record from the catalogue's own types, converting names through a
 * bounded string converter of 31 units shared by the getter and both name setters.
 */
#include "JCKD/JCKD_JacketInfo.h"

#include "CORB/CORB_BoundedStringConvert.h"
#include "ELMD/ELMD_GeneralInfo.h"
#include "PFIL/PFIL_FileLocation.h"

namespace {

using JacketNameConvert = CORB_BoundedStringConvert<31>;

}  // namespace

JCKD_JacketInfo::JCKD_JacketInfo() : JCKD::idlJacketInfo()
{
    info = ELMD_GeneralInfo();
    rootFolder = PFIL_FileLocation();
    creationDateTime = 0;
    // The enumerators' count serves as "no page type", and the same is done for the job kind
    // below, so zero stays a real code.
    pageType = JCKD::JCKD_NumberOfJacketPageTypes;
    isLayeredPdfVersioningJob = false;
    maxSPEAssignedToPENum = 0;
    kind = JCKD::JCKD_NumberOfJobKinds;
    APAbehaviourOnRIP = JCKD::JCKD_APARetainAssignments;
}

JCKD_JacketInfo::~JCKD_JacketInfo() = default;

// Copies just the id and the two row versions; anything else in info keeps its value.
void JCKD_JacketInfo::SetGeneralInfo(const ELMD_GeneralInfo& generalInfo)
{
    info.id = generalInfo.id;
    info.dbRowVersion = generalInfo.dbRowVersion;
    info.procStateDBRowVersion = generalInfo.procStateDBRowVersion;
}

RWWString JCKD_JacketInfo::GetName() const { return JacketNameConvert::ToRWWString(name); }

void JCKD_JacketInfo::SetName(const RWWString& text) { JacketNameConvert::ToIdl(name, text); }

void JCKD_JacketInfo::SetNameUCBeforeRename(const RWWString& text)
{
    JacketNameConvert::ToIdl(nameUCBeforeRename, text);
}

void JCKD_JacketInfo::SetRootFolder(const PFIL_FileLocation& location) { rootFolder = location; }
