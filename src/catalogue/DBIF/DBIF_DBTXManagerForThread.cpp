#include "DBIF/DBIF_DBTXManagerForThread.h"

#include "COMN/COMN_Exception.h"
#include "DBIF/DBIF_CurrentTransactionSlot.h"
#include "DBIF/DBIF_DBConnection.h"
#include "DBIF/DBIF_DatabaseFactory.h"
#include "DBIF/DBIF_ReadScope.h"
#include "DBIF/DBIF_StoredProcFactory.h"
#include "diag/DIAG_LogMessage.h"

DBIF_DBTXManagerForThread::DBIF_DBTXManagerForThread(bool commitEnabled)
{
    if (DBIF_CurrentTransactionSlot::Get() != nullptr) {
        m_borrowed = true;
        return;
    }
    const DBIF_Database database = DBIF_DatabaseFactory::GetDatabase();
    DBIF_ReadScope::GiveBack(database);
    m_connection = BeginOnNewConnection(database, commitEnabled);
    DBIF_CurrentTransactionSlot::Set(m_connection);
}

DBIF_DBTXManagerForThread::~DBIF_DBTXManagerForThread()
{
    if (m_borrowed) {
        return;
    }
    if (!m_committed && !m_rolledBack) {
        try {
            m_connection->RollbackTransaction();
        } catch (const COMN_Exception& e) {
            DIAG_LogMessage line('W', nullptr, L"DBIF_DBTXManagerForThread", __LINE__);
            line.stream() << L"Rolling back the thread's transaction failed: " << e.GetText();
            line.log();
        }
    }
    DBIF_CurrentTransactionSlot::Set(nullptr);
    delete m_connection;
}

void DBIF_DBTXManagerForThread::Commit()
{
    if (m_borrowed) {
        return;
    }
    DBCS_CompleteNotificationTx(*m_connection);
    m_connection->CommitTransaction();
    m_committed = true;
}

void DBIF_DBTXManagerForThread::Rollback()
{
    if (m_borrowed || m_committed || m_rolledBack) {
        return;
    }
    m_connection->RollbackTransaction();
    m_rolledBack = true;
}
