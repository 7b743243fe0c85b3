/*
 * Composes backup streams byte by byte, feeds them to a writer or drains a reader, and looks up
 * the extended attributes that result. Records are plain strings, so a stream is their
 * concatenation and a test can damage any byte before sending it.
 */
#pragma once
// Streams built by hand for the writers, and small file helpers.
#include <sys/xattr.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FLSY/FLSY_BackupRead.h"
#include "FLSY/FLSY_BackupWrite.h"
#include "win32/Win32CodePage.h"

namespace flsytest {

inline void PutLE(std::string& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

// One record: header, UTF-16LE name, (sparse offset), content.
inline std::string Record(uint32_t id, const std::wstring& name, const std::string& content, int64_t offset = -1,
                          uint32_t attributes = 0)
{
    std::u16string units = PlatformWideToUtf16(name);
    std::string out;
    PutLE(out, id, 4);
    PutLE(out, attributes, 4);
    // The size covers the offset as well as the content: "late" at offset 4096 gives 12. Zero is a
    // real offset, so only a negative one means none.
    PutLE(out, content.size() + (offset >= 0 ? 8 : 0), 8);
    PutLE(out, units.size() * 2, 4);
    for (char16_t unit : units) {
        PutLE(out, unit, 2);
    }
    if (offset >= 0) {
        PutLE(out, static_cast<uint64_t>(offset), 8);
    }
    return out + content;
}

inline std::string Data(const std::string& content) { return Record(1, L"", content); }
inline std::string Named(const std::wstring& name, const std::string& content)
{
    // For "kept" the name has 11 units, so 22 bytes follow the 20-byte header.
    return Record(4, L":" + name + L":$DATA", content);
}

// Hands the stream over in pieces of chunk bytes.
inline void WriteStream(FLSY_BackupWrite& writer, const std::string& stream, size_t chunk = 1 << 20)
{
    // A chunk of 0 would never end. Errors don't stop the loop, so a failed writer still receives
    // the rest.
    for (size_t at = 0; at < stream.size(); at += chunk) {
        size_t piece = std::min(chunk, stream.size() - at);
        writer.Write(static_cast<DWORD>(piece), reinterpret_cast<const BYTE*>(stream.data()) + at);
    }
}

// The whole stream of a reader, in pieces of chunk bytes.
inline std::string ReadStream(FLSY_BackupRead& reader, size_t chunk = 65536)
{
    std::string out;
    std::vector<BYTE> buffer(chunk);
    // After an error the caller gets what was read so far.
    while (reader.IsMoreData() && !reader.IsError()) {
        DWORD got = reader.Read(static_cast<DWORD>(chunk), buffer.data());
        out.append(reinterpret_cast<const char*>(buffer.data()), got);
    }
    return out;
}

inline std::string Attribute(const std::string& path, const std::string& name)
{
    std::string value(65536, '\0');
    ssize_t size = ::getxattr(path.c_str(), name.c_str(), value.data(), value.size());
    return size < 0 ? std::string("<none>") : value.substr(0, static_cast<size_t>(size));
}

inline std::wstring W(const std::string& path) { return PlatformUtf8ToWide(path); }

}  // namespace flsytest
