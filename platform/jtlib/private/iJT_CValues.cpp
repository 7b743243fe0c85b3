/*
 * Allocates the library's C values on the C heap, releases them, and reads stream data back.
 * Release is recursive: a value's type tag picks the function that frees its payload, and
 * dictionaries and arrays send each element back through the same dispatch. The extern "C" entry
 * points count one call and then delegate, so nested releases inside a tree do not add to the
 * counts.
 */
#include "private/iJT_CValues.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

std::atomic<uint64_t> g_calls[kJTFreeCallKinds];

}  // namespace

namespace jtlib {

void CountCall(JTFreeCall call)
{
    g_calls[call].fetch_add(1, std::memory_order_relaxed);
}

// A zero count or size is raised to 1 because calloc may answer null for an empty request, which
// would look like exhausted memory here.
void* Allocate(size_t count, size_t size)
{
    void* block = std::calloc(count == 0 ? 1 : count, size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

// The zero fill from Allocate supplies the terminators: 3 bytes give a 5-byte block whose last two
// stay zero.
char* CopyBytes(const char* bytes, size_t length)
{
    auto* copy = static_cast<char*>(Allocate(length + 2, 1));
    if (length != 0) {
        std::memcpy(copy, bytes, length);
    }
    return copy;
}

char* CopyName(const char* name)
{
    return CopyBytes(name, std::strlen(name));
}

void FreeCValue(CValue& value)
{
    switch (value.type) {
    case kPDFString:
    case kPDFName:
        FreeCString(value.value.string);
        break;
    case kPDFDict:
        FreeCDict(value.value.dict);
        break;
    case kPDFArray:
        FreeCArray(value.value.array);
        break;
    case kPDFStream:
        FreeCStream(value.value.stream);
        break;
    default:
        // Numbers, flags and null own nothing; an unknown type is left
        // alone rather than freed as something it may not be.
        break;
    }
    // Resetting the value makes a second release of it fall into the default case and free
    // nothing.
    value.type = kPDFNull;
    value.value.pointer = nullptr;
}

void ReleaseExtension(JTExtension& extension)
{
    FreeCDict(extension.otherData);
    extension.otherData = nullptr;
    extension.otherDataType = 0;
}

void FreeCDict(CDict* dict)
{
    if (dict == nullptr) {
        return;
    }
    // Each array is tested by itself, so a dictionary holding only one of them, as after a failed
    // build, can still be released.
    for (int32_t i = 0; i < dict->numElements; ++i) {
        if (dict->keys != nullptr) {
            std::free(dict->keys[i]);
        }
        if (dict->theValues != nullptr) {
            jtlib::FreeCValue(dict->theValues[i]);
        }
    }
    std::free(dict->keys);
    std::free(dict->theValues);
    std::free(dict);
}

void FreeCArray(CArray* array)
{
    if (array == nullptr) {
        return;
    }
    for (int32_t i = 0; array->theValues != nullptr && i < array->numElements; ++i) {
        jtlib::FreeCValue(array->theValues[i]);
    }
    std::free(array->theValues);
    std::free(array);
}

void FreeCString(JTCChar* string)
{
    if (string != nullptr) {
        std::free(string->bytes);
        std::free(string);
    }
}

void FreeCStream(CStream* stream)
{
    if (stream == nullptr) {
        return;
    }
    if (stream->data != nullptr) {
        std::free(stream->data->bytes);
        std::free(stream->data);
    }
    std::free(stream);
}

}  // namespace jtlib

extern "C" {

void JTFreeCDict(CDict* dict)
{
    jtlib::CountCall(kJTFreeCDict);
    jtlib::FreeCDict(dict);
}

void JTFreeCArray(CArray* array)
{
    jtlib::CountCall(kJTFreeCArray);
    jtlib::FreeCArray(array);
}

void JTFreeCString(JTCChar* string)
{
    jtlib::CountCall(kJTFreeCString);
    jtlib::FreeCString(string);
}

void JTFreeCStream(CStream* stream)
{
    jtlib::CountCall(kJTFreeCStream);
    jtlib::FreeCStream(stream);
}

void JTFreeCValue(CValue* value)
{
    jtlib::CountCall(kJTFreeCValue);
    if (value != nullptr) {
        jtlib::FreeCValue(*value);
    }
}

uint64_t JTFreeCallCount(JTFreeCall call)
{
    // kJTFreeCallKinds is the size of g_calls, so it is itself out of range.
    if (call < 0 || call >= kJTFreeCallKinds) {
        return 0;
    }
    return g_calls[call].load(std::memory_order_relaxed);
}

}  // extern "C"

extern "C" int32_t JTReadStreamData(void* buffer, int32_t capacity, CStreamData* data)
{
    // A capacity of 0 before the end passes this test and answers 0, distinct from the -1 for the
    // end.
    if (data == nullptr || data->bytes == nullptr || buffer == nullptr || capacity < 0 ||
        data->position < 0 || data->position >= data->length) {
        return -1;
    }
    // With length 10, position 8 and capacity 4, this copies 2 bytes and moves position to 10; the
    // next call answers -1.
    int32_t count = data->length - data->position;
    if (count > capacity) {
        count = capacity;
    }
    std::memcpy(buffer, data->bytes + data->position, static_cast<size_t>(count));
    data->position += count;
    return count;
}
