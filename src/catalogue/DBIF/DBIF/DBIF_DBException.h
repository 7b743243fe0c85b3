#pragma once
// Any database error; DBIF_RecoverableDBException and
// DBIF_UnRecoverableDBException tell retryable errors from final ones.
#include "COMN/COMN_Exception.h"

class DBIF_DBException : public COMN_Exception {
public:
    // The source file text every exception of the database layer carries.
    static constexpr const wchar_t* kNoFileContext = L"Cannot Determine File Context";

    DBIF_DBException(int32_t code, const wchar_t* text, const wchar_t* sourceFile, int32_t line);
};

// Whether a failure of this code says the catalogue could not be reached:
// its server did not answer or took no sessions
// (DBIF_MSG_CATALOGUE_UNREACHABLE), or a session's link was lost and no
// attempt got it back (DBIF_MSG_LOST_CONNECTION).
bool DBIF_IsCatalogueUnreachable(int32_t code);
// Whether a failure of this code says the catalogue can do no work now,
// whatever is asked of it: it cannot be reached (above), or the disk it
// is on is full (DBIF_MSG_CATALOGUE_FULL).
bool DBIF_IsCatalogueOutOfService(int32_t code);
