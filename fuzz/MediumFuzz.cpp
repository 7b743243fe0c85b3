// Tape-format media as a verify and an append read them: a .bkf file
// (MEDIUM_MTF_BKF), or a SIMH tape image in a virtual drive in the
// Microsoft Tape Format (MEDIUM_MTF_TAPE) or the Velmo 1.0 format
// (MEDIUM_VELMO10). The medium label, the first save set's header, its
// trailer with the on-medium catalogue, every file the catalogue names
// (read and checked as a verify does), and on tapes the search for where
// the next set would go. Any medium must be read or refused within the
// stream's bounds.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "FuzzLog.h"
#include "SEQM/SEQM_StreamBuffer.h"
#include "SEQM/SEQM_TapeFormat.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Tape.h"
#if defined(MEDIUM_VELMO10)
#include "SEQM/SEQM_Velmo10TapeFormat.h"
#else
#include "CMTF/CMTF_TapeFormat.h"
#endif
#if !defined(MEDIUM_MTF_BKF)
#include "FuzzTape.h"
#endif

namespace {

constexpr size_t kMostFiles = 64;

class Collector : public SEQM_TapeCatalogNotify {
public:
    bool CheckCatalogEntry(const SEQM_TapeCatalogEntry& entry, bool) override
    {
        if (entries.size() < kMostFiles) {
            entries.push_back(entry);
        }
        return true;
    }
    std::vector<SEQM_TapeCatalogEntry> entries;
};

#if defined(MEDIUM_MTF_BKF)
constexpr DWORD kDeviceKind = SEQM_DeviceKindDisk;
#else
constexpr DWORD kDeviceKind = SEQM_DeviceKindTape;
const wchar_t kDrive[] = L"Tape7";
#endif

std::unique_ptr<SEQM_TapeFormat> MakeFormat(DWORD blockSize, SEQM_StreamBuffer& stream)
{
#if defined(MEDIUM_VELMO10)
    return std::make_unique<SEQM_Velmo10TapeFormat>(blockSize, &stream);
#else
    return std::make_unique<CMTF_TapeFormat>(kDeviceKind, blockSize, &stream);
#endif
}

void ReadFiles(SEQM_TapeFormat& format, uint64_t setStart, const std::vector<SEQM_TapeCatalogEntry>& entries)
{
    for (const SEQM_TapeCatalogEntry& entry : entries) {
        bool security = false;
        bool isFile = false;
        uint64_t size = 0;
        uint32_t crc = 0;
        FILETIME modified{};
        ARCH_ErrorCode status;
        format.readFile(status, *entry.location, &setStart, entry.path, nullptr, nullptr, security, size, isFile, crc,
                        &modified);
    }
}

// endOfData: where a verify's record says the data ends (a .bkf is read no
// further), or the medium's own end.
void ReadMedium(const std::wstring& name, uint64_t endOfData = iSEQM_MAX_LOCATION)
{
    SEQM_StreamBuffer stream(kDeviceKind);
    stream.GetDevice()->SetEndOfDataForNextRead(endOfData);
    DWORD blockSize = 0;
    if (stream.Open(name.c_str(), &blockSize, 1) != ERROR_SUCCESS) {
        return;
    }
    std::unique_ptr<SEQM_TapeFormat> format = MakeFormat(blockSize, stream);
    ARCH_ErrorCode status;
    GUID medium{};
    format->readTapeHeader(status, medium);
    // The first set starts behind the label's mark.
    uint64_t setStart = 0;
    if (stream.SetPosition(TAPE_REWIND, 0) != ERROR_SUCCESS ||
        stream.SetPosition(TAPE_SPACE_FILEMARKS, 1) != ERROR_SUCCESS ||
        stream.GetPosition(&setStart) != ERROR_SUCCESS) {
        return;
    }
    std::unique_ptr<AMDM_MediumLocation> set(format->newLocation(true));
    format->fillSaveSetLocation(setStart, *set);
    if (stream.SetPosition(SEQM_StreamBuffer::kMethodWithinItem, setStart, 0, true) == ERROR_SUCCESS) {
        format->readSaveSetHeader(status, *set, L"");
        Collector catalogue;
        status.Clear();
        format->readSaveSetTrailer(status, catalogue);
        ReadFiles(*format, setStart, catalogue.entries);
    }
#if !defined(MEDIUM_MTF_BKF)
    uint64_t end = 0;
    if (stream.SetPosition(TAPE_SPACE_END_OF_DATA, 0) == ERROR_SUCCESS && stream.GetPosition(&end) == ERROR_SUCCESS) {
        uint32_t value = 0;
        format->positionAtEndOfData(status, value, end, medium);
    }
#endif
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzinput::NoLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzinput::MemoryFile file(data, size);
#if defined(MEDIUM_MTF_BKF)
    ReadMedium(PlatformUtf8ToWide(file.Path()));
    // Again, as a verify reads it when its set's record ends inside the file.
    if (size >= 1024) {
        ReadMedium(PlatformUtf8ToWide(file.Path()), 1 + data[0] % (size / 1024));
    }
#else
    fuzzinput::TapeInDrive tape(kDrive, file.Path());
    ReadMedium(std::wstring(L"\\\\.\\") + kDrive);
#endif
    return 0;
}
