#include <gtest/gtest.h>

#include "AQMW/AQMW_Messages.h"
#include "AELM/AELM_Messages.h"
#include "testsupport/MessageTableCheck.h"

namespace {

TEST(AQMWMessages, TableHoldsTheProgramsTaskMessages)
{
    testsupport::ExpectMessageTable(AQMW_Messages(), "AQMW_MSG_", 1054500, 1054699);
    EXPECT_EQ(AQMW_MSG_SERVICE_STARTED, 1054581);
    EXPECT_STREQ(AQMW_Messages().Name(1054581), "AQMW_MSG_SERVICE_STARTED");
    EXPECT_EQ(AQMW_MSG_WAITING_FOR_MOUNT, 1054511);
    EXPECT_STREQ(AQMW_Messages().Name(1054665), "AQMW_MSG_WAITING_RESOURCE_DISABLED");
    EXPECT_STREQ(AELM_Messages().Name(1054500), "AELM_MSG_TASK_ABORTED");
}

}  // namespace

namespace {

TEST(AQMWMessages, TheApplicationsAndTaskManagersRows)
{
    testsupport::ExpectPinnedRows(
        AQMW_Messages(), {{AQMW_MSG_TASK_ABORTED_BY_COORDINATOR, 1054502, "AQMW_MSG_TASK_ABORTED_BY_COORDINATOR"},
                          {AQMW_MSG_CONSOLE_CONTROL_ABORT, 1054517, "AQMW_MSG_CONSOLE_CONTROL_ABORT"},
                          {AQMW_MSG_QUIT_NOW_ABORT, 1054579, "AQMW_MSG_QUIT_NOW_ABORT"},
                          {AQMW_MSG_SERVICE_NOT_AVAILABLE, 1054680, "AQMW_MSG_SERVICE_NOT_AVAILABLE"}});
}

}  // namespace
