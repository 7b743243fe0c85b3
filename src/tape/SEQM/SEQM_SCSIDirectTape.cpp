/*
 * Talks to a tape drive with raw SCSI commands to identify it and to read its capacity, block
 * size, serial number and error counters, or to switch compression. Open must come first: it
 * detects the model, and the type number found there steers the later capacity and statistics
 * queries. Commands built here go through Run, which shares one command record and one buffer, so
 * a reply must be used before the next command overwrites it. Queries mostly return 0 for success,
 * 1 for an unusable drive and 2 for a failed command.
 */
#include "SEQM/SEQM_SCSIDirectTape.h"

#include <cstdio>
#include <cstring>

#include "private/iSEQM_Log.h"

namespace {

const wchar_t kFile[] = L"SEQM_SCSIDirectTape";

struct DriveModel {
    const char* pattern;
    int type;
};

// Tried in this order: the first pattern found in the inquiry data from
// the product identification on names the model.
const DriveModel kModels[] = {
    {"DLT2000", 101},        {"DLT4000", 102},        {"DLT7000", 105},     {"DLT8000", 107},      {"SuperDLT1", 108},
    {"TZ87", 103},           {"TZ88", 104},           {"TZ89", 106},        {"SDX-300C", 109},     {"TSL-A300C", 109},
    {"SDX-400C", 109},       {"TSL-A400C", 109},      {"SDX-500C", 110},    {"TSL-A500C", 110},    {"SDX-700C", 111},
    {"TSL-A700C", 111},      {"ULT3580-TD1", 112},    {"ULTRIUM-TD1", 112}, {"ULTRIUM-TD2", 112},  {"ULTRIUM-TD3", 112},
    {"Ultrium 1-SCSI", 113}, {"Ultrium 2-SCSI", 113}, {"TLZ09", 114},       {"Python 28388", 115},
};

// A megabyte here is 2^20 bytes, since DensityCapacity shifts the figure left by 20.
struct Density {
    BYTE code;
    DWORD megabytes;
};

const Density kDensities[] = {
    {0x17, 2662},  {0x18, 6144},   {0x19, 10240}, {0x1A, 20480}, {0x1B, 35840},
    {0x41, 40960}, {0x48, 102400}, {0x80, 10240}, {0x81, 20480}, {0x82, 20480},
    {0x83, 40960}, {0x84, 35840},  {0x85, 71680}, {0x88, 40960}, {0x89, 81920},
};

// Minimum firmware revision for the remaining capacity, by type.
struct Firmware {
    int type;
    unsigned minimum;
};
// Minimums are hexadecimal because GetRemainingCapacity parses the revision text as hex digits.
const Firmware kFirmware[] = {{101, 0x3C}, {102, 0x50}, {103, 0x3C}, {104, 0x50}};

bool DensityMegabytes(BYTE code, DWORD& megabytes)
{
    for (const Density& d : kDensities) {
        if (d.code == code) {
            megabytes = d.megabytes;
            return true;
        }
    }
    return false;
}

// Puts the first byte highest, as SCSI fields are laid out: 01 00 00 gives 65536. More than 8
// bytes would push the leading ones out of the result.
uint64_t BigEndian(const BYTE* data, size_t bytes)
{
    uint64_t value = 0;
    for (size_t i = 0; i < bytes; ++i) {
        value = (value << 8) | data[i];
    }
    return value;
}

// Cuts at the first NUL, if there is one, then drops the padding spaces at the end.
std::string Trimmed(const BYTE* data, size_t length)
{
    std::string text(reinterpret_cast<const char*>(data), length);
    text = text.substr(0, text.find('\0'));
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

void Warn(int line, const std::wstring& text) { iSEQM_Log('W', kFile, line, text); }

// The value of a log page's parameter (0 when it is not there).
uint64_t LogParameter(const BYTE* page, DWORD available, unsigned code)
{
    if (available < 4) {
        return 0;
    }
    // The length in the page header does not include the 4 header bytes. It is capped by what was
    // received, so a truncated reply is not read past its end.
    size_t end = std::min<size_t>(available, 4 + BigEndian(page + 2, 2));
    // A parameter is a 2-byte code, a control byte, a length byte and then the value. One at
    // offset 4 with length 4 is followed by the next at offset 12.
    for (size_t at = 4; at + 4 <= end;) {
        unsigned parameter = static_cast<unsigned>(BigEndian(page + at, 2));
        size_t length = page[at + 3];
        // A value that runs past the end counts as absent and yields 0.
        if (parameter == code && at + 4 + length <= end) {
            return BigEndian(page + at + 4, std::min<size_t>(length, 8));
        }
        at += 4 + length;
    }
    return 0;
}

}  // namespace

SEQM_SCSIDirectTape::~SEQM_SCSIDirectTape() = default;

// Groups drive types that are handled alike. GetErrorCounters depends on the numbering: 10 means
// unrecognized, and families up to 15 keep retries under a different parameter than later ones.
int SEQM_SCSIDirectTape::FamilyOf(int driveType)
{
    switch (driveType) {
    case 101:
    case 103:
        return 11;
    case 102:
    case 104:
        return 12;
    case 105:
    case 106:
        return 13;
    case 107:
        return 14;
    case 108:
        return 15;
    case 109:
    case 110:
    case 111:
        return 16;
    case 112:
    case 113:
        return 17;
    case 114:
        return 18;
    case 115:
        return 19;
    default:
        return 10;
    }
}

bool SEQM_SCSIDirectTape::Open(HANDLE device, DWORD bufferSize)
{
    m_usable = SEQM_SCSIDirect_Dev::Open(device, bufferSize);
    // With no device handle the base class's answer stands, and no model is detected.
    if (device == INVALID_HANDLE_VALUE) {
        return m_usable;
    }
    if (m_usable) {
        // m_usable has to be set by now, because DetectDriveType refuses to run without it. A
        // drive that does not answer or is not in the table becomes unusable again.
        int type = DetectDriveType();
        m_usable = type != kCommandFailed && type != kUnknown;
    }
    return m_usable;
}

// Sends one command with m_buffer as its data area. Pass zero as false when the buffer already
// holds data to be sent; otherwise it is cleared, so that bytes missing from a short reply read as
// 0 and not as leftovers.
bool SEQM_SCSIDirectTape::Run(const BYTE* cdb, DWORD cdbLength, BYTE direction, bool zero)
{
    if (zero) {
        std::memset(m_buffer, 0, m_bufSize);
    }
    m_command = SEQM_SCSICommand();
    m_command.cdbLen = cdbLength;
    std::memcpy(m_command.cdb, cdb, cdbLength);
    m_command.direction = direction;
    m_command.dataLength = m_bufSize;
    m_command.data = m_buffer;
    m_transferred = 0;
    if (!SendCommand(m_command, &m_transferred)) {
        Warn(__LINE__, L"SCSI command sent failed.");
        return false;
    }
    return true;
}

int SEQM_SCSIDirectTape::DetectDriveType()
{
    if (!m_usable) {
        return kUnusable;
    }
    const BYTE inquiry[] = {0x12, 0, 0, 0, 0xFF, 0};
    if (!Run(inquiry, sizeof(inquiry), 1)) {
        m_driveType = kCommandFailed;
        return m_driveType;
    }
    // Built before the lookup, so an unknown drive still gets a name for the warning.
    m_detectedName = Trimmed(m_buffer + 8, 8) + " " + Trimmed(m_buffer + 16, 16);
    // The text starts at the product field and runs to the first NUL, so the vendor name in bytes
    // 8 to 15 takes no part in the match.
    std::string fromProduct(reinterpret_cast<const char*>(m_buffer + 16),
                            strnlen(reinterpret_cast<const char*>(m_buffer + 16), m_bufSize - 16));
    for (const DriveModel& model : kModels) {
        if (fromProduct.find(model.pattern) != std::string::npos) {
            // Bytes 32 to 35 hold the firmware revision, which is kept as text for the check in
            // GetRemainingCapacity.
            std::memcpy(m_firmware, m_buffer + 32, 4);
            m_firmware[4] = '\0';
            m_driveType = model.type;
            return m_driveType;
        }
    }
    Warn(__LINE__, L"Unknown tape device type detected: " + iSEQM_TEXT(m_detectedName.c_str()));
    m_driveType = kUnknown;
    return m_driveType;
}

DWORD SEQM_SCSIDirectTape::GetSerialNumber(std::string& serial)
{
    if (!m_usable) {
        return 1;
    }
    const BYTE page[] = {0x12, 0x01, 0x80, 0, 0xFF, 0};
    if (!Run(page, sizeof(page), 1)) {
        return 2;
    }
    serial = Trimmed(m_buffer + 4, 10);
    return 0;
}

// Medium types start at 1000, which keeps them apart from the failure results 1 and 2. A type byte
// of 0x83 gives 1003, and an unknown one gives 1000 with a warning.
int SEQM_SCSIDirectTape::GetDltMediumType()
{
    if (!m_usable) {
        return 1;
    }
    if (!ModeSense()) {
        return 2;
    }
    BYTE type = m_buffer[1];
    if (type >= 0x81 && type <= 0x85) {
        return 1000 + (type - 0x80);
    }
    Warn(__LINE__, iSEQM_TEXT(L"Unknown DLT medium type detected: " << static_cast<unsigned>(type)));
    return 1000;
}

bool SEQM_SCSIDirectTape::ModeSense()
{
    const BYTE sense[] = {0x1A, 0, 0, 0, 0xFF, 0};
    return Run(sense, sizeof(sense), 1);
}

// Looks up the nominal capacity for the density code of the loaded medium; code 0x19 means 10240
// MB, or 10737418240 bytes. An unknown code returns 2, the same as a failed command.
DWORD SEQM_SCSIDirectTape::DensityCapacity(const wchar_t* what, uint64_t& bytes)
{
    if (!ModeSense()) {
        return 2;
    }
    DWORD megabytes = 0;
    if (!DensityMegabytes(m_buffer[4], megabytes)) {
        Warn(__LINE__, iSEQM_TEXT(L"Unrecognized tape density code '" << static_cast<unsigned>(m_buffer[4])
                                                                      << L"', cannot get " << what << L"."));
        return 2;
    }
    bytes = static_cast<uint64_t>(megabytes) << 20;
    return 0;
}

DWORD SEQM_SCSIDirectTape::GetMediumCapacity(uint64_t* bytes)
{
    *bytes = 0;
    if (!m_usable) {
        return 1;
    }
    uint64_t capacity = 0;
    DWORD status = DensityCapacity(L"medium capacity", capacity);
    *bytes = status == 0 ? capacity : 0;
    return status;
}

DWORD SEQM_SCSIDirectTape::GetRemainingCapacity(uint64_t* bytes)
{
    *bytes = 0;
    if (!m_usable) {
        return 1;
    }
    for (const Firmware& f : kFirmware) {
        unsigned revision = 0;
        // Only the last two characters of the revision count: for type 101, "3B" is below 0x3C and
        // gives 100. Text that is not hexadecimal passes the check.
        if (f.type == m_driveType && std::sscanf(m_firmware + 2, "%2x", &revision) == 1 && revision < f.minimum) {
            Warn(__LINE__,
                 iSEQM_TEXT(L"Drive firmware revision (" << revision << L") too low, cannot get remaining capacity."));
            return 100;
        }
    }
    if (m_driveType >= 101 && m_driveType <= 108) {
        uint64_t capacity = 0;
        // Fetched before the request below, whose reply overwrites m_buffer.
        if (DensityCapacity(L"remaining capacity", capacity) != 0) {
            return 2;
        }
        const BYTE request[] = {0x03, 0, 0, 0, 0xFF, 0};
        if (!Run(request, sizeof(request), 1)) {
            return 2;
        }
        // The drive counts in blocks of 4096 bytes, so 262144 means 1 GiB left. A figure above the
        // nominal capacity is reported as 0, still with a success status.
        uint64_t remaining = BigEndian(m_buffer + 25, 4) * 4096;
        *bytes = remaining <= capacity ? remaining : 0;
        return 0;
    }
    // The remaining drives report through a log page, each group in its own unit: a value of 1000
    // is 1000 KiB for type 109 but 1000 MiB for type 112.
    uint64_t unit = 0;
    if ((m_driveType >= 109 && m_driveType <= 111) || m_driveType == 114) {
        unit = 1024;
    } else if (m_driveType == 112 || m_driveType == 113) {
        unit = 1ull << 20;
    } else if (m_driveType == 115) {
        unit = 1;
    } else {
        if (m_driveType >= 101 && m_driveType <= 115) {
            Warn(__LINE__, L"Unrecognized or unsupported drive type, cannot get remaining capacity.");
        }
        return static_cast<DWORD>(m_driveType);
    }
    const BYTE log[] = {0x4D, 0, 0x31, 0, 0, 0, 0, 0, 0x0C, 0};
    if (!Run(log, sizeof(log), 1)) {
        return 2;
    }
    *bytes = BigEndian(m_buffer + 8, 4) * unit;
    return 0;
}

DWORD SEQM_SCSIDirectTape::SetCompression(bool on)
{
    if (!m_usable) {
        return 1;
    }
    std::memset(m_buffer, 0, m_bufSize);
    m_buffer[2] = 0x10;
    m_buffer[3] = 8;
    m_buffer[4] = 0x80;
    m_buffer[12] = 0x0F;
    m_buffer[13] = 0x0E;
    m_buffer[14] = on ? 0x80 : 0;
    m_buffer[15] = 0x80;
    // The list length 0x1C is 28 bytes: a 4-byte header, the 8-byte block descriptor announced in
    // byte 3, and a page of 2 bytes plus the 14 given in byte 13. That is why the page starts at
    // byte 12.
    const BYTE select[] = {0x15, 0x10, 0, 0, 0x1C, 0};
    // The buffer must not be cleared here, since it carries the parameters being sent to the
    // drive.
    return Run(select, sizeof(select), 0, false) ? 0 : 2;
}

DWORD SEQM_SCSIDirectTape::GetBlockSize(DWORD* size)
{
    if (!m_usable) {
        return 1;
    }
    if (!ModeSense()) {
        return 2;
    }
    *size = static_cast<DWORD>(BigEndian(m_buffer + 9, 3));
    // A zero size is logged but still returned as success, so callers must be ready for it.
    if (*size == 0) {
        Warn(__LINE__, L"Blocksize is zero, i.e. variable. Unexpected value.");
    }
    return 0;
}

DWORD SEQM_SCSIDirectTape::GetErrorCounters(bool read, SEQM_TapeErrorCounters& counters)
{
    BYTE page = read ? 0x03 : 0x02;
    const BYTE log[] = {0x4D,
                        0,
                        static_cast<BYTE>(0x40 + page),
                        0,
                        0,
                        0,
                        0,
                        static_cast<BYTE>(m_bufSize >> 8),
                        static_cast<BYTE>(m_bufSize),
                        0};
    // The buffer is not cleared first; LogParameter looks only at the m_transferred bytes that
    // arrived. An unusable drive also gives 2 here, while 1 means its statistics are not
    // supported.
    if (!m_usable || !Run(log, sizeof(log), 1, false)) {
        return 2;
    }
    int family = FamilyOf(m_driveType);
    if (family == 19) {
        Warn(__LINE__, L"Don't understand Archive tape statistics (yet).");
        return 1;
    }
    if (family == 10) {
        Warn(__LINE__, L"Unrecognized device, cannot get statistics.");
        return 1;
    }
    // A parameter absent from the page reads as 0, so a zero counter can also mean that the drive
    // does not report it.
    counters.bytesProcessed = LogParameter(m_buffer, m_transferred, 5);
    counters.errorsCorrected = static_cast<DWORD>(LogParameter(m_buffer, m_transferred, 3));
    counters.uncorrectedErrors = static_cast<DWORD>(LogParameter(m_buffer, m_transferred, 6));
    counters.retries = static_cast<DWORD>(LogParameter(m_buffer, m_transferred, family <= 15 ? 2 : 4));
    return 0;
}
