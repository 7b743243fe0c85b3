#include "DBIF/DBIF_ReadScope.h"

#include "COMN/COMN_Exception.h"
#include "DBIF/DBIF_DBConnection.h"
#include "DBIF/DBIF_DBTXManager.h"
#include "diag/DIAG_LogMessage.h"

namespace {

thread_local DBIF_ReadScope* t_scope = nullptr;

}  // namespace

DBIF_ReadScope::DBIF_ReadScope(const DBIF_Database& database) : m_database(database)
{
    if (t_scope != nullptr) return;
    t_scope = this;
    m_active = true;
}

DBIF_ReadScope::~DBIF_ReadScope()
{
    if (!m_active) return;
    Drop();
    t_scope = nullptr;
}

DBIF_ReadScope* DBIF_ReadScope::Current(const DBIF_Database& database)
{
    if (t_scope == nullptr || t_scope->m_database.Impl() != database.Impl()) return nullptr;
    return t_scope;
}

DBIF_DBConnection& DBIF_ReadScope::Join()
{
    if (m_spoiled && m_users == 0) Drop();
    if (m_connection != nullptr && !m_connection->IsTransactionOpen()) {
        // Back from a write: its link may have gone since.
        try {
            m_connection->BeginTransaction();
        } catch (const COMN_Exception&) {
            delete m_connection;
            m_connection = nullptr;
        }
    }
    // Commit-enabled, so that a write may run on it (Lend).
    if (m_connection == nullptr) m_connection = DBIF_DBTXManager::BeginOnNewConnection(m_database, true);
    ++m_users;
    return *m_connection;
}

void DBIF_ReadScope::Leave(bool failed)
{
    --m_users;
    m_spoiled = m_spoiled || failed;
}

DBIF_DBConnection* DBIF_ReadScope::Lend(const DBIF_Database& database)
{
    DBIF_ReadScope* scope = Current(database);
    if (scope == nullptr || scope->m_users > 0 || scope->m_connection == nullptr || !scope->EndReads()) {
        return nullptr;
    }
    DBIF_DBConnection* connection = scope->m_connection;
    scope->m_connection = nullptr;
    return connection;
}

void DBIF_ReadScope::GiveBack(const DBIF_Database& database)
{
    DBIF_ReadScope* scope = Current(database);
    if (scope != nullptr && scope->m_users == 0) scope->Drop();
}

void DBIF_ReadScope::TakeBack(const DBIF_Database& database, DBIF_DBConnection* connection)
{
    DBIF_ReadScope* scope = Current(database);
    if (scope == nullptr || scope->m_connection != nullptr || connection->IsLinkLost()) {
        delete connection;
        return;
    }
    scope->m_connection = connection;
}

bool DBIF_ReadScope::EndReads()
{
    m_spoiled = false;
    try {
        m_connection->RollbackTransaction();
        return true;
    } catch (const COMN_Exception& e) {
        DIAG_LogMessage line('W', nullptr, L"DBIF_ReadScope", __LINE__);
        line.stream() << L"Ending the reads' transaction failed: " << e.GetText();
        line.log();
    }
    delete m_connection;
    m_connection = nullptr;
    return false;
}

void DBIF_ReadScope::Drop()
{
    if (m_connection != nullptr && EndReads()) {
        delete m_connection;
        m_connection = nullptr;
    }
    m_spoiled = false;
}
