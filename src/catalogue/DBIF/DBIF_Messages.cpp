#include "DBIF/DBIF_Messages.h"

namespace {

struct Row {
    int32_t code;
    const char* name;
    const wchar_t* text;
};

constexpr Row kRows[] = {
#define DBIF_MESSAGE(name, code, text) {code, #name, text},
#include "DBIF/DBIF_Messages.def"
#undef DBIF_MESSAGE
};

const Row* Find(int32_t code)
{
    for (const Row& row : kRows) {
        if (row.code == code) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace

const char* DBIF_MessageName(int32_t code)
{
    const Row* row = Find(code);
    return row != nullptr ? row->name : nullptr;
}

const wchar_t* DBIF_MessageText(int32_t code)
{
    const Row* row = Find(code);
    return row != nullptr ? row->text : nullptr;
}
