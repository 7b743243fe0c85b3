// The coordinator's frames as the processor's client reads them: a client
// connects to a coordinator of this target's own on the loopback, registers,
// asks for its queue and a task, reports on the task, finishes it and says
// goodbye, while the coordinator answers with the input's bytes.
//
// Input: chunks, each a 16-bit little-endian length and that many bytes.
// The coordinator answers each frame that waits for an answer with the
// next chunk as it stands, except that a frame whose request number is 0
// gets the number of the request it answers. When the chunk holds no
// answer to the request, a plain reply follows (the client would wait for
// ever otherwise); when it ends inside a frame, the coordinator closes.
// Without a chunk left it closes too.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "FuzzLog.h"
#include "coordinator/QMW.h"
#include "coordinator/QMWWire.h"

namespace {

int s_listener = -1;
int s_port = 0;

uint32_t Word(const std::string& bytes, size_t at)
{
    return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
           (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint8_t(bytes[at + 3]);
}

bool AwaitsAnswer(uint16_t type)
{
    return type != qmwwire::kWithdraw && type != qmwwire::kReturn && type != qmwwire::kBye;
}

// The chunk's frames, request numbers 0 given the request's: whether one
// answers it, and whether the chunk ends inside a frame.
void Prepare(std::string& chunk, uint32_t request, bool& answered, bool& cut)
{
    answered = false;
    cut = false;
    size_t at = 0;
    while (at < chunk.size()) {
        if (chunk.size() - at < 4 + qmwwire::kHeader) {
            cut = true;
            return;
        }
        const uint32_t length = Word(chunk, at);
        if (length < qmwwire::kHeader || length > qmwwire::kMaxFrame) {
            answered = true;  // the client refuses the frame and closes
            return;
        }
        if (Word(chunk, at + 6) == 0) {
            for (int i = 0; i < 4; ++i) {
                chunk[at + 6 + i] = static_cast<char>(request >> (24 - 8 * i));
            }
        }
        const uint16_t type = static_cast<uint16_t>((uint8_t(chunk[at + 4]) << 8) | uint8_t(chunk[at + 5]));
        if (chunk.size() - at - 4 < length) {
            cut = true;
            return;
        }
        answered = answered || (Word(chunk, at + 6) == request && type != qmwwire::kAbort && type != qmwwire::kQuitNow);
        at += 4 + length;
    }
}

void Serve(int connection, const uint8_t* data, size_t size)
{
    size_t at = 0;
    for (;;) {
        qmwwire::Frame frame;
        std::string error;
        if (!qmwwire::ReadFrame(connection, frame, error)) {
            break;
        }
        if (!AwaitsAnswer(frame.type)) {
            continue;
        }
        if (size - at < 2) {
            break;
        }
        const size_t length = std::min<size_t>(data[at] | (data[at + 1] << 8), size - at - 2);
        std::string chunk(reinterpret_cast<const char*>(data) + at + 2, length);
        at += 2 + length;
        bool answered = false;
        bool cut = false;
        Prepare(chunk, frame.request, answered, cut);
        if (!answered && !cut) {
            chunk += qmwwire::Encode({qmwwire::kReply, frame.request, qmwwire::Writer().Int(0).Text("").Payload()});
        }
        if (!qmwwire::WriteAll(connection, chunk) || cut) {
            break;
        }
    }
    ::shutdown(connection, SHUT_RDWR);
    ::close(connection);
}

char s_ticket;
QMWJobTicket OpenTicket(const char*) { return &s_ticket; }
int32_t WriteTicket(QMWJobTicket) { return 0; }
void ReleaseTicket(QMWJobTicket) {}
const char* TicketPath(QMWJobTicket) { return "/jobs/t.pdf"; }
int32_t QuitNow() { return 0; }

void RunClient()
{
    QMWHandle handle = 0;
    if (QMWConnectToCoord(&handle, "127.0.0.1", s_port, "fuzz", "Fuzz", 7) != QMW_OK && handle == 0) {
        return;
    }
    char service[] = "Archive";
    char* services[] = {service};
    int32_t entries[] = {0};
    QMWInitRecord init{};
    init.qmwName = "Fuzz";
    init.persistentStore = "";
    init.freshStart = 1;
    init.serviceCount = 1;
    init.serviceNames = services;
    init.serviceEntries = entries;
    QMWCustRecord cust{};
    cust.quitNow = &QuitNow;
    QMWInitCommWithCust(handle, &init, &cust);
    QMWConvertMappingResultToText(handle);
    QMWGetQueueLength(handle);
    int32_t task = 0;
    int32_t serviceIndex = 0;
    QMWJobTicket ticket = nullptr;
    if (QMWGetNextTask(handle, &task, &serviceIndex, &ticket) == 1) {
        const char* reason = nullptr;
        int32_t length = 0;
        QMWCheckForAbort(handle, task, &reason, &length);
        QMWSetTaskStatus(handle, task, serviceIndex, 0, 50);
        QMWTaskMesg(handle, serviceIndex, task, 1, 1054001, "text", 4);
        QMWOpConMesg(handle, 1, 1054001, "text", 4);
        QMWFinishTask(handle, task, ticket, 0);
    }
    QMWShutDown(handle);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzinput::NoLog();
    static const QMWTicketCalls calls = {&OpenTicket, &WriteTicket, &ReleaseTicket, &TicketPath};
    QMWSetTicketCalls(&calls);
    s_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (s_listener < 0 || ::bind(s_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(s_listener, 4) != 0 ||
        ::getsockname(s_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::abort();
    }
    s_port = ntohs(address.sin_port);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::thread coordinator([data, size] {
        const int connection = ::accept4(s_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) {
            Serve(connection, data, size);
        }
    });
    RunClient();
    coordinator.join();
    return 0;
}
