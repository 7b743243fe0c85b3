/*
 * Checks how the process's single ORB starts and ends through the static calls of CORB_Orb, which
 * command-line arguments are handed to it, and when ShouldRetry allows another try. The ORB is
 * shared by the whole test process and Init does nothing while one exists, so each test that
 * starts an ORB here also ends it before returning. The check of an ORB left at exit needs a
 * process of its own and runs the servant probe as a child.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "CORB/CORB_Orb.h"
#include "CORB/CORB_Proprietary.h"
#include "private/iCORB_OrbArguments.h"
#include "testsupport/TestSupport.h"

namespace {

// A writable argument vector as main receives it.
class Arguments {
public:
    // The pointers lead into the strings of m_texts, which is filled first and not changed
    // afterwards. A copy of the object would still point into the strings of the original.
    Arguments(std::initializer_list<const char*> texts) : m_texts(texts.begin(), texts.end())
    {
        for (std::string& text : m_texts) m_vector.push_back(text.data());
        m_vector.push_back(nullptr);
    }
    int Count() const { return static_cast<int>(m_texts.size()); }
    char** Vector() { return m_vector.data(); }

private:
    std::vector<std::string> m_texts;
    std::vector<char*> m_vector;
};

}  // namespace

TEST(CORB_Orb, ShutdownBeforeAnyInitSucceeds)
{
    EXPECT_TRUE(CORBA::is_nil(CORBA::ORB_var(CORB_Orb::GetORB())));
    EXPECT_NO_THROW(CORB_Orb::Shutdown());
    EXPECT_TRUE(CORBA::is_nil(CORBA::ORB_var(CORB_Orb::GetORB())));
}

TEST(CORB_Orb, FirstInitDecidesAndShutdownEndsIt)
{
    CORB_Orb::Init(0, nullptr, false, "0123456789abcdef0123456789abcdef");
    CORBA::ORB_var first = CORB_Orb::GetORB();
    ASSERT_FALSE(CORBA::is_nil(first));

    // A second Init changes nothing, not even with arguments the ORB refuses.
    Arguments bad{"prog", "-ORBnoSuchOption", "x"};
    // The same arguments make Init throw when no ORB exists, so the absence of an exception shows
    // that they are not acted on here.
    EXPECT_NO_THROW(CORB_Orb::Init(bad.Count(), bad.Vector(), true, nullptr));
    CORBA::ORB_var second = CORB_Orb::GetORB();
    EXPECT_EQ(second.in(), first.in());

    CORB_Orb::Shutdown();
    EXPECT_TRUE(CORBA::is_nil(CORBA::ORB_var(CORB_Orb::GetORB())));
    CORB_Orb::Init(0, nullptr, true, nullptr);
    EXPECT_FALSE(CORBA::is_nil(CORBA::ORB_var(CORB_Orb::GetORB())));
    CORB_Orb::Shutdown();
}

TEST(CORB_Orb, OwnerObjectShutsTheOrbDown)
{
    {
        // Init is static and comes after the object, so the destructor ends the process's ORB
        // although the object did not start it.
        CORB_Orb owner;
        CORB_Orb::Init(0, nullptr, true, nullptr);
        EXPECT_FALSE(CORBA::is_nil(CORBA::ORB_var(CORB_Orb::GetORB())));
    }
    EXPECT_TRUE(CORBA::is_nil(CORBA::ORB_var(CORB_Orb::GetORB())));
}

TEST(CORB_Orb, AnOrbLeftAtExitIsDestroyed)
{
    // With --exit the probe returns from main after Init without calling Shutdown, so the message
    // must come from the cleanup at process exit.
    testsupport::ChildResult result =
        testsupport::RunChild({CORB_SERVANT_PROBE, "-ORBtraceLevel", "10", "--exit"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.error.find("ORB destroyed."), std::string::npos) << result.error;
}

TEST(CORB_Orb, ArgumentsReachTheOrbOnlyWithAnOrbOption)
{
    struct Case {
        std::vector<const char*> argv;
        bool passed;
    };
    const Case cases[] = {
        {{"prog"}, false},
        {{"prog", "host", "4711", "id", "NONE"}, false},
        {{"prog", "-orbtraceLevel", "1"}, false},  // the option prefix is case-sensitive
        {{"prog", "host", "-ORBtraceLevel", "1"}, true},
        {{"prog", "x-ORBy"}, true},  // anywhere in an argument
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argv.size());
        std::vector<char*> argv;
        for (const char* text : c.argv) argv.push_back(const_cast<char*>(text));
        iCORB_OrbArguments arguments(static_cast<int>(argv.size()), argv.data());
        if (c.passed) {
            ASSERT_EQ(arguments.Count(), static_cast<int>(argv.size()));
            // Pointers are compared, not texts: the entries are the caller's own strings. The argv
            // built here has no null at its end, so the one at index 4 in the four-argument case
            // comes from iCORB_OrbArguments.
            for (size_t i = 0; i < argv.size(); ++i) EXPECT_EQ(arguments.Vector()[i], argv[i]);
            EXPECT_EQ(arguments.Vector()[argv.size()], nullptr);
        } else {
            EXPECT_EQ(arguments.Count(), 0);
            EXPECT_EQ(arguments.Vector(), nullptr);
        }
    }
    iCORB_OrbArguments none(0, nullptr);
    EXPECT_EQ(none.Count(), 0);
}

TEST(CORB_Orb, TheOrbTakesItsOptionsButTheCallersVectorStays)
{
    Arguments arguments{"prog", "-ORBtraceLevel", "0", "rest"};
    char** vector = arguments.Vector();
    // Four arguments and the closing null make five pointers. ORB_init removes the options it
    // takes from the vector it is given, which would show here as shifted pointers.
    const std::vector<char*> before(vector, vector + 5);
    CORB_Orb::Init(arguments.Count(), vector, false, nullptr);
    EXPECT_EQ(std::vector<char*>(vector, vector + 5), before);
    EXPECT_STREQ(vector[1], "-ORBtraceLevel");
    CORB_Orb::Shutdown();
}

TEST(CORB_Orb, OptionsTheOrbRefusesFailInitAndLeaveNoOrb)
{
    Arguments bad{"prog", "-ORBnoSuchOption", "x"};
    EXPECT_THROW(CORB_Orb::Init(bad.Count(), bad.Vector(), true, nullptr), CORBA::SystemException);
    EXPECT_TRUE(CORBA::is_nil(CORBA::ORB_var(CORB_Orb::GetORB())));
    // A failed Init must not count as the first one: a later Init with good arguments still starts
    // an ORB.
    CORB_Orb::Init(0, nullptr, true, nullptr);
    EXPECT_FALSE(CORBA::is_nil(CORBA::ORB_var(CORB_Orb::GetORB())));
    CORB_Orb::Shutdown();
}

TEST(CORB_Orb, ThreadsRacingToInitGetOneOrb)
{
    std::vector<std::thread> threads;
    // The vector has its full size before the threads start and each thread writes only its own
    // element, so no lock is needed; the joins come before the reading.
    std::vector<CORBA::ORB_ptr> seen(8, nullptr);
    for (size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] {
            CORB_Orb::Init(0, nullptr, true, nullptr);
            seen[i] = CORB_Orb::GetORB();
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (CORBA::ORB_ptr orb : seen) {
        EXPECT_EQ(orb, seen[0]);
        CORBA::release(orb);
    }
    CORB_Orb::Shutdown();
}

TEST(CORB_Proprietary, ShouldRetry)
{
    using namespace CORB_Proprietary;
    struct Case {
        uint32_t mode, maxRetries;
        bool retryRemote;
        uint32_t retriesSoFar;
        bool completedNo, remote, expected;
    };
    // The maximum counts retries, not calls: with 3, another try is allowed after 2 retries and
    // refused after 3.
    const Case cases[] = {
        {kRetryAlways, 3, true, 0, false, true, true},
        {kRetryAlways, 3, true, 2, true, false, true},
        {kRetryAlways, 3, true, 3, true, false, false},  // the maximum reached
        {kRetryAlways, 0, true, 0, true, false, false},
        {kRetryNever, 3, true, 0, true, false, false},
        {kRetryStrict, 3, true, 0, true, true, true},
        {kRetryStrict, 3, true, 0, false, false, false},  // may have run: not again
        {kRetryAlways, 3, false, 0, true, true, false},   // the server's own failure
        {kRetryAlways, 3, false, 0, false, false, true},  // a failure raised here
        {7, 3, true, 1, false, false, true},              // unknown modes retry always
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.retriesSoFar << " " << c.completedNo << " " << c.remote);
        RetryAttributes attributes{c.mode, 0, c.maxRetries, c.retryRemote};
        EXPECT_EQ(ShouldRetry(attributes, c.retriesSoFar, c.completedNo, c.remote), c.expected);
    }
}
