// Calls to a servant of the system's own IDL in a child process: failures
// with every member, version negotiation, retries and the call timeout.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "CORB/CORB_Failure.h"
#include "CORB/CORB_ObjectId.h"
#include "CORB/CORB_Orb.h"
#include "CORB/CORB_Proprietary.h"
#include "CORB_ServantProcess.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/SampleFailure.h"

namespace {

using Clock = std::chrono::steady_clock;

// Parameter j of entry e as the servant builds it: U+1F600, the entry's
// letter, the index digit, then letters up to 260 UTF-16 units.
std::wstring ServantParameter(char16_t letter, unsigned j)
{
    // The servant counts UTF-16 units, in which U+1F600 takes two. Where wchar_t holds a whole
    // code point, 260 units therefore become 259 characters here.
    return CORB_FromUtf16Units(testsupport::SampleDetailParameter(letter, j)).std();
}

constexpr const wchar_t* kSection = L"Software\\Vesk\\Velmo\\Settings\\Default\\CORB";

// The ORB of this process with settings from a registry of the test's own
// (retries without a wait unless a test says otherwise), and the servant.
class CORB_Remote : public testing::Test {
protected:
    // The settings are read when the ORB starts, so the interval is stored before Init. The
    // servant's address is only text until Reference turns it into an object, which needs the ORB
    // to exist.
    void SetUp() override
    {
        RegistryTestStore::SetNumber(kSection, L"DefaultRetryInterval", 0);
        CORB_Orb::Init(0, nullptr, true, nullptr);
        m_reference = m_servant.Reference();
    }
    // The reference belongs to this ORB and is released before the ORB ends. The servant is
    // stopped later, when the fixture is destroyed.
    void TearDown() override
    {
        m_reference = CORB::idlInterfaceVersion::_nil();
        CORB_Orb::Shutdown();
    }

    // A new ORB that reads the settings again.
    void Restart(bool setTimeout)
    {
        // The same order as in TearDown, then in SetUp. The servant process keeps running, so its
        // count of pid calls goes on across a restart.
        m_reference = CORB::idlInterfaceVersion::_nil();
        CORB_Orb::Shutdown();
        CORB_Orb::Init(0, nullptr, setTimeout, nullptr);
        m_reference = m_servant.Reference();
    }

    // The probe ignores the object id. Most commands change only the state in the child that later
    // calls of pid meet; "failure" raises its exception from this very call.
    void Command(const char* text) { m_reference->RaiseTestException(CORB_ObjectId().AsIdl(), text); }

    RegistryTestStore m_store;  // before the servant, which reads it too
    CORB_ServantProcess m_servant;
    CORB::idlInterfaceVersion_var m_reference;
};

// A TCP port on 127.0.0.1 that accepts connections and closes them at once,
// counting them: every try of a call sent there fails here, in this process.
class ClosingPort {
public:
    // The address starts zeroed, so bind gets port 0 and the system picks a free one; getsockname
    // then reads back which. The thread starts last, once the socket is listening.
    ClosingPort()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(m_socket, 16) != 0 ||
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot listen on 127.0.0.1");
        }
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            for (;;) {
                int connection = ::accept(m_socket, nullptr, nullptr);
                // The destructor wakes a blocked accept by shutting the socket down, which ends
                // the loop through the error or through m_stop.
                if (connection < 0 || m_stop) break;
                // Counted before the close, so a client that has seen its connection end finds it
                // already in the count.
                ++m_accepted;
                ::close(connection);
            }
        });
    }
    ~ClosingPort()
    {
        // The flag is set before the shutdown that wakes the thread. The descriptor is closed only
        // after the join, since its number could otherwise be reused while the thread still passes
        // it to accept.
        m_stop = true;
        ::shutdown(m_socket, SHUT_RDWR);
        m_thread.join();
        ::close(m_socket);
    }
    CORB::idlInterfaceVersion_ptr Reference() const
    {
        CORBA::ORB_var orb = CORB_Orb::GetORB();
        std::string url = "corbaloc::1.2@127.0.0.1:" + std::to_string(m_port) + "/Nothing";
        CORBA::Object_var object = orb->string_to_object(url.c_str());
        // A corbaloc reference carries no type, so a checked narrow would have to ask the server.
        // The unchecked one makes no call and leaves the count of connections alone.
        return CORB::idlInterfaceVersion::_unchecked_narrow(object);
    }
    int Accepted() const { return m_accepted; }

private:
    int m_socket = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_accepted{0};
    std::thread m_thread;
};

}  // namespace

TEST_F(CORB_Remote, FailureReachesTheClientWithEveryMember)
{
    try {
        Command("failure");
        FAIL() << "no failure raised";
    } catch (const CORB::idlFailure& raised) {
        // The getters take a level as their last argument: without it they read the failure
        // itself, and level n reads moreInfoSeq[n - 1]. GetCode(1), for example, is the code of
        // moreInfoSeq[0].
        CORB_Failure failure(raised);
        EXPECT_EQ(failure.GetCode(), 1054000u);
        EXPECT_EQ(failure.GetMessage(), RWWString(L"it failed \u20ac"));
        ASSERT_EQ(failure.GetParameterCount(), 10u);
        std::wostringstream expected;
        expected << L"code = 1054000\nmessage = 'it failed \u20ac'\nparameterSeq.length() = 10\n";
        for (int j = 0; j < 10; ++j) {
            RWWString parameter;
            failure.GetParameter(parameter, j);
            EXPECT_EQ(parameter.std(), ServantParameter(u'A', j));
            // The length is checked on the sequence as received, in UTF-16 units, because the
            // converted parameter may count fewer characters.
            EXPECT_EQ(raised.parameterSeq[j].length(), 260u);
            expected << L"parameterSeq[" << j << L"] = '" << ServantParameter(u'A', j) << L"'\n";
        }
        EXPECT_EQ(failure.GetCode(1), 1054001u);
        EXPECT_EQ(failure.GetMessage(1), RWWString(L"first cause \u00e9"));
        ASSERT_EQ(failure.GetParameterCount(1), 1u);
        RWWString parameter;
        failure.GetParameter(parameter, 0, 1);
        EXPECT_EQ(parameter.std(), ServantParameter(u'B', 0));
        EXPECT_EQ(failure.GetCode(2), 1054002u);
        EXPECT_EQ(failure.GetMessage(2).length(), 0u);
        EXPECT_EQ(failure.GetParameterCount(2), 0u);

        // The nested entries are printed with the same lines as the failure itself, indented by
        // two spaces. An empty message and an empty parameter list still get their lines.
        expected << L"moreInfoSeq.length() = 2\n"
                 << L"moreInfoSeq[0] =\n"
                 << L"  code = 1054001\n"
                 << L"  message = 'first cause \u00e9'\n"
                 << L"  parameterSeq.length() = 1\n"
                 << L"  parameterSeq[0] = '" << ServantParameter(u'B', 0) << L"'\n"
                 << L"moreInfoSeq[1] =\n"
                 << L"  code = 1054002\n"
                 << L"  message = ''\n"
                 << L"  parameterSeq.length() = 0\n";
        std::wostringstream printed;
        failure.Print(printed);
        EXPECT_EQ(printed.str(), expected.str());
    }
}

TEST_F(CORB_Remote, TheServerInterfaceDerivesFromTheBaseInterfaceOnly)
{
    // _narrow asks the server when the reference names another type.
    CORBA::ORB_var orb = CORB_Orb::GetORB();
    CORBA::Object_var plain = orb->string_to_object(m_servant.Ior().c_str());
    EXPECT_TRUE(plain->_is_a("IDL:CORB/idlBaseInterface:1.0"));
    EXPECT_TRUE(plain->_is_a("IDL:CORB/idlInterfaceVersion:1.0"));
    EXPECT_FALSE(plain->_is_a("IDL:CORB/idlBaseIterator:1.0"));
    // A narrow to a type the object lacks gives nil instead of an exception. The _var takes over
    // the returned reference and releases it.
    EXPECT_FALSE(CORBA::is_nil(CORB::idlBaseInterface_var(CORB::idlBaseInterface::_narrow(plain))));
    EXPECT_TRUE(CORBA::is_nil(CORB::idlBaseIterator_var(CORB::idlBaseIterator::_narrow(plain))));
}

TEST_F(CORB_Remote, VersionNegotiation)
{
    EXPECT_EQ(m_reference->NegotiateVersion(4, 4), 4u);
    struct Case {
        CORB::idlUlong version;
        CORB::idlInterfaceVersion::VersionCompatibility reason;
    };
    // The servant takes 3 to 5: client version 2 is below the range, so the client is too old, and
    // 6 is above it, so the server is.
    const Case cases[] = {{2, CORB::idlInterfaceVersion::CORB_IVClientVersionTooOld},
                          {6, CORB::idlInterfaceVersion::CORB_IVServerVersionTooOld}};
    for (const Case& c : cases) {
        try {
            m_reference->NegotiateVersion(c.version, c.version);
            // ADD_FAILURE lets the loop go on to the next case, where FAIL would leave the test.
            ADD_FAILURE() << "accepted " << c.version;
        } catch (const CORB::idlInterfaceVersion::IncompatibleVersions& incompatible) {
            EXPECT_EQ(incompatible.reason, c.reason);
            EXPECT_EQ(incompatible.minServerVersion, 3u);
            EXPECT_EQ(incompatible.maxServerVersion, 5u);
        }
    }
}

TEST_F(CORB_Remote, OnlyOperationsThatListTheFailureRaiseIt)
{
    CORB::idlInterfaceVersion_var failing = m_servant.FailingReference();
    try {
        // The text is no command of the probe: the failing object raises its failure, code 77,
        // without looking at the arguments.
        failing->RaiseTestException(CORB_ObjectId().AsIdl(), "anything");
        ADD_FAILURE() << "no failure raised";
    } catch (const CORB::idlFailure& failure) {
        EXPECT_EQ(failure.code, 77u);
    }
    // The stubs of operations that do not list it make no idlFailure of it.
    EXPECT_THROW(failing->NegotiateVersion(4, 4), CORBA::UNKNOWN);
    EXPECT_THROW(failing->pid(), CORBA::UNKNOWN);
}

TEST_F(CORB_Remote, RegistrySettingsRetryTransientFailuresThreeTimes)
{
    RegistryTestStore::SetNumber(kSection, L"DefaultRetryValue", 2);
    RegistryTestStore::SetNumber(kSection, L"DefaultNumRetries", 3);
    RegistryTestStore::SetNumber(kSection, L"DefaultRetryRemote", 1);
    // Init reads the registry, so the stored numbers have no effect before the restart.
    Restart(true);
    Command("transient 3");
    EXPECT_EQ(m_reference->pid(), 4u);  // the fourth call succeeds
    Command("transient 4");
    // Calls 5 to 8 fail: the first try and its three retries use up the four failures, so the next
    // call is number 9 and succeeds.
    EXPECT_THROW(m_reference->pid(), CORBA::TRANSIENT);
    EXPECT_EQ(m_reference->pid(), 9u);  // four more calls failed

    RegistryTestStore::SetNumber(kSection, L"DefaultRetryRemote", 0);
    Restart(true);
    Command("transient 1");
    // Call 10 fails in the server and is not repeated, as remote failures are now excluded. The
    // following call is number 11; a retry would have made this one succeed.
    EXPECT_THROW(m_reference->pid(), CORBA::TRANSIENT);
    EXPECT_EQ(m_reference->pid(), 11u);
}

TEST_F(CORB_Remote, RegistryTimeoutEndsACallThatTakesTooLong)
{
    RegistryTestStore::SetNumber(kSection, L"DefaultCORBAInvocationTimeout", 500);
    Restart(true);
    // The servant takes a minute, far longer than the timeout.
    Command("sleep 60000");
    Clock::time_point start = Clock::now();
    EXPECT_THROW(m_reference->pid(), CORBA::TIMEOUT);
    Clock::duration elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(450));
    EXPECT_LT(elapsed, std::chrono::milliseconds(60000));  // it did not wait for the servant

    // Without set-timeout the value is not used.
    Restart(false);
    // The new command also wakes the call still sleeping in the servant. 800 ms is longer than the
    // stored 500 ms, so the call would time out if the value were used. The answer 2 also shows
    // that the timed-out call was sent only once.
    Command("sleep 800");
    EXPECT_EQ(m_reference->pid(), 2u);
}

TEST_F(CORB_Remote, FailuresTheServerSendsAreRetriedAsThePolicySays)
{
    using namespace CORB_Proprietary;
    struct Case {
        uint32_t mode;
        bool retryRemote;
        const char* failures;
        bool succeeds;
        CORB::idlUlong calls;  // how often the servant was called
    };
    const Case cases[] = {
        {kRetryAlways, true, "transient 3", true, 4},
        {kRetryAlways, true, "transient 4", false, 4},
        {kRetryAlways, true, "commfailure 3", true, 4},
        {kRetryAlways, false, "transient 1", false, 1},
        {kRetryNever, true, "transient 1", false, 1},
        {kRetryStrict, true, "transient 1", true, 2},     // completed no
        {kRetryStrict, true, "commfailure 1", false, 1},  // completed maybe
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.retryRemote << " " << c.failures);
        // Retries are off while the count is read, so this reading is exactly one call.
        SetRetryPolicy(kRetryNever, 0, 0, false);
        CORB::idlUlong before = m_reference->pid();
        Command(c.failures);
        SetRetryPolicy(c.mode, 0, 3, c.retryRemote);
        try {
            CORB::idlUlong calls = m_reference->pid();
            EXPECT_TRUE(c.succeeds);
            // With "transient 3" and a count of 1 before, calls 2 to 4 fail and call 5 succeeds: 5
            // - 1 is 4 calls.
            EXPECT_EQ(calls - before, c.calls);
        } catch (const CORBA::SystemException& failure) {
            EXPECT_FALSE(c.succeeds) << failure._name();
            SetRetryPolicy(kRetryNever, 0, 0, false);
            // The failed call returns no count, so one more call fetches it and is subtracted
            // again. With "transient 4" and a count of 1 before, calls 2 to 5 fail and this one
            // answers 6: 6 - 1 - 1 is 4.
            EXPECT_EQ(m_reference->pid() - before - 1, c.calls);
        }
    }
}

TEST_F(CORB_Remote, RetriesWaitTheInterval)
{
    CORB_Proprietary::SetRetryPolicy(CORB_Proprietary::kRetryAlways, 200, 3, true);
    Command("transient 2");
    Clock::time_point start = Clock::now();
    EXPECT_EQ(m_reference->pid(), 3u);
    // Two failures mean two waits of 200 ms before the third call succeeds.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(400));
}

TEST_F(CORB_Remote, FailuresRaisedHereAreRetriedEvenWhenTheServersAreNot)
{
    // Declared before the reference, so that the port outlives it.
    ClosingPort port;
    CORB::idlInterfaceVersion_var reference = port.Reference();
    struct Case {
        uint32_t mode;
        int tries;
    };
    const Case cases[] = {{CORB_Proprietary::kRetryAlways, 4}, {CORB_Proprietary::kRetryNever, 1}};
    int before = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        CORB_Proprietary::SetRetryPolicy(c.mode, 0, 3, false);
        EXPECT_THROW(reference->pid(), CORBA::SystemException);
        // Each connection is closed at once, so every try has to open a new one and the number
        // accepted equals the tries. The count keeps running: 4 after the first case, then 5,
        // which leaves 1 for the second.
        EXPECT_EQ(port.Accepted() - before, c.tries);
        before = port.Accepted();
    }
}

TEST_F(CORB_Remote, AnOrbStartedWithoutTimeoutHasNone)
{
    // omniORB keeps the timeout of an earlier ORB of the process.
    CORB_Proprietary::SetInvocationTimeout(300);
    m_reference = CORB::idlInterfaceVersion::_nil();
    CORB_Orb::Shutdown();
    // Starting without set-timeout has to clear the 300 ms set above; otherwise the sleep of 800
    // ms would end in a timeout.
    CORB_Orb::Init(0, nullptr, false, nullptr);
    m_reference = m_servant.Reference();
    Command("sleep 800");
    EXPECT_EQ(m_reference->pid(), 1u);
}
