#pragma once
// Unicode case folding by a generated table (iGLIB_CaseFoldingTable.cpp,
// written by scripts/make-case-folding-table.py): one row per folded
// character of the Basic Multilingual Plane, sorted by source. Characters
// without a row, surrogates and characters past U+FFFF among them, fold to
// themselves.
#include <cstddef>
#include <cstdint>
#include <string>

class iGLIB_CaseFolder {
public:
    struct Row {
        char16_t source;
        char16_t replacement[4];  // 1 to 3 units and a NUL
        uint8_t length;
    };
    static const Row kTable[];
    static const size_t kTableSize;
    static const iGLIB_CaseFolder Instance;

    // The row of a character, or null.
    static const Row* Find(wchar_t c);
    std::wstring Fold(const std::wstring& text) const;
};
