#include "private/iJT_Convert.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

#include <qpdf/Pipeline.hh>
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

namespace {

// Collects decoded data and stops the decoding (by throwing, which qpdf
// turns into a failed decode) before the data would pass the limit.
class LimitedData : public Pipeline {
public:
    LimitedData(std::string& data, uint64_t limit) : Pipeline("limited data", nullptr), m_data(data), m_limit(limit) {}
    void write(unsigned char const* bytes, size_t length) override
    {
        if (length > m_limit - m_data.size()) {
            over = true;
            throw std::length_error("decoded data over the limit");
        }
        m_data.append(reinterpret_cast<const char*>(bytes), length);
    }
    void finish() override {}

    bool over = false;

private:
    std::string& m_data;
    uint64_t m_limit;
};

// The row a predictor keeps while it decodes is allocated before any data
// comes: a huge /Columns costs its memory at once.
bool PredictorRowsFit(QPDFObjectHandle stream, uint64_t limit)
{
    QPDFObjectHandle parameters = stream.getDict().getKey("/DecodeParms");
    std::vector<QPDFObjectHandle> list =
        parameters.isArray() ? parameters.getArrayAsVector() : std::vector<QPDFObjectHandle>{parameters};
    for (QPDFObjectHandle& entry : list) {
        if (!entry.isDictionary()) {
            continue;
        }
        auto number = [&entry](const char* key, long long fallback) {
            QPDFObjectHandle value = entry.getKey(key);
            return value.isInteger() ? value.getIntValue() : fallback;
        };
        long long columns = number("/Columns", 1);
        long long colors = number("/Colors", 1);
        long long bits = number("/BitsPerComponent", 8);
        if (number("/Predictor", 1) < 2 || columns <= 0 || colors <= 0 || bits <= 0) {
            continue;  // no predictor, or one qpdf refuses by itself
        }
        unsigned __int128 rowBits = static_cast<unsigned __int128>(columns) * static_cast<unsigned __int128>(colors) *
                                    static_cast<unsigned __int128>(bits);
        if (rowBits / 8 + 1 > limit) {
            return false;
        }
    }
    return true;
}

}  // namespace

Decoded DecodeStream(QPDFObjectHandle stream, uint64_t limit, std::string& data)
{
    data.clear();
    // A stream value's length is a 32-bit count with room for two zero bytes.
    limit = std::min<uint64_t>(limit, INT32_MAX - 2);
    bool filtered = false;
    // Without a pipeline qpdf only answers whether it can undo the filters.
    if (!stream.pipeStreamData(nullptr, &filtered, 0, qpdf_dl_generalized, true, false)) {
        return Decoded::kUndecodable;
    }
    if (!PredictorRowsFit(stream, limit)) {
        return Decoded::kOverLimit;
    }
    LimitedData sink(data, limit);
    bool decoded = stream.pipeStreamData(&sink, &filtered, 0, qpdf_dl_generalized, true, false);
    if (sink.over) {
        data.clear();
        return Decoded::kOverLimit;
    }
    if (!decoded || !filtered) {
        data.clear();
        return Decoded::kUndecodable;
    }
    return Decoded::kData;
}

namespace {

// Walks one dictionary tree. Indirect objects on the current path are
// remembered, so that a reference back up the tree becomes null instead of
// recursing without end; the limits bound the nesting (and with it the
// stack), the values and the bytes, because a tree that refers to one
// object many times is far larger than its file.
class Converter {
public:
    Converter(const Limits& limits, Shortfall& shortfall) : m_limits(limits), m_shortfall(shortfall) {}
    CDict* Root(QPDFObjectHandle dictionary);

private:
    CDict* Dictionary(QPDFObjectHandle dictionary);
    CArray* Array(QPDFObjectHandle array);
    // Fills value; an element that cannot be converted stays null.
    void Value(QPDFObjectHandle element, CValue& value);
    CStream* Stream(QPDFObjectHandle stream);
    // Counts a value, or answers false when the values ran out.
    bool TakeNode();
    // Counts bytes, or answers false when they would pass the limit.
    bool TakeBytes(uint64_t count);

    const Limits& m_limits;
    Shortfall& m_shortfall;
    std::set<QPDFObjGen> m_path;
    uint64_t m_depth = 0;
    uint64_t m_nodes = 0;
    uint64_t m_bytes = 0;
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

// One level deeper for its scope.
struct Level {
    uint64_t& depth;
    explicit Level(uint64_t& d) : depth(d) { ++depth; }
    ~Level() { --depth; }
};

bool Converter::TakeNode()
{
    if (m_nodes >= m_limits.nodes) {
        m_shortfall.nodes = true;
        return false;
    }
    ++m_nodes;
    return true;
}

bool Converter::TakeBytes(uint64_t count)
{
    if (count > m_limits.bytes - m_bytes) {
        m_shortfall.bytes = true;
        return false;
    }
    m_bytes += count;
    return true;
}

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
    Guard<CDict, FreeCDict> dict{static_cast<CDict*>(Allocate(1, sizeof(CDict)))};
    if (entries.empty()) {
        return dict.Release();
    }
    dict.record->keys = static_cast<char**>(Allocate(entries.size(), sizeof(char*)));
    dict.record->theValues = static_cast<CValue*>(Allocate(entries.size(), sizeof(CValue)));
    for (auto& entry : entries) {
        // The key stays (its value null) only while its bytes fit.
        if (!TakeBytes(entry.first.size())) {
            break;
        }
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
    Guard<CArray, FreeCArray> result{static_cast<CArray*>(Allocate(1, sizeof(CArray)))};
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
    Decoded decoded = DecodeStream(stream, m_limits.bytes - m_bytes, data);
    if (decoded == Decoded::kOverLimit) {
        m_shortfall.bytes = true;
    }
    if (decoded != Decoded::kData || !TakeBytes(data.size())) {
        return nullptr;
    }
    Guard<CStream, FreeCStream> result{static_cast<CStream*>(Allocate(1, sizeof(CStream)))};
    result.record->read = JTReadStreamData;
    result.record->data = static_cast<CStreamData*>(Allocate(1, sizeof(CStreamData)));
    result.record->data->bytes = CopyBytes(data.data(), data.size());
    result.record->data->length = static_cast<int32_t>(data.size());
    return result.Release();
}

void Converter::Value(QPDFObjectHandle element, CValue& value)
{
    value = CValue{};
    if (!TakeNode()) {
        return;
    }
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
            if (bytes.size() > INT32_MAX - 2 || !TakeBytes(bytes.size())) {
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
            if (m_depth >= m_limits.depth) {
                m_shortfall.depth = true;
                return;
            }
            Level level(m_depth);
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

CDict* ConvertDictionary(QPDFObjectHandle dictionary, const Limits& limits, Shortfall& shortfall)
{
    Converter converter(limits, shortfall);
    return converter.Root(dictionary);
}

}  // namespace jtlib
