#pragma once
// For tests of stream readers: makes every PDFReadStream deliver at most
// maxBytes bytes (a library may deliver less than asked before the end of
// the data); 0 lifts the limit. Process-wide.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void PDFLimitStreamReads(int32_t maxBytes);

#ifdef __cplusplus
}
#endif
