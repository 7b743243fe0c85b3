#pragma once
// The failure the remote tests have servers raise and check on arrival:
// code 1054000, "it failed \u20ac", ten detail parameters of 260 UTF-16 units
// each (SampleDetailParameter(u'A', j)), and two further failures: 1054001
// "first cause \u00e9" with SampleDetailParameter(u'B', 0), and 1054002 with
// no text and no parameter. tests/remote/idl/stub_scenarios.py builds the
// same failure in CDR; keep both in step.
// Header only: include it from code that links remoteidl and CORB.
#include <gtest/gtest.h>

#include <string>

#include "CORB/CORB_WStringFunctions.h"
#include "idl/CORB.hh"

namespace testsupport {

// 260 units: U+1F600 (two units), the letter, the digit j, then a + j.
inline std::u16string SampleDetailParameter(char16_t letter, unsigned j)
{
    std::u16string text = u"\U0001F600";
    text += letter;
    text += static_cast<char16_t>(u'0' + j);
    text.resize(260, static_cast<char16_t>(u'a' + j));
    return text;
}

inline CORB::idlFailure SampleFailure()
{
    CORB::idlWString message;
    CORB_SetUnits(message, u"it failed \u20ac");
    CORB::idlDetailParameterSeq parameters;
    parameters.length(10);
    for (CORBA::ULong j = 0; j < 10; ++j)
        CORB_SetUnits(parameters[j], SampleDetailParameter(u'A', j));
    CORB::idlFailureInfoSeq more;
    more.length(2);
    more[0].code = 1054001;
    CORB_SetUnits(more[0].message, u"first cause \u00e9");
    more[0].parameterSeq.length(1);
    CORB_SetUnits(more[0].parameterSeq[0], SampleDetailParameter(u'B', 0));
    more[1].code = 1054002;
    return CORB::idlFailure(1054000, message, parameters, more);
}

// Every member of the failure is the sample's.
inline void ExpectSampleFailure(const CORB::idlFailure& failure)
{
    auto units = [](const auto& sequence) { return CORB_GetUnits(sequence, sequence.length()); };
    EXPECT_EQ(failure.code, 1054000u);
    EXPECT_EQ(units(failure.message), u"it failed \u20ac");
    ASSERT_EQ(failure.parameterSeq.length(), 10u);
    for (CORBA::ULong j = 0; j < 10; ++j) {
        EXPECT_EQ(units(failure.parameterSeq[j]), SampleDetailParameter(u'A', j)) << j;
    }
    ASSERT_EQ(failure.moreInfoSeq.length(), 2u);
    EXPECT_EQ(failure.moreInfoSeq[0].code, 1054001u);
    EXPECT_EQ(units(failure.moreInfoSeq[0].message), u"first cause \u00e9");
    ASSERT_EQ(failure.moreInfoSeq[0].parameterSeq.length(), 1u);
    EXPECT_EQ(units(failure.moreInfoSeq[0].parameterSeq[0]), SampleDetailParameter(u'B', 0));
    EXPECT_EQ(failure.moreInfoSeq[1].code, 1054002u);
    EXPECT_EQ(failure.moreInfoSeq[1].message.length(), 0u);
    EXPECT_EQ(failure.moreInfoSeq[1].parameterSeq.length(), 0u);
}

// The call raises the sample failure, every member intact.
template <class Call>
void ExpectSampleFailureFrom(Call call)
{
    try {
        call();
        ADD_FAILURE() << "no failure";
    } catch (const CORB::idlFailure& failure) {
        ExpectSampleFailure(failure);
    }
}

}  // namespace testsupport
