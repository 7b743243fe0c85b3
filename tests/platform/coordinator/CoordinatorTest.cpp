/*
 * Exercises the coordinator client library over a loopback connection to a fake coordinator that
 * records the frames passing through it. A test registers a processor, queues tasks backed by real
 * ticket files, takes and finishes them through the QMW calls, and then compares the recorded
 * frames with what it did. Where a frame can arrive later than the call that caused it, the test
 * waits for it before reading the record. Frame counts run on through a whole test, even across
 * several registrations.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "FakeCoordinator.h"
#include "coordinator/QMW.h"
#include "fixture/TicketFile.h"
#include "jtlib/JTFree.h"
#include "jtlib/JTFullJobTicket.h"
#include "testsupport/TestSupport.h"

namespace {

using nlohmann::json;

// Takes a task on a thread of its own (the call blocks until the coordinator answers).
std::thread TakeInThread(QMWHandle handle, int32_t& result)
{
    // The result is written through a reference, so the caller's variable must outlive the thread
    // and may be read after the join. The ticket starts as null because the release below also
    // runs when the take ended without a task.
    return std::thread([handle, &result] {
        int32_t id = 0, index = 0;
        QMWJobTicket ticket = nullptr;
        result = QMWGetNextTask(handle, &id, &index, &ticket);
        QMWReleaseTicket(ticket);
    });
}

class Coordinator : public ::testing::Test {
protected:
    QMWHandle Register(bool fresh = true)
    {
        QMWHandle handle = 0;
        EXPECT_EQ(QMWConnectToCoord(&handle, "127.0.0.1", m_fake.Port(), "proc", "Tester", 3), 0);
        // Writable arrays are needed because the record takes char* names, to which a string
        // literal does not convert.
        char archive[] = "Archive";
        char retrieve[] = "Retrieve";
        char* services[] = {archive, retrieve};
        int32_t entries[2] = {};
        QMWInitRecord init{};
        init.qmwName = "Tester";
        init.persistentStore = "/tmp/x.pst";
        // A fresh start gives up tasks held from an earlier run; passing false registers as a
        // restarted processor, which gets such a task back.
        init.freshStart = fresh ? 1 : 0;
        init.serviceCount = 2;
        init.serviceNames = services;
        init.serviceEntries = entries;
        EXPECT_EQ(QMWInitCommWithCust(handle, &init, nullptr), 0);
        return handle;
    }

    // A real ticket file in the test's folder: the coordinator library
    // opens a task's ticket when it hands the task out.
    std::string Ticket(const std::string& name)
    {
        std::string path = m_dir.file(name);
        jtfixture::WriteRawTicket(path, "/KVR_LockJob false", {});
        return path;
    }

    testsupport::TempDir m_dir;
    FakeCoordinator m_fake;
};

TEST_F(Coordinator, ATaskTravelsFromTheQueueToFinish)
{
    QMWHandle handle = Register();
    std::string a = Ticket("a.pdf");
    m_fake.AddTask(1, a);
    EXPECT_EQ(QMWGetQueueLength(handle), 1);
    int32_t id = 0, index = -1;
    QMWJobTicket ticket = nullptr;
    ASSERT_EQ(QMWGetNextTask(handle, &id, &index, &ticket), 1);
    EXPECT_EQ(id, 1);
    // The 1 given to AddTask comes back as the service index, which is Retrieve in the list that
    // Register sends (Archive is 0).
    EXPECT_EQ(index, 1);
    EXPECT_EQ(QMWTicketPath(ticket), a);
    EXPECT_EQ(QMWSetTaskStatus(handle, id, index, 0, 50), 0);
    // The zero in the middle shows that the length argument bounds the message, not a terminator:
    // 'a', 0, 'b' must arrive as hex 61 00 62.
    const char bytes[] = {'a', '\0', 'b'};
    EXPECT_EQ(QMWTaskMesg(handle, index, id, 2, 1999, bytes, 3), 0);
    EXPECT_EQ(QMWFinishTask(handle, id, ticket, 0), 0);
    EXPECT_EQ(QMWFinishTask(handle, 77, nullptr, 1), 14);  // a task the coordinator never handed out
    EXPECT_EQ(QMWShutDown(handle), 0);
    // The goodbye frame may reach the fake after QMWShutDown has returned, so it is awaited before
    // the record is read.
    ASSERT_TRUE(m_fake.WaitForFrames("BYE", 1));

    EXPECT_EQ(m_fake.Incoming("TASKMSG").at(0)["hex"], "610062");
    json finish = m_fake.Incoming("FINISH").at(0);
    EXPECT_EQ(finish["task"], 1);
    EXPECT_EQ(finish["failed"], 0);
    EXPECT_EQ(finish["ticket"], a);
    EXPECT_EQ(m_fake.Incoming("BYE").at(0)["restart"], 0);
    // After the shutdown the handle no longer stands for a connection, and calls on it must say
    // so.
    EXPECT_EQ(QMWSetTaskStatus(handle, 1, 0, 0, 1), QMW_NO_COORD_CONNECTION);
}

TEST_F(Coordinator, TicketsAreWholeTicketFilesAndOnesThatDoNotOpenFailTheirTask)
{
    QMWHandle handle = Register();
    testsupport::WriteFile(m_dir.file("damaged.pdf"), "%PDF-1.4 no ticket here\n");
    m_fake.AddTask(0, m_dir.file("missing.pdf"));
    m_fake.AddTask(0, m_dir.file("damaged.pdf"));
    std::string good = Ticket("good.pdf");
    m_fake.AddTask(0, good);
    int32_t id = 0, index = -1;
    QMWJobTicket ticket = nullptr;
    // One call passes over two tasks. Ids follow the order of adding, so task 1 (missing file) and
    // task 2 (no ticket inside) are reported as failed, and the caller receives task 3.
    ASSERT_EQ(QMWGetNextTask(handle, &id, &index, &ticket), 1);
    EXPECT_EQ(id, 3);
    auto* record = static_cast<t_JTFullJobTicket*>(ticket);
    ASSERT_NE(record->jobTicket, nullptr);
    EXPECT_EQ(std::string(record->path, record->pathLength), good);
    // The error text describes the latest failure, which is task 2 and not task 1.
    EXPECT_NE(std::string(QMWGetLastCommError()).find("damaged.pdf of task 2 cannot be opened"), std::string::npos);

    // Finishing writes the ticket back over its file, as a whole ticket.
    const std::string before = testsupport::ReadFile(good);
    EXPECT_EQ(QMWFinishTask(handle, id, ticket, 0), 0);
    EXPECT_NE(testsupport::ReadFile(good), before);
    int32_t error = 0;
    const char* reason = nullptr;
    t_JTFullJobTicket* reopened = OpenFullJobTicket(good.c_str(), static_cast<int32_t>(good.size()), &error, &reason);
    ASSERT_NE(reopened, nullptr) << reason;
    // The inner ticket is released first, since its pointer is read from the record that the next
    // call closes.
    JTFreeFullJobTicket(reopened->jobTicket);
    CloseFullJobTicket(reopened);
    QMWShutDown(handle);

    std::vector<std::pair<int, int>> finished;
    for (const json& frame : m_fake.Incoming("FINISH")) {
        finished.emplace_back(frame["task"].get<int>(), frame["failed"].get<int>());
    }
    // The two unopenable tasks were finished with failed = 1 by the library itself; the test
    // finished task 3 alone.
    EXPECT_EQ(finished, (std::vector<std::pair<int, int>>{{1, 1}, {2, 1}, {3, 0}}));
}

TEST_F(Coordinator, ConnectionFailuresHaveTheirStatuses)
{
    QMWHandle handle = 0;
    EXPECT_EQ(QMWConnectToCoord(&handle, "127.0.0.1", FakeCoordinator::ClosedPort(), "p", "n", 0), QMW_CANT_CONNECT);
    EXPECT_EQ(handle, 0);
    EXPECT_NE(std::string(QMWGetLastCommError()).find("connect to 127.0.0.1:"), std::string::npos);
    // The unknown handle has to be noticed before the null record is used.
    EXPECT_EQ(QMWInitCommWithCust(12345, nullptr, nullptr), QMW_NO_COORD_CONNECTION);

    // The two statuses differ in what they leave behind: 70 is passed to the caller together with
    // a live handle, which must be shut down later, while 99 refuses the connection and leaves the
    // handle 0.
    m_fake.SetStatus("HELLO", 70);
    EXPECT_EQ(QMWConnectToCoord(&handle, "127.0.0.1", m_fake.Port(), "p", "n", 0), 70);
    EXPECT_NE(handle, 0);
    m_fake.SetStatus("HELLO", 99);
    QMWHandle refused = 0;
    EXPECT_EQ(QMWConnectToCoord(&refused, "127.0.0.1", m_fake.Port(), "p", "n", 0), 99);
    EXPECT_EQ(refused, 0);
    QMWShutDown(handle);
}

TEST_F(Coordinator, AbortsAndQuitNowArriveUnasked)
{
    // The callback is a lambda without captures, so it can reach the counter only because that is
    // static. It is atomic as the callback may run on a thread other than the test's.
    static std::atomic<int> quitNow{0};
    QMWHandle handle = 0;
    ASSERT_EQ(QMWConnectToCoord(&handle, "127.0.0.1", m_fake.Port(), "p", "n", 0), 0);
    char name[] = "Archive";
    char* services[] = {name};
    QMWInitRecord init{};
    init.qmwName = "n";
    init.serviceCount = 1;
    init.serviceNames = services;
    QMWCustRecord cust{};
    cust.quitNow = [] { return ++quitNow; };
    ASSERT_EQ(QMWInitCommWithCust(handle, &init, &cust), 0);
    const char* reason = nullptr;
    int32_t length = 0;
    EXPECT_EQ(QMWCheckForAbort(handle, 5, &reason, &length), 0);
    m_fake.SendAbort(5, "operator said so");
    m_fake.SendQuitNow();
    // The answer to a request comes after the unasked frames sent before it.
    EXPECT_EQ(QMWGetQueueLength(handle), 0);
    EXPECT_EQ(QMWCheckForAbort(handle, 5, &reason, &length), 1);
    EXPECT_EQ(std::string(reason, length), "operator said so");
    EXPECT_EQ(quitNow.load(), 1);
    QMWShutDown(handle);
}

TEST_F(Coordinator, AWithdrawalAnswersTheWaitingTakeAndACrossingTaskGoesBack)
{
    QMWHandle handle = Register();
    int32_t result = -1;
    std::thread taker = TakeInThread(handle, result);
    // Withdrawing before the request has reached the coordinator would test a different case, so
    // the test waits until the take is really pending.
    ASSERT_TRUE(m_fake.WaitForFrames("NEXT", 1));
    EXPECT_EQ(QMWWithdrawNextTask(handle), 0);
    taker.join();
    EXPECT_EQ(result, 0);
    ASSERT_TRUE(m_fake.WaitFor(
        [](const std::vector<json>& frames) { return !frames.empty() && frames.back()["type"] == "NOTASK"; }));
    QMWShutDown(handle);

    // With withdrawals held back, the fake leaves the second WITHDRAW unanswered. A task added
    // then crosses it on the way: the client has already given up the take, so it must answer 0 to
    // its caller and send the task back.
    m_fake.HoldWithdrawals(true);
    QMWHandle second = Register();
    std::thread crossing = TakeInThread(second, result);
    // The count is 2 because the NEXT of the first half is still in the record; the same holds for
    // WITHDRAW below.
    ASSERT_TRUE(m_fake.WaitForFrames("NEXT", 2));
    EXPECT_EQ(QMWWithdrawNextTask(second), 0);
    ASSERT_TRUE(m_fake.WaitForFrames("WITHDRAW", 2));
    int32_t id = m_fake.AddTask(0, Ticket("crossing.pdf"));
    crossing.join();
    EXPECT_EQ(result, 0);
    ASSERT_TRUE(m_fake.WaitForFrames("RETURN", 1));
    EXPECT_EQ(m_fake.Incoming("RETURN").at(0)["task"], id);
    // The returned task is in the queue again, so nothing was lost in the crossing.
    EXPECT_EQ(m_fake.Queue(), std::vector<int32_t>{id});
    QMWShutDown(second);
}

TEST_F(Coordinator, ATaskHeldByAVanishedProcessorGoesFirstToTheRestartedOne)
{
    m_fake.AddTask(0, Ticket("t1.pdf"));
    m_fake.AddTask(0, Ticket("t2.pdf"));
    m_fake.AddTask(0, Ticket("t3.pdf"));
    // A processor that ends without finishing or returning its task.
    QMWHandle first = Register();
    int32_t id = 0, index = 0;
    QMWJobTicket ticket = nullptr;
    ASSERT_EQ(QMWGetNextTask(first, &id, &index, &ticket), 1);
    ASSERT_EQ(id, 1);
    QMWReleaseTicket(ticket);
    QMWShutDown(first);
    // The fake learns of the lost connection on its own time; until then it could not tell that
    // task 1 has no living owner.
    ASSERT_TRUE(m_fake.WaitForFrames("CLOSED", 1));
    EXPECT_EQ(m_fake.Queue(), (std::vector<int32_t>{2, 3}));

    // A fresh processor does not bring task 1 back into the queue, which stays at 2 and 3.
    QMWHandle fresh = Register(true);
    EXPECT_EQ(m_fake.Queue(), (std::vector<int32_t>{2, 3}));
    QMWShutDown(fresh);
    QMWHandle restarted = Register(false);
    // The restarted processor counts the held task too: task 1 plus the queued 2 and 3 make 3, and
    // task 1 is handed out first.
    EXPECT_EQ(QMWGetQueueLength(restarted), 3);
    ASSERT_EQ(QMWGetNextTask(restarted, &id, &index, &ticket), 1);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(QMWFinishTask(restarted, id, ticket, 0), 0);
    QMWShutDown(restarted);
}

TEST_F(Coordinator, ConcurrentCallsLoseNothingAndKeepEachThreadsOrder)
{
    // 16,000 round trips: about three seconds, the price of the check.
    constexpr int kThreads = 8;
    constexpr int kCalls = 1000;
    QMWHandle handle = Register();
    int32_t taken = 0;
    // This take stays blocked while the senders run, because the task it waits for is added after
    // they are joined. Calls from other threads must get through on the same handle meanwhile.
    std::thread taker = TakeInThread(handle, taken);
    std::vector<std::thread> senders;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i) {
                std::string text = std::to_string(i);
                // Each sender has a task number of its own, 100 to 107, and uses the loop counter
                // as message code, so the record shows per thread whether anything is missing or
                // out of order. The progress value i % 101 stays within 0 to 100.
                if (QMWSetTaskStatus(handle, 100 + t, 0, 0, i % 101) != 0 ||
                    QMWTaskMesg(handle, 0, 100 + t, 1, i, text.data(), static_cast<int32_t>(text.size())) != 0) {
                    ++failures;
                }
                // Thread 0 mixes in ten unasked abort frames, at i = 0, 100, up to 900, so that
                // they arrive between the answers to requests.
                if (t == 0 && i % 100 == 0) {
                    m_fake.SendAbort(100 + t, "abort " + text);
                }
            }
        });
    }
    for (std::thread& sender : senders) {
        sender.join();
    }
    m_fake.AddTask(0, Ticket("t.pdf"));
    taker.join();
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(failures.load(), 0);
    const char* reason = nullptr;
    int32_t length = 0;
    EXPECT_EQ(QMWCheckForAbort(handle, 100, &reason, &length), 1);
    QMWShutDown(handle);

    std::map<int, int> nextCode;
    std::map<int, int> statuses;
    for (const json& frame : m_fake.Incoming("TASKMSG")) {
        int task = frame["task"];
        // A missing map entry starts at 0, so the codes of a task must run 0, 1, 2 and so on. The
        // order between different tasks is left open.
        EXPECT_EQ(frame["code"], nextCode[task]) << task;
        nextCode[task] = frame["code"].get<int>() + 1;
    }
    for (const json& frame : m_fake.Incoming("STATUS")) {
        ++statuses[frame["task"].get<int>()];
    }
    for (int t = 0; t < kThreads; ++t) {
        // The last code is 999, so the next expected one must be 1000; a tail lost at the end
        // would show here and not in the loop above.
        EXPECT_EQ(nextCode[100 + t], kCalls);
        EXPECT_EQ(statuses[100 + t], kCalls);
    }
}

TEST_F(Coordinator, AFrameOverTheLimitIsRefused)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(m_fake.Port()));
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // The first four bytes are a big-endian length: 0x00100007 is 1,048,576 + 7. Ten bytes in all
    // are sent, so the refusal has to come from the announced length and not from the data.
    const unsigned char head[] = {0x00, 0x10, 0x00, 0x07, 0, 1, 0, 0, 0, 1};  // 1 MiB + 7 bytes
    ASSERT_EQ(::write(fd, head, sizeof(head)), static_cast<ssize_t>(sizeof(head)));
    EXPECT_TRUE(m_fake.WaitForFrames("REFUSED", 1));
    char byte = 0;
    // A result of 0 is the orderly end of the stream; an error would give -1.
    EXPECT_EQ(::read(fd, &byte, 1), 0);  // the fake closed the connection
    ::close(fd);
}

}  // namespace
