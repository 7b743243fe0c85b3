/*
 * Hands the foundation's message table to the shared checks, with its name prefix and its range of
 * codes, 1000000 to 1000999.
 */
#include <gtest/gtest.h>

#include "COMN/COMN_Messages.h"
#include "testsupport/MessageTableCheck.h"

TEST(COMN_Messages, TheFoundationsCodesArePinned)
{
    testsupport::ExpectMessageTable(COMN_Messages(), "COMN_MSG_", 1000000, 1000999);
    // The numbers are written out, so renumbering a constant within the range fails too.
    testsupport::ExpectPinnedRows(COMN_Messages(),
                                  {
                                      {COMN_MSG_INVALID_FLAG, 1000000, "COMN_MSG_INVALID_FLAG"},
                                      {COMN_MSG_GENERAL_ERROR, 1000001, "COMN_MSG_GENERAL_ERROR"},
                                      {COMN_MSG_SIZE_OUT_OF_RANGE, 1000002, "COMN_MSG_SIZE_OUT_OF_RANGE"},
                                  });
}
