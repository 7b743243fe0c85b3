#include "DBIF/DBIF_Messages.h"

namespace {

constexpr PlatformMessageRow kRows[] = {
#define VELMO_MESSAGE VELMO_MESSAGE_ROW
#include "DBIF/DBIF_Messages.def"
};
static_assert(PlatformMessageRowsAscending(kRows));

}  // namespace

const PlatformMessageTable& DBIF_Messages()
{
    static constexpr PlatformMessageTable table(kRows);
    return table;
}
