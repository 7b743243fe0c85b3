/*
 * Exercises the process-wide settings of the library, the observers told about changes to them,
 * and the allocation functions with their failure handler. An observer is a link handed over to
 * the globals; it enters their dispatcher in its recorder, and each delivered message adds a
 * snapshot of the settings to the recorder's list. Settings and handler outlive a single test, so
 * a test that changes them puts the defaults back, and the counts and lists expected elsewhere
 * depend on that.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "GLIB/GLIB_Allocate.h"
#include "GLIB/GLIB_BadAllocException.h"
#include "GLIB/GLIB_Globals.h"
#include "GLIB/GLIB_GlobalsMessage.h"
#include "GLIB/GLIB_MessageTarget.h"

namespace {

std::wstring Shouting(int32_t code, const std::vector<std::wstring>&) { return L"CODE " + std::to_wstring(code); }

// Records every announcement of the globals it is attached to.
class Recorder : public GLIB_MessageTarget {
public:
    // Held in order of arrival, so seen[0] is the state after the first announced change.
    std::vector<GLIB_GlobalsSettings> seen;
};

class RecorderLink : public GLIB_MessageLink {
public:
    explicit RecorderLink(Recorder& recorder) : m_recorder(recorder) {}
    // Entering the dispatcher in the recorder is what lets the recorder take its link along when
    // it is destroyed.
    void OnAttach(GLIB_MessageDispatcher& dispatcher) override { m_recorder.AddDispatcher(dispatcher); }
    void OnDetach(GLIB_MessageDispatcher& dispatcher) override { m_recorder.RemoveDispatcher(dispatcher); }
    bool Accepts(const GLIB_Message& message) const override { return message.Name() == "GLIB_GlobalsMessage"; }
    void Deliver(const GLIB_Message& message) override
    {
        // The cast is unchecked and relies on Accepts having matched the message name. The
        // settings are stored by value, so later changes leave earlier entries as they were.
        m_recorder.seen.push_back(static_cast<const GLIB_GlobalsMessage&>(message).Settings());
    }
    bool IsFor(const GLIB_MessageTarget& target) const override { return &target == &m_recorder; }

private:
    // Not owned: the link belongs to the dispatcher it is attached to and must not be used after
    // the recorder is gone.
    Recorder& m_recorder;
};

// A recorder attached to the globals for its scope.
class AttachedRecorder : public Recorder {
public:
    // The Recorder base is complete before this body runs, so the link can register with it during
    // the attach.
    AttachedRecorder() { GLIB_AttachGlobalsObserver(std::make_unique<RecorderLink>(*this)); }
};

bool g_handlerCalled = false;
// Returns instead of throwing, which makes GLIB_Allocate answer null.
void Tolerant(size_t, const char*, int) { g_handlerCalled = true; }

}  // namespace

TEST(GLIB_Globals, ExistWhileTheLibraryIsLinked)
{
    EXPECT_TRUE(GLIB_GlobalsExist());
    EXPECT_NE(GLIB_Globals::Instance(), nullptr);
}

TEST(GLIB_DefaultMessageText, CodeAndTheNonEmptyParametersWithTheirPositions)
{
    EXPECT_EQ(GLIB_DefaultMessageText(0, {}), L"( code = 0 )");
    // The empty parameter 1 is skipped but still counts, so "C" keeps its index 2.
    EXPECT_EQ(GLIB_DefaultMessageText(7, {L"A", L"", L"C"}), L"( code = 7; param[0] = 'A'; param[2] = 'C' )");
    EXPECT_EQ(GLIB_DefaultMessageText(-1, {}), L"( code = 4294967295 )");
}

TEST(GLIB_Globals, NullMessageTextCallbackRestoresTheDefault)
{
    GLIB_SetMessageTextCallback(Shouting);
    EXPECT_EQ(GLIB_FormatMessageText(5, {}), L"CODE 5");
    // The setter returns the callback it replaces. After null the getter answers the default
    // function, not null.
    EXPECT_EQ(GLIB_SetMessageTextCallback(nullptr), Shouting);
    EXPECT_EQ(GLIB_GetMessageTextCallback(), GLIB_DefaultMessageText);
    EXPECT_EQ(GLIB_FormatMessageText(5, {L"x"}), L"( code = 5; param[0] = 'x' )");
}

TEST(GLIB_Globals, EveryChangeIsAnnouncedWithAllSettings)
{
    AttachedRecorder recorder;
    GLIB_SetTempName("SCRATCH");
    GLIB_AddGlobalsValue(0);  // ignored, not announced
    GLIB_AddGlobalsValue(9);
    GLIB_AddGlobalsValue(4);
    GLIB_AddGlobalsValue(9);
    GLIB_RemoveGlobalsValue(9);
    GLIB_RemoveGlobalsValue(77);  // absent: not announced
    // The name, three additions and one removal make five announcements; the ignored 0 and the
    // absent 77 add none.
    ASSERT_EQ(recorder.seen.size(), 5u);
    EXPECT_EQ(recorder.seen[0].tempName, "SCRATCH");
    EXPECT_EQ(recorder.seen[3].values, (std::list<uint32_t>{9, 4, 9}));
    // Duplicates are kept and a removal takes only the first match: 9, 4, 9 without the first 9 is
    // 4, 9.
    EXPECT_EQ(recorder.seen[4].values, (std::list<uint32_t>{4, 9}));
    EXPECT_EQ(recorder.seen[4].messageTextCallback, GLIB_DefaultMessageText);
    EXPECT_EQ(GLIB_GetGlobalsValues(), (std::list<uint32_t>{4, 9}));

    // Taking over an announced state puts every setting back.
    GLIB_GlobalsSettings before;
    GLIB_ApplyGlobalsMessage(GLIB_GlobalsMessage(before));
    EXPECT_EQ(GLIB_GetTempName(), "TEMP");
    EXPECT_TRUE(GLIB_GetGlobalsValues().empty());
    // Name and values were reset together, yet only one announcement was added: 5 became 6.
    EXPECT_EQ(recorder.seen.size(), 6u);

    EXPECT_TRUE(GLIB_DetachGlobalsTarget(recorder));
    GLIB_SetTempName("TEMP");
    EXPECT_EQ(recorder.seen.size(), 6u);
}

TEST(GLIB_Globals, ObserversGoWithTheirTarget)
{
    {
        AttachedRecorder recorder;
        EXPECT_EQ(recorder.DispatcherCount(), 1u);
    }
    // The recorder's link went with it; a change reaches nobody.
    EXPECT_NO_THROW(GLIB_SetTempName("TEMP"));
    AttachedRecorder other;
    GLIB_DetachAllGlobalsObservers();
    EXPECT_EQ(other.DispatcherCount(), 0u);
    GLIB_NotifyGlobalsObservers();
    EXPECT_TRUE(other.seen.empty());
}

TEST(GLIB_Allocate, ImpossibleSizeThrowsWithSizeFileAndLine)
{
    // Half the range of size_t is more than can be served, while a small addition to it does not
    // wrap round to a small size.
    const size_t impossible = std::numeric_limits<size_t>::max() / 2;
    try {
        GLIB_Allocate(impossible, 31, "GLIB_Somewhere");
        FAIL() << "no exception";
    } catch (const GLIB_BadAllocException& e) {
        EXPECT_EQ(e.GetSize(), impossible);
        EXPECT_STREQ(e.GetSourceFile(), "GLIB_Somewhere");
        EXPECT_EQ(e.GetLine(), 31);
        EXPECT_STREQ(e.what(), "bad allocation");
        std::ostringstream narrow;
        e.Print(narrow);
        EXPECT_EQ(narrow.str(), "size : " + std::to_string(impossible) + " file : GLIB_Somewhere line : 31 \n");
        std::wostringstream wide;
        e.PrintW(wide);
        EXPECT_EQ(wide.str(), L"size : " + std::to_wstring(impossible) + L" file : GLIB_Somewhere line : 31 \n");
    }
}

TEST(GLIB_Allocate, AHandlerThatReturnsGetsNull)
{
    GLIB_SetAllocFailureHandler(Tolerant);
    void* memory = GLIB_Allocate(std::numeric_limits<size_t>::max() / 2, 1, "f");
    // The handler is process-wide, so the default goes back before the ordinary allocation below
    // and before later tests.
    GLIB_SetAllocFailureHandler(GLIB_DefaultAllocFailureHandler);
    EXPECT_EQ(memory, nullptr);
    EXPECT_TRUE(g_handlerCalled);

    void* small = GLIB_Allocate(16, 2, "f");
    ASSERT_NE(small, nullptr);
    GLIB_Free(small, 3, "f");
}

TEST(GLIB_Globals, SettingsStayWholeUnderThreadsThatChangeThem)
{
    std::vector<std::thread> threads;
    // Starts at 1 because the value 0 is ignored and would not be added.
    for (uint32_t t = 1; t <= 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                GLIB_AddGlobalsValue(t);
                GLIB_SetTempName("T" + std::to_string(t));
                EXPECT_EQ(GLIB_FormatMessageText(1, {}), L"( code = 1 )");
                // Each thread removes as often as it adds, so a lost or half-made update would
                // leave a value behind for the check after the joins.
                GLIB_RemoveGlobalsValue(t);
            }
        });
    }
    for (std::thread& thread : threads) {
        // A std::thread destroyed while still joinable ends the program, and the final check needs
        // all changes to be finished.
        thread.join();
    }
    EXPECT_TRUE(GLIB_GetGlobalsValues().empty());
    // Which of T1 to T4 was written last depends on timing, so the name is only put back, not
    // checked.
    GLIB_SetTempName("TEMP");
}
