#pragma once
// What the registered-file tests share: a catalogue of the test's own on
// each backend (logged on as the process's database), the module's log in
// a scratch file with the debug switches on, and file records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "CORB/CORB_Failure.h"
#include "CORB/CORB_ObjectId.h"
#include "DBIF/DBIF_DBConnection.h"
#include "DBIF/DBIF_DatabaseFactory.h"
#include "RegisteredFileRecord.h"
#include "cataloguetest/CatalogueTestDatabase.h"
#include "testsupport/TestSupport.h"

namespace dbpstest {

inline const bool kDebugSwitchesOn = [] {
    setenv("DBPS_diagDebug", "1", 1);
    return true;
}();

inline std::string Text(const CORB_ObjectId& id) { return id.AsString().std(); }

// The code of the failure the call throws; 0 when it throws none.
template <typename Call>
uint32_t FailureCode(Call call)
{
    try {
        call();
    } catch (const CORB::idlFailure& failure) {
        return CORB_Failure(failure).GetCode();
    }
    return 0;
}

class CatalogueTest : public ::testing::TestWithParam<DBIF_Backend> {
protected:
    void SetUp() override
    {
        db = std::make_unique<cataloguetest::CatalogueTestDatabase>(GetParam());
        ASSERT_EQ(DBIF_DatabaseFactory::Connect(L"test", false), 0);
        database = DBIF_DatabaseFactory::GetDatabase();
    }

    std::string Log() const { return testsupport::ReadFile(scratch.file("test.log")); }
    std::string Count(const std::string& table, const std::string& condition = "") const
    {
        return db->ClientQuery("SELECT count(*) FROM " + table + (condition.empty() ? "" : " WHERE " + condition));
    }

    testsupport::TempDir scratch;
    testsupport::ScopedEnv logTo{"VELMO_LOG_FILE", scratch.file("test.log")};
    std::unique_ptr<cataloguetest::CatalogueTestDatabase> db;
    DBIF_Database database;
};

inline std::string BackendName(const ::testing::TestParamInfo<DBIF_Backend>& info)
{
    return std::string(cataloguetest::BackendName(info.param));
}

}  // namespace dbpstest
