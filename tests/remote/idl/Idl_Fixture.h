#pragma once
// What the IDL tests share: the process ORB (narrow and wide characters go
// through its code-set converters) and builders of the values they send.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "CORB/CORB_Orb.h"
#include "CORB/CORB_WStringFunctions.h"
#include "idl/PFIL.hh"

class Idl_OrbTest : public testing::Test {
protected:
    static void SetUpTestSuite() { CORB_Orb::Init(0, nullptr, false, nullptr); }
    static void TearDownTestSuite() { CORB_Orb::Shutdown(); }
};

// Octets 1 to 16.
inline void Idl_CountingId(CORB::idlObjectId& id)
{
    for (int i = 0; i < 16; ++i) id.objectId[i] = static_cast<CORBA::Octet>(i + 1);
}

inline void Idl_NullId(CORB::idlObjectId& id) { std::memset(id.objectId, 0, sizeof id.objectId); }

inline PFIL::idlFileLocation Idl_Location(const std::u16string& server, const std::u16string& share,
                                          const std::u16string& path, const std::u16string& zone,
                                          PFIL::idlLocationKind kind, CORBA::ULong error, bool countingId)
{
    PFIL::idlFileLocation location{};
    CORB_SetUnits(location.fileservername, server);
    CORB_SetUnits(location.sharename, share);
    CORB_SetUnits(location.pathname, path);
    CORB_SetUnits(location.zone, zone);
    location.kind = kind;
    location.translationErrorCode = error;
    if (countingId) {
        Idl_CountingId(location.id);
    }
    return location;
}
