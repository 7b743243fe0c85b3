#include "XTRM/XTRM_EnumTexts.h"

#include <cstddef>

#include "private/iXTRM_Failure.h"

namespace {

template <typename Char>
struct Row {
    int32_t value;
    const Char* text;
};

template <typename Char>
struct Table {
    const wchar_t* name;
    int32_t valueCode;
    int32_t textCode;
    const Row<Char>* rows;
    size_t count;
};

template <typename Char, size_t N>
constexpr Table<Char> MakeTable(const wchar_t* name, int32_t valueCode, int32_t textCode, const Row<Char> (&rows)[N])
{
    return Table<Char>{name, valueCode, textCode, rows, N};
}

RWWString Widen(const RWWString& text) { return text; }
RWWString Widen(const RWCString& text) { return RWWString(text.data(), RWWString::ascii); }

// "enum" names the value in the failure text ("An invalid enum, 7, ...").
template <typename Text, typename Char>
Text ToText(const Table<Char>& table, int32_t value, const wchar_t* kind = L"enum")
{
    for (size_t i = 0; i < table.count; ++i) {
        if (table.rows[i].value == value) {
            return Text(table.rows[i].text);
        }
    }
    RWWString number = iXTRM_Failure::Number(value);
    iXTRM_Failure::Throw(
        L"XTRM_EnumTexts", __LINE__, table.valueCode,
        L"An invalid " + RWWString(kind) + L", " + number + L", has been specified as " + table.name + L".", {number});
}

// The value of a listed text, 0 for any other.
template <typename Text, typename Char>
int32_t ToValueOrZero(const Table<Char>& table, const Text& text)
{
    for (size_t i = 0; i < table.count; ++i) {
        if (text.std() == table.rows[i].text) {
            return table.rows[i].value;
        }
    }
    return 0;
}

template <typename Text, typename Char>
int32_t ToValue(const Table<Char>& table, const Text& text)
{
    for (size_t i = 0; i < table.count; ++i) {
        if (text.std() == table.rows[i].text) {
            return table.rows[i].value;
        }
    }
    RWWString wide = Widen(text);
    iXTRM_Failure::Throw(L"XTRM_EnumTexts", __LINE__, table.textCode,
                         L"An invalid string, " + wide + L", has been specified as " + table.name + L".", {wide});
}

const Row<wchar_t> kTrappingInstructionsSource[] = {{1, L"Document"}, {0, L"ProcessPlan"}};
const Row<char> kFileType[] = {
    {1, "application/postscript"}, {2, "application/pdf"}, {3, "application/CEPS"}, {4, "image/tiff"}};
const Row<char> kPrinterServiceType[] = {
    {1, "HighResolutionRenderer"}, {2, "LowResolutionRenderer"}, {3, "DeltaJTR"}, {4, "PostScriptOutput"},
    {5, "VectorOutput"},           {6, "CTLWOutput"},            {7, "CEPSOutput"}};
const Row<char> kDeltaCacheState[] = {{0, "NOTCACHED"}, {1, "CACHED"}, {2, "STALE"}};
const Row<char> kTIFFCompression[] = {{1, "None"}, {2, "CCITTG3"}, {3, "CCITTG4"},
                                      {4, "LZW"},  {5, "RLE"},     {6, "ZIP"}};
const Row<char> kEPSEncoding[] = {
    {1, "None"},           {2, "ASCIIHex"},       {3, "ASCII85"},
    {4, "RLE"},            {5, "RLEThenASCIIHex"}, {6, "RLEThenASCII85"},
    {7, "NoneWholeImage"}, {8, "ASCIIHexWholeImage"}, {9, "ASCII85WholeImage"}};
const Row<char> kSpotColorHandling[] = {
    {1, "ConvertToProcess"}, {2, "PrintSeparately"}, {3, "DoNotOutput"}, {4, "Custom"}, {5, "FinalOutput"}};
// The first row of a value is its text; "VUZ_TIFF" is an older name of 9.
const Row<wchar_t> kOutputFormat[] = {
    {1, L"TIFF"},         {2, L"ZVN"},         {3, L"HPRTL"},       {4, L"TOBRIN_CT"},
    {5, L"EPS_RASTER"},   {6, L"JPEG"},        {7, L"PERFORM"},     {8, L"NONE"},
    {9, L"BRESKA_TIFF"},  {9, L"VUZ_TIFF"},    {10, L"BRESKA_EPS"}, {11, L"WINDOWS_BITMAP"},
    {12, L"DCS"},         {13, L"EPSON_5000"}, {14, L"EPSON_9000"}, {15, L"POSTSCRIPT_3"},
    {16, L"DCS2_VECTOR"}, {17, L"PS2_VECTOR"}, {18, L"EPS_VECTOR"}, {19, L"PDF"},
    {20, L"PDFX1a2001"},  {21, L"PDFX3"},      {22, L"OSTRA"},      {23, L"PDF_RASTER"}};
const Row<char> kOutputType[] = {{1, "LOOSEPAGE"}, {2, "IMPOSEDPROOF"}, {3, "FINALOUTPUT"}, {4, "THUMBNAIL"}};
const Row<char> kJTCValueType[] = {{0, "Null"}, {1, "Integer"},    {2, "String"}, {3, "Dictionary"}, {4, "Array"},
                                   {5, "Name"}, {6, "Float"},      {7, "Stream"}, {8, "Boolean"}};

const auto kTrappingInstructionsSourceTable =
    MakeTable(L"TrappingInstructionsSource", XTRM_MSG_INVALID_TRAPPING_SOURCE, XTRM_MSG_INVALID_TRAPPING_SOURCE_TEXT,
              kTrappingInstructionsSource);
const auto kFileTypeTable =
    MakeTable(L"FileType", XTRM_MSG_INVALID_FILE_TYPE, XTRM_MSG_INVALID_FILE_TYPE_TEXT, kFileType);
const auto kPrinterServiceTypeTable = MakeTable(L"PrinterServiceType", XTRM_MSG_INVALID_PRINTER_SERVICE_TYPE,
                                                XTRM_MSG_INVALID_PRINTER_SERVICE_TYPE_TEXT, kPrinterServiceType);
const auto kDeltaCacheStateTable = MakeTable(L"DeltaCacheState", XTRM_MSG_INVALID_DELTA_CACHE_STATE,
                                             XTRM_MSG_INVALID_DELTA_CACHE_STATE_TEXT, kDeltaCacheState);
const auto kTIFFCompressionTable = MakeTable(L"TIFFCompression", XTRM_MSG_INVALID_TIFF_COMPRESSION,
                                             XTRM_MSG_INVALID_TIFF_COMPRESSION_TEXT, kTIFFCompression);
const auto kEPSEncodingTable =
    MakeTable(L"EPSEncoding", XTRM_MSG_INVALID_EPS_ENCODING, XTRM_MSG_INVALID_EPS_ENCODING_TEXT, kEPSEncoding);
const auto kSpotColorHandlingTable = MakeTable(L"SpotColorHandling", XTRM_MSG_INVALID_SPOT_COLOR_HANDLING,
                                               XTRM_MSG_INVALID_SPOT_COLOR_HANDLING_TEXT, kSpotColorHandling);
const auto kOutputFormatTable = MakeTable(L"OutputFormat", XTRM_MSG_INVALID_OUTPUT_FORMAT, 0, kOutputFormat);
const auto kOutputTypeTable = MakeTable(L"OutputType", XTRM_MSG_INVALID_OUTPUT_TYPE, 0, kOutputType);
const auto kJTCValueTypeTable = MakeTable(L"JTC Value type enum", XTRM_MSG_INVALID_VALUE_TYPE, 0, kJTCValueType);

}  // namespace

RWWString XTRM_TrappingInstructionsSourceText(int32_t value)
{
    return ToText<RWWString>(kTrappingInstructionsSourceTable, value);
}
int32_t XTRM_TrappingInstructionsSourceValue(const RWWString& text)
{
    return ToValue(kTrappingInstructionsSourceTable, text);
}

RWCString XTRM_FileTypeText(int32_t value) { return ToText<RWCString>(kFileTypeTable, value); }
int32_t XTRM_FileTypeValue(const RWCString& text) { return ToValue(kFileTypeTable, text); }

RWCString XTRM_PrinterServiceTypeText(int32_t value) { return ToText<RWCString>(kPrinterServiceTypeTable, value); }
int32_t XTRM_PrinterServiceTypeValue(const RWCString& text) { return ToValue(kPrinterServiceTypeTable, text); }

RWCString XTRM_DeltaCacheStateText(int32_t value) { return ToText<RWCString>(kDeltaCacheStateTable, value); }
int32_t XTRM_DeltaCacheStateValue(const RWCString& text) { return ToValue(kDeltaCacheStateTable, text); }

RWCString XTRM_TIFFCompressionText(int32_t value) { return ToText<RWCString>(kTIFFCompressionTable, value); }
int32_t XTRM_TIFFCompressionValue(const RWCString& text) { return ToValue(kTIFFCompressionTable, text); }

RWCString XTRM_EPSEncodingText(int32_t value) { return ToText<RWCString>(kEPSEncodingTable, value); }
int32_t XTRM_EPSEncodingValue(const RWCString& text) { return ToValue(kEPSEncodingTable, text); }

RWCString XTRM_SpotColorHandlingText(int32_t value) { return ToText<RWCString>(kSpotColorHandlingTable, value); }
int32_t XTRM_SpotColorHandlingValue(const RWCString& text) { return ToValue(kSpotColorHandlingTable, text); }

RWCString XTRM_JTCValueTypeText(int32_t type) { return ToText<RWCString>(kJTCValueTypeTable, type); }

RWWString XTRM_OutputFormatText(int32_t value) { return ToText<RWWString>(kOutputFormatTable, value, L"value"); }
int32_t XTRM_OutputFormatValue(const RWWString& text) { return ToValueOrZero(kOutputFormatTable, text); }

RWCString XTRM_OutputTypeText(int32_t value) { return ToText<RWCString>(kOutputTypeTable, value, L"value"); }
int32_t XTRM_OutputTypeValue(const RWCString& text) { return ToValueOrZero(kOutputTypeTable, text); }
