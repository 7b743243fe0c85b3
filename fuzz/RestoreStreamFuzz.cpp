// Backup streams as a retrieve hands them to the writers of the three
// volume kinds (named streams, AppleDouble companions, Helios resource
// files), in pieces of a size the input picks, into a file of a scratch
// folder.
//
// Input: one byte (bits 0-1 the writer: named streams, AppleDouble,
// Helios; bits 2-4 the piece size; bit 5 security included), then the
// stream.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "FLSY/FLSY_BkWriteAppleDouble.h"
#include "FLSY/FLSY_BkWriteHelios.h"
#include "FLSY/FLSY_BkWriteSFM.h"
#include "FuzzLog.h"
#include "win32/Win32CodePage.h"

namespace {

std::string s_folder;

std::unique_ptr<FLSY_BackupWrite> MakeWriter(int kind)
{
    switch (kind) {
    case 1:
        return std::make_unique<FLSY_BkWriteAppleDouble>();
    case 2:
        return std::make_unique<FLSY_BkWriteHelios>();
    default:
        return std::make_unique<FLSY_BkWriteSFM>();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzinput::NoLog();
    s_folder = fuzzinput::ScratchFolder("restore");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    static const size_t kPieces[] = {1, 7, 19, 20, 28, 64, 4096, 1 << 20};
    const int kind = data[0] & 3;
    const size_t piece = kPieces[(data[0] >> 2) & 7];
    const bool security = (data[0] & 0x20) != 0;
    const std::string file = s_folder + "/r";
    std::remove(file.c_str());
    std::remove((s_folder + "/._r").c_str());
    std::remove((s_folder + "/.rsrc/r").c_str());
    if (kind == 2) {
        // What a Helios server puts in the resource file of a new file.
        const char record[64] = {3, 0x68, 0x10, static_cast<char>(0x93)};
        fuzzinput::PutFile(s_folder + "/.rsrc/r", record, sizeof record);
    }
    std::unique_ptr<FLSY_BackupWrite> writer = MakeWriter(kind);
    writer->Open(PlatformUtf8ToWide(file).c_str(), 0, security, true, true, nullptr);
    if (!writer->IsError()) {
        for (size_t at = 1; at < size; at += piece) {
            const size_t count = std::min(piece, size - at);
            writer->Write(static_cast<DWORD>(count), data + at);
        }
        writer->Finish();
    }
    writer->Close();
    return 0;
}
