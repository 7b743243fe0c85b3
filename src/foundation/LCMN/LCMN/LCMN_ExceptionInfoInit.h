#pragma once
// The counted initialiser of the crash-report machinery: the first instance
// creates its state, the last one destroys it. One instance lives in every
// translation unit that includes LCMN_ExceptionInfo.h.
class LCMN_ExceptionInfoInit {
public:
    LCMN_ExceptionInfoInit();
    ~LCMN_ExceptionInfoInit();
    LCMN_ExceptionInfoInit(const LCMN_ExceptionInfoInit&) = delete;
    LCMN_ExceptionInfoInit& operator=(const LCMN_ExceptionInfoInit&) = delete;
};

namespace {
LCMN_ExceptionInfoInit s_lcmnExceptionInfoInit;
}  // namespace
