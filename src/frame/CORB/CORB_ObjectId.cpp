#include "CORB/CORB_ObjectId.h"

#include <cstring>

#include "CORB/CORB_ObjectIdFunctions.h"

CORB_ObjectId::CORB_ObjectId(int kind)
{
    if (kind == kCreate) {
        SetBytes(COMN_Guid(COMN_Guid::kCreate).Bytes());
    } else {
        Clear();
    }
}

CORB_ObjectId::CORB_ObjectId(const CORB::idlObjectId& id) { SetBytes(id.objectId); }

CORB_ObjectId::CORB_ObjectId(const COMN_Guid& guid) { SetBytes(guid.Bytes()); }

CORB_ObjectId::CORB_ObjectId(const CORB_ObjectId& other) : CORB::idlObjectId() { SetBytes(other.objectId); }

CORB_ObjectId::CORB_ObjectId(const char* text)
{
    Clear();
    CORB_ObjectIdFromString(objectId, text);
}

CORB_ObjectId::CORB_ObjectId(const wchar_t* text)
{
    Clear();
    CORB_ObjectIdFromString(objectId, text);
}

CORB_ObjectId::~CORB_ObjectId() = default;

CORB_ObjectId& CORB_ObjectId::operator=(const CORB_ObjectId& other) { return *this = static_cast<const CORB::idlObjectId&>(other); }

CORB_ObjectId& CORB_ObjectId::operator=(const CORB::idlObjectId& id)
{
    if (&id != this) {
        SetBytes(id.objectId);
    }
    return *this;
}

CORB_ObjectId& CORB_ObjectId::operator=(const char* text)
{
    CORB_ObjectIdFromString(objectId, text);
    return *this;
}

CORB_ObjectId& CORB_ObjectId::operator=(const wchar_t* text)
{
    CORB_ObjectIdFromString(objectId, text);
    return *this;
}

bool CORB_ObjectId::operator==(const CORB::idlObjectId& other) const
{
    return CORB_ObjectIdEqual(objectId, other.objectId);
}

bool CORB_ObjectId::operator<(const CORB::idlObjectId& other) const
{
    return CORB_ObjectIdCompare(objectId, other.objectId) < 0;
}

RWCString CORB_ObjectId::AsString() const
{
    RWCString text;
    CORB_ObjectIdToString(text, objectId);
    return text;
}

void CORB_ObjectId::AsIdl(CORB::idlObjectId& out) const { std::memcpy(out.objectId, objectId, 16); }

CORB::idlObjectId CORB_ObjectId::AsIdl() const
{
    CORB::idlObjectId out;
    AsIdl(out);
    return out;
}

void CORB_ObjectId::GetBytes(unsigned char out[16]) const { std::memcpy(out, objectId, 16); }

void CORB_ObjectId::SetBytes(const unsigned char bytes[16]) { std::memmove(objectId, bytes, 16); }

bool CORB_ObjectId::IsNull() const { return CORB_ObjectIdIsNull(objectId); }

void CORB_ObjectId::Clear() { std::memset(objectId, 0, 16); }
