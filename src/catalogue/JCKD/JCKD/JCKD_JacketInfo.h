#pragma once
// A jacket (the workflow's record of a job) as the catalogue reads it. The
// IDL members stay public; callers read them directly.
#include "idl/JCKD.hh"
#include "rwtools/RWWString.h"

class ELMD_GeneralInfo;
class PFIL_FileLocation;

class JCKD_JacketInfo : public JCKD::idlJacketInfo {
public:
    // Every member empty or zero, the null id, the default root folder, no
    // page type and no job kind.
    JCKD_JacketInfo();
    virtual ~JCKD_JacketInfo();
    JCKD_JacketInfo(const JCKD_JacketInfo&) = default;
    JCKD_JacketInfo& operator=(const JCKD_JacketInfo&) = default;

    void SetGeneralInfo(const ELMD_GeneralInfo& generalInfo);
    RWWString GetName() const;
    // The first 31 UTF-16 units of the text (never half a surrogate pair),
    // without a terminating zero.
    void SetName(const RWWString& text);
    void SetNameUCBeforeRename(const RWWString& text);
    void SetCreatedTime(uint32_t seconds) { creationDateTime = seconds; }
    void SetRootFolder(const PFIL_FileLocation& location);
    void SetMaxSPEAssignedToPENum(uint32_t value) { maxSPEAssignedToPENum = value; }
    // The codes are stored as they come, also when they name no enumerator.
    void SetKind(int32_t value) { kind = static_cast<JCKD::idlJobKind>(value); }
    void SetPageType(int32_t value) { pageType = static_cast<JCKD::idlJacketPageType>(value); }
    void SetAPAbehaviourOnRIP(int32_t value) { APAbehaviourOnRIP = static_cast<JCKD::idlAPAbehaviourOnRIP>(value); }
    void SetLocationListSeq(const JCKD::idlLocationListSeq& lists) { locationListSeq = lists; }
};
