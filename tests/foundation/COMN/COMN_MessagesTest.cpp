#include <gtest/gtest.h>

#include "COMN/COMN_Messages.h"
#include "testsupport/MessageTableCheck.h"

TEST(COMN_Messages, TheFoundationsCodesArePinned)
{
    testsupport::ExpectMessageTable(COMN_Messages(), "COMN_MSG_", 1000000, 1000999);
    EXPECT_EQ(COMN_MSG_GENERAL_ERROR, 1000001);
    EXPECT_STREQ(COMN_Messages().Name(1000001), "COMN_MSG_GENERAL_ERROR");
}
