// The sequential media I/O's set-up: format choice, device, medium label,
// sizes and the .bkf names. Writing, verifying and retrieving are in
// SEQM_SequentialMediaIOWrite.cpp and SEQM_SequentialMediaIORead.cpp.
#include "SEQM/SEQM_SequentialMediaIO.h"

#include <atomic>

#include "AELM/AELM_SaveSet.h"
#include "ARCH/ARCH_ErrorInjector.h"
#include "ARCH/ARCH_Messages.h"
#include "COMN/COMN_Guid.h"
#include "SEQM/SEQM_Velmo10TapeFormat.h"
#include "diag/DIAG_Assert.h"
#include "locations/SEQM_DiskFileLocation.h"
#include "private/iSEQM_Log.h"
#include "private/iSEQM_MediaIO.h"
#include "win32/Win32Tape.h"

namespace {
const wchar_t kFile[] = L"SEQM_SequentialMediaIO";
constexpr uint32_t kVelmoBlockSize = 16384;

std::atomic<SEQM_MtfFormatMaker> g_mtfMaker{nullptr};

void Log(char category, int line, const std::wstring& text) { iSEQM_Log(category, kFile, line, text); }

// The text of a status for the log lines.
std::wstring Text(const ARCH_ErrorCode& status) { return iSEQM_StatusText(status.GetCode(), status.GetKind()); }

// The block size of a Velmo 1.0 medium, whatever it is asked for: the
// format's records are 16384-byte blocks on every tape. 0 asks for none in
// particular; any other size is logged.
uint32_t VelmoBlockSize(uint32_t asked)
{
    if (asked != 0 && asked != kVelmoBlockSize) {
        Log('E', __LINE__, iSEQM_TEXT(L"Invalid blocksize - " << asked << L" - specified for Velmo 1.0 tape."));
    }
    return kVelmoBlockSize;
}

// A character no .bkf name may hold: those Windows refuses in names,
// control characters, and ',' (it separates the fields of a location's
// stored text).
bool RefusedInName(wchar_t c)
{
    return c < 0x20 || c == 0x7F || c == L'<' || c == L'>' || c == L':' || c == L'"' || c == L'/' || c == L'\\' ||
           c == L'|' || c == L'?' || c == L'*' || c == L',';
}
}  // namespace

int SEQM_ChooseTapeFormat(const std::wstring& formatName, bool forceNewFormat)
{
    if (!forceNewFormat && formatName == SEQM_GetVelmo10FormatName()) {
        return SEQM_SequentialMediaIO::kVelmo10;
    }
    if (!forceNewFormat && formatName == L"Vesk (MTF)") {
        return SEQM_SequentialMediaIO::kMtf;
    }
    DWORD value = 0;
    DWORD deleteError = 0;
    if (iSEQM_TakeReleaseSetting(L"SEQM_NewTapeFormatOverride", value, deleteError) && value != 0) {
        return SEQM_SequentialMediaIO::kVelmo10;
    }
    return SEQM_SequentialMediaIO::kMtf;
}

void SEQM_SetMtfFormatMaker(SEQM_MtfFormatMaker maker) { g_mtfMaker.store(maker); }

SEQM_SequentialMediaIO::SEQM_SequentialMediaIO(const std::wstring& formatName, uint32_t blockSize, DWORD deviceType,
                                               bool forceNewFormat)
    : m_stream(deviceType), m_deviceType(deviceType)
{
    m_formatKind = SEQM_ChooseTapeFormat(formatName, forceNewFormat);
    if (m_formatKind == kVelmo10) {
        const uint32_t velmoBlockSize = VelmoBlockSize(blockSize);
        iSEQM_DEBUG(L"Velmo 1.x archive tape in Brannhold Format.");
        m_format = new SEQM_Velmo10TapeFormat(velmoBlockSize, &m_stream);
        return;
    }
    iSEQM_DEBUG(L"Velmo 2.x archive tape in Microsoft Tape Format (MTF)");
    const SEQM_MtfFormatMaker maker = g_mtfMaker.load();
    if (maker == nullptr) {
        Log('E', __LINE__, L"The MTF tape format is not installed in this program; medium format '" + formatName +
                               L"' cannot be used.");
        return;
    }
    m_format = maker(deviceType, blockSize, &m_stream);
}

SEQM_SequentialMediaIO::~SEQM_SequentialMediaIO()
{
    if (m_injector != nullptr) {
        ARCH_ErrorInjector::Detach(m_injector);
    }
    static_cast<void>(m_stream.Close());
    delete m_format;
}

bool SEQM_SequentialMediaIO::IsKnownFormat(const std::wstring& formatName)
{
    const int kind = SEQM_ChooseTapeFormat(formatName, false);
    return kind == kVelmo10 || kind == kMtf;
}

void SEQM_SequentialMediaIO::AdjustCapacity(uint64_t& capacity, DWORD deviceType, DWORD mediaType)
{
    SEQM_SequentialIO::AdjustCapacity(&capacity, deviceType, mediaType);
}

ARCH_ErrorCode SEQM_SequentialMediaIO::Unreachable() const
{
    if (m_format == nullptr) {
        return ARCH_ErrorCode(ARCH_MSG_UNKNOWN_TAPE_FORMAT, ARCH_KindLogic);
    }
    if (IsTape() && !m_stream.isOpen()) {
        return ARCH_ErrorCode(m_openError != 0 ? m_openError : ERROR_NOT_READY, ARCH_KindTape);
    }
    return ARCH_ErrorCode();
}

ARCH_ErrorCode SEQM_SequentialMediaIO::InitializeMedium(const std::wstring& mediumId, const std::wstring& mediumName,
                                                        std::string* label)
{
    if (!iSEQM_REQUIRE(!m_mediumInitialized)) {
        return ARCH_ErrorCode(ARCH_MSG_UNRECOVERABLE, ARCH_KindLogic);
    }
    ARCH_ErrorCode status = Unreachable();
    if (status.IsError()) {
        Log('E', __LINE__, L"Cannot label medium " + mediumName + L", device " + m_deviceName + L"." + Text(status));
        return status;
    }
    if (!m_stream.isOpen() && !IsTape()) {
        return status;
    }
    DWORD result = m_stream.SetPosition(SEQM_StreamBuffer::kMethodWithinItem, 0, 0, true);
    if (result != 0) {
        status.Set(result, ARCH_KindTape);
        Log('E', __LINE__,
            L"Failed to position tape for write to update header." + Text(status) + L" Medium ID " + mediumId +
                L", name " + mediumName + L", device " + m_deviceName);
        return status;
    }
    iSEQM_FlushOnExit flush(m_stream);
    const COMN_Guid id(mediumId);
    GUID guid;
    id.GetGuid(guid);
    status = m_format->WriteTapeHeader(guid, mediumName, label);
    if (status.IsError()) {
        Log('E', __LINE__,
            L"Failed to create tape header record." + Text(status) + L" Medium ID " + mediumId + L", name " +
                mediumName);
        return status;
    }
    status = m_format->WriteTapeTrailer(guid);
    if (status.IsError()) {
        Log('E', __LINE__,
            L"Failed to create tape trailer." + Text(status) + L" Medium ID " + mediumId + L", name " + mediumName);
        return status;
    }
    result = m_stream.Flush();
    if (result != 0) {
        status.Set(result, ARCH_KindTape);
        Log('E', __LINE__,
            L"Failed to flush MediaIO." + Text(status) + L" Medium ID " + mediumId + L", name " + mediumName +
                L", device " + m_deviceName);
        return status;
    }
    m_mediumInitialized = true;
    return ARCH_ErrorCode();
}

uint64_t SEQM_SequentialMediaIO::EstimateArchiveSize(uint64_t bytes, uint32_t files, uint32_t directories)
{
    return m_format ? m_format->estimateSize(bytes, files, directories) : 0;
}

uint64_t SEQM_SequentialMediaIO::GetSpaceLeftAfterArchive(uint64_t bytes, uint32_t files, uint32_t directories,
                                                         uint64_t available)
{
    return m_format ? m_format->spaceLeftAfter(bytes, files, directories, available) : 0;
}

uint32_t SEQM_SequentialMediaIO::blockSize() { return m_format ? m_format->blockSize() : 0; }

void SEQM_SequentialMediaIO::setBlockSize(uint32_t size)
{
    if (m_format) {
        m_format->setBlockSize(m_formatKind == kVelmo10 ? VelmoBlockSize(size) : size);
    }
}

uint32_t SEQM_SequentialMediaIO::GetLabelSize(uint32_t& size)
{
    DIAG_OnAssertFailure(L"false", nullptr, kFile, __LINE__);
    size = 0;
    return 0;
}

uint32_t SEQM_SequentialMediaIO::SetDevice(const wchar_t* device, bool forWrite)
{
    // Every write flushed and checked its data when it ended.
    static_cast<void>(m_stream.Close());
    m_openError = 0;
    if (device == nullptr) {
        m_deviceName.clear();
        if (m_injector != nullptr) {
            ARCH_ErrorInjector::Detach(m_injector);
            m_injector = nullptr;
        }
        return 0;
    }
    m_deviceName = device;
    if (m_injector == nullptr) {
        m_injector = ARCH_ErrorInjector::Attach(device, false);
    }
    if (!IsTape() || m_format == nullptr) {
        return 0;
    }
    OpenTape(forWrite);
    return 0;
}

DWORD SEQM_SequentialMediaIO::OpenTape(bool forWrite)
{
    DWORD size = m_format->blockSize();
    m_openError = m_stream.Open(m_deviceName.c_str(), &size, forWrite ? 2 : 1);
    if (m_openError != 0) {
        Log('E', __LINE__, L"Unable to open tape device " + m_deviceName + L"." + Text({m_openError, ARCH_KindTape}));
        return m_openError;
    }
    m_format->setBlockSize(size);
    return 0;
}

uint32_t SEQM_SequentialMediaIO::GetRemainingCapacity(uint64_t& bytes) { return m_stream.GetCapacity(&bytes); }

bool SEQM_SequentialMediaIO::isWritable()
{
    SEQM_SequentialIO* device = m_stream.GetDevice();
    return device != nullptr && device->isWritable();
}

void SEQM_SequentialMediaIO::fileMarkPassed(uint64_t, uint64_t itemBytes) { m_fileMarkBytes += itemBytes; }

std::wstring SEQM_SequentialMediaIO::GetArchiveFileName(const AELM_SaveSet& saveSet, bool newFile,
                                                        bool withDirectory) const
{
    std::wstring name;
    if (newFile) {
        name = saveSet.GetName();
        for (wchar_t& c : name) {
            if (RefusedInName(c)) {
                c = L'_';
            }
        }
        name += L"_" + saveSet.GetPhysicalArchiveId().ToUuidWString() + L".bkf";
    } else {
        const auto* disk = dynamic_cast<const SEQM_DiskFileLocation*>(saveSet.GetLocation().Get());
        if (!iSEQM_REQUIRE(disk != nullptr)) {
            return std::wstring();
        }
        name = disk->GetFileName();
    }
    return withDirectory ? m_deviceName + L"\\" + name : name;
}

void SEQM_SequentialMediaIO::ReadMediumId(GUID& mediumId)
{
    if (!COMN_Guid(mediumId).IsNull()) {
        return;
    }
    ARCH_ErrorCode status;
    const DWORD result = m_stream.SetPosition(SEQM_StreamBuffer::kMethodWithinItem, 0, 0, true);
    if (result != 0) {
        status.Set(result, ARCH_KindTape);
    } else {
        status = m_format->ReadTapeHeader(mediumId);
    }
    if (status.IsError()) {
        Log('E', __LINE__, L"Unable to verify tape header." + Text(status));
        mediumId = GUID{};
    }
}
