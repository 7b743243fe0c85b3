#include "DBIF/DBIF_QueryOperation.h"

#include "COMN/COMN_CallBack.h"
#include "DBIF/DBIF_DBTXManager.h"

DBIF_QueryOperation::DBIF_QueryOperation(const DBIF_Database& database)
    : m_manager(std::make_unique<DBIF_DBTXManager>(database, DBIF_DBTXManager::kReadOnly))
{
}

DBIF_QueryOperation::~DBIF_QueryOperation() = default;

void DBIF_QueryOperation::Run()
{
    COMN_CallBackClientVoid1<DBIF_QueryOperation, const DBIF_DBConnection&> work(this, &DBIF_QueryOperation::Execute);
    m_manager->Run(work);
}
