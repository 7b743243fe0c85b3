#pragma once
// The client's side of the coordinator protocol: frame types and the
// encoding of values (docs/coordinator-protocol.md). The fuzz target of
// the client's reading builds its frames with it.
#include <cstdint>
#include <string>

namespace qmwwire {

enum FrameType : uint16_t {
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

constexpr uint32_t kMaxFrame = 1u << 20;  // bytes after the length word
constexpr uint32_t kHeader = 6;           // type and request number

struct Frame {
    uint16_t type = 0;
    uint32_t request = 0;
    std::string payload;
};

// Appends values in their wire form.
class Writer {
public:
    Writer& Int(int32_t value);
    Writer& Bytes(const char* data, size_t size);
    Writer& Text(const char* text);  // null is the empty text
    const std::string& Payload() const { return m_payload; }

private:
    std::string m_payload;
};

// Reads values in order; a read past the end makes ok() false.
class Reader {
public:
    explicit Reader(const std::string& payload) : m_payload(payload) {}
    int32_t Int();
    std::string Bytes();
    bool ok() const { return m_ok; }

private:
    const std::string& m_payload;
    size_t m_offset = 0;
    bool m_ok = true;
};

// The whole frame with its length word.
std::string Encode(const Frame& frame);
// Reads one frame from the descriptor; false at the end of the stream, on
// a read error or a frame over the limit (error says which).
bool ReadFrame(int descriptor, Frame& frame, std::string& error);
// Writes all bytes; false with errno set.
bool WriteAll(int descriptor, const std::string& bytes);

}  // namespace qmwwire
