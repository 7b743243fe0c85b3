// The general-info record: a null id by default, SetId from GUID text.
#include <gtest/gtest.h>

#include <cstring>

#include "COMN/COMN_Exception.h"
#include "COMN/COMN_Guid.h"
#include "ELMD/ELMD_GeneralInfo.h"

namespace {

// Compares exactly 16 octets, so bytes has to point at 16 or more readable octets. The array is
// passed as raw memory, and its order counts as much as its values.
bool SameOctets(const CORB::idlObjectId& id, const unsigned char* bytes)
{
    return std::memcmp(id.objectId, bytes, 16) == 0;
}

}  // namespace

TEST(ELMD_GeneralInfo, DefaultIsAllZero)
{
    ELMD_GeneralInfo info;
    const unsigned char zero[16] = {};
    EXPECT_TRUE(SameOctets(info.id, zero));
    EXPECT_EQ(info.dbRowVersion, 0u);
    EXPECT_EQ(info.procStateDBRowVersion, 0u);
}

TEST(ELMD_GeneralInfo, SetIdKeepsTheRowVersions)
{
    ELMD_GeneralInfo info;
    info.dbRowVersion = 7;
    info.procStateDBRowVersion = 9;
    COMN_Guid first(COMN_Guid::kCreate);
    COMN_Guid second(COMN_Guid::kCreate);
    // Each text form of a GUID sets the same 16 octets.
    for (const std::string& text : {first.ToUuidString(), first.ToAscii85String(), first.ToHexString()}) {
        info.SetId(text.c_str());
        EXPECT_TRUE(SameOctets(info.id, first.Bytes())) << text;
    }
    // A second GUID proves that SetId replaces an id already set. The row versions 7 and 9 are
    // checked only after this call, so they have outlived four successful SetId calls.
    info.SetId(second.ToAscii85String().c_str());
    EXPECT_TRUE(SameOctets(info.id, second.Bytes()));
    EXPECT_EQ(info.dbRowVersion, 7u);
    EXPECT_EQ(info.procStateDBRowVersion, 9u);

    // The second text has 32 characters, the length of 16 octets in hex, but ends in X; its length
    // alone must not get it accepted.
    for (const char* bad : {"not a guid", "0123456789abcdef0123456789abcdeX"}) {
        try {
            info.SetId(bad);
            // Reached only when SetId returns normally; without it a missing exception would pass
            // unnoticed.
            ADD_FAILURE() << bad;
        } catch (const COMN_Exception& error) {
            EXPECT_EQ(error.GetCode(), 1000001);
        }
        // The id still equals second, so a refused text must not leave a partly written id.
        EXPECT_TRUE(SameOctets(info.id, second.Bytes()));
    }
}
