#pragma once
// Short names for writing key tables: the entry kinds, the usual defaults
// and a row for a nested dictionary or array.
#include "XTRM/XTRM_OptionDict.h"

namespace iXTRM_OptionRows {

constexpr XTRM_OptionKind String = XTRM_OptionKind::String;
constexpr XTRM_OptionKind Int = XTRM_OptionKind::Int;
constexpr XTRM_OptionKind Bool = XTRM_OptionKind::Bool;
constexpr XTRM_OptionKind Name = XTRM_OptionKind::Name;
constexpr XTRM_OptionKind Float = XTRM_OptionKind::Float;
constexpr XTRM_OptionKind Path = XTRM_OptionKind::Path;
constexpr XTRM_OptionKind Rect = XTRM_OptionKind::Rect;
constexpr XTRM_OptionKind Size = XTRM_OptionKind::Size;
constexpr XTRM_OptionKind Matrix = XTRM_OptionKind::Matrix;
constexpr XTRM_OptionKind IntArray = XTRM_OptionKind::IntArray;
constexpr XTRM_OptionKind StringArray = XTRM_OptionKind::StringArray;
constexpr XTRM_OptionKind NameArray = XTRM_OptionKind::NameArray;
constexpr XTRM_OptionKind PathArray = XTRM_OptionKind::PathArray;
constexpr XTRM_OptionKind FloatArray = XTRM_OptionKind::FloatArray;
constexpr XTRM_OptionKind Nested = XTRM_OptionKind::Nested;

constexpr XTRM_OptionDefault None = XTRM_NoDefault;
constexpr XTRM_OptionDefault True = XTRM_Default(1.0);
constexpr XTRM_OptionDefault False = XTRM_Default(0.0);
constexpr XTRM_OptionDefault Empty = XTRM_Default("");

template <class Entry>
constexpr XTRM_OptionKey Sub(const char* key)
{
    return {key, Nested, None, &XTRM_MakeNested<Entry>};
}

// A fixed number of floats, without default.
constexpr XTRM_OptionKey Floats(const char* key, uint32_t count) { return {key, FloatArray, None, nullptr, count}; }

constexpr XTRM_OptionKind Dimensions = XTRM_OptionKind::Dimensions;

// A fixed number of elements of a list kind, each with the default given.
constexpr XTRM_OptionKey List(const char* key, XTRM_OptionKind kind, uint32_t count, XTRM_OptionDefault each = None)
{
    return {key, kind, each, nullptr, count};
}

}  // namespace iXTRM_OptionRows
