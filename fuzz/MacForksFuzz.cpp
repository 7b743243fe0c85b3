// The Macintosh forks of volumes that keep them outside named streams: a
// file with its AppleDouble companion ("._" and its name) or its Helios
// resource file (".rsrc" beside it), read as one backup stream in pieces
// of a size the input picks, with skips when it says so, noting the
// companion as the purge's check does.
//
// Input: one byte (bit 0 the volume kind: AppleDouble or Helios; bits 1-3
// the piece size; bit 4 skip every other stream's content), two bytes the
// length of the file's own data (little-endian), the data, and the rest is
// the companion or resource file. The stream must end, and hold no more
// than a few times the bytes of the two files.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "FLSY/FLSY_BkReadAppleDouble.h"
#include "FLSY/FLSY_BkReadHelios.h"
#include "FuzzLog.h"
#include "win32/Win32CodePage.h"

namespace {

std::string s_folder;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzinput::NoLog();
    s_folder = fuzzinput::ScratchFolder("forks");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3) {
        return 0;
    }
    static const DWORD kPieces[] = {1, 7, 19, 20, 64, 4096, 65536, 1 << 20};
    const bool helios = (data[0] & 1) != 0;
    const DWORD piece = kPieces[(data[0] >> 1) & 7];
    const bool skips = (data[0] & 0x10) != 0;
    const size_t own = std::min<size_t>(data[1] | (data[2] << 8), size - 3);
    const std::string file = s_folder + "/f";
    fuzzinput::PutFile(file, data + 3, own);
    const std::string companion = helios ? s_folder + "/.rsrc/f" : s_folder + "/._f";
    std::remove((s_folder + (helios ? "/._f" : "/.rsrc/f")).c_str());
    fuzzinput::PutFile(companion, data + 3 + own, size - 3 - own);

    std::unique_ptr<FLSY_BackupRead> reader;
    if (helios) {
        reader = std::make_unique<FLSY_BkReadHelios>();
    } else {
        reader = std::make_unique<FLSY_BkReadAppleDouble>();
    }
    reader->Open(PlatformUtf8ToWide(file).c_str(),
                 FLSY_BackupRead::kIncludeSecurity | FLSY_BackupRead::kExamineCompanion, true, nullptr);
    std::vector<BYTE> buffer(piece);
    const uint64_t most = 4 * uint64_t(size) + 65536;
    uint64_t total = 0;
    int idle = 0;
    for (int call = 0; reader->IsMoreData() && !reader->IsError(); ++call) {
        const DWORD got = reader->Read(piece, buffer.data());
        total += got;
        if (skips && call % 2 == 1) {
            total += reader->Seek(0xFFFFFFFF, 0);
        }
        idle = got == 0 ? idle + 1 : 0;
        if (total > most || idle > 16) {
            std::fprintf(stderr, "the stream does not end: %llu bytes from %zu\n", (unsigned long long)total, size);
            std::abort();
        }
    }
    LFIL_CheckedFile checked;
    reader->ExaminedCompanion(checked);
    if (checked.place != (helios ? LFIL_CheckedFile::kResourceFolder : LFIL_CheckedFile::kHiddenBeside)) {
        std::fprintf(stderr, "the companion is said to lie elsewhere\n");
        std::abort();
    }
    reader->Close();
    return 0;
}
