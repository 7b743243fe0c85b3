#pragma once
// A processor's dynamic parameters for the operator console (class id
// 3001): two headers and named lists of value pairs. Its text form is
// "3001", the headers, then per entry its name, the number of its pairs
// and each pair's two strings. An entry that repeats the first entry's
// name with the same pairs is not written again.
#include <utility>

#include "XGEN/XGEN_QMWMessageToOpCon.h"

class XGEN_DynamicParamUpdateMessage : public XGEN_QMWMessageToOpCon {
public:
    static constexpr uint16_t kClassId = 3001;
    using ValuePair = std::pair<RWWString, RWWString>;
    struct Entry {
        RWWString name;
        std::vector<ValuePair> pairs;
    };

    XGEN_DynamicParamUpdateMessage() = default;
    XGEN_DynamicParamUpdateMessage(const RWWString& firstHeader, const RWWString& secondHeader);
    XGEN_DynamicParamUpdateMessage(const XGEN_DynamicParamUpdateMessage& other) = default;
    ~XGEN_DynamicParamUpdateMessage() override = default;

    XGEN_Collectable* newSpecies() const override { return new XGEN_DynamicParamUpdateMessage(); }
    XGEN_Collectable* copy() const override { return new XGEN_DynamicParamUpdateMessage(*this); }
    uint16_t isA() const override { return kClassId; }
    using XGEN_QMWMessageToOpCon::AsString;
    void AsString(RWCString& out) const override;
    void ClearParameters() override;
    // Rebuilds the headers and entries from the fields (what AsString wrote).
    void SetParameters(const XGEN_ParameterList& parameters) override;

    // Appends an entry without pairs, also when the name is there already.
    void AddParameter(const RWWString& name);
    // Removes every entry of the name, then appends one without pairs.
    void ReplaceParameter(const RWWString& name);
    // Appends a pair to the last entry of the name (none: nothing happens).
    void AddValue(const RWWString& name, const RWWString& first, const RWWString& second);

    const RWWString& GetFirstHeader() const { return m_firstHeader; }
    const RWWString& GetSecondHeader() const { return m_secondHeader; }
    const std::vector<Entry>& GetEntries() const { return m_entries; }

private:
    RWWString m_firstHeader;
    RWWString m_secondHeader;
    std::vector<Entry> m_entries;
};
