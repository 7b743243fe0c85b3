// Runs the backup-stream readers and writers on files for outside checkers:
//   read PATH STREAM [CHUNK]          the stream of PATH into STREAM
//   write STREAM TARGET SOURCE [CHUNK] STREAM written to TARGET, with the
//                                      attributes and times of SOURCE
//   verify STREAM [CHUNK]              the verify writer's CRC of STREAM
//   formats FOLDER                     the Macintosh records into FOLDER
// Each prints "crc=XXXXXXXX error=N skipped=..." on one line; CHUNK is the
// size of each Read or Write (default 65536).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FLSY/FLSY_BackupVerify.h"
#include "FLSY/FLSY_BkReadSFM.h"
#include "FLSY/FLSY_BkWriteSFM.h"
#include "FLSY/FLSY_MacFormats.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32File.h"

namespace {

// Command-line arguments are taken as UTF-8 and widened here, since the readers, the writers and
// the file calls take wide paths.
std::wstring Wide(const char* text) { return PlatformUtf8ToWide(text); }

// The return value becomes the exit status: 1 when the reader or writer holds an error, 0
// otherwise. Callers that finish a writer do so first, so that a failure while finishing is
// reported too.
int Report(const FLSY_BackupIO& io, const std::wstring& skipped)
{
    std::printf("crc=%08X error=%u skipped=%s\n", io.GetCRC(), io.GetLastError(), PlatformWideToUtf8(skipped).c_str());
    return io.IsError() ? 1 : 0;
}

std::vector<BYTE> Slurp(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    // The stream-buffer iterators take the raw bytes; formatted input would skip those that look
    // like white space.
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int Read(const char* path, const char* out, size_t chunk)
{
    FLSY_BkReadSFM reader;
    reader.Open(Wide(path).c_str(), 0, true, nullptr);
    if (reader.IsError()) {
        return Report(reader, L"");
    }
    std::vector<BYTE> buffer(chunk);
    std::ofstream stream(out, std::ios::binary);
    // A read may return fewer bytes than asked for, so just the count it returned is written. The
    // loop also ends on an error, which Report then prints.
    while (reader.IsMoreData() && !reader.IsError()) {
        DWORD got = reader.Read(static_cast<DWORD>(chunk), buffer.data());
        stream.write(reinterpret_cast<const char*>(buffer.data()), got);
    }
    return Report(reader, L"");
}

// Feeds the stream in pieces of chunk bytes, the last one shorter: 150000 bytes at 65536 go out as
// 65536, 65536 and 18928. An empty stream makes no call. Errors are not looked at between pieces;
// they stay in the writer for Report.
void WriteAll(FLSY_BackupWrite& writer, const std::vector<BYTE>& stream, size_t chunk)
{
    for (size_t at = 0; at < stream.size(); at += chunk) {
        writer.Write(static_cast<DWORD>(std::min(chunk, stream.size() - at)), stream.data() + at);
    }
}

int Write(const char* streamPath, const char* target, const char* source, size_t chunk)
{
    std::wstring sourcePath = Wide(source);
    DWORD attributes = GetFileAttributesW(sourcePath.c_str());
    WIN32_FILE_ATTRIBUTE_DATA data{};
    GetFileAttributesExW(sourcePath.c_str(), GetFileExInfoStandard, &data);
    FLSY_BkWriteSFM writer;
    writer.Open(Wide(target).c_str(), attributes, false, true, (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0, nullptr);
    if (writer.IsError()) {
        return Report(writer, L"");
    }
    // The times of the source are handed over before the data is written and the writer finished.
    writer.SetFileTimes(data.ftCreationTime, data.ftLastAccessTime, data.ftLastWriteTime);
    WriteAll(writer, Slurp(streamPath), chunk);
    writer.FinishAndGetBytes();
    return Report(writer, writer.GetSkippedStreams());
}

// Takes the same path through WriteAll as Write does, but opens with no target name, so its CRC
// can be compared with the one a real write of the stream prints.
int Verify(const char* streamPath, size_t chunk)
{
    FLSY_BackupVerify verify;
    verify.Open(nullptr, 0, false, false, true, nullptr);
    WriteAll(verify, Slurp(streamPath), chunk);
    verify.FinishAndGetBytes();
    return Report(verify, verify.GetSkippedStreams());
}

// Replaces an existing file of that name. The folder has to exist already, as opening an output
// stream does not create one.
void Save(const std::string& path, const void* bytes, size_t size)
{
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

// The records the checker compares with its own struct layouts.
int Formats(const std::string& folder)
{
    AfpInfo afp;
    afp.Init();
    Save(folder + "/afpinfo.bin", &afp, sizeof afp);

    // Finder information and a resource fork of 1000 bytes, no comment.
    AppleDoubleHeader header;
    header.Init();
    header.SetNumEntries(2);
    AppleDoubleEntry entries[2];
    entries[0].SetId(FLSY_EntryFinderInfo);
    entries[1].SetId(FLSY_EntryResourceFork);
    entries[1].SetLength(1000);
    FLSY_LayOutAppleDoubleEntries(entries, 2);
    // The file gets the header and the two entries back to back and nothing after them: the 1000
    // bytes of the fork are described but not present.
    std::string appleDouble(reinterpret_cast<const char*>(&header), sizeof header);
    appleDouble.append(reinterpret_cast<const char*>(entries), sizeof entries);
    Save(folder + "/appledouble.bin", appleDouble.data(), appleDouble.size());

    // Invisible, backed up at 0x12345678, created 2001-09-09 01:46:40 UTC.
    afp.backupTime = 0x12345678;
    afp.finderInfo[0] = 'T';
    // Finder flags are a big-endian 16-bit value at offset 8, so 0x40 in its first byte is 0x4000,
    // the invisible bit.
    afp.finderInfo[8] = 0x40;
    FILETIME creation;
    // FILETIME counts units of 100 nanoseconds from 1601. The first number is the distance to 1970
    // and the second is 1000000000 seconds in those units, together 126444736000000000.
    uint64_t ticks = 116444736000000000ull + 1000000000ull * 10000000ull;
    creation.dwLowDateTime = static_cast<DWORD>(ticks);
    creation.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    HeliosInfo record;
    // The returned size, not the size of the structure, decides how many bytes of the record are
    // saved.
    size_t size = FLSY_AfpInfoToHeliosInfo(afp, nullptr, 0, 0, creation, record);
    Save(folder + "/helios64.bin", &record, size);
    std::u16string comment = u"Caf\u00e9 \u3042";
    // The comment is now 306 units long: six from the literal, among them U+3042, which Mac Roman
    // lacks, and 300 fillers.
    comment.append(300, u'x');
    size = FLSY_AfpInfoToHeliosInfo(afp, comment.data(), static_cast<int>(comment.size()), 0, creation, record);
    Save(folder + "/helios316.bin", &record, size);

    // Every byte to UTF-16 and back.
    uint8_t all[256];
    // The counter is an int because a uint8_t would wrap at 255 and never end the loop.
    for (int i = 0; i < 256; ++i) {
        all[i] = static_cast<uint8_t>(i);
    }
    std::u16string units;
    FLSY_MacRomanToUnicode(units, all, 256);
    // Two bytes are saved per unit, in the byte order of the host.
    Save(folder + "/roman-to-utf16.bin", units.data(), units.size() * 2);
    std::string roman;
    FLSY_UnicodeToMacRoman(roman, units.data(), static_cast<int>(units.size()));
    Save(folder + "/utf16-to-roman.bin", roman.data(), roman.size());
    // Mixes characters inside and outside Mac Roman, and has the ohm sign U+2126 beside the Greek
    // omega U+03A9, which look alike but are different code points.
    std::u16string sample = u"Caf\u00e9\u3042\u2126\u03a9\u20ac\uf8ff";
    FLSY_UnicodeToMacRoman(roman, sample.data(), static_cast<int>(sample.size()));
    Save(folder + "/sample-to-roman.bin", roman.data(), roman.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: FLSY_probe read|write|verify|formats ...\n");
        return 2;
    }
    std::string command = argv[1];
    // The index is the place just after the required arguments of a command: 4 for read, 5 for
    // write, 3 for verify.
    auto chunk = [&](int index) { return argc > index ? std::strtoul(argv[index], nullptr, 10) : 65536ul; };
    if (command == "read" && argc >= 4) {
        return Read(argv[2], argv[3], chunk(4));
    }
    if (command == "write" && argc >= 5) {
        return Write(argv[2], argv[3], argv[4], chunk(5));
    }
    if (command == "verify") {
        return Verify(argv[2], chunk(3));
    }
    if (command == "formats") {
        return Formats(argv[2]);
    }
    std::fprintf(stderr, "FLSY_probe: unknown command %s\n", command.c_str());
    return 2;
}
