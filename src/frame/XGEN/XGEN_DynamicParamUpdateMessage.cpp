#include "XGEN/XGEN_DynamicParamUpdateMessage.h"

#include <algorithm>
#include <cwchar>
#include <string>

namespace {

void Write(XGEN_ParameterList& fields, const XGEN_DynamicParamUpdateMessage::Entry& entry)
{
    fields.push_back(entry.name);
    fields.push_back(RWWString(std::to_wstring(entry.pairs.size())));
    for (const auto& [first, second] : entry.pairs) {
        fields.push_back(first);
        fields.push_back(second);
    }
}

}  // namespace

XGEN_DynamicParamUpdateMessage::XGEN_DynamicParamUpdateMessage(const RWWString& firstHeader,
                                                               const RWWString& secondHeader)
    : m_firstHeader(firstHeader), m_secondHeader(secondHeader)
{
}

void XGEN_DynamicParamUpdateMessage::AsString(RWCString& out) const
{
    XGEN_ParameterList fields{m_firstHeader, m_secondHeader};
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const Entry& entry = m_entries[i];
        bool repeatsFirst = i > 0 && entry.name == m_entries[0].name && entry.pairs == m_entries[0].pairs;
        if (!repeatsFirst) {
            Write(fields, entry);
        }
    }
    AsString(out, fields);
}

void XGEN_DynamicParamUpdateMessage::ClearParameters()
{
    m_entries.clear();
    m_parameters.clear();
}

void XGEN_DynamicParamUpdateMessage::SetParameters(const XGEN_ParameterList& parameters)
{
    m_parameters = parameters;
    m_firstHeader = RWWString();
    m_secondHeader = RWWString();
    m_entries.clear();
    size_t at = 0;
    if (at < parameters.size()) {
        m_firstHeader = parameters[at++];
    }
    if (at < parameters.size()) {
        m_secondHeader = parameters[at++];
    }
    while (at < parameters.size()) {
        Entry entry{parameters[at++], {}};
        long count = at < parameters.size() ? std::wcstol(parameters[at++].data(), nullptr, 10) : 0;
        for (long i = 0; i < count && at + 1 < parameters.size(); ++i, at += 2) {
            entry.pairs.emplace_back(parameters[at], parameters[at + 1]);
        }
        if (count > static_cast<long>(entry.pairs.size()) && at < parameters.size()) {
            // A pair without its second field is dropped.
            ++at;
        }
        m_entries.push_back(std::move(entry));
    }
}

void XGEN_DynamicParamUpdateMessage::AddParameter(const RWWString& name) { m_entries.push_back(Entry{name, {}}); }

void XGEN_DynamicParamUpdateMessage::ReplaceParameter(const RWWString& name)
{
    std::erase_if(m_entries, [&name](const Entry& entry) { return entry.name == name; });
    AddParameter(name);
}

void XGEN_DynamicParamUpdateMessage::AddValue(const RWWString& name, const RWWString& first, const RWWString& second)
{
    auto found = std::find_if(m_entries.rbegin(), m_entries.rend(), [&name](const Entry& e) { return e.name == name; });
    if (found != m_entries.rend()) {
        found->pairs.emplace_back(first, second);
    }
}
