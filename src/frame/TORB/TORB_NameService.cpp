/*
 * Turns host, port and object names into CORBA references through one naming context, m_root, that
 * the constructor obtains and the later look-ups share. The constructor settles the host, fetches
 * the root reference and narrows it; when a step fails it throws, so a constructed object holds a
 * root that is not nil. The two specific resolve methods only build a name and hand it to Resolve,
 * which asks the root, logs a failure with the full name and passes the exception on.
 */
#include "TORB/TORB_NameService.h"

#include "CNFG/CNFG_GetDirectoryFunctions.h"
#include "CORB/CORB_ExceptionText.h"
#include "LCMN/LCMN_DebugLog.h"
#include "TORB/TORB_Diagnostics.h"
#include "TORB/TORB_ObjRefFactory.h"
#include "diag/DIAG_Assert.h"
#include "diag/DIAG_LogMessage.h"
#include "private/iTORB_Settings.h"
#include "win32/Win32CodePage.h"

namespace {

const wchar_t kFile[] = L"TORB_NameService";

// First component of both kinds of name built below. It has to match what the servers bind under,
// or look-ups end in NotFound.
const char kProductWord[] = "Velmo";

// Narrow text of the workflow's names, widened byte by byte.
std::wstring Widen(const char* text) { return RWWString(text, RWWString::ascii).std(); }

std::wstring LastId(const CosNaming::Name& name)
{
    // The length is unsigned, so without the test an empty name would index element 4294967295.
    return name.length() == 0 ? std::wstring() : Widen(name[name.length() - 1].id);
}

const wchar_t* NotFoundReason(CosNaming::NamingContext::NotFoundReason why)
{
    switch (why) {
    case CosNaming::NamingContext::missing_node:
        return L"The name could not be found in the naming service.";
    case CosNaming::NamingContext::not_context:
        return L"The name is not bound to a naming context.";
    case CosNaming::NamingContext::not_object:
        return L"The name is not bound to an application object";
    // With any other reason the log entry simply ends after "Reason: ".
    default:
        return L"";
    }
}

void Log(char category, int line, const std::wstring& text)
{
    DIAG_LogMessage entry(category, nullptr, kFile, line);
    entry.stream() << text;
    entry.log();
}

// The root reference, checked: nil or no naming context raises
// CORBA::INV_OBJREF after its error entry.
CosNaming::NamingContext_ptr RootContext(CORBA::ORB_ptr orb, const RWWString& host, int32_t port)
{
    // The _var releases the unnarrowed reference on every way out, the throws included.
    CORBA::Object_var reference = TORB_ObjRefFactory::ResolveNameService(orb, host, port);
    if (CORBA::is_nil(reference)) {
        Log('E', __LINE__, L"Nil object reference returned");
        throw CORBA::INV_OBJREF(0, CORBA::COMPLETED_NO);
    }
    // _narrow gives a reference of its own, which passes to the caller; the constructor's m_root
    // takes it over.
    CosNaming::NamingContext_ptr root = CosNaming::NamingContext::_narrow(reference);
    if (CORBA::is_nil(root)) {
        Log('E', __LINE__, L"The Name Service reference is no naming context");
        throw CORBA::INV_OBJREF(0, CORBA::COMPLETED_NO);
    }
    return root;
}

}  // namespace

TORB_NameService::TORB_NameService(CORBA::ORB_ptr orb, const RWWString& host, int32_t port)
    : m_host(host), m_port(iTORB_Settings::EffectivePort(port))
{
    if (CORBA::is_nil(orb)) {
        // Without an ORB nothing can be resolved: the report, then a
        // failure the caller can handle.
        DIAG_OnAssertFailure(L"!CORBA::is_nil(orb)", nullptr, kFile, __LINE__);
        throw CORBA::BAD_PARAM(0, CORBA::COMPLETED_NO);
    }
    DIAG_DiagnosticControl& diagnostics = TORB_DiagnosticControl();
    // The host must be settled before RootContext runs, because the URL is built from it and
    // Host() reports it afterwards.
    if (m_host.isNull()) {
        LCMN_DEBUG_LOG(diagnostics, LCMN_DebugEnabled, kFile, __LINE__,
                       L"Name Service not specified, retrieving the primary's name");
        m_host = CNFG_GetPrimaryNodeName();
    }
    LCMN_DEBUG_LOG(diagnostics, LCMN_DebugEnabled, kFile, __LINE__,
                   L"Attempting to resolve the Name Service: " << m_host.std());
    try {
        // The port goes on as given, since the URL builder maps 0 and 49101 itself; m_port holds
        // the mapped value for Port() and the log. A nil or wrong root is logged twice, once with
        // its cause in RootContext and once by the handler here.
        m_root = RootContext(orb, m_host, port);
    } catch (const CORBA::Exception& error) {
        Log('E', __LINE__, L"unable to resolve Name Service " + CORB_ExceptionText(error));
        throw;
    } catch (...) {
        Log('E', __LINE__, L"Unknown exception resolving resolving Name Service ");
        throw;
    }
    LCMN_DEBUG_LOG(diagnostics, LCMN_DebugEnabled, kFile, __LINE__,
                   L"Resolved Name Service to primary \"" << m_host.std() << L"\", port " << m_port);
}

CORBA::Object_ptr TORB_NameService::ResolveMachineSpecific(const RWWString& computerName, const char* objectName)
{
    return Resolve(MachineSpecificName(computerName, objectName));
}

CosNaming::Name TORB_NameService::MachineSpecificName(const RWWString& computerName, const char* objectName)
{
    // toUpper changes the string in place, so it works on a copy. For "node1" and
    // "ArchiveServerObject" the result is \Velmo\MachineSpecific\NODE1\ArchiveServerObject.
    RWWString upper = computerName;
    upper.toUpper();
    // The converted text needs a named variable: the list passed to MakeName holds bare pointers,
    // which must stay valid until the ids are copied.
    const std::string converted = ConvertComputerName(upper);
    return MakeName({kProductWord, "MachineSpecific", converted.c_str(), objectName});
}

CORBA::Object_ptr TORB_NameService::ResolveJobOrSingleton(const char* name, bool job)
{
    // With job false and "JacketDirectoryObject" this asks for
    // \Velmo\SingletonServants\JacketDirectoryObject.
    return Resolve(MakeName({kProductWord, job ? "Jobs" : "SingletonServants", name}));
}

CORBA::Object_ptr TORB_NameService::Resolve(const CosNaming::Name& name)
{
    DIAG_DiagnosticControl& diagnostics = TORB_DiagnosticControl();
    LCMN_DEBUG_LOG(diagnostics, LCMN_DebugEnabled, kFile, __LINE__, L"Attempting to resolve: " << LastId(name));
    CORBA::Object_var reference;
    try {
        // The specific handlers must stand before the one for CORBA::Exception, their common base,
        // or it would catch them first and the reason would be lost. Each rethrows with a bare
        // throw, which keeps the exception's real type, so callers can still tell a TRANSIENT from
        // a NotFound.
        reference = m_root->resolve(name);
    } catch (const CosNaming::NamingContext::NotFound& notFound) {
        Log('i', __LINE__,
            L"CosNaming::NamingContext::NotFound exception caught while attempting to resolve: " + NameText(name) +
                L". Reason: " + NotFoundReason(notFound.why));
        throw;
    } catch (const CosNaming::NamingContext::CannotProceed&) {
        Log('E', __LINE__,
            L"CosNaming::NamingContext::CannotProceed exception caught while attempting to resolve: " + NameText(name));
        throw;
    } catch (const CosNaming::NamingContext::InvalidName&) {
        Log('E', __LINE__,
            L"CosNaming::NamingContext::InvalidName exception caught while attempting to resolve: " + NameText(name));
        throw;
    } catch (const CORBA::Exception& error) {
        Log('E', __LINE__,
            L"An unknown exception was caught while attempting to resolve: " + NameText(name) + L" (" +
                CORB_ExceptionText(error) + L")");
        throw;
    } catch (...) {
        Log('E', __LINE__, L"An unknown exception was caught while attempting to resolve: " + NameText(name));
        throw;
    }
    if (CORBA::is_nil(reference)) {
        Log('E', __LINE__, L"A nil object reference was returned while attempting to resolve: " + NameText(name));
        // Thrown outside the try block, so the handlers above don't log it a second time.
        throw CosNaming::NamingContext::NotFound(CosNaming::NamingContext::not_object, CosNaming::Name());
    }
    LCMN_DEBUG_LOG(diagnostics, LCMN_DebugVerbose, kFile, __LINE__,
                   L"Successfully resolved object name: " << LastId(name));
    // Hands the reference to the caller; returning the _var's pointer directly would leave it
    // released at the end of the scope.
    return reference._retn();
}

std::string TORB_NameService::ConvertComputerName(const RWWString& name)
{
    std::string converted;
    for (char16_t unit : PlatformWideToUtf16(name.std())) {
        if (unit == 0) {
            break;
        }
        if (unit < 0x100) {
            converted += static_cast<char>(unit);
            continue;
        }
        // Both bytes count as signed, so the sum can be negative and then wraps in the cast.
        // 0x0141 gives 65 + 1, "[66]"; 0x20AC gives -84 + 32 = -52, "[65484]". Different units can
        // share a sum: 0x0142 and 0x0241 both become "[67]".
        const int sum = static_cast<int8_t>(unit & 0xFF) + static_cast<int8_t>(unit >> 8);
        converted += "[" + std::to_string(static_cast<uint16_t>(sum)) + "]";
    }
    LCMN_DEBUG_LOG(TORB_DiagnosticControl(), LCMN_DebugVerbose, kFile, __LINE__,
                   L"converted computer name " << name.std() << L" to " << Widen(converted.c_str()));
    return converted;
}

std::wstring TORB_NameService::NameText(const CosNaming::Name& name)
{
    std::wstring text;
    for (CORBA::ULong i = 0; i < name.length(); ++i) {
        text += L"\\" + Widen(name[i].id);
    }
    return text;
}

CosNaming::Name TORB_NameService::MakeName(std::initializer_list<const char*> ids)
{
    CosNaming::Name name;
    // The sequence must have its length before its elements are assigned.
    name.length(static_cast<CORBA::ULong>(ids.size()));
    CORBA::ULong i = 0;
    for (const char* id : ids) {
        // Assigning a const char* copies the text, so the name doesn't depend on the caller's
        // buffers afterwards.
        name[i].id = id;
        name[i].kind = "";
        ++i;
    }
    return name;
}
