#pragma once
// The identity and row versions the database keeps for an element or a
// jacket. The IDL members stay public: the catalogue sets the row versions
// directly.
#include "idl/ELMD.hh"

class ELMD_GeneralInfo : public ELMD::idlGeneralInfo {
public:
    // The null id and both row versions 0.
    ELMD_GeneralInfo();
    virtual ~ELMD_GeneralInfo();

    // The id from a GUID text (ASCII85, UUID or 32 hex digits); the row
    // versions stay. Text that does not parse throws COMN_Exception
    // COMN_MSG_GENERAL_ERROR and leaves the id as it was.
    void SetId(const char* text);
};
