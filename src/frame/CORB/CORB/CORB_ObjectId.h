#pragma once
// The 16-byte identifier of jackets, files, archives and media: a GUID's
// bytes in memory order (its first three fields little-endian). The null
// id is all zero bytes. Its text form is the 20-character ASCII85 of the
// bytes; texts parse as the GUID parser does (ASCII85, UUID or 32 hex
// digits).
#include "COMN/COMN_Guid.h"
#include "idl/CORB.hh"
#include "rwtools/RWCString.h"
#include "rwtools/RWWString.h"

class CORB_ObjectId : public CORB::idlObjectId {
public:
    enum { kNull = 0, kCreate = 1 };

    // kCreate makes a new id; any other kind gives the null id.
    explicit CORB_ObjectId(int kind = kNull);
    CORB_ObjectId(const CORB::idlObjectId& id);
    explicit CORB_ObjectId(const COMN_Guid& guid);
    CORB_ObjectId(const CORB_ObjectId& other);
    // Throw COMN_Exception COMN_MSG_GENERAL_ERROR for text that does not parse.
    explicit CORB_ObjectId(const char* text);
    explicit CORB_ObjectId(const wchar_t* text);
    virtual ~CORB_ObjectId();

    CORB_ObjectId& operator=(const CORB_ObjectId& other);
    CORB_ObjectId& operator=(const CORB::idlObjectId& id);
    // Leave the id unchanged and throw COMN_Exception COMN_MSG_GENERAL_ERROR for text that
    // does not parse.
    CORB_ObjectId& operator=(const char* text);
    CORB_ObjectId& operator=(const wchar_t* text);

    bool operator==(const CORB::idlObjectId& other) const;
    bool operator!=(const CORB::idlObjectId& other) const { return !(*this == other); }
    bool operator<(const CORB::idlObjectId& other) const;

    RWCString AsString() const;
    void AsIdl(CORB::idlObjectId& out) const;
    CORB::idlObjectId AsIdl() const;
    void GetBytes(unsigned char out[16]) const;
    void SetBytes(const unsigned char bytes[16]);
    bool IsNull() const;
    void Clear();
};
