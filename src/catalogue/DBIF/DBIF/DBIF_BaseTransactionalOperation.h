#pragma once
// A catalogue operation run in a transaction of its own (or of the
// thread's open one): Execute gets the database, runs DoWork through a
// DBIF_DBTXManager (commit, retries) and turns failures into
// CORB::idlFailure where the subclass asks for it.
#include "rwtools/RWWString.h"

namespace CORB {
class idlFailure;
}
class COMN_Exception;
class COMN_Win32Exception;
class DBIF_DBException;
class DBIF_DBConnection;

class DBIF_BaseTransactionalOperation {
public:
    virtual ~DBIF_BaseTransactionalOperation();

    void Execute();

    // Prefixes the failure's message with the package, the time, the text
    // and the details (AppendFailureDetails).
    virtual void SetFailureDetails(CORB::idlFailure& failure, RWWString text);
    virtual bool HandlesIdlFailure(const CORB::idlFailure& failure);
    virtual bool HandlesComnException(const COMN_Exception& exception);
    virtual bool HandlesWin32Exception(const COMN_Win32Exception& exception);
    virtual bool HandlesDBException(const DBIF_DBException& exception);
    virtual void OnIdlFailure(CORB::idlFailure& failure);
    virtual void FillFailure(const COMN_Exception& exception, CORB::idlFailure& failure);
    virtual void FillFailure(const COMN_Win32Exception& exception, CORB::idlFailure& failure);
    virtual void FillFailure(const DBIF_DBException& exception, CORB::idlFailure& failure);
    virtual void AppendFailureDetails(CORB::idlFailure& failure, RWWString& details);
    virtual const char* GetPackageName() = 0;
    virtual void DoWork(const DBIF_DBConnection& connection) = 0;
    // 1: commit after DoWork and retry recoverable errors; 0: read only.
    virtual int GetCommitMode();
};
