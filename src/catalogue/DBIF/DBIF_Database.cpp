#include "DBIF/DBIF_Database.h"

#include "private/iDBIF_DatabaseImpl.h"

DBIF_Database::DBIF_Database(std::shared_ptr<iDBIF_DatabaseImpl> impl) : m_impl(std::move(impl)) {}

bool DBIF_Database::IsReady() const { return m_impl != nullptr; }

DBIF_Backend DBIF_Database::Backend() const { return m_impl != nullptr ? m_impl->Backend() : DBIF_Backend::None; }

std::string DBIF_Database::ServerName() const { return m_impl != nullptr ? m_impl->ServerName() : std::string(); }

std::string DBIF_Database::UserName() const { return m_impl != nullptr ? m_impl->User() : std::string(); }

void DBIF_Database::Acquire() const
{
    if (m_impl != nullptr) {
        m_impl->Lock().lock();
    }
}

void DBIF_Database::Release() const
{
    if (m_impl != nullptr) {
        m_impl->Lock().unlock();
    }
}
