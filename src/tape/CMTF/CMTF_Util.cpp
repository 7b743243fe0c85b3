#include "CMTF/CMTF_Util.h"

#include <array>
#include <cstring>
#include <unordered_map>

#include "ARCH/ARCH_Messages.h"
#include "SEQM/SEQM_StreamBuffer.h"

namespace {

const char kIdentifiers[] =
    "TAPESSETVOLBDIRBFILEESPBESETFENDCFILSFMBSTANSPADNACLADATCRPTVESKSPARNTEANTEDNTPRNTRPNTOIOTCP";

struct IdTable {
    std::array<uint32_t, CMTF_ID_COUNT> values{};
    std::unordered_map<uint32_t, uint32_t> indexes;
};

// Filled once, on first use, by whichever thread comes first; a static's
// initialisation is thread-safe.
const IdTable& Table()
{
    static const IdTable table = [] {
        static const char* const kOrder[CMTF_ID_COUNT] = {
            "TAPE", "VOLB", "DIRB", "FILE", "FEND", "ESET", "SSET", "CFIL", "ESPB", "SFMB", "STAN", "SPAD",
            "NACL", "ADAT", "CRPT", "VESK", "SPAR", "NTEA", "NTPR", "NTOI", "NTRP", "NTED", "OTCP"};
        IdTable built;
        for (uint32_t i = 0; i < CMTF_ID_COUNT; ++i) {
            const char* found = std::strstr(kIdentifiers, kOrder[i]);
            // Every identifier starts at a multiple of four in the text.
            while (found != nullptr && (found - kIdentifiers) % 4 != 0) {
                found = std::strstr(found + 1, kOrder[i]);
            }
            built.values[i] = CMTF_IdValueOf(found);
            built.indexes.emplace(built.values[i], i);
        }
        return built;
    }();
    return table;
}

}  // namespace

uint32_t CMTF_IdValueOf(const char* four)
{
    return static_cast<uint32_t>(static_cast<unsigned char>(four[0])) |
           static_cast<uint32_t>(static_cast<unsigned char>(four[1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(four[2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(four[3])) << 24;
}

uint32_t CMTF_IdValue(CMTF_Id index) { return Table().values[index]; }

uint32_t CMTF_IdIndex(uint32_t value)
{
    const IdTable& table = Table();
    auto it = table.indexes.find(value);
    return it == table.indexes.end() ? ARCH_MSG_UNRECOGNIZED_BLOCK : it->second;
}

std::string CMTF_IdText(uint32_t value)
{
    std::string text(4, '\0');
    for (int i = 0; i < 4; ++i) {
        text[i] = static_cast<char>(value >> (8 * i));
    }
    return text;
}

ARCH_ErrorCode CMTF_PeekBlockType(SEQM_StreamBuffer& stream, uint32_t* index, uint32_t* raw)
{
    *index = ARCH_MSG_UNRECOGNIZED_BLOCK;
    DWORD status = stream.SkipPadToResult(4);
    unsigned char bytes[4] = {};
    if (status == ERROR_SUCCESS) {
        status = stream.Peek(bytes, 4);
    }
    if (status != ERROR_SUCCESS) {
        return ARCH_ErrorCode(status, ARCH_KindTape);
    }
    uint32_t value = CMTF_IdValueOf(reinterpret_cast<const char*>(bytes));
    if (raw != nullptr) {
        *raw = value;
    }
    *index = CMTF_IdIndex(value);
    return *index == ARCH_MSG_UNRECOGNIZED_BLOCK ? ARCH_ErrorCode(ARCH_MSG_UNRECOGNIZED_BLOCK, ARCH_KindLogic)
                                                 : ARCH_ErrorCode();
}
