/*
 * Gives C callers read access to PDF objects through handles: dictionary and array elements,
 * string bytes, decoded streams and whole dictionaries converted to C values. Each handle is
 * resolved in the shared document table under the library lock, and an element that is no plain
 * scalar is interned in its document and answered as a new handle. A stream is decoded in full
 * when it is opened, so reading and closing it need neither the lock nor the document. Results are
 * reported as 1 or 0, and exceptions from the PDF library are turned into such a failure answer.
 */
#include "jtlib/PDFAccess.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include <qpdf/Buffer.hh>

#include "diag/DIAG_LogMessage.h"
#include "jtlib/PDFStreamTesting.h"
#include "jtlib/XDLL_ThreadLock.h"
#include "private/iJT_CValues.h"
#include "private/iJT_Convert.h"
#include "private/iJT_DocumentTable.h"
#include "private/iJT_Limits.h"

using jtlib::Document;
using jtlib::DocumentTable;

// A decoded stream and the place of the next unread byte. position never passes data.size(), which
// keeps the subtraction in PDFReadStream from wrapping around.
struct PDFStreamReader {
    std::string data;
    size_t position = 0;
};

namespace {

// The lookups and the enumeration treat this handle as an empty container and answer success,
// whereas a handle that fails to resolve is an error.
bool IsNullHandle(PDFHandle handle)
{
    return handle.document == 0 && handle.object == 0;
}

// The object a handle names when it is of the wanted kind, else null.
template <typename Test>
QPDFObjectHandle* Resolve(PDFHandle handle, Document** document, Test isKind)
{
    QPDFObjectHandle* object = DocumentTable::Instance().Resolve(handle, document);
    return (object != nullptr && isKind(*object)) ? object : nullptr;
}

// Fills the value for an element reached from parent; answers false for a
// null element.
template <typename Path>
bool FillValue(Document& document, uint32_t parent, const Path& path, QPDFObjectHandle element,
               PDFValue* value)
{
    PDFValue result{};
    jtlib::Scalar scalar{};
    // Scalars are copied into the value itself and need no handle. Every scalar type but the float
    // travels in intValue.
    if (jtlib::ReadScalar(element, scalar)) {
        result.type = static_cast<int16_t>(scalar.type);
        if (scalar.type == kPDFFloat) {
            result.value.floatValue = scalar.floatValue;
        } else {
            result.value.intValue = scalar.intValue;
        }
    } else if (element.isString() || element.isName() || element.isDictionary() ||
               element.isArray() || element.isStream()) {
        result.type = element.isString()       ? kPDFString
                      : element.isName()       ? kPDFName
                      : element.isDictionary() ? kPDFDict
                      : element.isArray()      ? kPDFArray
                                               : kPDFStream;
        // The parent's object number and the key or index record how the element was reached.
        result.value.handle = document.Intern(parent, path, element);
    } else {
        result.type = kPDFNull;
    }
    // The caller may pass null to learn only whether the element is there.
    if (value != nullptr) {
        *value = result;
    }
    return result.type != kPDFNull;
}

// Says in the log which limit a ticket's values went past; the values
// beyond it were left out (null).
void LogShortfall(const char* call, const jtlib::Shortfall& shortfall)
{
    if (!shortfall.Any()) {
        return;
    }
    try {
        // The limits are read afresh for the text, not handed over from the call that ran into
        // them.
        jtlib::Limits limits = jtlib::CurrentLimits();
        DIAG_LogMessage message('W', nullptr, L"PDFAccess", __LINE__);
        message.stream() << call << L": the ticket's values went past";
        if (shortfall.depth) {
            message.stream() << L" the nesting limit of " << limits.depth << L" levels (VELMO_TICKET_MAX_DEPTH)";
        }
        if (shortfall.nodes) {
            // The " and" is added only when an earlier limit was named, so depth and bytes
            // together read "... levels (...) and the limit of ... bytes (...)".
            message.stream() << (shortfall.depth ? L" and" : L"") << L" the limit of " << limits.nodes
                             << L" values (VELMO_TICKET_MAX_NODES)";
        }
        if (shortfall.bytes) {
            message.stream() << (shortfall.depth || shortfall.nodes ? L" and" : L"") << L" the limit of "
                             << limits.bytes << L" bytes (VELMO_TICKET_MAX_BYTES)";
        }
        message.stream() << L"; what lies beyond is null";
        message.log();
    } catch (...) {
        // The log is not worth failing the call for.
    }
}

}  // namespace

// The return value tells whether the call could be carried out, and found whether the key has a
// value. A missing key and a key set to null look the same: the answer is 1, found is 0 and value
// becomes kPDFNull. For a null handle value is not written at all.
extern "C" int32_t PDFLookupInDict(PDFHandle dict, const char* key, int32_t* found, PDFValue* value)
{
    XDLL_ThreadLockGuard lock(XDLL_PDFLibraryThreadLock);
    if (found != nullptr) {
        *found = 0;
    }
    if (IsNullHandle(dict) && key != nullptr) {
        return 1;
    }
    try {
        Document* document = nullptr;
        QPDFObjectHandle* object =
            Resolve(dict, &document, [](QPDFObjectHandle& o) { return o.isDictionary(); });
        if (object == nullptr || key == nullptr) {
            return 0;
        }
        // The PDF library's keys carry the slash and the caller's do not: "Size" is looked up as
        // "/Size". The element is interned under the bare key, the same form PDFEnumerateDict
        // uses.
        std::string name = std::string("/") + key;
        QPDFObjectHandle element = object->getKey(name);
        bool present = FillValue(*document, dict.object, std::string(key), element, value);
        if (found != nullptr) {
            *found = present ? 1 : 0;
        }
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

extern "C" int32_t PDFGetFromArray(PDFHandle array, uint32_t index, int32_t* found, PDFValue* value)
{
    XDLL_ThreadLockGuard lock(XDLL_PDFLibraryThreadLock);
    if (found != nullptr) {
        *found = 0;
    }
    if (IsNullHandle(array)) {
        return 1;
    }
    try {
        Document* document = nullptr;
        QPDFObjectHandle* object = Resolve(array, &document, [](QPDFObjectHandle& o) { return o.isArray(); });
        if (object == nullptr) {
            return 0;
        }
        // An index past the end is no error: with three items, index 3 answers 1 with found 0 and
        // leaves value alone. The item count is an int, so an index that passes this test also
        // fits the cast to int below.
        if (index >= static_cast<uint32_t>(object->getArrayNItems())) {
            return 1;
        }
        // An element that is null still exists in an array.
        FillValue(*document, array.object, index, object->getArrayItem(static_cast<int>(index)), value);
        if (found != nullptr) {
            *found = 1;
        }
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

extern "C" int32_t PDFEnumerateDict(PDFHandle dict, PDFEnumerateProc proc, void* client)
{
    XDLL_ThreadLockGuard lock(XDLL_PDFLibraryThreadLock);
    // The entries are gathered before the first callback, so a callback may call back into this
    // library without disturbing the walk over the keys. The lock stays held through the
    // callbacks, which keeps other threads waiting until the last one returns.
    std::vector<std::pair<std::string, PDFValue>> entries;
    if (IsNullHandle(dict) && proc != nullptr) {
        return 1;
    }
    try {
        Document* document = nullptr;
        QPDFObjectHandle* object =
            Resolve(dict, &document, [](QPDFObjectHandle& o) { return o.isDictionary(); });
        if (object == nullptr || proc == nullptr) {
            return 0;
        }
        // A copy of the handle, which refers to the same dictionary, so the loop does not go
        // through the resolved pointer while FillValue interns elements.
        QPDFObjectHandle dictionary = *object;
        for (const std::string& name : dictionary.getKeys()) {
            PDFValue value{};
            std::string key = name.substr(1);
            // Keys whose value is null are left out, just as PDFLookupInDict reports them as not
            // found.
            if (FillValue(*document, dict.object, key, dictionary.getKey(name), &value)) {
                entries.emplace_back(std::move(key), value);
            }
        }
    } catch (const std::exception&) {
        return 0;
    }
    // The callback runs outside the guarded part: what it throws is the
    // caller's and passes on (the lock is left on the way out).
    for (auto& entry : entries) {
        // The key text belongs to entries and is gone when this function returns, so a callback
        // that wants to keep it must copy it. A zero answer ends the walk, and the call still
        // counts as a success.
        if (proc(entry.first.c_str(), &entry.second, client) == 0) {
            break;
        }
    }
    return 1;
}

extern "C" int32_t PDFGetStringLength(PDFHandle string, int32_t* length)
{
    XDLL_ThreadLockGuard lock(XDLL_PDFLibraryThreadLock);
    try {
        Document* document = nullptr;
        if (DocumentTable::Instance().Resolve(string, &document) == nullptr || length == nullptr) {
            return 0;
        }
        const std::string* bytes = document->Bytes(string.object);
        // Null here means the object has no bytes to give. A size above INT32_MAX is refused
        // because it would not fit the result.
        if (bytes == nullptr || bytes->size() > INT32_MAX) {
            return 0;
        }
        *length = static_cast<int32_t>(bytes->size());
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

// Answers a pointer into the string that Bytes finds, not a copy, so the caller must not free it.
// A PDF string may contain zero bytes, so its length has to come from PDFGetStringLength and not
// from strlen.
extern "C" int32_t PDFGetString(PDFHandle string, const char** bytes)
{
    XDLL_ThreadLockGuard lock(XDLL_PDFLibraryThreadLock);
    try {
        Document* document = nullptr;
        if (DocumentTable::Instance().Resolve(string, &document) == nullptr || bytes == nullptr) {
            return 0;
        }
        const std::string* text = document->Bytes(string.object);
        if (text == nullptr) {
            return 0;
        }
        *bytes = text->c_str();
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

extern "C" int32_t PDFOpenStream(PDFHandle stream, PDFStreamRef* ref)
{
    XDLL_ThreadLockGuard lock(XDLL_PDFLibraryThreadLock);
    if (ref == nullptr) {
        return 0;
    }
    *ref = nullptr;
    try {
        QPDFObjectHandle* object = Resolve(stream, nullptr, [](QPDFObjectHandle& o) { return o.isStream(); });
        std::string data;
        if (object == nullptr) {
            return 0;
        }
        // Decoding is all or nothing: data that goes past the byte limit is logged and the open
        // fails, rather than handing out a shortened stream.
        jtlib::Decoded decoded = jtlib::DecodeStream(*object, jtlib::CurrentLimits().bytes, data);
        if (decoded == jtlib::Decoded::kOverLimit) {
            LogShortfall("PDFOpenStream", jtlib::Shortfall{false, false, true});
        }
        if (decoded != jtlib::Decoded::kData) {
            return 0;
        }
        auto* reader = new PDFStreamReader;
        reader->data = std::move(data);
        *ref = reader;
        return 1;
    } catch (const std::exception&) {
        return 0;
    }
}

namespace {
// Atomic because PDFReadStream reads it without the library lock. Zero means no cap.
std::atomic<int32_t> gReadLimit{0};
}  // namespace

extern "C" void PDFLimitStreamReads(int32_t maxBytes) { gReadLimit = maxBytes > 0 ? maxBytes : 0; }

// Copies the next bytes and moves on. With 10 bytes and a capacity of 4, successive counts are 4,
// 4, 2 and then 0; the end shows as count 0 with the answer still 1. Under a cap of 3 the counts
// would be 3, 3, 3, 1 and 0, so a short count does not mean the end. One reader must not be used
// by two threads at once.
extern "C" int32_t PDFReadStream(void* buffer, int32_t capacity, PDFStreamRef ref, int32_t* count)
{
    if (ref == nullptr || count == nullptr || capacity < 0 || (buffer == nullptr && capacity > 0)) {
        return 0;
    }
    int32_t limit = gReadLimit;
    if (limit > 0 && capacity > limit) {
        capacity = limit;
    }
    size_t remaining = ref->data.size() - ref->position;
    size_t n = remaining < static_cast<size_t>(capacity) ? remaining : static_cast<size_t>(capacity);
    // With nothing to copy, buffer may be null, and memcpy must not be given a null pointer even
    // for zero bytes.
    if (n != 0) {
        std::memcpy(buffer, ref->data.data() + ref->position, n);
    }
    ref->position += n;
    *count = static_cast<int32_t>(n);
    return 1;
}

// The reader owns its bytes, so it can be closed after its document. Null is accepted, as delete
// ignores it.
extern "C" void PDFCloseStream(PDFStreamRef ref)
{
    delete ref;
}

extern "C" CDict* ConvertPDDictToCDict(PDFHandle dict, int32_t options, int32_t reserved)
{
    XDLL_ThreadLockGuard lock(XDLL_PDFLibraryThreadLock);
    // Nothing may leave this C call as an exception, not even a failed
    // allocation: that answers an empty dictionary, or null when even that
    // cannot be had.
    try {
        QPDFObjectHandle* object = nullptr;
        try {
            object = Resolve(dict, nullptr, [](QPDFObjectHandle& o) { return o.isDictionary(); });
        } catch (const std::exception&) {
            object = nullptr;
        }
        if (object != nullptr) {
            jtlib::Shortfall shortfall;
            CDict* result = jtlib::ConvertDictionary(*object, jtlib::CurrentLimits(), shortfall);
            // Values beyond a limit do not fail the conversion; the dictionary is still returned,
            // and the log is where the loss shows.
            LogShortfall("ConvertPDDictToCDict", shortfall);
            return result;
        }
    } catch (...) {
    }
    try {
        // Reached when the handle names no dictionary or when the conversion threw.
        return static_cast<CDict*>(jtlib::Allocate(1, sizeof(CDict)));
    } catch (...) {
        return nullptr;
    }
}
