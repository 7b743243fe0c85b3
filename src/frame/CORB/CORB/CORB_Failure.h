#pragma once
// The failure the workflow's servers raise, built from the system's own
// errors and read back member by member. It adds no members to the IDL
// exception and raises itself as CORB::idlFailure.
//
// Accessors take an entry index: 0 is the failure itself, e >= 1 its
// further-information entry e - 1.
#include <cstdint>
#include <ostream>

#include "COMN/COMN_Exception.h"
#include "idl/CORB.hh"
#include "rwtools/RWWString.h"

class CORB_Failure : public CORB::idlFailure {
public:
    static constexpr CORBA::ULong kMaxParameters = 10;
    static constexpr CORBA::ULong kMaxParameterLength = 260;

    CORB_Failure(const CORB::idlFailure& failure);
    CORB_Failure(const CORB_Failure& failure);
    // Empty parameter and further-information lists.
    CORB_Failure(long code, const char* message);
    CORB_Failure(long code, const wchar_t* message);
    // The exception's code, its text and its first 10 parameters, each cut
    // to 260 units.
    explicit CORB_Failure(const COMN_Exception& exception);
    ~CORB_Failure() override;
    CORB_Failure& operator=(const CORB_Failure& failure);

    uint32_t GetCode(CORBA::ULong entry = 0) const;
    void GetMessage(RWWString& out, CORBA::ULong entry = 0) const;
    RWWString GetMessage(CORBA::ULong entry = 0) const;
    CORBA::ULong GetParameterCount(CORBA::ULong entry = 0) const;
    // An index at or beyond the count logs a warning and gives "".
    void GetParameter(RWWString& out, CORBA::ULong index, CORBA::ULong entry = 0) const;

    // Every member, one item per line.
    void Print(std::wostream& out) const;

private:
    // The entry's members; false (reported) for an entry that is not there.
    bool Entry(CORBA::ULong entry, CORB::idlUlong& code, const CORB::idlWString*& message,
               const CORB::idlDetailParameterSeq*& parameters) const;
};

std::wostream& operator<<(std::wostream& out, const CORB_Failure& failure);
