// Converts a ticket's values, or opens one of its streams, for tests that
// run this under limits of memory and time:
//
//     jtlib_probe convert FILE        the JobTicket dictionary as C values
//     jtlib_probe stream FILE KEY     the stream under the ticket's KEY
//
// Prints what came out: for a conversion the deepest nesting reached and
// the numbers of values, null values and stream bytes ("null" when the
// call answered no dictionary at all); for a stream the bytes read or
// "refused". Exits 1 when the ticket cannot be opened.
#include <cstdio>
#include <cstring>
#include <string>

#include "jtlib/JTFree.h"
#include "jtlib/PDFAccess.h"
#include "jtlib/PDFDocument.h"

namespace {

struct Summary {
    int depth = 0;
    long long values = 0;
    long long nulls = 0;
    long long streamBytes = 0;
};

void Count(const CValue& value, int depth, Summary& summary);

void CountDict(const CDict* dict, int depth, Summary& summary)
{
    summary.depth = depth > summary.depth ? depth : summary.depth;
    for (int32_t i = 0; i < dict->numElements; ++i) {
        Count(dict->theValues[i], depth + 1, summary);
    }
}

void Count(const CValue& value, int depth, Summary& summary)
{
    ++summary.values;
    switch (value.type) {
    case kPDFNull:
        ++summary.nulls;
        break;
    case kPDFDict:
        CountDict(value.value.dict, depth, summary);
        break;
    case kPDFArray:
        summary.depth = depth > summary.depth ? depth : summary.depth;
        for (int32_t i = 0; i < value.value.array->numElements; ++i) {
            Count(value.value.array->theValues[i], depth + 1, summary);
        }
        break;
    case kPDFStream:
        summary.streamBytes += value.value.stream->data != nullptr ? value.value.stream->data->length : 0;
        break;
    default:
        break;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: jtlib_probe convert FILE | stream FILE KEY\n");
        return 2;
    }
    uint32_t document = 0;
    int32_t error = 0;
    const char* reason = nullptr;
    PDFHandle ticket{};
    if (!PDFDocOpen(argv[2], &document, &error, &reason) || !PDFDocGetJobTicket(document, &ticket)) {
        std::fprintf(stderr, "cannot open %s: %s\n", argv[2], reason != nullptr ? reason : "");
        return 1;
    }
    if (std::strcmp(argv[1], "stream") == 0 && argc > 3) {
        int32_t found = 0;
        PDFValue value{};
        PDFStreamRef stream = nullptr;
        if (!PDFLookupInDict(ticket, argv[3], &found, &value) || !found ||
            !PDFOpenStream(value.value.handle, &stream)) {
            std::printf("refused\n");
        } else {
            char buffer[4096];
            long long total = 0;
            for (int32_t n = 0; PDFReadStream(buffer, sizeof buffer, stream, &n) && n > 0;) {
                total += n;
            }
            PDFCloseStream(stream);
            std::printf("read %lld\n", total);
        }
    } else {
        CDict* dict = ConvertPDDictToCDict(ticket, 0, 0);
        if (dict == nullptr) {
            std::printf("null\n");
        } else {
            Summary summary;
            CountDict(dict, 0, summary);
            std::printf("depth %d values %lld nulls %lld stream bytes %lld\n", summary.depth, summary.values,
                        summary.nulls, summary.streamBytes);
            JTFreeCDict(dict);
        }
    }
    PDFDocClose(document);
    return 0;
}
