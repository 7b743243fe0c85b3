#include "PFIL/PFIL_Messages.h"

namespace {

constexpr PlatformMessageRow kRows[] = {
#define VELMO_MESSAGE VELMO_MESSAGE_ROW
#include "PFIL/PFIL_Messages.def"
};
static_assert(PlatformMessageRowsAscending(kRows));

}  // namespace

const PlatformMessageTable& PFIL_Messages()
{
    static constexpr PlatformMessageTable table(kRows);
    return table;
}
