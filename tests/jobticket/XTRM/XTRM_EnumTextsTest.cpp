/*
 * Checks the functions that turn enumeration values into texts and back, using one table for all
 * the enumerations tested. Each Enumeration bundles the conversion functions with the expected
 * rows, the message codes and one value outside the range. Narrow and FromNarrow adapt functions
 * on RWCString to the wide signatures, so a single loop can run every enumeration. The loop checks
 * each row and then provokes the failures, comparing the code, the text and the first parameter of
 * the exception.
 */
#include <gtest/gtest.h>

#include <cwctype>
#include <functional>
#include <string>
#include <vector>

#include "COMN/COMN_Exception.h"
#include "ExpectThrown.h"
#include "XTRM/XTRM_EnumTexts.h"
#include "XTRM/XTRM_Messages.h"
#include "testsupport/TestSupport.h"

namespace {

struct Enumeration {
    std::wstring name;
    std::function<std::wstring(int32_t)> toText;
    std::function<int32_t(const std::wstring&)> toValue;  // empty: no text-to-value function
    // Message code expected when a number is not in the table; textCode is its counterpart for an
    // unknown text.
    int32_t valueCode;
    int32_t textCode;
    std::vector<std::pair<int32_t, std::wstring>> rows;
    // A number just outside the rows, on either side: 2 where the values are 0 and 1, or -1 where
    // they start at 0.
    int32_t invalidValue;
};

template <typename Fn>
std::function<std::wstring(int32_t)> Narrow(Fn fn)
{
    // Widens the result from ASCII, which is enough because the texts in the table contain nothing
    // else.
    return [fn](int32_t v) { return RWWString(fn(v).data(), RWWString::ascii).std(); };
}

template <typename Fn>
std::function<int32_t(const std::wstring&)> FromNarrow(Fn fn)
{
    return [fn](const std::wstring& t) { return fn(RWWString(t).toAscii()); };
}

std::vector<Enumeration> Enumerations()
{
    // The fields of each row follow the order of the struct. The value type enumeration has no
    // function from text to value, so it passes nullptr and a text code of 0 that is never
    // compared. The name must match the wording of the exception text, which is why one of them
    // reads "JTC Value type enum".
    return {
        {L"TrappingInstructionsSource", [](int32_t v) { return XTRM_TrappingInstructionsSourceText(v).std(); },
         [](const std::wstring& t) { return XTRM_TrappingInstructionsSourceValue(RWWString(t)); },
         XTRM_MSG_INVALID_TRAPPING_SOURCE, XTRM_MSG_INVALID_TRAPPING_SOURCE_TEXT,
         {{1, L"Document"}, {0, L"ProcessPlan"}}, 2},
        {L"FileType", Narrow(XTRM_FileTypeText), FromNarrow(XTRM_FileTypeValue), XTRM_MSG_INVALID_FILE_TYPE,
         XTRM_MSG_INVALID_FILE_TYPE_TEXT,
         {{1, L"application/postscript"}, {2, L"application/pdf"}, {3, L"application/CEPS"}, {4, L"image/tiff"}}, 0},
        {L"PrinterServiceType", Narrow(XTRM_PrinterServiceTypeText), FromNarrow(XTRM_PrinterServiceTypeValue),
         XTRM_MSG_INVALID_PRINTER_SERVICE_TYPE, XTRM_MSG_INVALID_PRINTER_SERVICE_TYPE_TEXT,
         {{1, L"HighResolutionRenderer"}, {2, L"LowResolutionRenderer"}, {3, L"DeltaJTR"}, {4, L"PostScriptOutput"},
          {5, L"VectorOutput"}, {6, L"CTLWOutput"}, {7, L"CEPSOutput"}}, 8},
        {L"DeltaCacheState", Narrow(XTRM_DeltaCacheStateText), FromNarrow(XTRM_DeltaCacheStateValue),
         XTRM_MSG_INVALID_DELTA_CACHE_STATE, XTRM_MSG_INVALID_DELTA_CACHE_STATE_TEXT,
         {{0, L"NOTCACHED"}, {1, L"CACHED"}, {2, L"STALE"}}, -1},
        {L"TIFFCompression", Narrow(XTRM_TIFFCompressionText), FromNarrow(XTRM_TIFFCompressionValue),
         XTRM_MSG_INVALID_TIFF_COMPRESSION, XTRM_MSG_INVALID_TIFF_COMPRESSION_TEXT,
         {{1, L"None"}, {2, L"CCITTG3"}, {3, L"CCITTG4"}, {4, L"LZW"}, {5, L"RLE"}, {6, L"ZIP"}}, 7},
        {L"EPSEncoding", Narrow(XTRM_EPSEncodingText), FromNarrow(XTRM_EPSEncodingValue), XTRM_MSG_INVALID_EPS_ENCODING,
         XTRM_MSG_INVALID_EPS_ENCODING_TEXT,
         {{1, L"None"}, {2, L"ASCIIHex"}, {3, L"ASCII85"}, {4, L"RLE"}, {5, L"RLEThenASCIIHex"},
          {6, L"RLEThenASCII85"}, {7, L"NoneWholeImage"}, {8, L"ASCIIHexWholeImage"}, {9, L"ASCII85WholeImage"}},
         10},
        {L"SpotColorHandling", Narrow(XTRM_SpotColorHandlingText), FromNarrow(XTRM_SpotColorHandlingValue),
         XTRM_MSG_INVALID_SPOT_COLOR_HANDLING, XTRM_MSG_INVALID_SPOT_COLOR_HANDLING_TEXT,
         {{1, L"ConvertToProcess"}, {2, L"PrintSeparately"}, {3, L"DoNotOutput"}, {4, L"Custom"}, {5, L"FinalOutput"}},
         0},
        {L"JTC Value type enum", Narrow(XTRM_JTCValueTypeText), nullptr, XTRM_MSG_INVALID_VALUE_TYPE, 0,
         {{0, L"Null"}, {1, L"Integer"}, {2, L"String"}, {3, L"Dictionary"}, {4, L"Array"}, {5, L"Name"},
          {6, L"Float"}, {7, L"Stream"}, {8, L"Boolean"}}, 9},
    };
}


}  // namespace

TEST(XTRM_EnumTexts, EveryRowBothWaysAndTheFailures)
{
    for (const Enumeration& e : Enumerations()) {
        // Names the enumeration in a failure message, since all of them run through the same
        // lines.
        SCOPED_TRACE(PlatformWideToUtf8(e.name));
        for (const auto& [value, text] : e.rows) {
            EXPECT_EQ(e.toText(value), text);
            // An empty std::function converts to false, so the reverse direction is skipped where
            // there is none; calling it would throw std::bad_function_call.
            if (e.toValue) {
                EXPECT_EQ(e.toValue(text), value);
            }
        }

        // For TrappingInstructionsSource the invalid value is 2, so the text reads "An invalid
        // enum, 2, has been specified as TrappingInstructionsSource." and parameter 0 is "2".
        COMN_Exception bad = Thrown([&] { e.toText(e.invalidValue); });
        std::wstring number = std::to_wstring(e.invalidValue);
        EXPECT_EQ(bad.GetCode(), e.valueCode);
        EXPECT_EQ(std::wstring(bad.GetText()),
                  L"An invalid enum, " + number + L", has been specified as " + e.name + L".");
        EXPECT_EQ(bad.GetParam(0).std(), number);

        if (e.toValue) {
            // Texts compare exactly: another letter case is not in the table.
            std::wstring upper = e.rows.front().second;
            for (wchar_t& c : upper) {
                c = static_cast<wchar_t>(towupper(c));
            }
            // A text that is already in capitals would still be valid, so it gets an extra letter:
            // "NOTCACHED" becomes "NOTCACHEDx", while "Document" simply becomes "DOCUMENT".
            if (upper == e.rows.front().second) {
                upper += L"x";
            }
            bad = Thrown([&] { e.toValue(upper); });
            EXPECT_EQ(bad.GetCode(), e.textCode);
            EXPECT_EQ(std::wstring(bad.GetText()),
                      L"An invalid string, " + upper + L", has been specified as " + e.name + L".");
            EXPECT_EQ(bad.GetParam(0).std(), upper);
        }
    }
}

// Calls a few functions directly with their own string types, without the adapters the table goes
// through.
TEST(XTRM_EnumTexts, SampleConversions)
{
    EXPECT_EQ(XTRM_FileTypeText(3), RWCString("application/CEPS"));
    // Differs from the valid "application/pdf" in letter case only, and is still refused.
    COMN_Exception e = Thrown([] { XTRM_FileTypeValue(RWCString("application/PDF")); });
    EXPECT_EQ(e.GetCode(), XTRM_MSG_INVALID_FILE_TYPE_TEXT);
    EXPECT_EQ(e.GetParam(0), RWWString(L"application/PDF"));
    EXPECT_EQ(XTRM_TrappingInstructionsSourceText(0), RWWString(L"ProcessPlan"));
    EXPECT_EQ(XTRM_JTCValueTypeText(6), RWCString("Float"));
}
