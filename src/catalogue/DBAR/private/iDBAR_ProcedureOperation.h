#pragma once
// A write of the archive catalogue that runs one procedure in a
// transaction of its own (or the thread's): the subclass sets the
// parameters. Package "DBAR", commit mode 1.
#include "DBIF/DBIF_BaseTransactionalOperation.h"

class DBIF_StoredProc;

class iDBAR_ProcedureOperation : public DBIF_BaseTransactionalOperation {
public:
    explicit iDBAR_ProcedureOperation(const char* procedure) : m_procedure(procedure) {}
    ~iDBAR_ProcedureOperation() override;

    const char* GetPackageName() override { return "DBAR"; }
    void DoWork(const DBIF_DBConnection& connection) override;

protected:
    virtual void SetParameters(DBIF_StoredProc& procedure) = 0;

private:
    const char* m_procedure;
};
