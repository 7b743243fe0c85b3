#pragma once
// How element wrappers read their members from the job-ticket library's
// records and write them back: counted text strings, optional sub-records,
// arrays of records and arrays of names. A record may come from a damaged
// ticket: a negative count reads as 0, a null array as empty, a null name
// is passed over; nothing is read past an array or through null.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "COMN/COMN_new.h"
#include "rwtools/RWCString.h"
#include "rwtools/RWWString.h"

// The number of elements a record's array holds: 0 for a null array or a
// count below 1.
template <typename T>
size_t iXTRM_Count(const T* array, int32_t count)
{
    return array != nullptr && count > 0 ? static_cast<size_t>(count) : 0;
}

// A counted PDF text string of a record as wide text (empty for null).
RWWString iXTRM_ReadText(const char* bytes, int32_t length);
// Writes the text into a record's counted string: an empty text frees the
// bytes (count 0, null); any other is encoded as a PDF text string and
// replaces the bytes, followed by two zero bytes (not counted).
void iXTRM_WriteText(char*& bytes, int32_t& length, const RWWString& text);

// The names of a record's name array, in order; null entries are left out.
std::vector<RWCString> iXTRM_ReadNames(char* const* names, int32_t count);

// Resizes a block of elements from oldCount (0 when the block is null) to
// newCount: the surplus elements are released first (release(element)), a
// new count of 0 frees the block and nulls it, elements added at the end
// are zero-filled.
template <typename T, typename Release>
void iXTRM_ResizeBlock(T*& block, size_t oldCount, size_t newCount, Release release, const char* file, int line)
{
    if (block == nullptr) {
        oldCount = 0;
    }
    if (oldCount == newCount) {
        return;
    }
    for (size_t i = newCount; i < oldCount; ++i) {
        release(block[i]);
    }
    if (newCount == 0) {
        std::free(block);
        block = nullptr;
        return;
    }
    block = static_cast<T*>(COMN_Realloc(block, newCount * sizeof(T), file, line));
    if (newCount > oldCount) {
        std::memset(static_cast<void*>(block + oldCount), 0, (newCount - oldCount) * sizeof(T));
    }
}

// A heap copy of the name (STRG_StrDup's form).
char* iXTRM_CopyName(const RWCString& name);

// Releases one string of a name array.
inline void iXTRM_FreeName(char*& name)
{
    std::free(name);
    name = nullptr;
}

// A block whose elements own nothing.
template <typename T>
void iXTRM_KeepElement(T&)
{
}

// Writes the names into a record's name array: surplus names are freed,
// the array resized, then each slot replaced by a copy of its name.
void iXTRM_WriteNames(char**& names, int32_t& count, const std::vector<RWCString>& values, const char* file,
                      int line);

// An array of records that the wrappers write one each (the wrappers'
// count is the new count); surplus records are emptied with the library's
// parts-release call before the array shrinks.
template <typename Record, typename Wrapper>
void iXTRM_WriteRecords(Record*& records, int32_t& count, const std::vector<Wrapper>& wrappers,
                        void (*releaseParts)(Record*), const char* file, int line)
{
    iXTRM_ResizeBlock(
        records, iXTRM_Count(records, count), wrappers.size(), [&](Record& record) { releaseParts(&record); }, file,
        line);
    count = static_cast<int32_t>(wrappers.size());
    for (size_t i = 0; i < wrappers.size(); ++i) {
        wrappers[i].WriteTo(&records[i]);
    }
}

// Two parallel arrays, records and names, read into a map from name to
// wrapper: nothing when either array is null; a record whose name is null
// is left out; a later equal name replaces an earlier one.
template <typename Record, typename Wrapper>
void iXTRM_ReadNamedRecords(const Record* records, char* const* names, int32_t count,
                            std::map<RWCString, Wrapper>& wrappers)
{
    size_t n = names != nullptr ? iXTRM_Count(records, count) : 0;
    for (size_t i = 0; i < n; ++i) {
        if (names[i] != nullptr) {
            wrappers[names[i]] = Wrapper(&records[i]);
        }
    }
}

// A map from name to wrapper written as two parallel arrays, records and
// names, in name order (the record's count governs both arrays): surplus
// names are freed and surplus records emptied with the library's
// parts-release call before both arrays shrink.
template <typename Record, typename Wrapper>
void iXTRM_WriteNamedRecords(Record*& records, char**& names, int32_t& count,
                             const std::map<RWCString, Wrapper>& wrappers, void (*releaseParts)(Record*),
                             const char* file, int line)
{
    size_t old = count > 0 ? static_cast<size_t>(count) : 0;
    size_t n = wrappers.size();
    iXTRM_ResizeBlock(
        records, records != nullptr ? old : 0, n, [&](Record& record) { releaseParts(&record); }, file, line);
    iXTRM_ResizeBlock(names, names != nullptr ? old : 0, n, iXTRM_FreeName, file, line);
    count = static_cast<int32_t>(n);
    size_t i = 0;
    for (const auto& named : wrappers) {
        std::free(names[i]);
        names[i] = iXTRM_CopyName(named.first);
        named.second.WriteTo(&records[i]);
        ++i;
    }
}

// An optional sub-record: with a wrapper, a missing record is allocated
// zero-filled and the wrapper writes itself into it; without one, the
// record's is released with the library's call (count 1) and nulled.
template <typename Record, typename Wrapper>
void iXTRM_WriteSubRecord(Record*& record, const Wrapper* wrapper, void (*release)(Record*, int32_t),
                          const char* file, int line)
{
    if (wrapper == nullptr) {
        if (record != nullptr) {
            release(record, 1);
            record = nullptr;
        }
        return;
    }
    if (record == nullptr) {
        record = static_cast<Record*>(COMN_Calloc(1, sizeof(Record), file, line));
    }
    wrapper->WriteTo(record);
}

// One wrapper per record of a record array, in order, appended.
template <typename Wrapper, typename Record>
void iXTRM_ReadRecords(std::vector<Wrapper>& wrappers, const Record* records, int32_t count)
{
    size_t n = iXTRM_Count(records, count);
    wrappers.reserve(wrappers.size() + n);
    for (size_t i = 0; i < n; ++i) {
        wrappers.emplace_back(&records[i]);
    }
}

// A block of fixed size that a record owns (null when absent): the
// destination's copy is resized to it and filled, or freed and nulled.
template <typename Block>
void iXTRM_CopyBlock(Block*& dest, const Block* src, const char* file, int line)
{
    if (src == nullptr) {
        std::free(dest);
        dest = nullptr;
        return;
    }
    dest = static_cast<Block*>(COMN_Realloc(dest, sizeof(Block), file, line));
    std::memcpy(static_cast<void*>(dest), src, sizeof(Block));
}

// A counted byte string kept as it is: the source's bytes and two zero
// bytes, or freed and nulled (count 0) when the source has none.
void iXTRM_CopyBytes(char*& dest, int32_t& destLength, const char* src, int32_t srcLength);

// Frees a record's counted byte string (null, count 0).
void iXTRM_FreeBytes(char*& bytes, int32_t& length);

// One log line of the category ('W' warning, 'E' error, 'd' debug).
void iXTRM_Log(char category, const RWWString& text, const wchar_t* file, int line);
// Whether the module's verbose debug output is on.
bool iXTRM_Verbose();

// A failed comparison precondition as the report text: the condition,
// then each operand as its type, expression and value:
// "i < n, unsigned int i = (3), unsigned int n = (2)".
struct iXTRM_Operand {
    const wchar_t* type;
    const wchar_t* expression;
    RWWString value;
};
RWWString iXTRM_ComparisonText(const wchar_t* condition, const iXTRM_Operand& left, const iXTRM_Operand& right);
// Reports the precondition that a wrapper's record pointer is not null
// ("<parameter> != 0"); answers whether it holds.
bool iXTRM_CheckRecord(const void* record, const wchar_t* parameter, const wchar_t* file, int line);
// Reports the copy preconditions "pDest != 0", "pSrc != 0" and
// "pDest != pSrc"; answers whether all hold.
bool iXTRM_CheckCopy(const void* dest, const void* src, const wchar_t* file, int line);
// Reports the condition text when present is false ("HasComment()").
void iXTRM_CheckPresent(bool present, const wchar_t* condition, const wchar_t* file, int line);
// Reports an index precondition ("iIndex < GetNum...()") when the index is
// past the count; answers whether it holds.
bool iXTRM_CheckIndex(size_t index, size_t count, const wchar_t* condition, const wchar_t* file, int line);
