#include "CORB/CORB_ObjectIdFunctions.h"

#include <cstring>
#include <string>

#include "COMN/COMN_Exception.h"
#include "COMN/COMN_Guid.h"
#include "COMN/COMN_Messages.h"

int CORB_ObjectIdCompare(const unsigned char* a, const unsigned char* b)
{
    int order = std::memcmp(a, b, 16);  // compares as unsigned char
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

bool CORB_ObjectIdEqual(const unsigned char* a, const unsigned char* b) { return CORB_ObjectIdCompare(a, b) == 0; }

bool CORB_ObjectIdIsNull(const unsigned char* id)
{
    static const unsigned char zero[16] = {};
    return std::memcmp(id, zero, 16) == 0;
}

void CORB_ObjectIdToString(RWCString& out, const unsigned char* id)
{
    out = COMN_Guid(id, 16).ToAscii85RWCString();
}

void CORB_ObjectIdFromString(unsigned char* id, const char* text)
{
    COMN_Guid guid(text);  // throws before the id is touched
    std::memcpy(id, guid.Bytes(), 16);
}

void CORB_ObjectIdFromString(unsigned char* id, const wchar_t* text)
{
    // Id texts are ASCII. A wider character cut to its low byte could make
    // a bad text parse, so such a text is refused like any other bad text.
    std::string narrow;
    for (const wchar_t* p = text ? text : L""; *p != L'\0'; ++p) {
        if (static_cast<unsigned long>(*p) > 0x7F) {
            throw COMN_Exception(COMN_MSG_GENERAL_ERROR, L"Invalid GUID string.", L"CORB_ObjectIdFunctions", __LINE__);
        }
        narrow += static_cast<char>(*p);
    }
    CORB_ObjectIdFromString(id, narrow.c_str());
}
