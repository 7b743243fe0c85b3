// Naming-service access against an omniNames of the test's own: the
// system's three name forms, what each naming failure logs and raises,
// and root references that are no naming context.
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "CORB/CORB_Orb.h"
#include "TORB/TORB_NameService.h"
#include "testsupport/NamingService.h"
#include "testsupport/PeersServer.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/TestSupport.h"

namespace {

// The naming-service key is read from this registry section, so each test changes it here before
// constructing a TORB_NameService.
const wchar_t kSection[] = L"Software\\Vesk\\Velmo\\Settings\\Default\\TORB";

CosNaming::Name Name(std::initializer_list<const char*> ids) { return TORB_NameService::MakeName(ids); }

class TORB_NameServiceAccess : public testing::Test {
protected:
    // One ORB serves the whole suite; the fixture and the tests fetch it with CORB_Orb::GetORB, so
    // Init has to run before any test body.
    static void SetUpTestSuite() { CORB_Orb::Init(0, nullptr, false, nullptr); }
    static void TearDownTestSuite() { CORB_Orb::Shutdown(); }

    // The members below are built before SetUp runs, so the store is already in place when the key
    // is written. The second test overrides this value.
    void SetUp() override { RegistryTestStore::SetText(kSection, L"NameServiceObjectKey", L"NameService"); }

    std::string Log() const { return testsupport::ReadFile(m_logs.file("log.txt")); }

    // The test's own look at the naming service.
    CosNaming::NamingContext_ptr Root()
    {
        // The caller owns the narrowed reference and should put it in a _var, as Bind does; the
        // intermediate object is released here.
        CORBA::ORB_var orb = CORB_Orb::GetORB();
        CORBA::Object_var object = orb->string_to_object(m_naming.Url().c_str());
        return CosNaming::NamingContext::_narrow(object);
    }
    // Binds the reference under the name, making the contexts on the way.
    void Bind(const CosNaming::Name& name, CORBA::Object_ptr reference)
    {
        CosNaming::NamingContext_var context = Root();
        // The last component is left out: for Velmo, Jobs the loop makes or enters Velmo, and Jobs
        // is bound after it. The name needs at least one component.
        for (CORBA::ULong i = 0; i + 1 < name.length(); ++i) {
            CosNaming::Name step = Name({name[i].id.in()});
            try {
                // This creates and binds the context in one call. The first Bind of a test makes
                // Velmo; later ones get AlreadyBound for it and enter the existing context
                // instead.
                context = context->bind_new_context(step);
            } catch (const CosNaming::NamingContext::AlreadyBound&) {
                CORBA::Object_var object = context->resolve(step);
                context = CosNaming::NamingContext::_narrow(object);
            }
        }
        CosNaming::Name last = Name({name[name.length() - 1].id.in()});
        // With rebind a second Bind of the same name replaces the reference instead of raising
        // AlreadyBound.
        context->rebind(last, reference);
    }
    // The references share one address and differ in the object key alone, which is what lets
    // _is_equivalent tell spool from archive.
    static CORBA::Object_ptr Reference(const char* key)
    {
        CORBA::ORB_var orb = CORB_Orb::GetORB();
        return orb->string_to_object((std::string("corbaloc::1.2@127.0.0.1:9/") + key).c_str());
    }

    // velmo-peers with an empty fixture, registered nowhere.
    testsupport::PeersServer::Settings PeersSettings()
    {
        // The file has to exist before a PeersServer is started with these settings.
        testsupport::WriteFile(m_logs.file("fixture.json"), "{}");
        return {VELMO_PEERS, m_logs.file("fixture.json"), m_logs.file("calls.log"), ""};
    }

    // Declaration order matters: m_logFile takes its path from m_logs, and m_naming, built last,
    // is destroyed first, while the directory and the log setting still exist.
    RegistryTestStore m_store;
    testsupport::TempDir m_logs;
    testsupport::ScopedEnv m_logFile{"VELMO_LOG_FILE", m_logs.file("log.txt")};
    testsupport::NamingService m_naming;
};

}  // namespace

TEST_F(TORB_NameServiceAccess, ResolvesTheThreeNameFormsAndLogsEachFailure)
{
    CORBA::Object_var spool = Reference("spool");
    CORBA::Object_var archive = Reference("archive");
    Bind(Name({"Velmo", "SingletonServants", "SpoolServerObject"}), spool);
    // This is the name as a server binds it: upper case, Latin-1 as one byte, and U+4E2D as the
    // sum of its bytes, 0x2D + 0x4E = 123. The literal is split because D and E are hex digits and
    // would be taken into the escape.
    Bind(Name({"Velmo", "MachineSpecific",
               "N\xd6"
               "DE-1[123]",
               "ArchiveServerObject"}),
         archive);
    // A live object that is no naming context where a context belongs
    // (omniNames asks the object itself).
    testsupport::PeersServer peers(PeersSettings());
    CORBA::ORB_var orb = CORB_Orb::GetORB();
    CORBA::Object_var jackets = orb->string_to_object(peers.Url("JacketDirectoryObject").c_str());
    Bind(Name({"Velmo", "Jobs"}), jackets);
    // The naming service accepts a nil binding, so this name resolves without an error there and
    // the nil is left for TORB_NameService to notice.
    Bind(Name({"Velmo", "SingletonServants", "Nil"}), CORBA::Object::_nil());

    TORB_NameService access(orb, L"127.0.0.1", m_naming.Port());
    EXPECT_EQ(access.Host(), RWWString(L"127.0.0.1"));
    EXPECT_EQ(access.Port(), static_cast<uint32_t>(m_naming.Port()));
    // The flag picks the parent context: false looks under SingletonServants, true under Jobs.
    CORBA::Object_var found = access.ResolveJobOrSingleton("SpoolServerObject", false);
    // The references are compared, not called, since nobody serves these objects.
    EXPECT_TRUE(found->_is_equivalent(spool));
    found = access.ResolveMachineSpecific(L"n\u00f6de-1\u4e2d", "ArchiveServerObject");
    EXPECT_TRUE(found->_is_equivalent(archive));

    struct Case {
        std::function<void()> resolve;
        CosNaming::NamingContext::NotFoundReason why;
        const char* logged;
    };
    // NODE1 was never bound, Jobs is bound to an object that is no context, and Nil resolves to a
    // nil reference, which is also reported as NotFound. The texts are regular expressions, so
    // four backslashes in the source match one in the log.
    const Case cases[] = {
        {[&] { access.ResolveMachineSpecific(L"NODE1", "X"); }, CosNaming::NamingContext::missing_node,
         " i \\[.*CosNaming::NamingContext::NotFound exception caught while attempting to resolve: "
         "\\\\Velmo\\\\MachineSpecific\\\\NODE1\\\\X\\. Reason: The name could not be found in the naming service\\."},
        {[&] { access.ResolveJobOrSingleton("Job1", true); }, CosNaming::NamingContext::not_context,
         "NotFound exception caught while attempting to resolve: \\\\Velmo\\\\Jobs\\\\Job1\\. "
         "Reason: The name is not bound to a naming context\\."},
        {[&] { access.ResolveJobOrSingleton("Nil", false); }, CosNaming::NamingContext::not_object,
         " E \\[.*A nil object reference was returned while attempting to resolve: "
         "\\\\Velmo\\\\SingletonServants\\\\Nil"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        try {
            c.resolve();
            // Reached when the call returns normally; an exception of another type leaves the test
            // body and fails the test as well.
            ADD_FAILURE() << "resolved";
        } catch (const CosNaming::NamingContext::NotFound& notFound) {
            EXPECT_EQ(notFound.why, c.why);
        }
        // Each pattern names its own path, so a line logged by an earlier case cannot satisfy a
        // later one.
        EXPECT_TRUE(std::regex_search(Log(), std::regex(c.logged))) << Log();
    }
}

TEST_F(TORB_NameServiceAccess, ARootThatIsNoNamingContextIsRefused)
{
    CORBA::ORB_var orb = CORB_Orb::GetORB();
    // omniNames knows no object under the workflow's own key.
    RegistryTestStore::SetText(kSection, L"NameServiceObjectKey",
                               L"%AB%AC%AB0_RootPOA%00forward%00%00%AB%AC%AB0NameService%00RootContextPOA%00%00"
                               L"NameService");
    // The constructor itself contacts the naming service, so a bad key shows here and not at the
    // first resolve. The exception is caught by its base class; the log check pins down which one
    // it was.
    EXPECT_THROW(TORB_NameService(orb, L"127.0.0.1", m_naming.Port()), CORBA::SystemException);
    EXPECT_TRUE(std::regex_search(Log(), std::regex(" E \\[.*unable to resolve Name Service OBJECT_NOT_EXIST")))
        << Log();

    // A server object in the naming service's place.
    testsupport::PeersServer peers(PeersSettings());
    // This object exists and answers, unlike the one before, but it is of another type, so the
    // refusal is INV_OBJREF and not OBJECT_NOT_EXIST.
    RegistryTestStore::SetText(kSection, L"NameServiceObjectKey", L"JacketDirectoryObject");
    EXPECT_THROW(TORB_NameService(orb, L"127.0.0.1", peers.Port()), CORBA::INV_OBJREF);
    EXPECT_NE(Log().find("The Name Service reference is no naming context"), std::string::npos) << Log();
    EXPECT_NE(Log().find("unable to resolve Name Service INV_OBJREF (minor 0x00000000, completed NO)"),
              std::string::npos)
        << Log();
}
