#pragma once
// The severity of numbered messages; HPRP_NumberOfSeverities marks one not set.
#include <cstdint>

enum HPRP_Severity : int32_t {
    HPRP_SeverityInfo = 0,
    HPRP_SeverityWarning = 1,
    HPRP_SeverityError = 2,
    HPRP_NumberOfSeverities = 3,
};
