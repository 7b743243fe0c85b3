#include "version/WinVer.h"

#include <elf.h>

#include <cstdio>
#include <cstring>
#include <cwctype>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "win32/Win32CodePage.h"
#include "win32/Win32Error.h"

namespace {

const char kSectionName[] = ".velmo.version";
const char kBlockMagic[4] = {'V', 'V', 'R', '1'};

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

bool ReadAt(FILE* file, uint64_t offset, void* buffer, size_t size)
{
    return std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0 && std::fread(buffer, 1, size, file) == size;
}

// The record's text, or false with the last error set.
bool ReadRecord(const std::string& path, std::string& record)
{
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        SetLastErrorFromErrno();
        return false;
    }
    Elf64_Ehdr header;
    if (!ReadAt(file.get(), 0, &header, sizeof(header)) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr) ||
        header.e_shstrndx >= header.e_shnum) {
        SetLastError(ERROR_BAD_FORMAT);
        return false;
    }
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (!ReadAt(file.get(), header.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr))) {
        SetLastError(ERROR_BAD_FORMAT);
        return false;
    }
    const Elf64_Shdr& names = sections[header.e_shstrndx];
    std::string nameTable(names.sh_size, '\0');
    if (names.sh_size > (1u << 24) || !ReadAt(file.get(), names.sh_offset, nameTable.data(), nameTable.size())) {
        SetLastError(ERROR_BAD_FORMAT);
        return false;
    }
    for (const Elf64_Shdr& section : sections) {
        if (section.sh_name >= nameTable.size() || std::strcmp(nameTable.c_str() + section.sh_name, kSectionName) != 0) {
            continue;
        }
        if (section.sh_type == SHT_NOBITS || section.sh_size > (1u << 20)) {
            break;
        }
        record.assign(section.sh_size, '\0');
        if (!ReadAt(file.get(), section.sh_offset, record.data(), record.size())) {
            SetLastError(ERROR_BAD_FORMAT);
            return false;
        }
        return true;
    }
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return false;
}

std::map<std::string, std::string> ParseRecord(const std::string& record)
{
    std::map<std::string, std::string> values;
    size_t start = 0;
    while (start < record.size()) {
        size_t end = record.find('\n', start);
        if (end == std::string::npos) {
            end = record.size();
        }
        std::string line = record.substr(start, end - start);
        size_t equals = line.find('=');
        if (equals != std::string::npos && equals > 0) {
            values[line.substr(0, equals)] = line.substr(equals + 1);
        }
        start = end + 1;
    }
    return values;
}

void Append(std::vector<BYTE>& block, const void* data, size_t size)
{
    const BYTE* bytes = static_cast<const BYTE*>(data);
    block.insert(block.end(), bytes, bytes + size);
}

void AppendText(std::vector<BYTE>& block, const std::wstring& text)
{
    DWORD length = static_cast<DWORD>(text.size());
    Append(block, &length, sizeof(length));
    Append(block, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
}

// The block: magic, the translation pairs (count, then WORD pairs), then
// the string values (count, then for each the name and the value, each as a
// length and its NUL-terminated wide text).
bool BuildBlock(LPCWSTR fileName, std::vector<BYTE>& block)
{
    if (fileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::string record;
    if (!ReadRecord(PlatformWideToUtf8(fileName), record)) {
        return false;
    }
    std::map<std::string, std::string> values = ParseRecord(record);
    std::vector<WORD> translation;
    unsigned language = 0;
    unsigned codePage = 0;
    auto found = values.find("Translation");
    if (found != values.end() && std::sscanf(found->second.c_str(), "%x %x", &language, &codePage) == 2) {
        translation = {static_cast<WORD>(language), static_cast<WORD>(codePage)};
    }
    values.erase("Translation");
    values.erase("LinkTimeStamp");
    block.clear();
    Append(block, kBlockMagic, sizeof(kBlockMagic));
    DWORD pairs = static_cast<DWORD>(translation.size() / 2);
    Append(block, &pairs, sizeof(pairs));
    Append(block, translation.data(), translation.size() * sizeof(WORD));
    if (block.size() % 4 != 0) {
        block.resize(block.size() + 4 - block.size() % 4);
    }
    DWORD count = static_cast<DWORD>(values.size());
    Append(block, &count, sizeof(count));
    for (const auto& [name, value] : values) {
        AppendText(block, PlatformUtf8ToWide(name));
        AppendText(block, PlatformUtf8ToWide(value));
    }
    return true;
}

bool EqualNoCase(const std::wstring& a, const std::wstring& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle)
{
    if (handle != nullptr) {
        *handle = 0;
    }
    std::vector<BYTE> block;
    return BuildBlock(fileName, block) ? static_cast<DWORD>(block.size()) : 0;
}

BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD, DWORD length, LPVOID data)
{
    std::vector<BYTE> block;
    if (data == nullptr || !BuildBlock(fileName, block)) {
        if (data == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
        }
        return FALSE;
    }
    if (length < block.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(data, block.data(), block.size());
    return TRUE;
}

BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT length)
{
    if (block == nullptr || subBlock == nullptr || buffer == nullptr || length == nullptr ||
        std::memcmp(block, kBlockMagic, sizeof(kBlockMagic)) != 0) {
        return FALSE;
    }
    const BYTE* at = static_cast<const BYTE*>(block) + sizeof(kBlockMagic);
    DWORD pairs = 0;
    std::memcpy(&pairs, at, sizeof(pairs));
    at += sizeof(pairs);
    const WORD* translation = reinterpret_cast<const WORD*>(at);
    size_t translationBytes = pairs * 2 * sizeof(WORD);
    std::wstring query = subBlock;
    if (EqualNoCase(query, L"\\VarFileInfo\\Translation")) {
        if (pairs == 0) {
            return FALSE;
        }
        *buffer = const_cast<WORD*>(translation);
        *length = static_cast<UINT>(translationBytes);
        return TRUE;
    }
    const std::wstring prefix = L"\\StringFileInfo\\";
    if (pairs == 0 || query.size() < prefix.size() + 10 || !EqualNoCase(query.substr(0, prefix.size()), prefix) ||
        query[prefix.size() + 8] != L'\\') {
        return FALSE;
    }
    wchar_t table[9];
    std::swprintf(table, 9, L"%04x%04x", translation[0], translation[1]);
    if (!EqualNoCase(query.substr(prefix.size(), 8), table)) {
        return FALSE;
    }
    std::wstring name = query.substr(prefix.size() + 9);
    at += translationBytes;
    if ((at - static_cast<const BYTE*>(block)) % 4 != 0) {
        at += 4 - (at - static_cast<const BYTE*>(block)) % 4;
    }
    DWORD count = 0;
    std::memcpy(&count, at, sizeof(count));
    at += sizeof(count);
    for (DWORD i = 0; i < count; ++i) {
        DWORD nameLength = 0;
        std::memcpy(&nameLength, at, sizeof(nameLength));
        const wchar_t* entryName = reinterpret_cast<const wchar_t*>(at + sizeof(DWORD));
        at += sizeof(DWORD) + (nameLength + 1) * sizeof(wchar_t);
        DWORD valueLength = 0;
        std::memcpy(&valueLength, at, sizeof(valueLength));
        const wchar_t* value = reinterpret_cast<const wchar_t*>(at + sizeof(DWORD));
        at += sizeof(DWORD) + (valueLength + 1) * sizeof(wchar_t);
        if (EqualNoCase(std::wstring(entryName, nameLength), name)) {
            *buffer = const_cast<wchar_t*>(value);
            *length = valueLength + 1;
            return TRUE;
        }
    }
    return FALSE;
}

BOOL PlatformGetLinkTimeStamp(LPCSTR fileName, DWORD* stamp)
{
    std::string record;
    if (fileName == nullptr || stamp == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!ReadRecord(fileName, record)) {
        return FALSE;
    }
    std::map<std::string, std::string> values = ParseRecord(record);
    auto found = values.find("LinkTimeStamp");
    unsigned long long seconds = 0;
    char rest = '\0';
    if (found == values.end() || std::sscanf(found->second.c_str(), "%llu%c", &seconds, &rest) != 1 ||
        seconds > 0xFFFFFFFFull) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    *stamp = static_cast<DWORD>(seconds);
    return TRUE;
}
