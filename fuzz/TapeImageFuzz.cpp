// SIMH tape images in a virtual drive, driven through the tape calls the
// tape device makes: reads of records in fixed and variable blocks,
// spacing over marks and blocks both ways, absolute and end-of-data
// positions, asking the position and the media.
//
// Input: one byte n (at most 32 calls are taken), n calls of five bytes
// each (the call and a 32-bit little-endian argument), then the image.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzLog.h"
#include "FuzzTape.h"
#include "win32/Win32File.h"
#include "win32/Win32Handle.h"
#include "win32/Win32Tape.h"

namespace {

const wchar_t kDevice[] = L"\\\\.\\Tape6";

void Run(HANDLE tape, uint8_t call, uint32_t argument, std::vector<BYTE>& buffer)
{
    DWORD partition = 0;
    DWORD low = 0;
    DWORD high = 0;
    switch (call % 9) {
    case 0: {
        DWORD got = 0;
        const DWORD wanted = argument % (buffer.size() + 1);
        ::ReadFile(tape, buffer.data(), wanted, &got, nullptr);
        break;
    }
    case 1: {
        TAPE_SET_MEDIA_PARAMETERS media{argument % (PlatformTapeMaximumBlockSize + 2)};
        ::SetTapeParameters(tape, SET_TAPE_MEDIA_INFORMATION, &media);
        break;
    }
    case 2:
        ::SetTapePosition(tape, TAPE_SPACE_FILEMARKS, 0, argument, static_cast<int32_t>(argument) < 0 ? ~0u : 0, FALSE);
        break;
    case 3:
        ::SetTapePosition(tape, TAPE_SPACE_RELATIVE_BLOCKS, 0, argument, static_cast<int32_t>(argument) < 0 ? ~0u : 0,
                          FALSE);
        break;
    case 4:
        ::SetTapePosition(tape, TAPE_ABSOLUTE_BLOCK, 0, argument, 0, FALSE);
        break;
    case 5:
        ::SetTapePosition(tape, TAPE_SPACE_END_OF_DATA, 0, 0, 0, FALSE);
        break;
    case 6:
        ::SetTapePosition(tape, TAPE_REWIND, 0, 0, 0, FALSE);
        break;
    case 7:
        ::GetTapePosition(tape, argument % 2 == 0 ? TAPE_ABSOLUTE_POSITION : TAPE_LOGICAL_POSITION, &partition, &low,
                          &high);
        break;
    default: {
        TAPE_GET_MEDIA_PARAMETERS media{};
        DWORD size = sizeof media;
        ::GetTapeParameters(tape, GET_TAPE_MEDIA_INFORMATION, &size, &media);
        break;
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzinput::NoLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    const size_t calls = std::min<size_t>(data[0] % 33, (size - 1) / 5);
    const size_t imageStart = 1 + 5 * calls;
    fuzzinput::MemoryFile image(data + imageStart, size - imageStart);
    fuzzinput::TapeInDrive drive(L"Tape6", image.Path());
    HANDLE tape = ::CreateFileW(kDevice, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (tape == INVALID_HANDLE_VALUE) {
        return 0;
    }
    static std::vector<BYTE> buffer(PlatformTapeMaximumBlockSize);
    for (size_t i = 0; i < calls; ++i) {
        const uint8_t* at = data + 1 + 5 * i;
        Run(tape, at[0], at[1] | (at[2] << 8) | (at[3] << 16) | (uint32_t(at[4]) << 24), buffer);
    }
    ::CloseHandle(tape);
    return 0;
}
