// Every archive operation reports one start and one end to the save set's
// listener, whatever way it leaves.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "AELM/AELM_SaveSet.h"
#include "AMDM/AMDM_SaveSetNotifyGuard.h"
#include "ARCH/ARCH_Messages.h"
#include "testsupport/TestSupport.h"

namespace {

// Checks that a save set's listener hears one start and one end for an operation that returns
// early, throws or finishes normally. Operation plays the media I/O code: it creates the guard
// first and marks its own events as sent, and on leaving, the guard's destructor sends whichever
// are still missing. Recorder keeps the events in order and can be told to throw, which shows that
// the guard logs a listener's exception instead of passing it on.
struct Event {
    int32_t code;
    uint64_t value;
    ARCH_ErrorCode status;
};

class Recorder : public AELM_SaveSetCallback {
public:
    int32_t OnSaveSetProgress(int32_t event, uint64_t value, ARCH_ErrorCode status, const std::wstring&,
                              AELM_ArchiveFileInstance*) override
    {
        // Recorded before the throw, so a failing listener still shows which events reached it.
        events.push_back({event, value, status});
        if (throws) {
            throw std::runtime_error("listener gone");
        }
        return 0;
    }
    int32_t ReportStatistics(SEQM_IOStatistics&) override { return 0; }

    std::vector<Event> events;
    bool throws = false;
};

// An operation as the media I/O objects write one: the guard first, its
// own events marked just before they are sent.
ARCH_ErrorCode Operation(AELM_SaveSet& saveSet, int how)
{
    ARCH_ErrorCode status;
    // The guard keeps the status by address and reads it when it is destroyed. The status must
    // therefore be declared first, so that it outlives the guard.
    AMDM_SaveSetNotifyGuard guard(&saveSet, &status, 3, 5);
    if (how == 0) {
        status.Set(ARCH_MSG_ARCHIVE_EXISTS, ARCH_KindLogic);
        return status;
    }
    // Marked before the call, so that an exception out of NotifyProgress would not make the guard
    // send the start again.
    guard.StartSent();
    saveSet.NotifyProgress(3, 4096, ARCH_ErrorCode(), L"", nullptr);
    if (how == 1) {
        throw std::runtime_error("read failed");
    }
    status.Set(ARCH_MSG_SOME_FILES_FAILED, ARCH_KindLogic);
    guard.EndSent();
    saveSet.NotifyProgress(5, 4096, status, L"", nullptr);
    return status;
}

class Guard : public testing::Test {
protected:
    AELM_SaveSet m_saveSet{COMN_Guid(COMN_Guid::kCreate), COMN_Guid(), COMN_Guid(), L"J"};
    Recorder m_listener;
    testsupport::TempDir m_dir;
    std::string m_log = m_dir.file("test.log");
    testsupport::ScopedEnv m_logTo{"VELMO_LOG_FILE", m_log};
    void SetUp() override { m_saveSet.SetCallback(&m_listener); }
};

}  // namespace

TEST_F(Guard, AnEarlyReturnSendsStartAndEndWithItsStatus)
{
    EXPECT_EQ(Operation(m_saveSet, 0).GetCode(), ARCH_MSG_ARCHIVE_EXISTS);
    ASSERT_EQ(m_listener.events.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(m_listener.events[i].code, i == 0 ? 3 : 5);
        // Both events come from the guard at destruction, so even the start carries the final
        // status, with a value of 0.
        EXPECT_EQ(m_listener.events[i].value, 0u);
        EXPECT_EQ(m_listener.events[i].status.GetCode(), ARCH_MSG_ARCHIVE_EXISTS);
        EXPECT_EQ(m_listener.events[i].status.GetKind(), ARCH_KindLogic);
    }
}

TEST_F(Guard, AThrowAfterTheStartSendsOnlyTheEndWithAGeneralError)
{
    EXPECT_THROW(static_cast<void>(Operation(m_saveSet, 1)), std::runtime_error);
    ASSERT_EQ(m_listener.events.size(), 2u);
    EXPECT_EQ(m_listener.events[0].code, 3);
    EXPECT_EQ(m_listener.events[0].value, 4096u) << "the operation's own start";
    EXPECT_EQ(m_listener.events[1].code, 5);
    // The status was never set before the throw, so the guard supplies an error of its own.
    EXPECT_EQ(m_listener.events[1].status.GetCode(), ARCH_MSG_UNRECOVERABLE);
    EXPECT_EQ(m_listener.events[1].status.GetKind(), ARCH_KindLogic);
}

TEST_F(Guard, AnOperationThatSentBothLeavesTheGuardNothingToSend)
{
    EXPECT_EQ(Operation(m_saveSet, 2).GetCode(), ARCH_MSG_SOME_FILES_FAILED);
    ASSERT_EQ(m_listener.events.size(), 2u);
    EXPECT_EQ(m_listener.events[1].status.GetCode(), ARCH_MSG_SOME_FILES_FAILED);
}

TEST_F(Guard, AThrowingListenerIsLoggedAndNeverLeavesTheGuard)
{
    m_listener.throws = true;
    // The block ends the guard's life inside the macro. Destructors are noexcept by default, so a
    // listener's exception escaping this one would end the process.
    EXPECT_NO_THROW({
        ARCH_ErrorCode status(ARCH_MSG_MEDIUM_OFFLINE, ARCH_KindTape);
        AMDM_SaveSetNotifyGuard guard(&m_saveSet, &status, 0, 2);
    });
    ASSERT_EQ(m_listener.events.size(), 2u) << "the end is still tried";
    EXPECT_EQ(m_listener.events[1].code, 2);
    const std::string log = testsupport::ReadFile(m_log);
    EXPECT_NE(log.find("The listener failed on the save set event 0: listener gone"), std::string::npos) << log;
    EXPECT_NE(log.find("event 2: listener gone"), std::string::npos);
}
