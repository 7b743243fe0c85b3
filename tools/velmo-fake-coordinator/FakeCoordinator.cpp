#include "FakeCoordinator.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <tuple>

using nlohmann::json;

namespace {

// Frame types as the protocol document numbers them. The fake reads and
// writes frames with code of its own, written from the document and not
// shared with the library, so that it checks the library's bytes.
enum : uint16_t {
    kHello = 1,
    kRegister = 2,
    kQueueLength = 3,
    kNext = 4,
    kWithdraw = 5,
    kStatus = 6,
    kTaskMessage = 7,
    kOperatorMessage = 8,
    kFinish = 9,
    kReturn = 10,
    kBye = 11,
    kReply = 64,
    kTask = 65,
    kNoTask = 66,
    kAbort = 67,
    kQuitNow = 68,
};

constexpr uint32_t kLimit = 1048576;

// Reads the payload's values in order; a short payload throws.
class PayloadReader {
public:
    explicit PayloadReader(const std::string& bytes) : m_bytes(bytes) {}
    int32_t Number()
    {
        Need(4);
        const auto* b = reinterpret_cast<const unsigned char*>(m_bytes.data() + m_at);
        m_at += 4;
        return static_cast<int32_t>((uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3]);
    }
    std::string Counted()
    {
        uint32_t size = static_cast<uint32_t>(Number());
        Need(size);
        std::string value = m_bytes.substr(m_at, size);
        m_at += size;
        return value;
    }

private:
    void Need(size_t size) const
    {
        if (m_bytes.size() - m_at < size) {
            throw std::runtime_error("the payload ends early");
        }
    }
    const std::string& m_bytes;
    size_t m_at = 0;
};

void AddWord(std::string& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>(value >> shift));
    }
}

std::string Counted(const std::string& value)
{
    std::string out;
    AddWord(out, static_cast<uint32_t>(value.size()));
    return out + value;
}

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

bool ReadAllOf(int fd, char* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        ssize_t got = ::read(fd, data + done, size - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        done += static_cast<size_t>(got);
    }
    return true;
}

struct Task {
    int32_t index = 0;
    std::string path;
};

struct Connection {
    int id = 0;
    int fd = -1;
    bool bootFailed = false;
    bool withdrawn = false;
    bool closed = false;
    std::optional<uint32_t> waitingNext;
    std::set<int32_t> held;
    std::thread reader;
};

}  // namespace

const char* FakeCoordinator::TypeName(uint16_t type)
{
    static const std::map<uint16_t, const char*> names = {
        {kHello, "HELLO"},
        {kRegister, "REGISTER"},
        {kQueueLength, "QLEN"},
        {kNext, "NEXT"},
        {kWithdraw, "WITHDRAW"},
        {kStatus, "STATUS"},
        {kTaskMessage, "TASKMSG"},
        {kOperatorMessage, "OPCON"},
        {kFinish, "FINISH"},
        {kReturn, "RETURN"},
        {kBye, "BYE"},
        {kReply, "REPLY"},
        {kTask, "TASK"},
        {kNoTask, "NOTASK"},
        {kAbort, "ABORT"},
        {kQuitNow, "QUITNOW"},
    };
    auto found = names.find(type);
    return found != names.end() ? found->second : "UNKNOWN";
}

struct FakeCoordinator::State {
    std::ostream* log = nullptr;
    int listener = -1;
    int port = 0;
    int wake[2] = {-1, -1};
    std::thread acceptor;

    mutable std::mutex lock;
    std::condition_variable changed;
    bool stopping = false;
    int lastConnection = 0;
    std::map<int, std::shared_ptr<Connection>> connections;
    std::deque<int> waiting;  // connections waiting for a task, in order
    std::map<int32_t, Task> tasks;
    std::deque<int32_t> queue;
    std::vector<int32_t> orphaned;
    int32_t lastTask = 0;
    std::map<std::string, int32_t> statuses;
    std::string mappingText = "opened";
    bool holdWithdrawals = false;
    std::function<bool(const json&)> holdReplies;
    std::vector<std::tuple<int, uint32_t, int32_t>> heldReplies;  // connection id, request, status
    bool noTaskWhenEmpty = false;
    std::vector<json> frames;

    // All below run under the lock.
    void Record(json frame)
    {
        if (log != nullptr) {
            *log << frame.dump(-1, ' ', false, json::error_handler_t::replace) << '\n';
            log->flush();
        }
        frames.push_back(std::move(frame));
        changed.notify_all();
    }

    void Send(Connection& connection, uint16_t type, uint32_t request, const std::string& payload, json fields)
    {
        std::string bytes;
        AddWord(bytes, static_cast<uint32_t>(6 + payload.size()));
        bytes.push_back(static_cast<char>(type >> 8));
        bytes.push_back(static_cast<char>(type));
        AddWord(bytes, request);
        bytes += payload;
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t put = ::send(connection.fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (put <= 0 && errno == EINTR) {
                continue;
            }
            if (put <= 0) {
                break;
            }
            done += static_cast<size_t>(put);
        }
        fields["dir"] = "out";
        fields["conn"] = connection.id;
        fields["type"] = TypeName(type);
        fields["req"] = request;
        Record(std::move(fields));
    }

    void Reply(Connection& connection, uint32_t request, int32_t status, const std::string& text = std::string())
    {
        std::string payload;
        AddWord(payload, static_cast<uint32_t>(status));
        payload += Counted(text);
        Send(connection, kReply, request, payload, {{"status", status}, {"text", text}});
    }

    // Answers the frame now, or later when the test holds its answer.
    void ReplyOrHold(Connection& connection, uint32_t request, const json& frame, int32_t status)
    {
        if (holdReplies && holdReplies(frame)) {
            heldReplies.emplace_back(connection.id, request, status);
            return;
        }
        Reply(connection, request, status);
    }

    int32_t StatusFor(const std::string& type) const
    {
        auto found = statuses.find(type);
        return found != statuses.end() ? found->second : 0;
    }

    void HandOut()
    {
        while (!queue.empty() && !waiting.empty()) {
            auto found = connections.find(waiting.front());
            waiting.pop_front();
            if (found == connections.end() || !found->second->waitingNext) {
                continue;
            }
            Connection& connection = *found->second;
            int32_t id = queue.front();
            queue.pop_front();
            const Task& task = tasks[id];
            std::string payload;
            AddWord(payload, static_cast<uint32_t>(id));
            AddWord(payload, static_cast<uint32_t>(task.index));
            payload += Counted(task.path);
            uint32_t request = *connection.waitingNext;
            connection.waitingNext.reset();
            connection.held.insert(id);
            Send(connection, kTask, request, payload, {{"task", id}, {"index", task.index}, {"ticket", task.path}});
        }
    }

    void NoTask(Connection& connection)
    {
        uint32_t request = *connection.waitingNext;
        connection.waitingNext.reset();
        Send(connection, kNoTask, request, std::string(), json::object());
    }

    void Requeue(int32_t id)
    {
        queue.push_front(id);
        HandOut();
    }

    // Decodes the frame into its record and answers it.
    void Handle(Connection& connection, uint16_t type, uint32_t request, const std::string& payload)
    {
        json frame = {{"dir", "in"}, {"conn", connection.id}, {"type", TypeName(type)}, {"req", request}};
        PayloadReader in(payload);
        try {
            switch (type) {
            case kHello:
                frame["process"] = in.Counted();
                frame["name"] = in.Counted();
                frame["commId"] = in.Number();
                Record(frame);
                Reply(connection, request, StatusFor("HELLO"));
                return;
            case kRegister: {
                frame["name"] = in.Counted();
                std::string bootFailure = in.Counted();
                frame["bootFailure"] = bootFailure;
                frame["store"] = in.Counted();
                int32_t fresh = in.Number();
                frame["fresh"] = fresh;
                frame["prefix"] = in.Counted();
                int32_t count = in.Number();
                json services = json::array();
                for (int32_t i = 0; i < count; ++i) {
                    services.push_back(in.Counted());
                }
                frame["services"] = services;
                Record(frame);
                connection.bootFailed = !bootFailure.empty();
                if (fresh == 0) {
                    std::sort(orphaned.begin(), orphaned.end());
                    queue.insert(queue.begin(), orphaned.begin(), orphaned.end());
                    orphaned.clear();
                }
                Reply(connection, request, StatusFor("REGISTER"), mappingText);
                return;
            }
            case kQueueLength:
                Record(frame);
                Reply(connection, request, static_cast<int32_t>(queue.size()));
                return;
            case kNext:
                Record(frame);
                connection.waitingNext = request;
                if (connection.bootFailed || connection.withdrawn || (noTaskWhenEmpty && queue.empty())) {
                    NoTask(connection);
                    return;
                }
                waiting.push_back(connection.id);
                HandOut();
                return;
            case kWithdraw:
                Record(frame);
                connection.withdrawn = true;
                if (!holdWithdrawals && connection.waitingNext) {
                    NoTask(connection);
                }
                return;
            case kStatus:
                frame["task"] = in.Number();
                frame["index"] = in.Number();
                frame["reserved"] = in.Number();
                frame["percent"] = in.Number();
                Record(frame);
                ReplyOrHold(connection, request, frame, StatusFor("STATUS"));
                return;
            case kTaskMessage:
            case kOperatorMessage: {
                if (type == kTaskMessage) {
                    frame["index"] = in.Number();
                    frame["task"] = in.Number();
                }
                frame["class"] = in.Number();
                frame["code"] = in.Number();
                std::string text = in.Counted();
                frame["text"] = text;
                frame["hex"] = Hex(text);
                Record(frame);
                ReplyOrHold(connection, request, frame, StatusFor(TypeName(type)));
                return;
            }
            case kFinish: {
                int32_t id = in.Number();
                frame["task"] = id;
                frame["failed"] = in.Number();
                frame["ticket"] = in.Counted();
                Record(frame);
                bool known = connection.held.erase(id) > 0;
                Reply(connection, request, known ? StatusFor("FINISH") : 14);
                return;
            }
            case kReturn: {
                int32_t id = in.Number();
                frame["task"] = id;
                Record(frame);
                if (connection.held.erase(id) > 0) {
                    Requeue(id);
                }
                return;
            }
            case kBye:
                frame["restart"] = in.Number();
                Record(frame);
                return;
            default:
                frame["hex"] = Hex(payload);
                Record(frame);
                return;
            }
        } catch (const std::exception& e) {
            frame["error"] = e.what();
            Record(frame);
        }
    }

    void Serve(std::shared_ptr<Connection> connection)
    {
        for (;;) {
            unsigned char head[10];
            if (!ReadAllOf(connection->fd, reinterpret_cast<char*>(head), 4)) {
                break;
            }
            uint32_t length =
                (uint32_t(head[0]) << 24) | (uint32_t(head[1]) << 16) | (uint32_t(head[2]) << 8) | head[3];
            if (length < 6 || length > kLimit) {
                std::lock_guard<std::mutex> hold(lock);
                Record({{"dir", "in"}, {"conn", connection->id}, {"type", "REFUSED"}, {"length", length}});
                break;
            }
            if (!ReadAllOf(connection->fd, reinterpret_cast<char*>(head + 4), 6)) {
                break;
            }
            std::string payload(length - 6, '\0');
            if (!payload.empty() && !ReadAllOf(connection->fd, payload.data(), payload.size())) {
                break;
            }
            uint16_t type = static_cast<uint16_t>((head[4] << 8) | head[5]);
            uint32_t request =
                (uint32_t(head[6]) << 24) | (uint32_t(head[7]) << 16) | (uint32_t(head[8]) << 8) | head[9];
            std::lock_guard<std::mutex> hold(lock);
            Handle(*connection, type, request, payload);
        }
        std::lock_guard<std::mutex> hold(lock);
        for (int32_t id : connection->held) {
            orphaned.push_back(id);
        }
        connection->held.clear();
        connection->waitingNext.reset();
        connection->closed = true;
        ::shutdown(connection->fd, SHUT_RDWR);
        Record({{"dir", "in"}, {"conn", connection->id}, {"type", "CLOSED"}});
    }

    void Accept()
    {
        for (;;) {
            pollfd fds[2] = {{listener, POLLIN, 0}, {wake[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                continue;
            }
            if (fds[1].revents != 0) {
                return;
            }
            int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            std::lock_guard<std::mutex> hold(lock);
            auto connection = std::make_shared<Connection>();
            connection->id = ++lastConnection;
            connection->fd = fd;
            connections[connection->id] = connection;
            connection->reader = std::thread([this, connection] { Serve(connection); });
        }
    }
};

FakeCoordinator::FakeCoordinator(std::ostream* log) : m_state(std::make_shared<State>())
{
    State& state = *m_state;
    state.log = log;
    state.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof(address);
    if (state.listener < 0 || ::bind(state.listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(state.listener, 16) != 0 ||
        ::getsockname(state.listener, reinterpret_cast<sockaddr*>(&address), &size) != 0 || ::pipe(state.wake) != 0) {
        throw std::runtime_error(std::string("fake coordinator: ") + std::strerror(errno));
    }
    state.port = ntohs(address.sin_port);
    state.acceptor = std::thread([&state] { state.Accept(); });
}

FakeCoordinator::~FakeCoordinator()
{
    State& state = *m_state;
    char stop = 1;
    (void)!::write(state.wake[1], &stop, 1);
    state.acceptor.join();
    std::vector<std::shared_ptr<Connection>> connections;
    {
        std::lock_guard<std::mutex> hold(state.lock);
        for (auto& entry : state.connections) {
            ::shutdown(entry.second->fd, SHUT_RDWR);
            connections.push_back(entry.second);
        }
    }
    for (auto& connection : connections) {
        connection->reader.join();
        ::close(connection->fd);
    }
    ::close(state.listener);
    ::close(state.wake[0]);
    ::close(state.wake[1]);
}

int FakeCoordinator::Port() const { return m_state->port; }

int32_t FakeCoordinator::AddTask(int32_t serviceIndex, const std::string& ticketPath)
{
    std::lock_guard<std::mutex> hold(m_state->lock);
    int32_t id = ++m_state->lastTask;
    m_state->tasks[id] = Task{serviceIndex, ticketPath};
    m_state->queue.push_back(id);
    m_state->HandOut();
    return id;
}

void FakeCoordinator::SetStatus(const std::string& frameType, int32_t status)
{
    std::lock_guard<std::mutex> hold(m_state->lock);
    m_state->statuses[frameType] = status;
}

void FakeCoordinator::SetMappingText(const std::string& text)
{
    std::lock_guard<std::mutex> hold(m_state->lock);
    m_state->mappingText = text;
}

void FakeCoordinator::SetNoTaskWhenEmpty(bool noTask)
{
    std::lock_guard<std::mutex> hold(m_state->lock);
    m_state->noTaskWhenEmpty = noTask;
}

void FakeCoordinator::HoldWithdrawals(bool hold)
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->holdWithdrawals = hold;
}

void FakeCoordinator::HoldReplies(std::function<bool(const json& frame)> which)
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->holdReplies = std::move(which);
}

void FakeCoordinator::ReleaseReplies()
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    State& state = *m_state;
    state.holdReplies = nullptr;
    for (const auto& [id, request, status] : state.heldReplies) {
        auto found = state.connections.find(id);
        if (found != state.connections.end() && !found->second->closed) {
            state.Reply(*found->second, request, status);
        }
    }
    state.heldReplies.clear();
}

void FakeCoordinator::SendAbort(int32_t taskId, const std::string& reason)
{
    std::lock_guard<std::mutex> hold(m_state->lock);
    std::string payload;
    AddWord(payload, static_cast<uint32_t>(taskId));
    payload += Counted(reason);
    for (auto& entry : m_state->connections) {
        if (entry.second->closed) {
            continue;
        }
        m_state->Send(*entry.second, kAbort, 0, payload, {{"task", taskId}, {"reason", reason}});
    }
}

void FakeCoordinator::SendQuitNow()
{
    std::lock_guard<std::mutex> hold(m_state->lock);
    for (auto& entry : m_state->connections) {
        if (entry.second->closed) {
            continue;
        }
        m_state->Send(*entry.second, kQuitNow, 0, std::string(), json::object());
    }
}

std::vector<int32_t> FakeCoordinator::Queue() const
{
    std::lock_guard<std::mutex> hold(m_state->lock);
    return std::vector<int32_t>(m_state->queue.begin(), m_state->queue.end());
}

std::vector<json> FakeCoordinator::Frames() const
{
    std::lock_guard<std::mutex> hold(m_state->lock);
    return m_state->frames;
}

std::vector<json> FakeCoordinator::Incoming(const std::string& type) const
{
    std::vector<json> found;
    for (const json& frame : Frames()) {
        if (frame["dir"] == "in" && frame["type"] == type) {
            found.push_back(frame);
        }
    }
    return found;
}

int FakeCoordinator::ClosedPort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        port = ntohs(address.sin_port);
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return port;
}

bool FakeCoordinator::WaitFor(const std::function<bool(const std::vector<json>&)>& predicate, int timeoutMs)
{
    std::unique_lock<std::mutex> hold(m_state->lock);
    return m_state->changed.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                                     [&] { return predicate(m_state->frames); });
}

void FakeCoordinator::WakeWaiters()
{
    std::lock_guard<std::mutex> hold(m_state->lock);
    m_state->changed.notify_all();
}

bool FakeCoordinator::WaitForFrames(const std::string& type, size_t count, int timeoutMs)
{
    return WaitFor(
        [&](const std::vector<json>& frames) {
            return static_cast<size_t>(std::count_if(frames.begin(), frames.end(), [&](const json& frame) {
                       return frame["dir"] == "in" && frame["type"] == type;
                   })) >= count;
        },
        timeoutMs);
}
