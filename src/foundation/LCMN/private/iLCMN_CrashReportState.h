#pragma once
// The process-wide state of the crash reports, made by the first
// LCMN_ExceptionInfoInit and destroyed by the last.
#include <map>
#include <typeindex>

#include "LCMN/LCMN_CriticalSection.h"
#include "LCMN/LCMN_ExceptionInfo.h"

struct iLCMN_CrashReportState {
    struct Base {
        std::type_index type;
        LCMN_ExceptionInfo::Upcast upcast;
    };

    LCMN_CriticalSection lock;  // re-entrant for the thread that holds it
    std::map<std::type_index, LCMN_ExceptionInfo::FormatterFunction> formatters;
    std::map<std::type_index, Base> bases;
    LCMN_ExceptionInfo::ReportSink sink = nullptr;

    // The state, or null outside the lifetime of the initialisers.
    static iLCMN_CrashReportState* Get();
};
