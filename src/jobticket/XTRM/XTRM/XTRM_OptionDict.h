#pragma once
// A typed option dictionary built from its key table: one row per key
// (key, entry kind, default) in registration order, held as data. The
// dictionary owns one entry per row and registers them in its nested
// registry; owners register, read, write and copy it as one entry, and code
// that needs a value asks the entry by key (Entry<XTRM_ExtensionInt>(key)).
// A class with a type name writes that name as its Type key whenever it is
// written as a value of its own, never when an array writes it as an
// element.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "XTRM/XTRM_Element.h"
#include "XTRM/XTRM_ExtensionData.h"
#include "XTRM/XTRM_ExtensionDict.h"

class XTRM_ExtensionName;

// The entry a row makes. Nested dictionaries and arrays are made by the
// row's factory.
enum class XTRM_OptionKind : uint8_t {
    String,
    Int,
    Bool,
    Name,
    Float,
    Path,
    Rect,
    Size,
    Matrix,
    IntArray,
    StringArray,
    NameArray,
    PathArray,
    FloatArray,  // a fixed number of floats: the row's count
    Dimensions,  // four floats, 0 each
    Nested,
};

// A row's default: text for String, Name and Path (ASCII), a number for the
// numeric kinds (a Bool's is 0 or 1, a Rect's applies to each element).
struct XTRM_OptionDefault {
    bool present;
    const char* text;
    double number;
};

constexpr XTRM_OptionDefault XTRM_NoDefault{false, nullptr, 0};
constexpr XTRM_OptionDefault XTRM_Default(const char* text) { return {true, text, 0}; }
constexpr XTRM_OptionDefault XTRM_Default(double number) { return {true, nullptr, number}; }

// Makes a nested dictionary or array and registers it under the key.
using XTRM_MakeNestedEntry = std::unique_ptr<XTRM_ExtensionEntry> (*)(XTRM_ExtensionData& registry, const char* key);

template <class Nested>
std::unique_ptr<XTRM_ExtensionEntry> XTRM_MakeNested(XTRM_ExtensionData& registry, const char* key)
{
    auto nested = std::make_unique<Nested>();
    nested->Register(registry, key);
    return nested;
}

struct XTRM_OptionKey {
    const char* key;
    XTRM_OptionKind kind;
    XTRM_OptionDefault defaultValue = XTRM_NoDefault;
    XTRM_MakeNestedEntry makeNested = nullptr;
    // Elements of a FloatArray, IntArray or NameArray row (0: any
    // length); the row's default applies to each.
    uint32_t count = 0;
};

struct XTRM_OptionTable {
    const XTRM_OptionKey* rows;
    size_t count;
    const XTRM_OptionKey* begin() const { return rows; }
    const XTRM_OptionKey* end() const { return rows + count; }
};

template <size_t N>
constexpr XTRM_OptionTable XTRM_MakeOptionTable(const XTRM_OptionKey (&rows)[N])
{
    return {rows, N};
}

// The entries of a key table, made and registered in an owner's registry
// in row order and owned here. Element wrappers hold their keys this way,
// option dictionaries their nested keys.
class XTRM_OptionEntries {
public:
    XTRM_OptionEntries(XTRM_OptionTable table, XTRM_ExtensionData& registry);
    XTRM_OptionEntries(const XTRM_OptionEntries&) = delete;
    XTRM_OptionEntries& operator=(const XTRM_OptionEntries&) = delete;
    ~XTRM_OptionEntries();

    // The entry registered under the key, as its class. A key the table
    // lacks, or another class, is a programming error: reported, then
    // std::out_of_range.
    template <class Entry>
    Entry& GetEntry(const char* key) const
    {
        auto* typed = dynamic_cast<Entry*>(Find(key));
        if (typed == nullptr) {
            ReportMissing(key);
        }
        return *typed;
    }
    // The entry registered under the key, or null.
    XTRM_ExtensionEntry* Find(const char* key) const;

private:
    [[noreturn]] static void ReportMissing(const char* key);

    std::vector<std::unique_ptr<XTRM_ExtensionEntry>> m_entries;
};

// The registered keys of an element wrapper: its registry and the entries
// of its key table, which the wrapper's parent reads and sets by key. A
// copy makes entries of its own from the same table and takes the other's
// values (an assignment takes the values), so the copy's registry never
// points at the other's entries.
class XTRM_RegisteredKeys : public XTRM_Element {
public:
    template <class Entry>
    Entry& GetEntry(const char* key)
    {
        return m_entries.GetEntry<Entry>(key);
    }
    template <class Entry>
    const Entry& GetEntry(const char* key) const
    {
        return m_entries.GetEntry<Entry>(key);
    }
    const XTRM_ExtensionData& Registry() const { return m_registry; }

protected:
    // source: the wrapper's source file name (see XTRM_Element).
    XTRM_RegisteredKeys(const char* source, XTRM_OptionTable table)
        : XTRM_Element(source), m_table(table), m_entries(table, m_registry)
    {
    }
    XTRM_RegisteredKeys(const XTRM_RegisteredKeys& other)
        : XTRM_Element(other), m_table(other.m_table), m_entries(m_table, m_registry)
    {
        m_registry.CopyFrom(other.m_registry);
    }
    XTRM_RegisteredKeys& operator=(const XTRM_RegisteredKeys& other)
    {
        if (this != &other) {
            XTRM_Element::operator=(other);
            m_registry.CopyFrom(other.m_registry);
        }
        return *this;
    }
    ~XTRM_RegisteredKeys() = default;

    XTRM_OptionTable m_table;
    XTRM_ExtensionData m_registry;
    XTRM_OptionEntries m_entries;
};

class XTRM_OptionDict : public XTRM_ExtensionDict {
public:
    ~XTRM_OptionDict() override;

    // With a type name: sets Type to it, then writes as the base does.
    void WriteToCValue(CValue& slot) const override;

    // The entry registered under the key, as its class (see
    // XTRM_OptionEntries::GetEntry).
    template <class Entry>
    Entry& GetEntry(const char* key)
    {
        return m_entries.GetEntry<Entry>(key);
    }
    template <class Entry>
    const Entry& GetEntry(const char* key) const
    {
        return m_entries.GetEntry<Entry>(key);
    }
    // The entry registered under the key, or null.
    XTRM_ExtensionEntry* Find(const char* key) const { return m_entries.Find(key); }

protected:
    // Makes and registers one entry per row, in row order. typeName is the
    // Type value the class writes (null: none); its table then has a Type
    // row.
    XTRM_OptionDict(XTRM_OptionTable table, const char* typeName);

private:
    XTRM_OptionEntries m_entries;
    const char* m_typeName;
    XTRM_ExtensionName* m_type = nullptr;
};
