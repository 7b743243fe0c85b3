#pragma once
// A coordinator for tests: listens on 127.0.0.1 (a free port), serves any
// number of processors one after another or at once, and keeps its task
// queue for as long as it runs. A task handed out and neither finished nor
// returned when its processor's connection ends goes to the front of the
// queue when a processor registers as restarted. Every frame, in and out,
// is recorded as one JSON object (and written as a line to the log stream
// when one is given).
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class FakeCoordinator {
public:
    explicit FakeCoordinator(std::ostream* log = nullptr);
    ~FakeCoordinator();
    FakeCoordinator(const FakeCoordinator&) = delete;
    FakeCoordinator& operator=(const FakeCoordinator&) = delete;

    int Port() const;

    // Queues a task and answers its id (1, 2, ...); a processor waiting
    // for a task gets it at once.
    int32_t AddTask(int32_t serviceIndex, const std::string& ticketPath);
    // The status answered to frames of the type ("HELLO", "REGISTER",
    // "STATUS", "TASKMSG", "OPCON", "FINISH"); 0 unless set.
    void SetStatus(const std::string& frameType, int32_t status);
    // The text answered to a registration (how the store was opened).
    void SetMappingText(const std::string& text);
    // While held, a withdrawal does not answer the waiting request for a
    // task, so that a task queued meanwhile crosses the withdrawal.
    void HoldWithdrawals(bool hold);
    // While set, the answers to the incoming progress and message frames
    // ("STATUS", "TASKMSG", "OPCON") that the filter picks wait, so that the
    // processor stays inside that call (between two files of a task, or in
    // the middle of one) until the test lets it go on. ReleaseReplies
    // clears the filter and answers the held frames in order.
    void HoldReplies(std::function<bool(const nlohmann::json& frame)> which);
    void ReleaseReplies();
    // When set, a request for a task while the queue is empty is answered
    // at once with "no task" (so a processor's task loop ends); otherwise
    // it waits for a task.
    void SetNoTaskWhenEmpty(bool noTask);
    // Unsolicited frames to every connected processor.
    void SendAbort(int32_t taskId, const std::string& reason);
    void SendQuitNow();

    // The ids of the queued tasks in the order they will be handed out.
    std::vector<int32_t> Queue() const;
    std::vector<nlohmann::json> Frames() const;
    // The frames of the type that came in, in order.
    std::vector<nlohmann::json> Incoming(const std::string& type) const;
    // Waits until the predicate holds for the frames so far (checked at
    // every new frame); false after the timeout.
    bool WaitFor(const std::function<bool(const std::vector<nlohmann::json>&)>& predicate, int timeoutMs = 10000);
    // Waits for count frames coming in of the type.
    bool WaitForFrames(const std::string& type, size_t count, int timeoutMs = 10000);
    // Has every wait check its predicate again (one that also reads state
    // of the caller's own).
    void WakeWaiters();

    // A loopback port that nobody listens on (bound, read and let go).
    static int ClosedPort();

    // The frame types' names, as the JSON lines write them.
    static const char* TypeName(uint16_t type);

private:
    struct State;
    std::shared_ptr<State> m_state;
};
