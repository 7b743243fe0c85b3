#pragma once
// What one conversion of a ticket's values (or one opened stream) may cost,
// so that a crafted ticket can neither exhaust the stack or the memory nor
// keep a process busy: values nested deeper than the depth, the values past
// the node count and the bytes past the byte count convert as null.
//
// Settings (environment, read at each conversion):
//   VELMO_TICKET_MAX_DEPTH  nesting levels below the converted dictionary (500)
//   VELMO_TICKET_MAX_NODES  values of one conversion (1000000)
//   VELMO_TICKET_MAX_BYTES  bytes of strings, names and decoded stream data
//                           of one conversion or one opened stream (64 MiB)
#include <cstdint>

namespace jtlib {

struct Limits {
    uint64_t depth;
    uint64_t nodes;
    uint64_t bytes;
};

Limits CurrentLimits();

}  // namespace jtlib
