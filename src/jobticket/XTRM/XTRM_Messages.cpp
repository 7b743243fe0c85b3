#include "XTRM/XTRM_Messages.h"

namespace {

constexpr PlatformMessageRow kRows[] = {
#define VELMO_MESSAGE VELMO_MESSAGE_ROW
#include "XTRM/XTRM_Messages.def"
};
static_assert(PlatformMessageRowsAscending(kRows));

}  // namespace

const PlatformMessageTable& XTRM_Messages()
{
    static constexpr PlatformMessageTable table(kRows);
    return table;
}
