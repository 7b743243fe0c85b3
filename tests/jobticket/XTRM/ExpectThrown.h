#pragma once
#include <gtest/gtest.h>

#include "COMN/COMN_Exception.h"

// Runs the call, which must throw COMN_Exception, and answers what it threw.
template <typename Call>
COMN_Exception Thrown(Call call)
{
    try {
        call();
    } catch (const COMN_Exception& e) {
        return e;
    }
    ADD_FAILURE() << "no COMN_Exception";
    return COMN_Exception(0, L"", nullptr, 0);
}
