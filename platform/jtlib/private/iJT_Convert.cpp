#include "private/iJT_Convert.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <set>
#include <vector>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFObjGen.hh>

#include "private/iJT_CValues.h"

namespace jtlib {

bool ReadScalar(QPDFObjectHandle object, Scalar& scalar)
{
    scalar = Scalar{kPDFNull, 0, 0.0f};
    if (object.isBool()) {
        scalar.type = kPDFBoolean;
        scalar.intValue = object.getBoolValue() ? 1 : 0;
    } else if (object.isInteger()) {
        long long number = object.getIntValue();
        if (number >= INT32_MIN && number <= INT32_MAX) {
            scalar.type = kPDFInt;
            scalar.intValue = static_cast<int32_t>(number);
        } else {
            scalar.type = kPDFFloat;
            scalar.floatValue = static_cast<float>(number);
        }
    } else if (object.isReal()) {
        scalar.type = kPDFFloat;
        scalar.floatValue = static_cast<float>(object.getNumericValue());
    }
    return scalar.type != kPDFNull;
}

bool DecodeStream(QPDFObjectHandle stream, std::string& data)
{
    try {
        std::shared_ptr<Buffer> buffer = stream.getStreamData(qpdf_dl_generalized);
        if (buffer->getSize() > INT32_MAX - 2) {
            return false;
        }
        data.assign(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
        return true;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        return false;
    }
}

namespace {

// Walks one dictionary tree. Indirect objects on the current path are
// remembered, so that a reference back up the tree becomes null instead of
// recursing without end.
class Converter {
public:
    CDict* Root(QPDFObjectHandle dictionary);

private:
    CDict* Dictionary(QPDFObjectHandle dictionary);
    CArray* Array(QPDFObjectHandle array);
    // Fills value; an element that cannot be converted stays null.
    void Value(QPDFObjectHandle element, CValue& value);
    CStream* Stream(QPDFObjectHandle stream);

    std::set<QPDFObjGen> m_path;
};

// Frees a partly built value tree when a conversion step throws.
template <typename T, void (*Free)(T*)>
struct Guard {
    T* record;
    ~Guard() { Free(record); }
    T* Release()
    {
        T* kept = record;
        record = nullptr;
        return kept;
    }
};

struct PathEntry {
    std::set<QPDFObjGen>& path;
    QPDFObjGen id;
    bool entered;
    PathEntry(std::set<QPDFObjGen>& p, QPDFObjectHandle& object)
        : path(p), id(object.getObjGen()), entered(object.isIndirect() && path.insert(id).second)
    {
    }
    ~PathEntry()
    {
        if (entered) {
            path.erase(id);
        }
    }
    bool Cycle(QPDFObjectHandle& object) const { return object.isIndirect() && !entered; }
};

CDict* Converter::Root(QPDFObjectHandle dictionary)
{
    PathEntry entry(m_path, dictionary);
    return Dictionary(dictionary);
}

CDict* Converter::Dictionary(QPDFObjectHandle dictionary)
{
    std::vector<std::pair<std::string, QPDFObjectHandle>> entries;
    for (const std::string& name : dictionary.getKeys()) {
        QPDFObjectHandle element = dictionary.getKey(name);
        if (!element.isNull()) {
            entries.emplace_back(name.substr(1), element);
        }
    }
    Guard<CDict, JTFreeCDict> dict{static_cast<CDict*>(Allocate(1, sizeof(CDict)))};
    if (entries.empty()) {
        return dict.Release();
    }
    dict.record->keys = static_cast<char**>(Allocate(entries.size(), sizeof(char*)));
    dict.record->theValues = static_cast<CValue*>(Allocate(entries.size(), sizeof(CValue)));
    for (auto& entry : entries) {
        // Counted as soon as the key exists, so that a failure frees it.
        int32_t i = dict.record->numElements++;
        dict.record->keys[i] = CopyName(entry.first.c_str());
        Value(entry.second, dict.record->theValues[i]);
    }
    return dict.Release();
}

CArray* Converter::Array(QPDFObjectHandle array)
{
    std::vector<QPDFObjectHandle> items = array.getArrayAsVector();
    Guard<CArray, JTFreeCArray> result{static_cast<CArray*>(Allocate(1, sizeof(CArray)))};
    if (items.empty()) {
        return result.Release();
    }
    result.record->theValues = static_cast<CValue*>(Allocate(items.size(), sizeof(CValue)));
    for (auto& item : items) {
        Value(item, result.record->theValues[result.record->numElements++]);
    }
    return result.Release();
}

CStream* Converter::Stream(QPDFObjectHandle stream)
{
    std::string data;
    if (!DecodeStream(stream, data)) {
        return nullptr;
    }
    Guard<CStream, JTFreeCStream> result{static_cast<CStream*>(Allocate(1, sizeof(CStream)))};
    result.record->read = JTReadStreamData;
    result.record->data = static_cast<CStreamData*>(Allocate(1, sizeof(CStreamData)));
    result.record->data->bytes = CopyBytes(data.data(), data.size());
    result.record->data->length = static_cast<int32_t>(data.size());
    return result.Release();
}

void Converter::Value(QPDFObjectHandle element, CValue& value)
{
    value = CValue{};
    try {
        Scalar scalar{};
        if (ReadScalar(element, scalar)) {
            value.type = scalar.type;
            if (scalar.type == kPDFFloat) {
                value.value.floatValue = scalar.floatValue;
            } else if (scalar.type == kPDFBoolean) {
                value.value.boolValue = static_cast<uint8_t>(scalar.intValue);
            } else {
                value.value.intValue = scalar.intValue;
            }
        } else if (element.isString() || element.isName()) {
            std::string bytes = element.isString() ? element.getStringValue() : element.getName().substr(1);
            if (bytes.size() > INT32_MAX - 2) {
                return;
            }
            auto* string = static_cast<JTCChar*>(Allocate(1, sizeof(JTCChar)));
            value.type = element.isString() ? kPDFString : kPDFName;
            value.value.string = string;
            string->bytes = CopyBytes(bytes.data(), bytes.size());
            string->length = static_cast<int32_t>(bytes.size());
        } else if (element.isDictionary() || element.isArray() || element.isStream()) {
            PathEntry entry(m_path, element);
            if (entry.Cycle(element)) {
                return;
            }
            if (element.isStream()) {
                CStream* stream = Stream(element);
                if (stream != nullptr) {
                    value.type = kPDFStream;
                    value.value.stream = stream;
                }
            } else if (element.isDictionary()) {
                value.value.dict = Dictionary(element);
                value.type = kPDFDict;
            } else {
                value.value.array = Array(element);
                value.type = kPDFArray;
            }
        }
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        // An object the file cannot give (damaged) converts as null; what
        // was built for it is released.
        FreeCValue(value);
    }
}

}  // namespace

CDict* ConvertDictionary(QPDFObjectHandle dictionary)
{
    Converter converter;
    return converter.Root(dictionary);
}

}  // namespace jtlib
