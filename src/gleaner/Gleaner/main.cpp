// Gleaner: the purge program. Everything but the entry lives in PQMW.
#include "PQMW/PQMW_PurgeQMW.h"

int main(int argc, char** argv) { return PQMW_Main(argc, argv); }
