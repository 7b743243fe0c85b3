#include "ARCH/ARCH_Messages.h"

namespace {

constexpr PlatformMessageRow kRows[] = {
#define VELMO_MESSAGE VELMO_MESSAGE_ROW
#include "ARCH/ARCH_Messages.def"
};
static_assert(PlatformMessageRowsAscending(kRows));

}  // namespace

const PlatformMessageTable& ARCH_Messages()
{
    static constexpr PlatformMessageTable table(kRows);
    return table;
}
