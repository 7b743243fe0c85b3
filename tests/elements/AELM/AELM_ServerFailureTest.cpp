// The task message of a task that a failure ended: a workflow server's code
// names the server itself; a catalogue that could not be reached (its
// server did not answer, or a session's link stayed lost) is named by the
// catalogue's message with the name the process logged on with, never a
// login; anything else is an unexpected error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AELM/AELM_Messages.h"
#include "AELM/AELM_ServerFailure.h"
#include "ARCH/ARCH_Messages.h"
#include "DBIF/DBIF_DatabaseFactory.h"
#include "DBIF/DBIF_Messages.h"
#include "cataloguetest/CatalogueTestDatabase.h"
#include "win32/Win32CodePage.h"

namespace {

TEST(AELM_ServerFailure, AFailureThatCouldNotReachAServerOrTheCatalogueNamesIt)
{
    cataloguetest::CatalogueTestDatabase db(DBIF_Backend::SQLite);
    ASSERT_EQ(DBIF_DatabaseFactory::Connect(L"test", false), 0);
    struct Case {
        int32_t code;     // the failure's
        int32_t message;  // the task message's
        bool outage;      // whether it names what could not be reached
    };
    const std::vector<Case> cases = {
        {ARCH_MSG_JACKET_SERVER_BIND, ARCH_MSG_JACKET_SERVER_BIND, true},
        {AELM_MSG_NAMING_SERVICE_UNREACHABLE, AELM_MSG_NAMING_SERVICE_UNREACHABLE, true},
        {DBIF_MSG_CATALOGUE_UNREACHABLE, DBIF_MSG_CATALOGUE_UNREACHABLE, true},
        {DBIF_MSG_LOST_CONNECTION, DBIF_MSG_CATALOGUE_UNREACHABLE, true},
        {DBIF_MSG_CATALOGUE_FULL, DBIF_MSG_CATALOGUE_FULL, true},
        {DBIF_MSG_UNHANDLED_ERROR, AELM_MSG_SERVICE_FAILED_UNEXPECTEDLY, false},
        {DBIF_MSG_DUPLICATE_DATA, AELM_MSG_SERVICE_FAILED_UNEXPECTEDLY, false},
        {0, AELM_MSG_SERVICE_FAILED_UNEXPECTEDLY, false},
    };
    for (const Case& c : cases) {
        const XGEN_TaskMessageData message = AELM_FailureMessage(c.code);
        EXPECT_EQ(message.GetCode(), c.message) << c.code;
        EXPECT_EQ(AELM_IsOutage(c.code), c.outage) << c.code;
        std::vector<std::string> parameters;
        for (const RWWString& parameter : message.GetParams()) {
            parameters.push_back(PlatformWideToUtf8(parameter.std()));
        }
        const std::vector<std::string> named =
            c.message == DBIF_MSG_CATALOGUE_UNREACHABLE || c.message == DBIF_MSG_CATALOGUE_FULL
                ? std::vector<std::string>{db.ServerName()}
                : std::vector<std::string>{};
        EXPECT_EQ(parameters, named) << c.code;
    }
}

}  // namespace
