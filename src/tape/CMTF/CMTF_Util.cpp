#include "CMTF/CMTF_Util.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cwctype>
#include <string_view>
#include <unordered_map>

#include "ARCH/ARCH_Messages.h"
#include "LFIL/LFIL_PathName.h"
#include "SEQM/SEQM_StreamBuffer.h"
#include "win32/Win32Error.h"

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

// ---- paths on the medium ----------------------------------------------------------------

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The text without the separators it begins and ends with, in place.
std::wstring_view Trim(std::wstring_view text)
{
    size_t first = 0;
    size_t last = text.size();
    while (first < last && IsSeparator(text[first])) {
        ++first;
    }
    while (last > first && IsSeparator(text[last - 1])) {
        --last;
    }
    return text.substr(first, last - first);
}

std::wstring LastComponent(const std::wstring& path)
{
    std::wstring trimmed = path;
    while (!trimmed.empty() && (IsSeparator(trimmed.back()) || trimmed.back() == L'\0')) {
        trimmed.pop_back();
    }
    // Separators of paths, of drives and of folder names on the medium.
    static const wchar_t kSeparators[] = {L'\\', L'/', L':', L'\0'};
    const size_t last = trimmed.find_last_of(kSeparators, std::wstring::npos, 4);
    std::wstring component = last == std::wstring::npos ? trimmed : trimmed.substr(last + 1);
    for (wchar_t& c : component) {
        c = static_cast<wchar_t>(std::towlower(c));
    }
    return component;
}

}  // namespace

DWORD CMTF_SplitExistingPath(const std::wstring& path, bool isFile, std::wstring& root, std::wstring& folder,
                             std::wstring& name, bool& isUnc)
{
    root.clear();
    folder.clear();
    name.clear();
    const LFIL_PathName whole(path);
    isUnc = whole.IsUNC();
    LFIL_PathName::Pair split = whole.SplitRoot();
    root = std::move(split.first);
    std::wstring_view rest = Trim(split.second);
    // A file's path names the file last; a trailing separator leaves none.
    if (path.empty() || (root.empty() && rest.empty()) || (isFile && IsSeparator(path.back()))) {
        return ERROR_BAD_PATHNAME;
    }
    if (isFile) {
        const size_t last = rest.find_last_of(L"\\/");
        name = last == std::wstring_view::npos ? rest : rest.substr(last + 1);
        rest = last == std::wstring_view::npos ? std::wstring_view() : Trim(rest.substr(0, last));
        if (name.empty()) {
            return ERROR_BAD_PATHNAME;
        }
    }
    folder = rest;
    return ERROR_SUCCESS;
}

std::wstring_view CMTF_ExistingFileName(std::wstring_view path)
{
    if (path.empty() || IsSeparator(path.back())) {
        return {};
    }
    // Where the name may start: after \\server\share or a drive, as the
    // split finds the root (a lone \\server has none).
    const auto separatorFrom = [path](size_t from) {
        while (from < path.size() && !IsSeparator(path[from])) {
            ++from;
        }
        return from;
    };
    size_t rootEnd = 0;
    if (path.size() >= 3 && path[0] == L'\\' && path[1] == L'\\') {
        const size_t server = separatorFrom(2);
        rootEnd = server == path.size() ? 0 : separatorFrom(server + 1);
    } else if (path.size() >= 2 && path[1] == L':') {
        rootEnd = 2;
    }
    size_t start = path.size();
    while (start > rootEnd && !IsSeparator(path[start - 1])) {
        --start;
    }
    return path.substr(start);
}

std::wstring CMTF_DirectoryName(const std::wstring& folder)
{
    const std::wstring_view trimmed = Trim(folder);
    if (trimmed.empty() || (trimmed.size() == 2 && trimmed[1] == L':')) {
        return std::wstring(1, L'\0');
    }
    std::wstring name;
    name.reserve(trimmed.size() + 1);
    name.assign(trimmed);
    for (wchar_t& c : name) {
        if (IsSeparator(c)) {
            c = L'\0';
        }
    }
    name += L'\0';
    return name;
}

std::wstring CMTF_CatalogPath(const std::wstring& volume, const std::wstring& directoryName, const std::wstring& name)
{
    std::wstring path;
    CMTF_CatalogPath(volume, directoryName, name, path);
    return path;
}

void CMTF_CatalogPath(const std::wstring& volume, const std::wstring& directoryName, const std::wstring& name,
                      std::wstring& path)
{
    path.assign(volume);
    if (directoryName.size() > 1) {
        path += L'\\';
    }
    const size_t folder = path.size();
    path += directoryName;
    std::replace(path.begin() + static_cast<std::ptrdiff_t>(folder), path.end(), L'\0', L'\\');
    path += name;
    if (name.empty() && !path.empty()) {
        path.pop_back();
    }
}

bool CMTF_SameLastComponent(const std::wstring& a, const std::wstring& b) { return LastComponent(a) == LastComponent(b); }
