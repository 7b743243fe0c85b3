#pragma once
#include "COMN/COMN_Guid.h"

class RWvostream;
class RWvistream;

// A GUID stored on the tools library's streams as its ASCII85 text.
class COMN_PersistableGuid : public COMN_Guid {
public:
    explicit COMN_PersistableGuid(int mode = kNull);
    COMN_PersistableGuid(const COMN_Guid& guid);
    COMN_PersistableGuid(const COMN_PersistableGuid& other);
    COMN_PersistableGuid& operator=(const COMN_PersistableGuid& other) = default;
    virtual ~COMN_PersistableGuid();

    static void saveOn(RWvostream& stream, const COMN_PersistableGuid& guid);
    // Throws COMN_Exception COMN_MSG_GENERAL_ERROR when the text read is not
    // a GUID; the GUID is then unchanged. A stream that holds no more text
    // leaves the GUID unchanged too (the stream has failed).
    static void restoreFrom(RWvistream& stream, COMN_PersistableGuid& guid);
};
