#include "COMN/COMN_Messages.h"

namespace {

constexpr PlatformMessageRow kRows[] = {
#define VELMO_MESSAGE VELMO_MESSAGE_ROW
#include "COMN/COMN_Messages.def"
};
static_assert(PlatformMessageRowsAscending(kRows));

}  // namespace

const PlatformMessageTable& COMN_Messages()
{
    static constexpr PlatformMessageTable table(kRows);
    return table;
}
