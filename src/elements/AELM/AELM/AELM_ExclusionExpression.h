#pragma once
// A named regular expression of the exclusion list, compiled once, with
// the attributes it requires and the file-system kind of the volumes on
// which a match is excluded (FLSY_BackupFactory::GetFileSystemKind).
#include <cstdint>
#include <memory>
#include <string>

class iAELM_CompiledExpression;

struct AELM_ExclusionExpression {
    std::shared_ptr<const iAELM_CompiledExpression> expression;
    uint32_t mask = 0;
    uint32_t value = 0;
    int32_t fileSystemKind = 0;

    bool IsSatisfiedBy(uint32_t attributes) const { return (attributes & mask) == value; }
};

// A row of the table of named expressions.
struct AELM_NamedExclusionPattern {
    const wchar_t* name;
    const wchar_t* expression;
    int32_t fileSystemKind;
};
