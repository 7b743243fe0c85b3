/*
 * Runs the job-ticket message table through the shared check for the prefix XTRM_MSG_ and the
 * numbers 1050000 to 1050999, then compares chosen rows with values spelled out here.
 */
#include <gtest/gtest.h>

#include "XTRM/XTRM_Messages.h"
#include "testsupport/MessageTableCheck.h"

// Rows pinned by hand against the job-ticket model's numbers.
TEST(XTRM_Messages, PinnedCodesOfTheJobTicketModel)
{
    testsupport::ExpectMessageTable(XTRM_Messages(), "XTRM_MSG_", 1050000, 1050999);
    // Each row pairs the constant with its literal number and name. A renumbered or renamed
    // message therefore fails here even when the table still agrees with its own constants, has
    // the right prefix and stays in range.
    testsupport::ExpectPinnedRows(XTRM_Messages(),
                                  {
                                      {XTRM_MSG_UNEXPECTED_TYPE, 1050001, "XTRM_MSG_UNEXPECTED_TYPE"},
                                      {XTRM_MSG_KEY_MISSING, 1050002, "XTRM_MSG_KEY_MISSING"},
                                      {XTRM_MSG_NO_ARRAY_ELEMENT, 1050012, "XTRM_MSG_NO_ARRAY_ELEMENT"},
                                      {XTRM_MSG_INVALID_FILE_TYPE_TEXT, 1050018, "XTRM_MSG_INVALID_FILE_TYPE_TEXT"},
                                      {XTRM_MSG_PDF_DATA_NOT_READ, 1050009, "XTRM_MSG_PDF_DATA_NOT_READ"},
                                      {XTRM_MSG_STREAM_READ_FAILED, 1050010, "XTRM_MSG_STREAM_READ_FAILED"},
                                      {XTRM_MSG_INVALID_VALUE_TYPE, 1050036, "XTRM_MSG_INVALID_VALUE_TYPE"},
                                      {XTRM_MSG_COLOR_ENTRY_CORRUPTED, 1050037, "XTRM_MSG_COLOR_ENTRY_CORRUPTED"},
                                      {XTRM_MSG_KEY_LIST_FAILED, 1050038, "XTRM_MSG_KEY_LIST_FAILED"},
                                  });
}
