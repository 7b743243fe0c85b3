// CRC-32 throughput: COMN_Crc32 fed in the pieces a medium's blocks arrive
// in, beside one plain zlib call over the same buffer, in one run.
//     bench-crc [MiB (default 256)] [piece KiB (default 64)]
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "COMN/COMN_Crc32.h"

namespace {

// Fills a buffer with random words and has Measure run two CRC calculations over it, one in pieces
// and one in a single call. The faster run of each gives its rate, and the two checksums must
// agree for exit code 0.
constexpr int kRuns = 3;

struct Result {
    double megabytesPerSecond;
    uint32_t crc;
};

// The best of a few runs, so that one disturbed run does not count.
Result Measure(const std::vector<unsigned char>& data, const std::function<uint32_t()>& run)
{
    Result best{0.0, 0};
    for (int i = 0; i < kRuns; ++i) {
        auto start = std::chrono::steady_clock::now();
        uint32_t crc = run();
        std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
        // MB means a million bytes here: 256 MiB are 268435456 bytes, so 0.1 s gives about 2684
        // MB/s.
        best.megabytesPerSecond = std::max(best.megabytesPerSecond, data.size() / 1e6 / seconds.count());
        best.crc = crc;
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    size_t mebibytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
    size_t pieceKiB = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 64;
    // A piece of 0 would keep the loop below from ever advancing. Words that are not numbers also
    // arrive here as 0.
    if (mebibytes == 0 || pieceKiB == 0) {
        std::fprintf(stderr, "usage: bench-crc [MiB] [piece KiB]\n");
        return 2;
    }
    std::vector<unsigned char> data(mebibytes << 20);
    // The fixed seed gives the same data, and so the same CRC, for a given size.
    std::mt19937_64 random(42);
    // The size is a multiple of 1 MiB, so steps of 8 leave no tail unfilled.
    for (size_t i = 0; i + 8 <= data.size(); i += 8) {
        uint64_t word = random();
        std::copy_n(reinterpret_cast<const unsigned char*>(&word), 8, data.begin() + static_cast<ptrdiff_t>(i));
    }
    const size_t piece = pieceKiB << 10;

    Result ours = Measure(data, [&] {
        COMN_Crc32 crc;
        for (size_t done = 0; done < data.size(); done += piece) {
            // The last piece may be shorter: 1 MiB in pieces of 600 KiB is fed as 600 and 424.
            crc.Update(data.data() + done, std::min(piece, data.size() - done));
        }
        return crc.GetValue();
    });
    Result plain = Measure(data, [&] { return static_cast<uint32_t>(crc32_z(0, data.data(), data.size())); });

    std::printf("CRC-32 of %zu MiB, best of %d runs\n", mebibytes, kRuns);
    std::printf("  %-34s %9.0f MB/s  0x%08X\n", ("COMN_Crc32, " + std::to_string(pieceKiB) + " KiB pieces").c_str(),
                ours.megabytesPerSecond, ours.crc);
    std::printf("  %-34s %9.0f MB/s  0x%08X\n", "zlib crc32_z, one call", plain.megabytesPerSecond, plain.crc);
    std::printf("  ours / zlib: %.2f\n", ours.megabytesPerSecond / plain.megabytesPerSecond);
    if (ours.crc != plain.crc) {
        std::fprintf(stderr, "the values differ\n");
        return 1;
    }
    return 0;
}
