// Runs the Macintosh-form readers and writers and the backup factory for
// outside checkers, one step per argument, fields separated by "|":
//   read|KIND|PATH|STREAM           the stream of PATH into STREAM
//   write|KIND|TARGET|STREAM[|abort] STREAM written to TARGET with the times
//                                   2020-01-01 00:00:00 UTC; with abort the
//                                   writer is closed after the stream instead
//                                   of finished
//   kind|PATH                       the factory's file-system kind
//   reader|PATH  writer|PATH        the class the factory makes ("none")
//   restore|PATH|KIND               the class of the factory's writer of the
//                                   temporary file a restore of PATH with
//                                   the kind KIND (a number) makes, while
//                                   the restore lives and after it
//   threads|N|PATH...               N threads ask the kind of each path
//   advance|MS                      moves the factory's clock on
//   forks|SHARE|N                   sets this computer's share table entry
//                                   ForkKinds\SHARE to N in the registry
// KIND is appledouble or helios. read and write print
// "crc=XXXXXXXX error=N skipped=..."; a COMN_Exception prints
// "exception CODE". The ORB starts with the first factory step.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "COMN/COMN_Exception.h"
#include "../../../support/testsupport/ProbeSteps.h"
#include "CORB/CORB_Orb.h"
#include "FLSY/FLSY_BackupFactory.h"
#include "FLSY/FLSY_BackupVerify.h"
#include "FLSY/FLSY_BkReadAppleDouble.h"
#include "FLSY/FLSY_BkReadHelios.h"
#include "FLSY/FLSY_BkWriteAppleDouble.h"
#include "FLSY/FLSY_BkWriteHelios.h"
#include "FLSY/FLSY_RestoreTarget.h"
#include "registry/Registry.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32File.h"

namespace {

std::wstring Wide(const std::string& text) { return PlatformUtf8ToWide(text); }

std::string Report(const FLSY_BackupIO& io, const std::wstring& skipped)
{
    char text[64];
    std::snprintf(text, sizeof text, "crc=%08X error=%u", io.GetCRC(), io.GetLastError());
    return std::string(text) + " skipped=" + PlatformWideToUtf8(skipped);
}

std::string Read(const std::string& kind, const std::string& path, const std::string& out)
{
    std::unique_ptr<FLSY_BackupRead> reader;
    if (kind == "helios") {
        reader = std::make_unique<FLSY_BkReadHelios>();
    } else {
        reader = std::make_unique<FLSY_BkReadAppleDouble>();
    }
    reader->Open(Wide(path).c_str(), 0, true, nullptr);
    std::ofstream stream(out, std::ios::binary);
    std::vector<BYTE> buffer(65536);
    while (reader->IsMoreData() && !reader->IsError()) {
        const DWORD got = reader->Read(static_cast<DWORD>(buffer.size()), buffer.data());
        stream.write(reinterpret_cast<const char*>(buffer.data()), got);
    }
    return Report(*reader, L"");
}

std::string Write(const std::string& kind, const std::string& target, const std::string& in, bool abort)
{
    std::unique_ptr<FLSY_BackupWrite> writer;
    if (kind == "helios") {
        writer = std::make_unique<FLSY_BkWriteHelios>();
    } else {
        writer = std::make_unique<FLSY_BkWriteAppleDouble>();
    }
    std::ifstream file(in, std::ios::binary);
    std::vector<BYTE> stream((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    writer->Open(Wide(target).c_str(), FILE_ATTRIBUTE_NORMAL, false, true, true, nullptr);
    // 2020-01-01 00:00:00 UTC, all three times.
    const uint64_t time = 1577836800ull * 10000000ull + 116444736000000000ull;
    const FILETIME stamp{static_cast<DWORD>(time), static_cast<DWORD>(time >> 32)};
    writer->SetFileTimes(stamp, stamp, stamp);
    if (!writer->IsError()) {
        writer->Write(static_cast<DWORD>(stream.size()), stream.data());
    }
    if (abort) {
        const std::string report = Report(*writer, writer->GetSkippedStreams());
        writer->Close();
        return report;
    }
    writer->Finish();
    return Report(*writer, writer->GetSkippedStreams());
}

template <typename Made>
std::string ClassOf(const Made& made)
{
    if (!made) return "none";
    const FLSY_BackupIO& io = *made;
    if (typeid(io) == typeid(FLSY_BkReadAppleDouble) || typeid(io) == typeid(FLSY_BkWriteAppleDouble))
        return "AppleDouble";
    if (typeid(io) == typeid(FLSY_BkReadHelios) || typeid(io) == typeid(FLSY_BkWriteHelios)) return "Helios";
    if (typeid(io) == typeid(FLSY_BackupVerify)) return "Verify";
    return "NamedStreams";
}

std::string WritersOfRestore(const std::string& path, const std::string& kind)
{
    std::wstring temporary;
    std::string live;
    {
        FLSY_RestoreTarget restore(Wide(path), static_cast<FLSY_BackupFactory::Kind>(std::stoi(kind)));
        temporary = restore.GetTemporaryPath();
        live = ClassOf(FLSY_BackupFactory::CreateWriter(temporary.c_str()));
    }
    return live + " then " + ClassOf(FLSY_BackupFactory::CreateWriter(temporary.c_str()));
}

uint64_t g_clock = 1000000;

void StartOrb()
{
    static bool started = false;
    if (!started) {
        CORB_Orb::Init(0, nullptr, true, nullptr);
        FLSY_BackupFactory::SetClockForTesting([] { return g_clock; });
        started = true;
    }
}

std::string Threads(const std::vector<std::string>& f)
{
    const int count = std::stoi(f[1]);
    std::vector<std::string> answers(static_cast<size_t>(count));
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&, i] {
            for (size_t p = 2; p < f.size(); ++p) {
                answers[static_cast<size_t>(i)] +=
                    std::to_string(FLSY_BackupFactory::GetFileSystemKind(Wide(f[p]).c_str()));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const std::string& answer : answers) {
        if (answer != answers.front()) return "threads differ";
    }
    return answers.front();
}

std::string SetForkKind(const std::string& share, const std::string& kind)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Vesk\\Velmo\\Platform\\ForkKinds", 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return "no key";
    }
    const DWORD number = static_cast<DWORD>(std::stoul(kind));
    const LONG status = RegSetValueExW(key, Wide(share).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                                       sizeof(number));
    RegCloseKey(key);
    return status == ERROR_SUCCESS ? "ok" : "not set";
}

std::string Step(const std::vector<std::string>& f)
{
    if (f[0] == "read") return Read(f[1], f[2], f[3]);
    if (f[0] == "write") return Write(f[1], f[2], f[3], f.size() > 4 && f[4] == "abort");
    StartOrb();
    if (f[0] == "kind") return std::to_string(FLSY_BackupFactory::GetFileSystemKind(Wide(f[1]).c_str()));
    if (f[0] == "reader") return ClassOf(FLSY_BackupFactory::CreateReader(Wide(f[1]).c_str()));
    if (f[0] == "writer") return ClassOf(FLSY_BackupFactory::CreateWriter(f.size() > 1 ? Wide(f[1]).c_str() : nullptr));
    if (f[0] == "threads") return Threads(f);
    if (f[0] == "restore") return WritersOfRestore(f[1], f[2]);
    if (f[0] == "forks") return SetForkKind(f[1], f[2]);
    if (f[0] == "advance") {
        g_clock += std::stoull(f[1]);
        return "ok";
    }
    return "unknown step";
}

}  // namespace

int main(int argc, char** argv)
{
    return testsupport::RunProbeSteps(argc, argv, Step);
}
