/*
 * Turns frames into bytes and back and moves them over a socket. A frame is a four-byte length, a
 * two-byte type, a four-byte request number and the payload, with numbers in big-endian order.
 * Writer builds payloads and Reader takes them apart, so both sides must use the same fields in
 * the same order, as the payload carries no field types.
 */
#include "coordinator/QMWWire.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qmwwire {

namespace {

void PutU32(std::string& out, uint32_t value)
{
    char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
                     static_cast<char>(value)};
    out.append(bytes, 4);
}

// The bytes must be unsigned: a signed 0x93 would widen to a negative number and spoil the higher
// bytes.
uint32_t GetU32(const unsigned char* bytes)
{
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
}

// false at the end of the stream or on an error (errno then set).
bool ReadExactly(int descriptor, char* data, size_t size, bool& atEnd)
{
    size_t done = 0;
    atEnd = false;
    while (done < size) {
        ssize_t got = ::read(descriptor, data + done, size - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // A read of 0 is the end of the stream and leaves errno unset, hence the separate flag.
        if (got <= 0) {
            atEnd = got == 0;
            return false;
        }
        done += static_cast<size_t>(got);
    }
    return true;
}

}  // namespace

Writer& Writer::Int(int32_t value)
{
    PutU32(m_payload, static_cast<uint32_t>(value));
    return *this;
}

// "abc" becomes 00 00 00 03 61 62 63. Null is allowed with size 0.
Writer& Writer::Bytes(const char* data, size_t size)
{
    PutU32(m_payload, static_cast<uint32_t>(size));
    if (size > 0) {
        m_payload.append(data, size);
    }
    return *this;
}

Writer& Writer::Text(const char* text) { return Bytes(text, text != nullptr ? std::strlen(text) : 0); }

// m_offset moves only after a check, so the subtraction cannot wrap. A failure is permanent for
// this Reader.
int32_t Reader::Int()
{
    if (!m_ok || m_payload.size() - m_offset < 4) {
        m_ok = false;
        return 0;
    }
    uint32_t value = GetU32(reinterpret_cast<const unsigned char*>(m_payload.data() + m_offset));
    m_offset += 4;
    return static_cast<int32_t>(value);
}

std::string Reader::Bytes()
{
    uint32_t size = static_cast<uint32_t>(Int());
    // Comparing with the bytes left avoids an overflowing sum: a length of 5 with 3 bytes left
    // fails.
    if (!m_ok || m_payload.size() - m_offset < size) {
        m_ok = false;
        return {};
    }
    std::string bytes = m_payload.substr(m_offset, size);
    m_offset += size;
    return bytes;
}

std::string Encode(const Frame& frame)
{
    std::string out;
    out.reserve(4 + kHeader + frame.payload.size());
    PutU32(out, static_cast<uint32_t>(kHeader + frame.payload.size()));
    out.push_back(static_cast<char>(frame.type >> 8));
    out.push_back(static_cast<char>(frame.type));
    PutU32(out, frame.request);
    out += frame.payload;
    return out;
}

bool ReadFrame(int descriptor, Frame& frame, std::string& error)
{
    unsigned char head[4 + kHeader];
    bool atEnd = false;
    if (!ReadExactly(descriptor, reinterpret_cast<char*>(head), 4, atEnd)) {
        error = atEnd ? "the coordinator closed the connection" : std::string("read: ") + std::strerror(errno);
        return false;
    }
    uint32_t length = GetU32(head);
    // Checked before the payload is allocated; a length below kHeader would wrap in the
    // subtraction further down.
    if (length < kHeader || length > kMaxFrame) {
        error = "a frame of " + std::to_string(length) + " bytes was refused";
        return false;
    }
    if (!ReadExactly(descriptor, reinterpret_cast<char*>(head + 4), kHeader, atEnd)) {
        error = "the connection ended inside a frame";
        return false;
    }
    frame.type = static_cast<uint16_t>((head[4] << 8) | head[5]);
    frame.request = GetU32(head + 6);
    frame.payload.assign(length - kHeader, '\0');
    if (!frame.payload.empty() && !ReadExactly(descriptor, frame.payload.data(), frame.payload.size(), atEnd)) {
        error = "the connection ended inside a frame";
        return false;
    }
    return true;
}

bool WriteAll(int descriptor, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL makes a closed peer an error return, not a SIGPIPE that could end the
        // process.
        ssize_t put = ::send(descriptor, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

}  // namespace qmwwire
