/*
 * Converts text between PDF strings and wide strings. Reading fetches the raw bytes, decoding
 * picks the encoding from the byte order mark, and encoding uses plain bytes when it can and
 * marked UTF-16 when it must.
 */
#include "XTRM/XTRM_PDFText.h"

#include <cstring>
#include <string>

#include "COMN/COMN_Exception.h"
#include "COMN/COMN_new.h"
#include "STRG/STRG_functions.h"
#include "jtlib/PDFAccess.h"
#include "private/iXTRM_Failure.h"
#include "win32/Win32CodePage.h"

RWCString XTRM_ReadPDFString(PDFHandle string)
{
    int32_t length = 0;
    if (PDFGetStringLength(string, &length) == 0) {
        const wchar_t* text = L"Error getting length of a PDF string.";
        iXTRM_Failure::LogError(L"XTRM_PDFText", __LINE__, text);
        throw COMN_Exception(XTRM_MSG_PDF_DATA_NOT_READ, text, L"XTRM_PDFText", __LINE__);
    }
    const char* bytes = nullptr;
    if (PDFGetString(string, &bytes) == 0 || bytes == nullptr) {
        const wchar_t* text = L"Error reading PDF string.";
        iXTRM_Failure::LogError(L"XTRM_PDFText", __LINE__, text);
        throw COMN_Exception(XTRM_MSG_PDF_DATA_NOT_READ, text, L"XTRM_PDFText", __LINE__);
    }
    // The explicit length keeps zero bytes, which UTF-16 text contains, from ending the string
    // early.
    return STRG_MakeRWCString(bytes, static_cast<size_t>(length));
}

RWWString XTRM_DecodePDFText(const char* bytes, int32_t length)
{
    if (bytes == nullptr || length <= 0) {
        return RWWString();
    }
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    auto n = static_cast<size_t>(length);
    // Big-endian UTF-16: FE FF 00 41 gives U+0041. An odd last byte is kept as a high byte with a
    // zero low byte.
    if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
        std::u16string units;
        for (size_t i = 2; i < n; i += 2) {
            unsigned low = i + 1 < n ? b[i + 1] : 0;
            units.push_back(static_cast<char16_t>((b[i] << 8) | low));
        }
        return RWWString(PlatformUtf16ToWide(units));
    }
    if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        std::u16string units;
        // Here an odd last byte is dropped, unlike in the big-endian branch.
        for (size_t i = 2; i + 1 < n; i += 2) {
            units.push_back(static_cast<char16_t>(b[i] | (b[i + 1] << 8)));
        }
        return RWWString(PlatformUtf16ToWide(units));
    }
    // Without a mark, each byte becomes the character with the same number, so E9 gives U+00E9.
    std::wstring text;
    text.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        text.push_back(static_cast<wchar_t>(b[i]));
    }
    return RWWString(text);
}

// Returns a buffer from COMN_Malloc that the caller must release; length leaves out the
// terminating zeros.
char* XTRM_EncodePDFText(const RWWString& text, int32_t& length)
{
    bool ascii = true;
    for (wchar_t c : text.std()) {
        if (static_cast<unsigned long>(c) >= 128) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        size_t n = text.length();
        auto* buffer = static_cast<char*>(COMN_Malloc(n + 1, "XTRM_PDFText", __LINE__));
        for (size_t i = 0; i < n; ++i) {
            buffer[i] = static_cast<char>(text.std()[i]);
        }
        buffer[n] = 0;
        length = static_cast<int32_t>(n);
        return buffer;
    }
    std::u16string units = PlatformWideToUtf16(text.std());
    // Two bytes for the mark and two for the terminator: U+00E9 needs 6 bytes, FE FF 00 E9 00 00,
    // and reports a length of 4.
    size_t size = 2 * units.size() + 4;
    auto* buffer = static_cast<unsigned char*>(COMN_Malloc(size, "XTRM_PDFText", __LINE__));
    buffer[0] = 0xFE;
    buffer[1] = 0xFF;
    for (size_t i = 0; i < units.size(); ++i) {
        buffer[2 + 2 * i] = static_cast<unsigned char>(units[i] >> 8);
        buffer[3 + 2 * i] = static_cast<unsigned char>(units[i] & 0xFF);
    }
    buffer[size - 2] = 0;
    buffer[size - 1] = 0;
    length = static_cast<int32_t>(size - 2);
    return reinterpret_cast<char*>(buffer);
}
