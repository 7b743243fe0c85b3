/*
 * Reports a finished medium to the archive daemon on the same computer and turns each failure into
 * log entries. CompleteMedium converts the id, has Bind supply the daemon's reference and then
 * makes the remote call through it. That reference is the only state: once a bind succeeds, later
 * reports use it again. A failed bind leaves it nil, so the next report tries again.
 */
#include "ARCD/ARCD_DaemonServer.h"

#include <sstream>
#include <string>

#include "ARCD/ARCD_Diagnostics.h"
#include "ARCH/ARCH_Messages.h"
#include "COMN/COMN_Exception.h"
#include "COMN/COMN_StreamOperators.h"
#include "CORB/CORB_ExceptionText.h"
#include "CORB/CORB_Failure.h"
#include "LNET/LNET_functions.h"
#include "TORB/TORB_SystemBinders.h"
#include "diag/DIAG_LogMessage.h"

namespace {

constexpr const wchar_t* kFile = L"ARCD_DaemonServer";
// Given to the resolver as both of its version arguments, so the two change together.
constexpr uint32_t kVersion = 3;

void Log(char category, int line, const std::wstring& text)
{
    DIAG_LogMessage entry(category, nullptr, kFile, line);
    entry.stream() << text;
    entry.log();
}

void Debug(int line, const std::wstring& text)
{
    // The switch is tested after the caller has built the text, so a debug line costs its string
    // work even when debug is off.
    if (ARCD_DiagnosticControl().isDebugEnabled()) {
        Log('D', line, text);
    }
}

std::wstring ReportOf(const COMN_Exception& exception)
{
    std::wostringstream out;
    out << exception;
    return out.str();
}

}  // namespace

void ARCD_DaemonServer::Bind()
{
    // Only the local reference is looked at: one kept from an earlier call ends the bind here,
    // without asking the daemon whether it still answers.
    if (!CORBA::is_nil(m_daemon)) {
        return;
    }
    const RWWString node = LNET_GetComputerName();
    Debug(__LINE__, L"Establishing connection to Archiver Daemon on node " + node.std() + L"...");
    try {
        // Made inside the try, so that a failure while building the resolver is logged and
        // translated like one from Resolve.
        TORB_ObjRefResolver<ARCD::idlMediumDatabase> resolver(kVersion, kVersion, false, RWWString(),
                                                              TORB_kDefaultNameServicePort);
        m_daemon = resolver.Resolve(node, TORB_kArchiveServerObject);
    } catch (const CORBA::SystemException& exception) {
        const std::wstring text = L"CORBA system exception thrown during bind to Archiver Daemon on node " + node.std();
        Log('E', __LINE__, text + L"\n" + CORB_ExceptionText(exception));
        // Callers see only this module's exception type. The CORBA details stay in the log entry
        // above; the new exception carries just the text that names the node.
        throw COMN_Exception(ARCH_MSG_ARCHIVE_DAEMON_BIND, text.c_str(), kFile, __LINE__);
    } catch (const COMN_Exception& exception) {
        Log('E', __LINE__,
            L"COMN_Exception exception thrown during bind to Archiver Daemon on node " + node.std() +
                ReportOf(exception));
        throw;
    }
    Debug(__LINE__, L"...Established connection to Archiver Daemon on node " + node.std());
}

void ARCD_DaemonServer::CompleteMedium(const CORB_ObjectId& mediumId)
{
    try {
        const CORB::idlObjectId id = mediumId.AsIdl();
        Bind();
        m_daemon->CompleteMedium(id);
    } catch (const CORB::idlFailure& failure) {
        // An IDL exception is also a CORBA::UserException, so this handler must stay ahead of that
        // one, or the failure's own details would not be written out.
        std::wostringstream out;
        out << L"CORB(idlFailure) on CompleteMedium, exception = " << CORB_Failure(failure);
        Log('E', __LINE__, out.str());
    } catch (const CORBA::SystemException& exception) {
        Log('E', __LINE__, L"CORBA system exception on CompleteMedium, exception = " + CORB_ExceptionText(exception));
    } catch (const CORBA::UserException& exception) {
        Log('E', __LINE__, L"CORBA user exception on CompleteMedium, exception = " + CORB_ExceptionText(exception));
    } catch (const COMN_Exception& exception) {
        // A failed Bind arrives here after logging its cause, so it gives two entries: the bind's
        // own and this one, which names the operation that was lost.
        Log('E', __LINE__, L"COMN_Exception exception on CompleteMedium - " + ReportOf(exception));
    } catch (...) {
        Log('E', __LINE__, L"Unexpected exception on CompleteMedium");
    }
}
