/*
 * Drives an archive server thread with timer events posted by hand and checks the media pool
 * updates that reach the fake "OPCON" peer. Two scripted medium factories, of classes 1 and 2,
 * supply the pool names. The scripts stay shared with the registered factories, so a test changes
 * what the thread finds by editing a script before the next tick.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AMDM/AMDM_MediumFactoryBase.h"
#include "AQMW/AQMW_ArchiveServerThread.h"
#include "ConnectedFrame.h"
#include "MSGQ/MSGQ_TimerEvent.h"
#include "testsupport/FakeMedia.h"

namespace {

using namespace aqmwtest;
using nlohmann::json;

// Ticks come only from the test: the thread's own period is an hour.
constexpr DWORD kNoOwnTicks = 3600 * 1000;

class AQMWArchiveServerThread : public ConnectedFrame {
protected:
    void SetUp() override
    {
        ConnectedFrame::SetUp();
        AMDM_MediumFactoryBase::Initialize(true);
    }

    void TearDown() override
    {
        AMDM_MediumFactoryBase::Shutdown();
        ConnectedFrame::TearDown();
    }

    // A reporting thread that gets the ticks, then is stopped.
    void Ticks(int count)
    {
        // Each call makes a new thread, so no pool list held by an earlier one carries over to the
        // next.
        AQMW_ArchiveServerThread thread(m_mainMailbox, *m_frame, kNoOwnTicks);
        // A failed assertion here returns from this helper only; the calling test goes on.
        ASSERT_TRUE(thread.Start());
        for (int i = 0; i < count; ++i) {
            thread.Post(MSGQ_TimerEvent());
        }
        thread.Stop();
    }

    // The console texts of the updates sent so far.
    std::vector<std::string> Updates() const
    {
        std::vector<std::string> texts;
        for (const json& frame : m_fake.Incoming("OPCON")) {
            // A wrong code fails the test but the text is still collected, as a fatal assertion
            // cannot be used in a function that returns a value.
            EXPECT_EQ(frame["code"], 1998);
            texts.push_back(frame["text"].get<std::string>());
        }
        return texts;
    }

    static std::shared_ptr<testsupport::FakeFactoryScript> Script(int32_t mediumClass, std::vector<std::wstring> pools)
    {
        auto script = std::make_shared<testsupport::FakeFactoryScript>();
        script->mediumClass = mediumClass;
        script->poolNames = std::move(pools);
        return script;
    }

    // Declaration order matters: the scripts must exist before the registrations that take them,
    // and all four are built before SetUp initializes the factories.
    std::shared_ptr<testsupport::FakeFactoryScript> m_disk = Script(1, {L"raw:arch1", L"mtf:arch1"});
    std::shared_ptr<testsupport::FakeFactoryScript> m_removable = Script(2, {L"Tapes A", L"Tapes B"});
    testsupport::FakeFactoryRegistration m_diskFactory{m_disk};
    testsupport::FakeFactoryRegistration m_removableFactory{m_removable};
};

TEST_F(AQMWArchiveServerThread, AChangedPoolListGoesToTheConsoleWholeAndInOrder)
{
    Ticks(1);
    ASSERT_TRUE(m_fake.WaitForFrames("OPCON", 1));
    // The frame's name (empty: it was not started), then the update: the
    // two header strings and one parameter per pool without values, the
    // removable pools first.
    EXPECT_EQ(Updates(), std::vector<std::string>{std::string("\x06"
                                                              "3001\x06"
                                                              "MediaPools\x06"
                                                              "DefaultQueue\x06"
                                                              "Tapes A\x06"
                                                              "0\x06"
                                                              "Tapes B\x06"
                                                              "0\x06"
                                                              "raw:arch1\x06"
                                                              "0\x06"
                                                              "mtf:arch1\x06"
                                                              "0\x06")});
}

TEST_F(AQMWArchiveServerThread, AnUnchangedListSendsNothingAndAnEmptyOneSendsTheHeaders)
{
    // Only the removable script answers false. The disk script still holds two pools, yet no
    // update is expected, not even a partial one.
    m_removable->poolNamesAnswer = false;
    Ticks(3);
    EXPECT_TRUE(Updates().empty());

    // A true answer with no names differs from a false one: it counts as a list, and the update
    // goes out with no pool pairs.
    m_removable->poolNamesAnswer = true;
    m_removable->poolNames.clear();
    m_disk->poolNames.clear();
    Ticks(1);
    ASSERT_TRUE(m_fake.WaitForFrames("OPCON", 1));
    // The literals are split after each separator because a hex escape takes in every hex digit
    // that follows: "\x06" joined to "DefaultQueue" would swallow "Defa".
    EXPECT_EQ(Updates(), std::vector<std::string>{std::string("\x06"
                                                              "3001\x06"
                                                              "MediaPools\x06"
                                                              "DefaultQueue\x06")});
}

TEST_F(AQMWArchiveServerThread, AFailedSendIsLoggedAndTheNextChangeIsSent)
{
    m_fake.SetStatus("OPCON", 50);
    {
        // Ticks() does not fit here, since the peer's status has to change between two ticks of
        // the same thread.
        AQMW_ArchiveServerThread thread(m_mainMailbox, *m_frame, kNoOwnTicks);
        ASSERT_TRUE(thread.Start());
        thread.Post(MSGQ_TimerEvent());
        // The failed frame is counted too. Without this wait the status could be reset before the
        // first send, which would then succeed.
        ASSERT_TRUE(m_fake.WaitForFrames("OPCON", 1));
        m_fake.SetStatus("OPCON", 0);
        // The pool lists are the same as at the first tick, so a second frame shows that a failed
        // send does not count as delivered.
        thread.Post(MSGQ_TimerEvent());
        ASSERT_TRUE(m_fake.WaitForFrames("OPCON", 2));
        thread.Stop();
    }
    EXPECT_NE(Log().find("COMN_Exception thrown while updating the media pool dynamic parameters: "), std::string::npos)
        << Log();
    EXPECT_NE(Log().find("Will attempt to continue."), std::string::npos);
    ASSERT_EQ(Updates().size(), 2u);
    EXPECT_EQ(Updates()[0], Updates()[1]);
}

}  // namespace
