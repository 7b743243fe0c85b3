// The texts of CORBA exceptions in log entries, and corbaloc URLs.
#include <gtest/gtest.h>

#include <functional>

#include "CORB/CORB_Corbaloc.h"
#include "CORB/CORB_ExceptionText.h"
#include "idl/CORB.hh"

TEST(CORB_ExceptionText, SystemExceptionsShowTheirMinorCodeAndCompletion)
{
    struct Case {
        // A function, so that each exception is thrown with its own type and caught below through
        // the common base.
        std::function<void()> raise;
        const wchar_t* text;
    };
    // The minor code is padded to eight hex digits, so 7 shows as 0x00000007. A user exception has
    // neither minor code nor completion and shows its bare name.
    const Case cases[] = {
        {[] { throw CORBA::TRANSIENT(0x41540002, CORBA::COMPLETED_NO); },
         L"TRANSIENT (minor 0x41540002, completed NO)"},
        {[] { throw CORBA::COMM_FAILURE(7, CORBA::COMPLETED_MAYBE); },
         L"COMM_FAILURE (minor 0x00000007, completed MAYBE)"},
        {[] { throw CORBA::INV_OBJREF(0, CORBA::COMPLETED_YES); }, L"INV_OBJREF (minor 0x00000000, completed YES)"},
        {[] { throw CORB::idlInterfaceVersion::IncompatibleVersions(); }, L"IncompatibleVersions"},
    };
    for (const Case& c : cases) {
        try {
            c.raise();
            // Reached only if nothing was thrown.
            ADD_FAILURE();
        } catch (const CORBA::Exception& e) {
            EXPECT_EQ(CORB_ExceptionText(e), c.text);
        }
    }
}

// The key is copied as it stands: "%AB%00x" is neither decoded nor escaped again.
TEST(CORB_Corbaloc, UrlsNameGiop12)
{
    EXPECT_EQ(CORB_CorbalocUrl("node1", "49101", "NameService"), "corbaloc::1.2@node1:49101/NameService");
    EXPECT_EQ(CORB_CorbalocUrl("127.0.0.1", "5000", "%AB%00x"), "corbaloc::1.2@127.0.0.1:5000/%AB%00x");
}
