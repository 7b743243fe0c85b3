// Registry text files: parsing any bytes must end in operations or in a
// message, the same whether the text comes at once or in pieces (as an
// import reads it), and every value parsed must be written as a line that
// parses back to the same value.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "RegText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::vector<RegOperation> operations;
    std::string error;
    const bool parsed = ParseRegText(bytes, operations, error);
    // In pieces of 1 to 16 bytes, the sizes taken from the text itself.
    std::vector<RegOperation> pieces;
    RegTextReader reader(pieces);
    bool fed = true;
    for (size_t at = 0; fed && at < size;) {
        const size_t piece = std::min<size_t>(size - at, 1 + (data[at] & 15));
        fed = reader.Feed(bytes.data() + at, piece);
        at += piece;
    }
    fed = fed && reader.Finish();
    const auto same = [](const RegOperation& a, const RegOperation& b) {
        return a.kind == b.kind && a.key.Full() == b.key.Full() && a.name == b.name && a.type == b.type &&
               a.stored == b.stored && a.line == b.line;
    };
    if (fed != parsed || (parsed ? !std::equal(pieces.begin(), pieces.end(), operations.begin(), operations.end(), same)
                                 : reader.Error() != error)) {
        std::abort();
    }
    if (!parsed) {
        return error.empty() ? (std::abort(), 0) : 0;
    }
    for (const RegOperation& operation : operations) {
        if (operation.kind != RegOperation::kSetValue) {
            continue;
        }
        std::wstring line;
        if (!FormatValueLine(operation.name, operation.type, operation.stored, line, error)) {
            continue;  // a name no line can carry (refused on import anyway)
        }
        std::wstring text = std::wstring(kRegHeader) + L"\n[" + operation.key.Full() + L"]\n" + line + L"\n";
        std::vector<RegOperation> again;
        std::string utf8;
        for (wchar_t c : text) {
            // The formatted line is plain text; encode it as UTF-8 by hand so
            // that the round trip does not lean on the code under test.
            auto value = static_cast<uint32_t>(c);
            if (value < 0x80) {
                utf8.push_back(static_cast<char>(value));
            } else if (value < 0x800) {
                utf8.push_back(static_cast<char>(0xC0 | (value >> 6)));
                utf8.push_back(static_cast<char>(0x80 | (value & 0x3F)));
            } else if (value < 0x10000) {
                utf8.push_back(static_cast<char>(0xE0 | (value >> 12)));
                utf8.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
                utf8.push_back(static_cast<char>(0x80 | (value & 0x3F)));
            } else {
                utf8.push_back(static_cast<char>(0xF0 | (value >> 18)));
                utf8.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
                utf8.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
                utf8.push_back(static_cast<char>(0x80 | (value & 0x3F)));
            }
        }
        if (!ParseRegText(utf8, again, error) || again.size() != 2 || again[1].name != operation.name ||
            again[1].type != operation.type || again[1].stored != operation.stored) {
            std::abort();
        }
    }
    return 0;
}
