/*
 * Converts text through the platform's wide strings, and ids through their 16 raw octets.
 */
#include "PeersText.h"

#include <stdexcept>

#include "COMN/COMN_Exception.h"
#include "COMN/COMN_Guid.h"
#include "CORB/CORB_ObjectIdFunctions.h"
#include "win32/Win32CodePage.h"

// A character beyond U+FFFF becomes two units, so it counts twice against the bound in
// PeersSetText.
std::u16string PeersUnits(const std::string& utf8) { return CORB_ToUtf16Units(RWWString(PlatformUtf8ToWide(utf8))); }

std::string PeersUtf8(const std::u16string& units) { return PlatformWideToUtf8(CORB_FromUtf16Units(units).std()); }

std::string PeersIdText(const CORB::idlObjectId& id)
{
    return COMN_Guid(id.objectId, sizeof id.objectId).ToUuidString();
}

CORB::idlObjectId PeersParseId(const std::string& text, const std::string& what)
{
    CORB::idlObjectId id{};
    try {
        CORB_ObjectIdFromString(id.objectId, text.c_str());
    } catch (const COMN_Exception&) {
        throw std::runtime_error(what + ": \"" + text + "\" is no id (UUID, ASCII85 or 32 hex digits)");
    }
    return id;
}

std::string PeersIdKey(const CORB::idlObjectId& id)
{
    // The explicit length keeps zero octets, where a C string would end early; the key is binary,
    // not printable.
    return std::string(reinterpret_cast<const char*>(id.objectId), sizeof id.objectId);
}
