#include "DBIF/DBIF_DBTXManager.h"

#include <memory>

#include "CORB/CORB_Failure.h"
#include "DBIF/DBIF_CurrentTransactionSlot.h"
#include "DBIF/DBIF_DBConnection.h"
#include "DBIF/DBIF_Diagnostics.h"
#include "DBIF/DBIF_Messages.h"
#include "DBIF/DBIF_ReadScope.h"
#include "DBIF/DBIF_RecoverableDBException.h"
#include "DBIF/DBIF_StoredProcFactory.h"
#include "DBIF/DBIF_UnRecoverableDBException.h"
#include "LCMN/LCMN_DebugLog.h"
#include "diag/DIAG_LogMessage.h"
#include "win32/Win32Sync.h"

namespace {

const wchar_t kFile[] = L"DBIF_DBTXManager";

constexpr int kMaximumAttempts = 5;
constexpr int kMaximumRetries = 4;

const std::wstring kRetriesExceeded =
    L"The maximum number of retries of a database operation has been exceeded. Last error was: ";

void Log(char category, int line, const std::wstring& text)
{
    DIAG_LogMessage entry(category, nullptr, kFile, line);
    entry.stream() << text;
    entry.log();
}

void Debug(int line, const std::wstring& text)
{
    LCMN_DEBUG_LOG(DBIF_DiagnosticControl(), LCMN_DebugEnabled, kFile, line, text);
}

// A plain text: it runs at every query and row, most often unlogged.
void Verbose(int line, const wchar_t* text)
{
    LCMN_DEBUG_LOG(DBIF_DiagnosticControl(), LCMN_DebugVerbose, kFile, line, text);
}

// The debug line of an unrecoverable error that leaves Run.
const wchar_t* UnrecoverableLine(int code)
{
    switch (code) {
    case DBIF_MSG_DUPLICATE_DATA: return L"The operation would result in duplicate data; ";
    case DBIF_MSG_STALE_UPDATE: return L"A stale update was attempted; ";
    case DBIF_MSG_UNEXPECTED_ROW_COUNT: return L"An unexpected number of rows were found; ";
    case DBIF_MSG_PARENT_KEY_NOT_FOUND: return L"The required parent key was not found; ";
    case DBIF_MSG_DEPENDENT_ROWS_EXIST: return L"One or more dependent rows still exist; ";
    case DBIF_MSG_VALUE_OUT_OF_RANGE: return L"A value is outside the permitted range; ";
    case DBIF_MSG_UNHANDLED_ERROR: return L"An unhandled database error has occurred; ";
    default: return nullptr;
    }
}

}  // namespace

DBIF_DBTXManager::DBIF_DBTXManager() = default;

DBIF_DBTXManager::DBIF_DBTXManager(const DBIF_Database& database, int commitMode) : m_commitMode(commitMode)
{
    {
        DBIF_DatabaseLock lock(database);
        m_database = database;
    }
    CheckValid();
    if (DBIF_DBConnection* current = DBIF_CurrentTransactionSlot::Get()) {
        m_connection = current;
        return;
    }
    if (DBIF_ReadScope* scope = commitMode == kReadOnly ? DBIF_ReadScope::Current(m_database) : nullptr) {
        m_connection = &scope->Join();
        m_readScope = scope;
        return;
    }
    m_borrowed = false;
    m_connection = BeginOnReadScopeConnection();
    m_fromReadScope = m_connection != nullptr;
    if (!m_fromReadScope) {
        TakeConnection();
    }
}

DBIF_DBTXManager::~DBIF_DBTXManager()
{
    if (m_readScope != nullptr) {
        m_readScope->Leave(m_failed);
        return;
    }
    if (m_borrowed || m_connection == nullptr) {
        return;
    }
    if (!m_committed) {
        try {
            m_connection->RollbackTransaction();
        } catch (const COMN_Exception& e) {
            Log('W', __LINE__, std::wstring(L"Rolling back failed: ") + e.GetText());
        }
    }
    if (m_fromReadScope) {
        DBIF_ReadScope::TakeBack(m_database, m_connection);
        m_connection = nullptr;
        return;
    }
    DropConnection();
}

void DBIF_DBTXManager::CheckValid() const
{
    DBIF_DatabaseLock lock(m_database);
    if (!m_database.IsReady()) {
        Log('E', __LINE__, L"The current database object is not valid");
        throw CORB_Failure(DBIF_MSG_INVALID_DATABASE, L"The database contained by the transaction is not valid.");
    }
}

void DBIF_DBTXManager::DropConnection()
{
    delete m_connection;
    m_connection = nullptr;
}

void DBIF_DBTXManager::TakeConnection() { m_connection = BeginOnNewConnection(m_database, true); }

DBIF_DBConnection* DBIF_DBTXManager::BeginOnReadScopeConnection()
{
    DBIF_DBConnection* connection = DBIF_ReadScope::Lend(m_database);
    if (connection == nullptr) {
        return nullptr;
    }
    try {
        connection->BeginTransaction();
        return connection;
    } catch (const DBIF_DBException& e) {
        // A link cut meanwhile: a new connection, with its attempts.
        Debug(__LINE__, std::wstring(L"The reads' connection could not begin a transaction: ") + e.GetText());
        delete connection;
        return nullptr;
    }
}

DBIF_DBConnection* DBIF_DBTXManager::BeginOnNewConnection(const DBIF_Database& database, bool commitEnabled)
{
    for (int attempt = 1;; ++attempt) {
        std::unique_ptr<DBIF_DBConnection> connection;
        try {
            connection = std::make_unique<DBIF_DBConnection>(database, commitEnabled);
            connection->BeginTransaction();
            return connection.release();
        } catch (const DBIF_RecoverableDBException& e) {
            // A session whose link was cut is closed as it goes back; the
            // next attempt opens a new one.
            connection.reset();
            if (attempt >= kMaximumAttempts) {
                std::wstring text = kRetriesExceeded + e.GetText();
                Log('E', __LINE__, text);
                throw DBIF_UnRecoverableDBException(e.GetCode(), text.c_str(), DBIF_DBException::kNoFileContext, 0);
            }
            Log('W', __LINE__,
                std::wstring(L"recoverable database error:") + e.GetText() + L" encountered, trying again.");
            Sleep(static_cast<DWORD>(e.m_wait));
        } catch (DBIF_DBException& e) {
            Log('E', __LINE__,
                std::wstring(L" Error: ") + e.GetText() + L" encountered while attempting connection to the database");
            e.SetText((std::wstring(e.GetText()) + L" Was encountered while attempting connection to the database")
                          .c_str());
            throw;
        }
    }
}

void DBIF_DBTXManager::Run(COMN_CallBackServer1<void, const DBIF_DBConnection&>& work)
{
    if (m_readScope == nullptr) {
        RunOnConnection(work);
        return;
    }
    try {
        RunOnConnection(work);
    } catch (...) {
        m_failed = true;
        throw;
    }
}

void DBIF_DBTXManager::RunOnConnection(COMN_CallBackServer1<void, const DBIF_DBConnection&>& work)
{
    if (m_borrowed && m_readScope == nullptr) {
        m_connection = DBIF_CurrentTransactionSlot::Get();
    } else {
        CheckValid();
    }
    m_committed = false;
    for (;;) {
        try {
            Verbose(__LINE__, L"Calling callback");
            work.Call(*m_connection);
            Verbose(__LINE__, L"Callback completed sucessfully");
            if (m_commitMode == kCommit && m_connection->IsCommitEnabled()) {
                if (!m_borrowed) {
                    DBCS_CompleteNotificationTx(*m_connection);
                }
                m_connection->CommitTransaction();
                m_committed = true;
            }
            return;
        } catch (const DBIF_UnRecoverableDBException& e) {
            if (const wchar_t* line = UnrecoverableLine(e.GetCode())) {
                Debug(__LINE__, std::wstring(line) + e.GetText());
            }
            if (e.GetCode() == DBIF_MSG_DUPLICATE_DATA || e.GetCode() == DBIF_MSG_STALE_UPDATE) {
                throw CORB_Failure(e.GetCode(), e.GetText());
            }
            throw;
        } catch (DBIF_RecoverableDBException& e) {
            ++m_retryCount;
            if (m_borrowed) {
                // The owner of the thread's transaction decides.
                throw;
            }
            if (m_retryCount > kMaximumRetries || m_commitMode == kReadOnly) {
                std::wstring text = kRetriesExceeded + e.GetText();
                e.SetText(text.c_str());
                Log('E', __LINE__, e.GetText());
                throw;
            }
            Log('W', __LINE__, std::wstring(L"Retrying after a recoverable database error: ") + e.GetText());
            Log('W', __LINE__,
                L"Retrying operation, currently " + std::to_wstring(m_retryCount) + L" tries have been attempted");
            Recover(e);
            Sleep(static_cast<DWORD>(e.m_wait));
        }
    }
}

void DBIF_DBTXManager::Recover(const DBIF_RecoverableDBException& error)
{
    CheckValid();
    Debug(__LINE__, L"Recovering from a lost transaction error");
    try {
        if (error.GetCode() == DBIF_MSG_LOST_CONNECTION || m_connection == nullptr || m_connection->IsLinkLost()) {
            // The link is gone: a new connection, not the old one again.
            DropConnection();
            m_connection = new DBIF_DBConnection(m_database, true);
            m_connection->BeginTransaction();
            return;
        }
        m_connection->RollbackTransaction();
        m_connection->BeginTransaction();
    } catch (DBIF_DBException& f) {
        Log('E', __LINE__,
            std::wstring(L"Error: ") + f.GetText() +
                L" encountered while attempting recovery from a previous error; will not attempt recovery");
        f.SetText((std::wstring(f.GetText()) + L"; was encountered while recovering from a previous error.").c_str());
        throw;
    }
}
