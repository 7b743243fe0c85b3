#pragma once
// CDR bytes of generated IDL types, for tests that pin wire forms or hand a
// crafted reply to the generated decoders. Values are written in this
// machine's byte order (little-endian), aligned from the start of the
// buffer, as a memory stream holding only the value aligns them.
// Header only: include it from tests that link remoteidl.
#include <omniORB4/CORBA.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

using CdrBytes = std::vector<unsigned char>;

inline void CdrAlign(CdrBytes& bytes, size_t alignment)
{
    while (bytes.size() % alignment != 0) bytes.push_back(0);
}

inline void CdrPutUlong(CdrBytes& bytes, uint32_t value)
{
    CdrAlign(bytes, 4);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// A sequence of UTF-16 units: the count, then the units.
inline void CdrPutUnits(CdrBytes& bytes, const std::u16string& units)
{
    CdrPutUlong(bytes, static_cast<uint32_t>(units.size()));
    for (char16_t unit : units) {
        bytes.push_back(static_cast<unsigned char>(unit & 0xFF));
        bytes.push_back(static_cast<unsigned char>(unit >> 8));
    }
}

// A narrow string: its length with the terminating NUL, the bytes, the NUL.
inline void CdrPutString(CdrBytes& bytes, const std::string& text)
{
    CdrPutUlong(bytes, static_cast<uint32_t>(text.size() + 1));
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
}

inline void CdrPutOctets(CdrBytes& bytes, const CdrBytes& octets)
{
    bytes.insert(bytes.end(), octets.begin(), octets.end());
}

template <class T>
CdrBytes CdrMarshal(const T& value)
{
    cdrMemoryStream stream(0, true);  // padding reads as zero
    value >>= stream;
    const unsigned char* begin = static_cast<const unsigned char*>(stream.bufPtr());
    return CdrBytes(begin, begin + stream.bufSize());
}

// Reads a T from the bytes; throws what the generated decoder throws.
template <class T>
void CdrUnmarshal(const CdrBytes& bytes, T& value)
{
    CdrBytes copy(bytes);
    cdrMemoryStream stream(copy.data(), copy.size());
    value <<= stream;
}

// Whether receiving the bytes as a T fails as the ORB's marshalling error.
template <class T>
bool CdrRefuses(const CdrBytes& bytes)
{
    T value;
    try {
        CdrUnmarshal(bytes, value);
    } catch (const CORBA::MARSHAL&) {
        return true;
    }
    return false;
}

}  // namespace testsupport
