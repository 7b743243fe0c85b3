#include "private/iGLIB_CaseFolder.h"

#include <algorithm>

#include "private/iGLIB_Buffer.h"

const iGLIB_CaseFolder iGLIB_CaseFolder::Instance{};

const iGLIB_CaseFolder::Row* iGLIB_CaseFolder::Find(wchar_t c)
{
    if (c < 0 || c > 0xFFFF) {
        return nullptr;
    }
    const Row* end = kTable + kTableSize;
    const Row* row = std::lower_bound(kTable, end, c, [](const Row& r, wchar_t v) { return r.source < v; });
    return row != end && row->source == c ? row : nullptr;
}

// Runs of characters without a row go over in one piece. The result grows
// 1024 characters at a time; when memory runs out (and the allocation-
// failure handler lets it go) the text folded so far is the result.
std::wstring iGLIB_CaseFolder::Fold(const std::wstring& text) const
{
    constexpr size_t kStep = 1024;
    iGLIB_Buffer<wchar_t, kStep> out("iGLIB_CaseFolder");
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const Row* row = Find(text[i]);
        if (row == nullptr) {
            continue;
        }
        wchar_t replacement[3];
        std::copy(row->replacement, row->replacement + row->length, replacement);
        if (!out.Append(text.data() + run, i - run, kStep) || !out.Append(replacement, row->length, kStep)) {
            return out.Text();
        }
        run = i + 1;
    }
    out.Append(text.data() + run, text.size() - run, kStep);
    return out.Text();
}
