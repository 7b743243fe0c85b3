#include "private/iXTRM_RecordRules.h"

#include "STRG/STRG_functions.h"
#include "XTRM/XTRM_Diagnostics.h"
#include "XTRM/XTRM_PDFText.h"
#include "diag/DIAG_Assert.h"
#include "diag/DIAG_LogMessage.h"

RWWString iXTRM_ReadText(const char* bytes, int32_t length)
{
    if (bytes == nullptr || length <= 0) {
        return RWWString();
    }
    return XTRM_DecodePDFText(bytes, length);
}

void iXTRM_WriteText(char*& bytes, int32_t& length, const RWWString& text)
{
    if (text.isNull()) {
        std::free(bytes);
        bytes = nullptr;
        length = 0;
        return;
    }
    int32_t encodedLength = 0;
    char* encoded = XTRM_EncodePDFText(text, encodedLength);
    bytes = static_cast<char*>(STRG_CopyWithDoubleNul(bytes, encoded, static_cast<size_t>(encodedLength)));
    std::free(encoded);
    length = bytes != nullptr ? encodedLength : 0;
}

void iXTRM_FreeBytes(char*& bytes, int32_t& length)
{
    std::free(bytes);
    bytes = nullptr;
    length = 0;
}

void iXTRM_CopyBytes(char*& dest, int32_t& destLength, const char* src, int32_t srcLength)
{
    if (src == nullptr) {
        std::free(dest);
        dest = nullptr;
        destLength = 0;
        return;
    }
    size_t count = srcLength > 0 ? static_cast<size_t>(srcLength) : 0;
    dest = static_cast<char*>(STRG_CopyWithDoubleNul(dest, src, count));
    destLength = dest != nullptr ? static_cast<int32_t>(count) : 0;
}

char* iXTRM_CopyName(const RWCString& name) { return STRG_StrDup(nullptr, name.data()); }

std::vector<RWCString> iXTRM_ReadNames(char* const* names, int32_t count)
{
    std::vector<RWCString> values;
    size_t n = iXTRM_Count(names, count);
    values.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        if (names[i] != nullptr) {
            values.emplace_back(names[i]);
        }
    }
    return values;
}

void iXTRM_WriteNames(char**& names, int32_t& count, const std::vector<RWCString>& values, const char* file,
                      int line)
{
    iXTRM_ResizeBlock(names, iXTRM_Count(names, count), values.size(), iXTRM_FreeName, file, line);
    count = static_cast<int32_t>(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        names[i] = STRG_StrDup(names[i], values[i].data());
    }
}

RWWString iXTRM_ComparisonText(const wchar_t* condition, const iXTRM_Operand& left, const iXTRM_Operand& right)
{
    auto operand = [](const iXTRM_Operand& o) {
        return RWWString(o.type) + L" " + o.expression + L" = (" + o.value + L")";
    };
    return RWWString(condition) + L", " + operand(left) + L", " + operand(right);
}

bool iXTRM_CheckRecord(const void* record, const wchar_t* parameter, const wchar_t* file, int line)
{
    if (record != nullptr) {
        return true;
    }
    RWWString text = RWWString(parameter) + L" != 0";
    DIAG_OnPreconditionFailure(text.data(), nullptr, file, line);
    return false;
}

bool iXTRM_CheckIndex(size_t index, size_t count, const wchar_t* condition, const wchar_t* file, int line)
{
    if (index < count) {
        return true;
    }
    DIAG_OnPreconditionFailure(condition, nullptr, file, line);
    return false;
}

bool iXTRM_CheckCopy(const void* dest, const void* src, const wchar_t* file, int line)
{
    bool sound = iXTRM_CheckRecord(dest, L"pDest", file, line);
    sound = iXTRM_CheckRecord(src, L"pSrc", file, line) && sound;
    if (sound && dest == src) {
        DIAG_OnPreconditionFailure(L"pDest != pSrc", nullptr, file, line);
        return false;
    }
    return sound;
}

void iXTRM_CheckPresent(bool present, const wchar_t* condition, const wchar_t* file, int line)
{
    if (!present) {
        DIAG_OnPreconditionFailure(condition, nullptr, file, line);
    }
}

void iXTRM_Log(char category, const RWWString& text, const wchar_t* file, int line)
{
    DIAG_LogMessage message(category, nullptr, file, line);
    message.stream() << text;
    message.log();
}

bool iXTRM_Verbose() { return XTRM_DiagnosticControl().isDebugVerbose(); }
