#include "DBIF/DBIF_Value.h"

#include <charconv>
#include <cstdio>
#include <cwchar>

#include "DBIF/DBIF_Messages.h"
#include "DBIF/DBIF_UnRecoverableDBException.h"
#include "win32/Win32CodePage.h"

namespace {

[[noreturn]] void NotConvertible()
{
    throw DBIF_UnRecoverableDBException(DBIF_MSG_VALUE_OUT_OF_RANGE, L"A parameter value does not convert.",
                                        DBIF_DBException::kNoFileContext, 0);
}

template <typename T>
T Parse(const std::string& text)
{
    T value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        NotConvertible();
    }
    return value;
}

}  // namespace

bool DBIF_Value::IsInteger() const
{
    if (std::holds_alternative<int64_t>(m_value)) {
        return true;
    }
    auto* value = std::get_if<uint64_t>(&m_value);
    return value != nullptr && *value <= static_cast<uint64_t>(INT64_MAX);
}

int64_t DBIF_Value::AsInteger() const
{
    if (auto* value = std::get_if<int64_t>(&m_value)) {
        return *value;
    }
    if (auto* value = std::get_if<uint64_t>(&m_value)) {
        if (*value > static_cast<uint64_t>(INT64_MAX)) {
            NotConvertible();
        }
        return static_cast<int64_t>(*value);
    }
    if (auto* text = std::get_if<std::string>(&m_value)) {
        return Parse<int64_t>(*text);
    }
    NotConvertible();
}

uint64_t DBIF_Value::AsUnsigned() const
{
    if (auto* value = std::get_if<uint64_t>(&m_value)) {
        return *value;
    }
    if (auto* value = std::get_if<int64_t>(&m_value)) {
        if (*value < 0) {
            NotConvertible();
        }
        return static_cast<uint64_t>(*value);
    }
    if (auto* text = std::get_if<std::string>(&m_value)) {
        return Parse<uint64_t>(*text);
    }
    NotConvertible();
}

std::string& DBIF_Value::EmptyText()
{
    if (auto* held = std::get_if<std::string>(&m_value)) {
        held->clear();
        return *held;
    }
    return m_value.emplace<std::string>();
}

void DBIF_Value::SetUtf8(const std::wstring& wide)
{
    PlatformAppendUtf8(EmptyText(), wide.c_str(), std::wcslen(wide.c_str()));
}

std::string DBIF_Value::AsText() const
{
    if (auto* text = std::get_if<std::string>(&m_value)) {
        return *text;
    }
    if (auto* value = std::get_if<int64_t>(&m_value)) {
        return std::to_string(*value);
    }
    if (auto* value = std::get_if<uint64_t>(&m_value)) {
        return std::to_string(*value);
    }
    if (auto* value = std::get_if<double>(&m_value)) {
        char text[40];
        std::snprintf(text, sizeof(text), "%.17g", *value);
        return text;
    }
    if (IsNull()) {
        return std::string();
    }
    NotConvertible();
}

double DBIF_Value::AsDouble() const
{
    if (auto* value = std::get_if<double>(&m_value)) {
        return *value;
    }
    if (auto* value = std::get_if<int64_t>(&m_value)) {
        return static_cast<double>(*value);
    }
    if (auto* value = std::get_if<uint64_t>(&m_value)) {
        return static_cast<double>(*value);
    }
    if (auto* text = std::get_if<std::string>(&m_value)) {
        return Parse<double>(*text);
    }
    NotConvertible();
}

std::tm DBIF_Value::AsTime() const
{
    if (auto* time = std::get_if<std::tm>(&m_value)) {
        return *time;
    }
    NotConvertible();
}
