/*
 * Turns a CValue tree into one line of text, so that a test can compare nested values with a
 * single string. CValueText picks the form by type and calls itself for array elements; CDictText
 * writes dictionary entries and calls back into it, which is how nested containers are followed.
 * Strings and names pass through CBytesText, which escapes unprintable bytes. WrittenText starts
 * from an entry instead of a value and frees the slot that the entry filled.
 */
#pragma once
// C values as short texts for test expectations: "int 7", "float 2",
// "bool 1", "string abc", "name Cyan", "name none" (no bytes), "array [int 1,
// int 2]", "dict {A: int 1}"; bytes outside printable ASCII as \xHH.
#include <cstdio>
#include <string>

#include "XTRM/XTRM_CValues.h"
#include "XTRM/XTRM_ExtensionEntry.h"
#include "jtlib/JTValues.h"

// Bytes as lower-case hex digits.
inline std::string HexText(const void* bytes, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < n; ++i) {
        auto b = static_cast<const unsigned char*>(bytes)[i];
        // The high four bits come first, so the byte 0x4F gives 4f.
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}
inline std::string HexText(const std::string& bytes) { return HexText(bytes.data(), bytes.size()); }

inline std::string CBytesText(const char* bytes, int32_t length)
{
    std::string text;
    for (int32_t i = 0; i < length; ++i) {
        auto b = static_cast<unsigned char>(bytes[i]);
        // The backslash is escaped as well, as \x5C, so that one in the data can't pass for the
        // start of an escape.
        if (b >= 0x20 && b < 0x7F && b != '\\') {
            text.push_back(static_cast<char>(b));
        } else {
            // Room for four characters and the terminating null, as in \x0A.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            text += hex;
        }
    }
    return text;
}

// Declared ahead because CDictText and CValueText call each other.
inline std::string CValueText(const CValue& value);

inline std::string CDictText(const CDict* dict)
{
    std::string text = "{";
    for (int32_t i = 0; dict != nullptr && i < dict->numElements; ++i) {
        // Keys keep their stored order, so the same entries in another order give a different
        // text.
        text += (i ? ", " : "") + std::string(dict->keys[i]) + ": " + CValueText(dict->theValues[i]);
    }
    return text + "}";
}

inline std::string CValueText(const CValue& value)
{
    char number[32];
    switch (value.type) {
    case kPDFNull:
        return "null";
    case kPDFInt:
        return "int " + std::to_string(value.value.intValue);
    case kPDFFloat:
        // %g keeps six significant digits, so floats that differ only beyond them read the same.
        std::snprintf(number, sizeof number, "%g", static_cast<double>(value.value.floatValue));
        return std::string("float ") + number;
    case kPDFBoolean:
        return "bool " + std::to_string(value.value.boolValue);
    case kPDFString:
    case kPDFName: {
        std::string kind = value.type == kPDFString ? "string " : "name ";
        const JTCChar* s = value.value.string;
        if (s == nullptr || s->bytes == nullptr) {
            return kind + "none";
        }
        return kind + CBytesText(s->bytes, s->length);
    }
    case kPDFArray: {
        std::string text = "array [";
        const CArray* a = value.value.array;
        for (int32_t i = 0; a != nullptr && i < a->numElements; ++i) {
            text += (i ? ", " : "") + CValueText(a->theValues[i]);
        }
        return text + "]";
    }
    case kPDFDict:
        return "dict " + CDictText(value.value.dict);
    default:
        return "stream";
    }
}

// The value an entry writes into a null slot, as text.
inline std::string WrittenText(const XTRM_ExtensionEntry& entry)
{
    CValue slot{};
    entry.WriteToCValue(slot);
    std::string text = CValueText(slot);
    // The text is a copy of its own and must be taken before the slot is freed.
    XTRM_FreeCValue(slot);
    return text;
}
