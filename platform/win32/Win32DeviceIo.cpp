// Device controls: the SCSI address, capabilities and pass-through of a tape
// drive bound to an image; see Win32DeviceIo.h.
#include "win32/Win32DeviceIo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "private/iWin32Tape.h"

namespace {

const BYTE kCheckCondition = 2;

// Writes the low byte last: 0x1234 in two bytes becomes 12 34. The vector must already reach at +
// bytes, and bits too high for the field are dropped, so callers clamp large values first.
void PutBig(std::vector<BYTE>& data, size_t at, ULONGLONG value, size_t bytes)
{
    for (size_t i = 0; i < bytes; ++i) {
        data[at + bytes - 1 - i] = static_cast<BYTE>(value >> (8 * i));
    }
}

// Fields are padded with blanks and get no terminator; longer text is cut at width. The vector
// must already hold the whole field.
void PutText(std::vector<BYTE>& data, size_t at, const char* text, size_t width)
{
    std::memset(data.data() + at, ' ', width);
    std::memcpy(data.data() + at, text, std::min(width, std::strlen(text)));
}

// A log page: its code, then each parameter as code, control, length and
// big-endian value.
class LogPage {
public:
    // Reserves the four header bytes. The length in bytes 2 and 3 is known only at the end, so
    // Finish fills it in.
    explicit LogPage(BYTE code) : m_data(4, 0) { m_data[0] = code; }
    void Add(USHORT code, ULONGLONG value, size_t bytes)
    {
        size_t at = m_data.size();
        m_data.resize(at + 4 + bytes);
        PutBig(m_data, at, code, 2);
        m_data[at + 2] = 0x60;
        m_data[at + 3] = static_cast<BYTE>(bytes);
        PutBig(m_data, at + 4, value, bytes);
    }
    std::vector<BYTE> Finish()
    {
        // The length leaves out the header: four parameters of 4 bytes each take 8 bytes with
        // their own headers, so the page is 36 bytes long and states 32.
        PutBig(m_data, 2, m_data.size() - 4, 2);
        return m_data;
    }

private:
    std::vector<BYTE> m_data;
};

std::string SerialOf(const iWin32TapeMedium& medium)
{
    char serial[16];
    // The modulo keeps the width at ten characters, which fits the buffer: 42 gives VLT0000042 and
    // 12345678 gives VLT2345678.
    std::snprintf(serial, sizeof(serial), "VLT%07u", static_cast<unsigned>(medium.number % 10000000));
    return serial;
}

std::vector<BYTE> Inquiry(const iWin32TapeMedium& medium, const UCHAR* cdb, bool& known)
{
    known = true;
    // Bit 0 of this byte asks for a vital product data page instead of the standard data. Only the
    // serial number page, 0x80, is answered; other codes clear known, which PassThrough turns into
    // a check condition.
    if ((cdb[1] & 1) != 0) {
        if (cdb[2] != 0x80) {
            known = false;
            return {};
        }
        std::string serial = SerialOf(medium);
        std::vector<BYTE> page(4 + serial.size(), 0);
        page[0] = 0x01;
        page[1] = 0x80;
        page[3] = static_cast<BYTE>(serial.size());
        std::memcpy(page.data() + 4, serial.data(), serial.size());
        return page;
    }
    std::vector<BYTE> data(56, 0);
    data[0] = 0x01;  // sequential-access device
    data[1] = 0x80;  // removable medium
    data[2] = 0x05;
    data[3] = 0x02;
    // Counts the bytes that follow this one: 56 - 5 = 51. It follows the vector's size if that is
    // changed.
    data[4] = static_cast<BYTE>(data.size() - 5);
    PutText(data, 8, "VELMO", 8);
    PutText(data, 16, medium.binding.unknownDrive ? "VIRTUAL-TAPE" : "ULTRIUM-TD3", 16);
    PutText(data, 32, "V100", 4);
    return data;
}

std::vector<BYTE> ModeSense(const iWin32TapeMedium& medium)
{
    // A 4-byte header and one 8-byte block descriptor. Byte 0 leaves itself out, hence 11, and
    // byte 3 is the descriptor's length.
    std::vector<BYTE> data(12, 0);
    data[0] = 11;
    // The top bit tells the host that the medium is write-protected.
    data[2] = static_cast<BYTE>(0x10 | (medium.WriteProtected() ? 0x80 : 0));
    data[3] = 8;
    data[4] = 0x44;  // the density code of this generation of drives
    PutBig(data, 9, medium.blockSize, 3);
    return data;
}

std::vector<BYTE> RequestSense(const iWin32TapeMedium& medium)
{
    // Fixed-format sense data whose sense key stays 0, so it reports no error. The length byte
    // counts what follows byte 7: 32 - 8 = 24.
    std::vector<BYTE> data(32, 0);
    data[0] = 0x70;
    data[7] = static_cast<BYTE>(data.size() - 8);
    // Remaining space in units of 4096 bytes, clamped to the 4-byte field: 1 GiB reads as 262144.
    PutBig(data, 25, std::min<ULONGLONG>(medium.Remaining() / 4096, 0xFFFFFFFFull), 4);
    return data;
}

std::vector<BYTE> LogSense(const iWin32TapeMedium& medium, BYTE page, bool& known)
{
    known = true;
    const ULONGLONG mib = 1ull << 20;
    if (page == 0x31) {
        LogPage log(page);
        // Sizes go out in MiB and are clamped, since PutBig would otherwise drop the high bits and
        // show a large medium as a small one.
        log.Add(1, std::min<ULONGLONG>(medium.Remaining() / mib, 0xFFFFFFFFull), 4);
        log.Add(2, 0, 4);
        log.Add(3, std::min<ULONGLONG>(medium.Capacity() / mib, 0xFFFFFFFFull), 4);
        log.Add(4, 0, 4);
        return log.Finish();
    }
    if (page != 0x02 && page != 0x03) {
        known = false;
        return {};
    }
    // In SCSI page 0x02 holds the write error counters and 0x03 the read ones, so index 1 stands
    // for writing and 0 for reading.
    int direction = page == 0x02 ? 1 : 0;
    // The lambda returns the state by value, so the figures below come from one snapshot and not
    // from live counters.
    iWin32TapeDriveState state = iWin32WithTapeState(medium.drive, [](iWin32TapeDriveState& s) { return s; });
    LogPage log(page);
    log.Add(0, 0, 4);
    log.Add(1, 0, 4);
    log.Add(2, 0, 4);
    log.Add(3, state.corrected[direction], 4);
    log.Add(4, state.corrected[direction], 4);
    log.Add(5, state.bytes[direction], 8);
    log.Add(6, state.uncorrected[direction], 4);
    return log.Finish();
}

// Runs one command; false for a command the drive does not know.
bool RunCommand(const iWin32TapeMedium& medium, const UCHAR* cdb, std::vector<BYTE>& answer, size_t& allocation)
{
    bool known = true;
    switch (cdb[0]) {
    case 0x12:
        answer = Inquiry(medium, cdb, known);
        // The allocation length is the host's limit on the reply, here big-endian: bytes 01 00
        // mean 256. The answer is still built in full; PassThrough does the cutting.
        allocation = (static_cast<size_t>(cdb[3]) << 8) | cdb[4];
        return known;
    case 0x1A:
        answer = ModeSense(medium);
        allocation = cdb[4];
        return true;
    case 0x03:
        answer = RequestSense(medium);
        allocation = cdb[4];
        return true;
    case 0x4D:
        // The low six bits are the page code; the two page control bits above them are ignored.
        answer = LogSense(medium, cdb[2] & 0x3F, known);
        allocation = (static_cast<size_t>(cdb[7]) << 8) | cdb[8];
        return known;
    default:
        return false;
    }
}

void CheckCondition(SCSI_PASS_THROUGH_DIRECT& packet, LPVOID out, DWORD outSize)
{
    packet.ScsiStatus = kCheckCondition;
    packet.DataTransferLength = 0;
    // Sense key 5 is ILLEGAL REQUEST, and 0x20 at byte 12 is INVALID COMMAND OPERATION CODE. The
    // same sense serves each refusal, whatever its cause.
    BYTE sense[18] = {0x70, 0, 0x05, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x20, 0, 0, 0, 0, 0};
    // Testing the offset first keeps the unsigned subtraction from wrapping. An offset of 56 in a
    // 64-byte buffer leaves room for 8 sense bytes; one past the end leaves none, and nothing is
    // copied.
    size_t room = packet.SenseInfoOffset < outSize ? outSize - packet.SenseInfoOffset : 0;
    size_t length = std::min<size_t>({sizeof(sense), packet.SenseInfoLength, room});
    if (length > 0) {
        std::memcpy(static_cast<BYTE*>(out) + packet.SenseInfoOffset, sense, length);
    }
}

// ERROR_SUCCESS means only that the packet was processed. A command the drive refused shows in
// ScsiStatus, which the caller has to check as well.
DWORD PassThrough(const iWin32TapeMedium& medium, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                  LPDWORD bytesReturned)
{
    if (in == nullptr || out == nullptr || inSize < sizeof(SCSI_PASS_THROUGH_DIRECT) ||
        outSize < sizeof(SCSI_PASS_THROUGH_DIRECT)) {
        return ERROR_INVALID_PARAMETER;
    }
    SCSI_PASS_THROUGH_DIRECT packet;
    // Working on a copy means that the input needs no alignment and may be the same buffer as the
    // output.
    std::memcpy(&packet, in, sizeof(packet));
    if (packet.CdbLength == 0 || packet.CdbLength > sizeof(packet.Cdb) ||
        (packet.DataTransferLength > 0 && packet.DataBuffer == nullptr)) {
        return ERROR_INVALID_PARAMETER;
    }
    std::vector<BYTE> answer;
    size_t allocation = 0;
    packet.ScsiStatus = 0;
    // The commands known here all return data, so another transfer direction is refused like an
    // unknown command.
    if (!RunCommand(medium, packet.Cdb, answer, allocation) || packet.DataIn != SCSI_IOCTL_DATA_IN) {
        CheckCondition(packet, out, outSize);
    } else {
        // The smallest of the three wins: a 36-byte page with an allocation of 255 and a 16-byte
        // buffer yields 16 bytes, and DataTransferLength reports that number back.
        size_t length = std::min({answer.size(), allocation, static_cast<size_t>(packet.DataTransferLength)});
        std::memcpy(packet.DataBuffer, answer.data(), length);
        packet.DataTransferLength = static_cast<ULONG>(length);
    }
    std::memcpy(out, &packet, sizeof(packet));
    if (bytesReturned != nullptr) {
        *bytesReturned = sizeof(packet);
    }
    return ERROR_SUCCESS;
}

// Copies the record's bytes, so Record must be a plain structure. When the buffer is too small,
// neither it nor bytesReturned is touched.
template <typename Record>
DWORD Answer(const Record& record, LPVOID out, DWORD outSize, LPDWORD bytesReturned)
{
    if (out == nullptr || outSize < sizeof(Record)) {
        return ERROR_INSUFFICIENT_BUFFER;
    }
    std::memcpy(out, &record, sizeof(Record));
    if (bytesReturned != nullptr) {
        *bytesReturned = sizeof(Record);
    }
    return ERROR_SUCCESS;
}

}  // namespace

BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                     LPDWORD bytesReturned, LPOVERLAPPED)
{
    DWORD status = ERROR_SUCCESS;
    std::shared_ptr<iWin32TapeHandle> tape = iWin32TapeHandleOf(device, status);
    if (!tape) {
        // A handle that is no tape but that PlatformReferenceHandle still finds does exist; the
        // control just does not apply to it, hence the different code.
        SetLastError(status == ERROR_INVALID_HANDLE && PlatformReferenceHandle(device) ? ERROR_INVALID_FUNCTION
                                                                                       : status);
        return FALSE;
    }
    iWin32TapeMedium& medium = *tape->medium;
    // Held for the whole control, so that the figures in one answer belong together. The lock is
    // declared after tape and is therefore released before the reference to the handle.
    std::lock_guard<std::mutex> lock(medium.mutex);
    if (code == IOCTL_SCSI_GET_ADDRESS) {
        SCSI_ADDRESS address = {sizeof(SCSI_ADDRESS), 0, 0, static_cast<UCHAR>(medium.number), 0};
        status = Answer(address, out, outSize, bytesReturned);
    } else if (code == IOCTL_SCSI_GET_CAPABILITIES) {
        IO_SCSI_CAPABILITIES capabilities = {sizeof(IO_SCSI_CAPABILITIES), 1u << 20, 257, 0, 0, 0, 0, 0};
        status = Answer(capabilities, out, outSize, bytesReturned);
    } else if (code == IOCTL_SCSI_PASS_THROUGH_DIRECT) {
        status = PassThrough(medium, in, inSize, out, outSize, bytesReturned);
    } else {
        status = ERROR_INVALID_FUNCTION;
    }
    // Set on success too, so a code left by an earlier call does not survive.
    SetLastError(status);
    return status == ERROR_SUCCESS ? TRUE : FALSE;
}
