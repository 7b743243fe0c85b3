/*
 * Supplies a media I/O object that writes real tape labels to a stream but takes its archive
 * results from a script shared by the process. The installer resets that script and registers a
 * factory; an object made by the factory picks its tape format once, in its constructor, and
 * SetDevice then opens the stream that the format writes to. Objects record what they did in the
 * same script, so reads and writes of it go through one mutex.
 */
#include "TapeMediaIO.h"

#include "AMDM/AMDM_SequentialMediaIOMaker.h"
#include "CMTF/CMTF_TapeFormat.h"
#include "COMN/COMN_Guid.h"
#include "SEQM/SEQM_SequentialIO.h"
#include "SEQM/SEQM_StreamBuffer.h"
#include "SEQM/SEQM_Velmo10TapeFormat.h"

namespace {

// Returns a snapshot, so callers can use the script after the lock is released. The mutex is not
// recursive: calling this while holding it would deadlock.
TapeMediaIOScript Copy()
{
    std::lock_guard<std::mutex> lock(TheTapeMediaIOScriptLock());
    return TheTapeMediaIOScript();
}

class TapeMediaIO : public AMDM_MediaIO {
public:
    TapeMediaIO(const std::wstring& formatName, uint32_t blockSize, bool forceNewFormat)
    {
        TapeMediaIOScript script = Copy();
        // The Velmo name wins outright. Otherwise the script decides, unless the medium already
        // carries the CMTF name and no new format is forced. With newMediaInVelmo10 true, the CMTF
        // name gives CMTF when forceNewFormat is false and Velmo when it is true; an unknown name
        // gives Velmo either way.
        const bool velmo = formatName == SEQM_GetVelmo10FormatName() ||
                           ((forceNewFormat || formatName != CMTF_GetFormatName()) && script.newMediaInVelmo10);
        if (velmo) {
            m_format = std::make_unique<SEQM_Velmo10TapeFormat>(16384, &m_stream);
        } else {
            // A block size of 0 means the default of 65536 here; the Velmo branch ignores the
            // argument and starts at 16384.
            m_format.reset(CMTF_CreateTapeFormat(SEQM_DeviceKindTape, blockSize != 0 ? blockSize : 65536, &m_stream));
        }
        std::lock_guard<std::mutex> lock(TheTapeMediaIOScriptLock());
        TheTapeMediaIOScript().formats.push_back(velmo ? SEQM_GetVelmo10FormatName() : CMTF_GetFormatName());
    }

    ARCH_ErrorCode InitializeMedium(const std::wstring& mediumId, const std::wstring& mediumName,
                                    std::string* label) override
    {
        ARCH_ErrorCode status;
        // The label belongs at the very start of the tape. If positioning fails, nothing is
        // written and the label count stays as it was.
        DWORD result = m_stream.SetPosition(SEQM_StreamBuffer::kMethodWithinItem, 0, 0, true);
        if (result != 0) {
            return ARCH_ErrorCode(result, ARCH_KindTape);
        }
        GUID id = COMN_Guid(mediumId);
        m_format->writeTapeHeader(status, id, mediumName, label);
        if (!status.IsError()) {
            m_format->writeTapeTrailer(status, id, 0);
        }
        // The flush runs even after a failed header or trailer, but its result is reported just
        // when no earlier error would be hidden by it.
        result = m_stream.Flush();
        if (!status.IsError() && result != 0) {
            status.Set(result, ARCH_KindTape);
        }
        std::lock_guard<std::mutex> lock(TheTapeMediaIOScriptLock());
        ++TheTapeMediaIOScript().labels;
        return status;
    }
    uint64_t EstimateArchiveSize(uint64_t bytes, uint32_t files, uint32_t directories) override
    {
        return m_format->estimateSize(bytes, files, directories);
    }
    uint64_t GetSpaceLeftAfterArchive(uint64_t bytes, uint32_t files, uint32_t directories, uint64_t available) override
    {
        return m_format->spaceLeftAfter(bytes, files, directories, available);
    }
    uint32_t blockSize() override { return m_format->blockSize(); }
    void setBlockSize(uint32_t size) override { m_format->setBlockSize(size); }
    uint32_t GetLabelSize(uint32_t& size) override
    {
        size = 0;
        return 0;
    }
    ARCH_ErrorCode WriteArchive(AELM_SaveSet&, const AMDM_MediumLocation::Ptr&) override
    {
        return Copy().archiveStatus;
    }
    ARCH_ErrorCode VerifyArchive(AELM_SaveSet&, bool, bool) override { return Copy().archiveStatus; }
    ARCH_ErrorCode RetrieveArchive(AELM_SaveSet&, bool, bool) override { return Copy().archiveStatus; }
    uint32_t SetDevice(const wchar_t* device, bool forWrite) override
    {
        // A drive that is still open is closed first, so passing a null device is the way to close
        // without opening another.
        if (m_stream.isOpen()) {
            static_cast<void>(m_stream.Close());
        }
        if (device == nullptr) {
            return 0;
        }
        {
            std::lock_guard<std::mutex> lock(TheTapeMediaIOScriptLock());
            TheTapeMediaIOScript().devices.push_back(device);
        }
        // Open takes the format's block size by pointer and may change it; the format then adopts
        // the value that came back, keeping the two in step.
        DWORD blockSize = m_format->blockSize();
        if (m_stream.Open(device, &blockSize, forWrite ? 2 : 1) == 0) {
            m_format->setBlockSize(blockSize);
        }
        return 0;
    }
    SEQM_StreamBuffer* GetStreamBuffer() override { return &m_stream; }
    uint32_t GetRemainingCapacity(uint64_t& bytes) override
    {
        TapeMediaIOScript script = Copy();
        if (script.remaining) {
            bytes = script.remaining->second;
            return script.remaining->first;
        }
        return m_stream.GetCapacity(&bytes);
    }
    bool isWritable() override { return m_stream.isOpen() && m_stream.GetDevice()->isWritable(); }
    bool IsReady() override { return true; }

private:
    // Declared before m_format, which holds a pointer to it: the stream is built first and
    // destroyed last.
    SEQM_StreamBuffer m_stream{SEQM_DeviceKindTape};
    std::unique_ptr<SEQM_TapeFormat> m_format;
};

}  // namespace

TapeMediaIOScript& TheTapeMediaIOScript()
{
    static TapeMediaIOScript script;
    return script;
}

std::mutex& TheTapeMediaIOScriptLock()
{
    static std::mutex lock;
    return lock;
}

TapeMediaIOInstaller::TapeMediaIOInstaller()
{
    {
        // Starts from default settings, so a test has to fill in the script after creating the
        // installer. The inner block releases the lock before the maker is registered.
        std::lock_guard<std::mutex> lock(TheTapeMediaIOScriptLock());
        TheTapeMediaIOScript() = TapeMediaIOScript();
    }
    AMDM_SequentialMediaIOMaker maker;
    maker.create = [](const std::wstring& formatName, uint32_t blockSize, uint32_t,
                      bool forceNewFormat) -> std::unique_ptr<AMDM_MediaIO> {
        return std::make_unique<TapeMediaIO>(formatName, blockSize, forceNewFormat);
    };
    maker.adjustCapacity = [](uint64_t& capacity, uint32_t deviceType, uint32_t mediaTypeCode) {
        SEQM_SequentialIO::AdjustCapacity(&capacity, deviceType, mediaTypeCode);
    };
    AMDM_SetSequentialMediaIOMaker(maker);
}

TapeMediaIOInstaller::~TapeMediaIOInstaller() { AMDM_SetSequentialMediaIOMaker(AMDM_SequentialMediaIOMaker()); }
