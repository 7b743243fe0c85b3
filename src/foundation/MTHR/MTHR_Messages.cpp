#include "MTHR/MTHR_Messages.h"

namespace {

constexpr PlatformMessageRow kRows[] = {
#define VELMO_MESSAGE VELMO_MESSAGE_ROW
#include "MTHR/MTHR_Messages.def"
};
static_assert(PlatformMessageRowsAscending(kRows));

}  // namespace

const PlatformMessageTable& MTHR_Messages()
{
    static constexpr PlatformMessageTable table(kRows);
    return table;
}
