#include "COMN/COMN_PersistableGuid.h"

#include "COMN/COMN_Exception.h"
#include "COMN/COMN_Messages.h"
#include "rwtools/RWvstream.h"
#include "win32/Win32CodePage.h"

COMN_PersistableGuid::COMN_PersistableGuid(int mode) : COMN_Guid(mode) {}

COMN_PersistableGuid::COMN_PersistableGuid(const COMN_Guid& guid) : COMN_Guid(guid) {}

COMN_PersistableGuid::COMN_PersistableGuid(const COMN_PersistableGuid& other) : COMN_Guid(other) {}

COMN_PersistableGuid::~COMN_PersistableGuid() = default;

void COMN_PersistableGuid::saveOn(RWvostream& stream, const COMN_PersistableGuid& guid)
{
    guid.ToAscii85RWCString().saveOn(stream);
}

void COMN_PersistableGuid::restoreFrom(RWvistream& stream, COMN_PersistableGuid& guid)
{
    RWCString text;
    text.restoreFrom(stream);
    if (stream.fail()) {
        return;
    }
    if (!guid.FromString(text.data())) {
        std::wstring message = L"Invalid GUID string restored from stream. String value = ";
        message += PlatformUtf8ToWide(text.std());
        throw COMN_Exception(COMN_MSG_GENERAL_ERROR, message.c_str(), L"COMN_PersistableGuid", __LINE__);
    }
}
