/*
 * Translates Macintosh path names to names that Windows can hold, and back. Two tables of 256
 * codes, one for Mac OS Roman and one for Unicode, are built on first use together with their
 * reverse maps and are only read afterwards. Both directions toward Windows replace separators,
 * map the other characters through the forward table and mark a space or period that ends a name.
 * The way back uses the reverse map and restores such an ending for the path's last name.
 */
#include "PFIL/PFIL_Mac2NT.h"

#include <array>
#include <string>
#include <unordered_map>

#include "diag/DIAG_Assert.h"
#include "idl/PFIL.hh"
#include "private/iPFIL_Names.h"

namespace {

const wchar_t kFile[] = L"PFIL_Mac2NT";
constexpr wchar_t kTrailingSpace = 0xF028;
constexpr wchar_t kTrailingPeriod = 0xF029;

// Mac OS Roman 0x80-0xFF as Apple published it before the euro sign (0xBD
// the ohm sign, 0xDB the currency sign).
constexpr std::array<wchar_t, 128> kRomanHigh = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x2126, 0x00E6, 0x00F8,
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
    0x00FF, 0x0178, 0x2044, 0x00A4, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

}  // namespace

// The table is a constant of static storage, so the reference stays valid while the program runs.
const std::array<wchar_t, 128>& PFIL_MacRomanHigh() { return kRomanHigh; }

namespace {

using Table = std::array<wchar_t, 256>;

// Starts with each code standing for itself and then overwrites the exceptions, so later steps win
// over earlier ones.
Table MakeTable(bool roman)
{
    Table table{};
    for (int code = 0; code < 256; ++code) {
        table[code] = static_cast<wchar_t>(code);
    }
    for (int code = 0; code < 0x20; ++code) {
        table[code] = static_cast<wchar_t>(0xF000 + code);
    }
    // The order of this string is part of the mapping, since the index is added to 0xF020: the
    // slash at index 2 becomes U+F022, the backslash at index 6 U+F026.
    const char special[] = "\"*/<>?\\|";
    for (int i = 0; special[i] != 0; ++i) {
        table[static_cast<unsigned char>(special[i])] = static_cast<wchar_t>(0xF020 + i);
    }
    if (roman) {
        for (int code = 0x80; code < 0x100; ++code) {
            table[code] = kRomanHigh[code - 0x80];
        }
    }
    // Must follow the Roman step, which would otherwise put U+F8FF here; it applies to both
    // tables.
    table[0xF0] = 0xF02A;
    return table;
}

// The table of a kind, and its reverse: the lowest code of each character.
struct Tables {
    Table forward;
    std::unordered_map<wchar_t, wchar_t> reverse;
    explicit Tables(bool roman) : forward(MakeTable(roman))
    {
        // Counts down because a later write replaces an earlier one, which leaves the lowest code
        // should two codes share a character.
        for (int code = 255; code >= 0; --code) {
            reverse[forward[code]] = static_cast<wchar_t>(code);
        }
    }
};

const Tables& TablesOf(int kind)
{
    static const Tables roman(true);
    static const Tables unicode(false);
    // Every kind other than the Unicode one gets the Roman table, an unknown number included.
    return kind == PFIL::PFIL_MacUnicodeLocationKind ? unicode : roman;
}

wchar_t Mapped(const Table& table, wchar_t unit) { return unit > 255 ? unit : table[unit]; }

// A name's last space or period becomes its marker.
void MarkNameEnd(std::wstring& out)
{
    // back() needs a non-empty string, and out is still empty when a path begins with a separator.
    if (out.empty()) {
        return;
    }
    if (out.back() == L' ') {
        out.back() = kTrailingSpace;
    } else if (out.back() == L'.') {
        out.back() = kTrailingPeriod;
    }
}

// The path as a string and an output of its size; false (reported) for a
// null path.
bool Start(const wchar_t* path, int line, std::wstring& in, std::wstring& out)
{
    // The null test must precede the assignment to the string, which cannot take a null pointer.
    // The line is the caller's, so the report names the function that was called.
    if (path == nullptr) {
        DIAG_OnPreconditionFailure(L"szPath != 0", nullptr, kFile, line);
        return false;
    }
    in = path;
    out.reserve(in.size());
    return true;
}

}  // namespace

RWWString PFIL_MacNativeToNT(const wchar_t* path, wchar_t separator, int kind)
{
    std::wstring in;
    std::wstring out;
    if (!Start(path, __LINE__, in, out)) {
        return RWWString();
    }
    const Table& table = TablesOf(kind).forward;
    for (size_t i = 0; i < in.size(); ++i) {
        // The separator is tested before the table, so a backslash inside a name becomes U+F026
        // and cannot be taken for a separator. With ':' as separator, "Job :a/b" gives Job,
        // U+F028, a backslash, a, U+F022, b.
        if (in[i] == separator) {
            if (i > 0 && (in[i - 1] == L' ' || in[i - 1] == L'.')) {
                MarkNameEnd(out);
            }
            out += L'\\';
        } else {
            out += Mapped(table, in[i]);
        }
    }
    if (!in.empty() && (in.back() == L' ' || in.back() == L'.')) {
        MarkNameEnd(out);
    }
    return out;
}

RWWString PFIL_MacJavaToNT(const wchar_t* path, int kind)
{
    std::wstring in;
    std::wstring out;
    if (!Start(path, __LINE__, in, out)) {
        return RWWString();
    }
    const Table& table = TablesOf(kind).forward;
    for (size_t i = 0; i < in.size(); ++i) {
        wchar_t unit = in[i];
        // Tested before decoding, so an escaped %2F goes through the table as U+F022 and only a
        // literal slash separates names.
        if (unit == L'/') {
            MarkNameEnd(out);
            out += L'\\';
            continue;
        }
        if (iPFIL_DecodePercent(in, i, unit)) {
            // Skips the two digits; the loop's own step passes the percent sign.
            i += 2;
        }
        out += Mapped(table, unit);
    }
    // Looks at the decoded output, so a name ending in %20 is marked just like one ending in a
    // literal space.
    MarkNameEnd(out);
    return out;
}

RWWString PFIL_NTToMac(const wchar_t* path, wchar_t separator, int kind)
{
    std::wstring in;
    std::wstring out;
    if (!Start(path, __LINE__, in, out)) {
        return RWWString();
    }
    const auto& reverse = TablesOf(kind).reverse;
    for (wchar_t unit : in) {
        if (unit == L'\\') {
            out += separator;
            continue;
        }
        auto found = reverse.find(unit);
        // Characters without a reverse entry pass unchanged. U+F028 and U+F029 are among them, so
        // those inside the path stay as they are.
        out += found != reverse.end() ? found->second : unit;
    }
    // Each input unit gives one output unit, so the last unit of out belongs to the last unit of
    // in.
    if (!in.empty() && (in.back() == kTrailingSpace || in.back() == kTrailingPeriod)) {
        out.back() = in.back() == kTrailingSpace ? L' ' : L'.';
    }
    return out;
}
