/*
 * Connects a process to the coordinator over TCP and carries its calls as frames. A call meant for
 * the coordinator looks its handle up in s_connections, builds a payload with Writer and sends it
 * through a Connection, whose reader thread hands the answer back by request number. The same
 * thread records aborts and runs the quit callback, which arrive unasked. QMWConnectToCoord must
 * come first, as it alone makes handles; QMWShutDown and QMWRestart end them. Failure texts go to
 * one process-wide string, and tickets are opened, written and released through a replaceable set
 * of calls.
 */
#include "coordinator/QMW.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "coordinator/QMWWire.h"
#include "jtlib/JTFree.h"
#include "jtlib/JTFullJobTicket.h"

using qmwwire::Frame;
using qmwwire::Reader;
using qmwwire::Writer;

namespace {

// Taken while m_lock or s_tableLock is held, so no code may take another lock while holding this
// one.
std::mutex s_errorLock;
std::string s_lastError;

void SetCommError(const std::string& text)
{
    std::lock_guard<std::mutex> hold(s_errorLock);
    s_lastError = text;
}

// The default ticket calls: whole ticket files through the job-ticket
// library. The coordinator names a ticket in the library's path form.
QMWJobTicket OpenWholeTicket(const char* path)
{
    if (path == nullptr) {
        return nullptr;
    }
    int32_t error = 0;
    const char* reason = nullptr;
    return OpenFullJobTicket(path, static_cast<int32_t>(std::strlen(path)), &error, &reason);
}

// A task's ticket is written as a whole ticket file over the file it
// came from.
int32_t WriteWholeTicket(QMWJobTicket ticket)
{
    auto* record = static_cast<t_JTFullJobTicket*>(ticket);
    return WriteFullJobTicket(record->path, record->pathLength, record->jobTicket);
}

// The ticket must not be null; QMWFinishTask and QMWReleaseTicket check that first. Content and
// record are freed in two steps, and the pointer is cleared between them so that
// CloseFullJobTicket is not handed a dangling one.
void ReleaseWholeTicket(QMWJobTicket ticket)
{
    auto* record = static_cast<t_JTFullJobTicket*>(ticket);
    JTFreeFullJobTicket(record->jobTicket);
    record->jobTicket = nullptr;
    CloseFullJobTicket(record);
}

// Gives an empty string in place of null, since QMWFinishTask assigns the result to a std::string.
// The text belongs to the record, so it must be copied before the ticket is released.
const char* PathOfWholeTicket(QMWJobTicket ticket)
{
    const auto* record = static_cast<const t_JTFullJobTicket*>(ticket);
    return record != nullptr && record->path != nullptr ? record->path : "";
}

constexpr QMWTicketCalls kWholeTickets = {&OpenWholeTicket, &WriteWholeTicket, &ReleaseWholeTicket,
                                          &PathOfWholeTicket};
std::mutex s_ticketLock;
QMWTicketCalls s_ticketCalls = kWholeTickets;

// Hands out a copy, so the lock is not held while a ticket file is read or written.
QMWTicketCalls TicketCalls()
{
    std::lock_guard<std::mutex> hold(s_ticketLock);
    return s_ticketCalls;
}

// One socket and the thread that reads it. Callers on several threads may share it: each waits for
// its own request number, while the reader is the only one that takes frames off the socket. It
// owns the descriptor from construction on, so dropping the last reference closes it.
class Connection {
public:
    explicit Connection(int descriptor) : m_descriptor(descriptor) {}
    ~Connection() { Close(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Kept apart from the constructor because ReadLoop uses members declared after m_reader, such
    // as m_waiting, which must exist before the thread runs. A thread that cannot start becomes a
    // false result here, not an exception.
    bool StartReader()
    {
        try {
            m_reader = std::thread([this] { ReadLoop(); });
            return true;
        } catch (const std::system_error& e) {
            SetCommError(std::string("reader thread: ") + e.what());
            return false;
        }
    }

    // Sends a frame and, when an answer is expected, waits for it. The
    // status is 0, 78 (not sent) or 47 (the connection ended first).
    int32_t Call(uint16_t type, const std::string& payload, bool answered, Frame* answer)
    {
        // The length on the wire counts the header too, and ReadFrame refuses one over kMaxFrame,
        // so the payload may only fill what the header leaves. Refusing it before anything is sent
        // keeps the connection usable.
        if (payload.size() > qmwwire::kMaxFrame - qmwwire::kHeader) {
            SetCommError("a frame of " + std::to_string(payload.size()) + " bytes is over the protocol's limit");
            return QMW_PARAM_OUT_OF_RANGE;
        }
        uint32_t request = 0;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (m_closed) {
                SetCommError(m_closeReason);
                return QMW_NO_COORD_CONNECTION;
            }
            request = ++m_lastRequest;
            if (answered) {
                // The empty entry has to exist before the frame goes out: the answer can arrive
                // before this thread starts to wait, and Route drops an answer that has no entry.
                m_waiting[request] = std::nullopt;
            }
        }
        if (!Send(Frame{type, request, payload})) {
            std::lock_guard<std::mutex> hold(m_lock);
            m_waiting.erase(request);
            return QMW_ERROR_SENDING_MSG;
        }
        if (!answered) {
            return QMW_OK;
        }
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait(hold, [&] { return m_waiting[request].has_value() || m_closed; });
        // An answer that came in just before the connection ended is still delivered; only an
        // entry left empty counts as a lost connection.
        std::optional<Frame> got = std::move(m_waiting[request]);
        m_waiting.erase(request);
        if (!got) {
            SetCommError(m_closeReason);
            return QMW_NO_COORD_CONNECTION;
        }
        *answer = std::move(*got);
        return QMW_OK;
    }

    // A REPLY's status, or the call's own failure.
    int32_t CallForStatus(uint16_t type, const std::string& payload, std::string* text = nullptr)
    {
        Frame answer;
        int32_t status = Call(type, payload, true, &answer);
        if (status != QMW_OK) {
            return status;
        }
        Reader reader(answer.payload);
        int32_t replied = reader.Int();
        std::string replyText = reader.Bytes();
        // One check after both reads is enough, because a Reader that has failed keeps returning
        // zero or an empty string. The caller's text is left alone unless the reply decodes.
        if (answer.type != qmwwire::kReply || !reader.ok()) {
            SetCommError("the coordinator answered with an unexpected frame");
            return QMW_NO_COORD_CONNECTION;
        }
        if (text != nullptr) {
            *text = replyText;
        }
        return replied;
    }

    // The order matters: shutdown wakes a reader blocked in read, the join waits until it has
    // stopped using the descriptor, and only then is the number given back to the system, which
    // may reuse it at once. The join happens without m_lock, as ReadLoop needs that lock to record
    // the end. A second call, such as the destructor's after Finish, finds -1 and does nothing.
    void Close()
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (m_descriptor >= 0) {
                ::shutdown(m_descriptor, SHUT_RDWR);
            }
        }
        if (m_reader.joinable() && m_reader.get_id() != std::this_thread::get_id()) {
            m_reader.join();
        }
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_descriptor >= 0) {
            ::close(m_descriptor);
            m_descriptor = -1;
        }
    }

    // Ends the sending side and gives the coordinator a moment to close its
    // side, so that nothing it sent is left unread when the connection
    // closes (an unread byte would reset the connection and could drop the
    // last frame sent).
    void Finish()
    {
        {
            std::unique_lock<std::mutex> hold(m_lock);
            if (m_descriptor >= 0) {
                ::shutdown(m_descriptor, SHUT_WR);
            }
            // The reader sets m_closed when it sees the coordinator's end of stream, which ends
            // the wait early; the two seconds bound it when the coordinator keeps its side open.
            m_changed.wait_for(hold, std::chrono::seconds(2), [&] { return m_closed; });
        }
        Close();
    }

    void SetQuitNow(int32_t (*callback)())
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_quitNow = callback;
    }

    void SetMappingText(const std::string& text)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_mappingText = text;
    }
    const char* MappingText()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_mappingText.c_str();
    }

    // The abort reason of the task, or null.
    const std::string* AbortReason(int32_t taskId)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto found = m_aborts.find(taskId);
        return found != m_aborts.end() ? &found->second : nullptr;
    }

    // Set by QMWWithdrawNextTask and not cleared again, so the connection hands out no further
    // tasks. It is atomic because QMWGetNextTask reads it without a lock.
    std::atomic<bool> withdrawn{false};

private:
    bool Send(const Frame& frame)
    {
        std::string bytes = qmwwire::Encode(frame);
        // Held for the whole frame, since WriteAll may need several sends and frames of two
        // threads would otherwise mix. It is a separate lock from m_lock so that the reader can go
        // on delivering answers while a send blocks.
        std::lock_guard<std::mutex> hold(m_writeLock);
        if (!qmwwire::WriteAll(m_descriptor, bytes)) {
            SetCommError(std::string("send: ") + std::strerror(errno));
            return false;
        }
        return true;
    }

    void ReadLoop()
    {
        for (;;) {
            Frame frame;
            std::string error;
            if (!qmwwire::ReadFrame(m_descriptor, frame, error)) {
                // The end is final: m_closed stays set, later calls fail with this reason, and
                // every waiting call is woken, not just one.
                std::lock_guard<std::mutex> hold(m_lock);
                m_closed = true;
                m_closeReason = error;
                m_changed.notify_all();
                return;
            }
            Route(std::move(frame));
        }
    }

    // Runs on the reader thread. Quit and abort frames are recognized by their type; anything else
    // is taken as the answer to a request.
    void Route(Frame&& frame)
    {
        if (frame.type == qmwwire::kQuitNow) {
            int32_t (*callback)() = nullptr;
            {
                std::lock_guard<std::mutex> hold(m_lock);
                callback = m_quitNow;
            }
            // Called without m_lock, so the callback may use functions that take it. It must not
            // wait for an answer on this connection, because the thread that would deliver the
            // answer is the one running the callback.
            if (callback != nullptr) {
                callback();
            }
            return;
        }
        std::lock_guard<std::mutex> hold(m_lock);
        if (frame.type == qmwwire::kAbort) {
            Reader reader(frame.payload);
            int32_t taskId = reader.Int();
            std::string reason = reader.Bytes();
            if (reader.ok()) {
                m_aborts[taskId] = reason;
            }
            return;
        }
        // No entry means that nobody waits for this number, for instance because the frame was
        // sent without expecting an answer; such a frame is dropped.
        auto waiting = m_waiting.find(frame.request);
        if (waiting != m_waiting.end()) {
            waiting->second = std::move(frame);
            m_changed.notify_all();
        }
    }

    std::mutex m_lock;
    std::mutex m_writeLock;
    std::condition_variable m_changed;
    int m_descriptor;
    std::thread m_reader;
    uint32_t m_lastRequest = 0;
    // Requests awaiting an answer: an empty value means still waiting, a filled one means answered
    // but not yet collected. Call adds and removes the entries; Route only fills them.
    std::map<uint32_t, std::optional<Frame>> m_waiting;
    bool m_closed = false;
    std::string m_closeReason = "no connection to the coordinator";
    std::map<int32_t, std::string> m_aborts;
    int32_t (*m_quitNow)() = nullptr;
    std::string m_mappingText;
};

std::mutex s_tableLock;
// Shared pointers let a call in progress keep its Connection alive while another thread removes
// the handle.
std::map<QMWHandle, std::shared_ptr<Connection>> s_connections;
QMWHandle s_lastHandle = 0;

std::shared_ptr<Connection> Find(QMWHandle handle)
{
    std::lock_guard<std::mutex> hold(s_tableLock);
    auto found = s_connections.find(handle);
    if (found == s_connections.end()) {
        SetCommError("no connection to the coordinator under handle " + std::to_string(handle));
        return nullptr;
    }
    return found->second;
}

// Looking up and erasing under one lock means that of two threads leaving with the same handle
// only one gets the connection, so one goodbye is sent.
std::shared_ptr<Connection> Remove(QMWHandle handle)
{
    std::lock_guard<std::mutex> hold(s_tableLock);
    auto found = s_connections.find(handle);
    if (found == s_connections.end()) {
        return nullptr;
    }
    std::shared_ptr<Connection> connection = found->second;
    s_connections.erase(found);
    return connection;
}

// The statuses on which QMWConnectToCoord still hands out a handle. It returns the status
// unchanged, so a nonzero result such as 70 can come with a working connection.
bool Passes(int32_t status) { return status == 0 || status == 70 || status == 71 || status == 72 || status == 81; }

int OpenSocket(const char* host, int32_t port)
{
    if (host == nullptr || port < 0 || port > 65535) {
        SetCommError("no host or port out of range");
        return -1;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::string service = std::to_string(port);
    int result = getaddrinfo(host, service.c_str(), &hints, &found);
    if (result != 0) {
        SetCommError(std::string("host ") + host + ": " + gai_strerror(result));
        return -1;
    }
    int descriptor = -1;
    std::string error;
    // Tries the host's addresses in turn until one connects. Resetting the descriptor to -1 after
    // a failed connect keeps the loop going; the error reported is that of the last address tried.
    for (addrinfo* address = found; address != nullptr && descriptor < 0; address = address->ai_next) {
        descriptor = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
        if (descriptor < 0) {
            error = std::strerror(errno);
            continue;
        }
        if (::connect(descriptor, address->ai_addr, address->ai_addrlen) != 0) {
            error = std::strerror(errno);
            ::close(descriptor);
            descriptor = -1;
        }
    }
    freeaddrinfo(found);
    if (descriptor < 0) {
        SetCommError(std::string("connect to ") + host + ":" + service + ": " + error);
        return -1;
    }
    // Without this, Nagle's algorithm could hold back a small frame until earlier data is
    // acknowledged, which would delay short requests.
    int on = 1;
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    return descriptor;
}

}  // namespace

// The handle is written, and the connection entered in the table, only once the hello has passed.
// On an earlier return the local pointer is the last reference, and its destructor closes the
// socket and joins the reader. Handles count up from 1.
int32_t QMWConnectToCoord(QMWHandle* handle, const char* host, int32_t port, const char* processName,
                          const char* qmwName, int32_t commId)
{
    if (handle == nullptr) {
        return QMW_PARAM_OUT_OF_RANGE;
    }
    int descriptor = OpenSocket(host, port);
    if (descriptor < 0) {
        return QMW_CANT_CONNECT;
    }
    auto connection = std::make_shared<Connection>(descriptor);
    if (!connection->StartReader()) {
        return QMW_THREAD_START_ERROR;
    }
    std::string hello = Writer().Text(processName).Text(qmwName).Int(commId).Payload();
    int32_t status = connection->CallForStatus(qmwwire::kHello, hello);
    if (!Passes(status)) {
        return status;
    }
    std::lock_guard<std::mutex> hold(s_tableLock);
    *handle = ++s_lastHandle;
    s_connections[*handle] = connection;
    return status;
}

int32_t QMWInitCommWithCust(QMWHandle handle, const QMWInitRecord* init, const QMWCustRecord* cust)
{
    std::shared_ptr<Connection> connection = Find(handle);
    if (!connection) {
        return QMW_NO_COORD_CONNECTION;
    }
    if (init == nullptr || init->qmwName == nullptr || init->serviceCount <= 0 || init->serviceNames == nullptr) {
        SetCommError("the registration names no processor or no services");
        return QMW_COMM_INIT_ERROR;
    }
    // Set before the registration is sent, so that a quit arriving right behind the reply already
    // finds the callback.
    connection->SetQuitNow(cust != nullptr ? cust->quitNow : nullptr);
    Writer writer;
    writer.Text(init->qmwName);
    writer.Bytes(init->bootFailure, init->bootFailure != nullptr ? static_cast<size_t>(init->bootFailureLength) : 0);
    writer.Text(init->persistentStore).Int(init->freshStart).Text(init->prefix).Int(init->serviceCount);
    for (int32_t i = 0; i < init->serviceCount; ++i) {
        writer.Text(init->serviceNames[i]);
    }
    std::string mapping;
    int32_t status = connection->CallForStatus(qmwwire::kRegister, writer.Payload(), &mapping);
    // Stored whatever the status; if no reply was decoded, the text of an earlier registration is
    // replaced by an empty one.
    connection->SetMappingText(mapping);
    return status;
}

const char* QMWConvertMappingResultToText(QMWHandle handle)
{
    std::shared_ptr<Connection> connection = Find(handle);
    return connection ? connection->MappingText() : "";
}

// The length travels in the status field of the reply; -1 stands for an unknown handle.
int32_t QMWGetQueueLength(QMWHandle handle)
{
    std::shared_ptr<Connection> connection = Find(handle);
    if (!connection) {
        return -1;
    }
    int32_t length = connection->CallForStatus(qmwwire::kQueueLength, std::string());
    return length;
}

// Returns 1 with a task and 0 without one, not a QMW status, and blocks until the coordinator
// answers. The outputs are set only on 1. The caller then owns the ticket and gives it up through
// QMWFinishTask or QMWReleaseTicket.
int32_t QMWGetNextTask(QMWHandle handle, int32_t* taskId, int32_t* serviceIndex, QMWJobTicket* ticket)
{
    std::shared_ptr<Connection> connection = Find(handle);
    if (!connection || taskId == nullptr || serviceIndex == nullptr || ticket == nullptr) {
        return 0;
    }
    for (;;) {
        if (connection->withdrawn) {
            return 0;
        }
        Frame answer;
        if (connection->Call(qmwwire::kNext, std::string(), true, &answer) != QMW_OK || answer.type != qmwwire::kTask) {
            return 0;
        }
        Reader reader(answer.payload);
        int32_t id = reader.Int();
        int32_t index = reader.Int();
        std::string path = reader.Bytes();
        if (!reader.ok()) {
            SetCommError("the coordinator sent a task that does not decode");
            return 0;
        }
        // The withdrawal may have come while the request was waiting. The task in hand then goes
        // back to the coordinator, or it would stay assigned to a process that will not run it.
        if (connection->withdrawn) {
            connection->Call(qmwwire::kReturn, Writer().Int(id).Payload(), false, nullptr);
            return 0;
        }
        QMWJobTicket opened = TicketCalls().open(path.c_str());
        if (opened == nullptr) {
            // A ticket that cannot be opened fails its task; the next one is asked for.
            SetCommError("the job ticket " + path + " of task " + std::to_string(id) + " cannot be opened");
            // The 1 marks the task as failed. The result can be ignored: if the connection is
            // gone, the next request fails and ends the loop.
            connection->CallForStatus(qmwwire::kFinish, Writer().Int(id).Int(1).Text(path.c_str()).Payload());
            continue;
        }
        *taskId = id;
        *serviceIndex = index;
        *ticket = opened;
        return 1;
    }
}

int32_t QMWWithdrawNextTask(QMWHandle handle)
{
    std::shared_ptr<Connection> connection = Find(handle);
    if (!connection) {
        return QMW_NO_COORD_CONNECTION;
    }
    // Set before the frame is sent, so that a task arriving from now on is returned by
    // QMWGetNextTask and not started.
    connection->withdrawn = true;
    return connection->Call(qmwwire::kWithdraw, std::string(), false, nullptr);
}

int32_t QMWSetTaskStatus(QMWHandle handle, int32_t taskId, int32_t serviceIndex, int32_t reserved, int32_t percent)
{
    std::shared_ptr<Connection> connection = Find(handle);
    if (!connection) {
        return QMW_NO_COORD_CONNECTION;
    }
    return connection->CallForStatus(qmwwire::kStatus,
                                     Writer().Int(taskId).Int(serviceIndex).Int(reserved).Int(percent).Payload());
}

// The service index comes before the task id, the reverse of QMWSetTaskStatus. Both are int32_t,
// so the compiler does not catch a swap.
int32_t QMWTaskMesg(QMWHandle handle, int32_t serviceIndex, int32_t taskId, int32_t messageClass, int32_t code,
                    const char* text, int32_t length)
{
    std::shared_ptr<Connection> connection = Find(handle);
    if (!connection) {
        return QMW_NO_COORD_CONNECTION;
    }
    if (length < 0 || (text == nullptr && length > 0)) {
        return QMW_PARAM_OUT_OF_RANGE;
    }
    std::string payload =
        Writer().Int(serviceIndex).Int(taskId).Int(messageClass).Int(code).Bytes(text, length).Payload();
    return connection->CallForStatus(qmwwire::kTaskMessage, payload);
}

int32_t QMWOpConMesg(QMWHandle handle, int32_t messageClass, int32_t code, const char* text, int32_t length)
{
    std::shared_ptr<Connection> connection = Find(handle);
    if (!connection) {
        return QMW_NO_COORD_CONNECTION;
    }
    // A null text is accepted with length 0, which Writer::Bytes sends as an empty string.
    if (length < 0 || (text == nullptr && length > 0)) {
        return QMW_PARAM_OUT_OF_RANGE;
    }
    return connection->CallForStatus(qmwwire::kOperatorMessage,
                                     Writer().Int(messageClass).Int(code).Bytes(text, length).Payload());
}

// Sends nothing: it reads what the reader thread has recorded, so it can be polled often. The
// reason stays owned by the connection, and an unknown handle reads as no abort.
int32_t QMWCheckForAbort(QMWHandle handle, int32_t taskId, const char** reason, int32_t* length)
{
    std::shared_ptr<Connection> connection = Find(handle);
    const std::string* found = connection ? connection->AbortReason(taskId) : nullptr;
    if (found == nullptr) {
        return 0;
    }
    if (reason != nullptr) {
        *reason = found->c_str();
    }
    if (length != nullptr) {
        *length = static_cast<int32_t>(found->size());
    }
    return 1;
}

// Takes the ticket over in every case: it is written and released before the handle is looked up,
// so the caller must not touch it even when the call fails. A ticket that cannot be written turns
// a successful task into a failed one.
int32_t QMWFinishTask(QMWHandle handle, int32_t taskId, QMWJobTicket ticket, int32_t failed)
{
    QMWTicketCalls calls = TicketCalls();
    std::string path;
    if (ticket != nullptr) {
        path = calls.path(ticket);
        if (calls.write(ticket) != 0) {
            SetCommError("the job ticket " + path + " of task " + std::to_string(taskId) + " was not written");
            failed = 1;
        }
        calls.release(ticket);
    }
    std::shared_ptr<Connection> connection = Find(handle);
    if (!connection) {
        return QMW_NO_COORD_CONNECTION;
    }
    return connection->CallForStatus(qmwwire::kFinish,
                                     Writer().Int(taskId).Int(failed != 0 ? 1 : 0).Text(path.c_str()).Payload());
}

namespace {

// The handle is removed first, so no new call can find the connection while it closes. The goodbye
// expects no answer; Finish then sees to it that the frame is not lost.
int32_t Leave(QMWHandle handle, int32_t restart)
{
    std::shared_ptr<Connection> connection = Remove(handle);
    if (!connection) {
        SetCommError("no connection to the coordinator under handle " + std::to_string(handle));
        return QMW_NO_COORD_CONNECTION;
    }
    int32_t status = connection->Call(qmwwire::kBye, Writer().Int(restart).Payload(), false, nullptr);
    connection->Finish();
    return status;
}

}  // namespace

int32_t QMWShutDown(QMWHandle handle) { return Leave(handle, 0); }

int32_t QMWRestart(QMWHandle handle) { return Leave(handle, 1); }

// The text is the latest failure of any thread, copied per thread so that the pointer stays valid
// until the same thread calls again.
const char* QMWGetLastCommError()
{
    thread_local std::string copy;
    std::lock_guard<std::mutex> hold(s_errorLock);
    copy = s_lastError;
    return copy.c_str();
}

// Null brings back the whole-ticket calls. A ticket is released through the set in place at that
// time, not the one that opened it, so the set should change only while no ticket is out.
void QMWSetTicketCalls(const QMWTicketCalls* calls)
{
    std::lock_guard<std::mutex> hold(s_ticketLock);
    s_ticketCalls = calls != nullptr ? *calls : kWholeTickets;
}

void QMWReleaseTicket(QMWJobTicket ticket)
{
    if (ticket != nullptr) {
        TicketCalls().release(ticket);
    }
}

const char* QMWTicketPath(QMWJobTicket ticket) { return TicketCalls().path(ticket); }
