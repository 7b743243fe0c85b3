/*
 * Runs one piece of database work under a transaction manager and turns a failure into a
 * CORB::idlFailure where the operation asks for it. Execute gets the database, builds the manager
 * with the commit mode and hands it DoWork as a callback. Each catch clause then asks the matching
 * Handles method, and a refusal lets the exception go on with its own type. The default bodies at
 * the end refuse every translation and fill in nothing.
 */
#include "DBIF/DBIF_BaseTransactionalOperation.h"

#include "COMN/COMN_CallBack.h"
#include "COMN/COMN_Win32Exception.h"
#include "CORB/CORB_WStringFunctions.h"
#include "DBIF/DBIF_DBException.h"
#include "DBIF/DBIF_DBTXManager.h"
#include "DBIF/DBIF_DatabaseFactory.h"
#include "DBIF/DBIF_Diagnostics.h"
#include "LCMN/LCMN_DebugLog.h"
#include "diag/DIAG_Functions.h"
#include "idl/CORB.hh"

namespace {

const wchar_t kFile[] = L"DBIF_BaseTransactionalOperation";

void Caught(const wchar_t* what, long code)
{
    LCMN_DEBUG_LOG(DBIF_DiagnosticControl(), LCMN_DebugEnabled, kFile, __LINE__, what << code);
}

// The exception being handled goes on as a failure when the operation
// handles it, else as it is.
template <typename Exception>
[[noreturn]] void RaiseAsFailure(DBIF_BaseTransactionalOperation& operation, const Exception& exception,
                                 bool (DBIF_BaseTransactionalOperation::*handles)(const Exception&),
                                 const wchar_t* caught)
{
    Caught(caught, exception.GetCode());
    if (!(operation.*handles)(exception)) {
        // A bare throw is valid here because the function is called from inside a catch clause. It
        // passes on the original object, so a derived exception keeps its full type.
        throw;
    }
    // Starts with code 0 and an empty message: FillFailure supplies the content, and its default
    // bodies supply none.
    CORB::idlFailure failure(0, CORB::idlWString(), CORB::idlDetailParameterSeq(), CORB::idlFailureInfoSeq());
    operation.FillFailure(exception, failure);
    throw failure;
}

}  // namespace

DBIF_BaseTransactionalOperation::~DBIF_BaseTransactionalOperation() = default;

void DBIF_BaseTransactionalOperation::Execute()
{
    try {
        DBIF_Database database = DBIF_DatabaseFactory::GetDatabase();
        DBIF_DBTXManager manager(database, GetCommitMode());
        COMN_CallBackClientVoid1<DBIF_BaseTransactionalOperation, const DBIF_DBConnection&> work(
            this, &DBIF_BaseTransactionalOperation::DoWork);
        manager.Run(work);
    } catch (const DBIF_DBException& e) {
        RaiseAsFailure(*this, e, &DBIF_BaseTransactionalOperation::HandlesDBException, L"caught DBIF_DBException code ");
    } catch (const COMN_Win32Exception& e) {
        RaiseAsFailure(*this, e, &DBIF_BaseTransactionalOperation::HandlesWin32Exception,
                       L"caught COMN_Win32Exception code ");
    } catch (const COMN_Exception& e) {
        // Stands after the more specific clauses, since a clause for a base class placed first
        // would also take the classes derived from it.
        RaiseAsFailure(*this, e, &DBIF_BaseTransactionalOperation::HandlesComnException,
                       L"caught COMN_Exception code ");
    } catch (CORB::idlFailure& f) {
        // Sees only failures that come out of the try block: one thrown by RaiseAsFailure in a
        // sibling clause does not pass here.
        Caught(L"caught CORB(idlFailure) code ", static_cast<long>(f.code));
        if (HandlesIdlFailure(f)) {
            OnIdlFailure(f);
        }
        throw;
    }
}

void DBIF_BaseTransactionalOperation::SetFailureDetails(CORB::idlFailure& failure, RWWString text)
{
    RWWString details;
    AppendFailureDetails(failure, details);
    RWWString prefix = DIAG_PrependPackageAndTime(GetPackageName(), text.data());
    prefix += L"; ";
    prefix += details;
    if (failure.message.length() != 0) {
        prefix += L"; ";
    }
    // Puts the new text in front, so the newest context reads first. With details "id 7" and a
    // present message "x", the result ends in "; id 7; x".
    CORB_WStringPrepend(failure.message, prefix);
}

bool DBIF_BaseTransactionalOperation::HandlesIdlFailure(const CORB::idlFailure&) { return false; }
bool DBIF_BaseTransactionalOperation::HandlesComnException(const COMN_Exception&) { return false; }
bool DBIF_BaseTransactionalOperation::HandlesWin32Exception(const COMN_Win32Exception&) { return false; }
bool DBIF_BaseTransactionalOperation::HandlesDBException(const DBIF_DBException&) { return false; }
void DBIF_BaseTransactionalOperation::OnIdlFailure(CORB::idlFailure&) {}
void DBIF_BaseTransactionalOperation::FillFailure(const COMN_Exception&, CORB::idlFailure&) {}
void DBIF_BaseTransactionalOperation::FillFailure(const COMN_Win32Exception&, CORB::idlFailure&) {}
void DBIF_BaseTransactionalOperation::FillFailure(const DBIF_DBException&, CORB::idlFailure&) {}
void DBIF_BaseTransactionalOperation::AppendFailureDetails(CORB::idlFailure&, RWWString&) {}
int DBIF_BaseTransactionalOperation::GetCommitMode() { return DBIF_DBTXManager::kCommit; }
