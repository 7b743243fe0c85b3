/*
 * Pins the number and name of each of the three message-loop codes, and passes the whole table to
 * a check with its name prefix and the range 1020000 to 1020999, so renumbering a code fails here.
 */
#include <gtest/gtest.h>

#include "MTHR/MTHR_Messages.h"
#include "testsupport/MessageTableCheck.h"

TEST(MTHR_Messages, TheMessageLoopsCodesArePinned)
{
    testsupport::ExpectMessageTable(MTHR_Messages(), "MTHR_MSG_", 1020000, 1020999);
    testsupport::ExpectPinnedRows(MTHR_Messages(),
                                  {
                                      {MTHR_MSG_WAIT_FAILED, 1020000, "MTHR_MSG_WAIT_FAILED"},
                                      {MTHR_MSG_UNKNOWN_SIGNAL, 1020001, "MTHR_MSG_UNKNOWN_SIGNAL"},
                                      {MTHR_MSG_EMPTY_QUEUE_SIGNALLED, 1020002, "MTHR_MSG_EMPTY_QUEUE_SIGNALLED"},
                                  });
}
