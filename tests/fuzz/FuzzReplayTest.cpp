// The inputs the fuzz targets failed on, each kept below inputs/NAME,
// replayed through the target's harness: every one is read or refused
// without a crash, a hang or a broken harness check (those abort).
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
// Each target has its own pair of names, since C linkage has no overloads or namespaces to keep
// three harnesses apart in one program.
int Replay_mtf_bkf_Initialize(int*, char***);
int Replay_mtf_bkf_OneInput(const uint8_t*, size_t);
int Replay_mtf_tape_Initialize(int*, char***);
int Replay_mtf_tape_OneInput(const uint8_t*, size_t);
int Replay_restore_stream_Initialize(int*, char***);
int Replay_restore_stream_OneInput(const uint8_t*, size_t);
}

namespace {

struct Target {
    // Also the folder below FUZZ_INPUTS that holds the target's inputs, so the two must be spelled
    // alike.
    const char* name;
    int (*initialize)(int*, char***);
    int (*oneInput)(const uint8_t*, size_t);
};

const Target kTargets[] = {
    {"mtf-bkf", &Replay_mtf_bkf_Initialize, &Replay_mtf_bkf_OneInput},
    {"mtf-tape", &Replay_mtf_tape_Initialize, &Replay_mtf_tape_OneInput},
    {"restore-stream", &Replay_restore_stream_Initialize, &Replay_restore_stream_OneInput},
};

// A kept input, gzip-compressed or as it is.
std::string ReadInput(const std::string& path)
{
    std::string bytes;
    // zlib hands back a file without a gzip header unchanged, so one read path serves both forms.
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr) {
        return bytes;
    }
    char buffer[65536];
    // A result of 0 (end) or below (error) ends the loop, so the cast sees positive counts only.
    for (int got = 0; (got = gzread(file, buffer, sizeof buffer)) > 0;) {
        bytes.append(buffer, static_cast<size_t>(got));
    }
    gzclose(file);
    return bytes;
}

class FuzzReplay : public testing::TestWithParam<Target> {};

TEST_P(FuzzReplay, KeptInputsPassTheHarness)
{
    const Target& target = GetParam();
    std::vector<std::string> inputs;
    for (const auto& item : std::filesystem::directory_iterator(std::string(FUZZ_INPUTS) + "/" + target.name)) {
        inputs.push_back(item.path().string());
    }
    // Directory order is unspecified; sorting makes each run replay in the same order.
    std::sort(inputs.begin(), inputs.end());
    ASSERT_FALSE(inputs.empty()) << "a target is replayed only for its kept inputs";
    int argc = 0;
    char** argv = nullptr;
    ASSERT_EQ(target.initialize(&argc, &argv), 0);
    for (const std::string& path : inputs) {
        const std::string bytes = ReadInput(path);
        // ReadInput gives an empty string for a file it can't open; that ends this target's test,
        // whereas a nonzero harness result lets the remaining inputs run.
        ASSERT_FALSE(bytes.empty()) << path;
        EXPECT_EQ(target.oneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0) << path;
    }
}

std::string Name(const testing::TestParamInfo<Target>& info)
{
    std::string name = info.param.name;
    // GoogleTest allows only letters, digits and underscores in parameter names: "mtf-bkf" becomes
    // "mtf_bkf".
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, testing::ValuesIn(kTargets), Name);

}  // namespace
