#pragma once
// A query that returns rows one call at a time: it keeps one read-only
// transaction, and with it one pooled connection, for its whole life, so
// that a cursor opened by the first call is fetched by the following ones.
#include <memory>

#include "DBIF/DBIF_Database.h"

class DBIF_DBConnection;
class DBIF_DBTXManager;

class DBIF_QueryOperation {
public:
    // Takes a connection and opens the read transaction at once.
    explicit DBIF_QueryOperation(const DBIF_Database& database);
    virtual ~DBIF_QueryOperation();

    virtual void Execute(const DBIF_DBConnection& connection) = 0;
    // One call of Execute inside the owned transaction.
    void Run();

private:
    std::unique_ptr<DBIF_DBTXManager> m_manager;
};

// Reads one kind of row: Query reads the next row into *out and answers
// whether there was one.
template <typename T>
class DBIF_Query1ParamOperation : public DBIF_QueryOperation {
public:
    using DBIF_QueryOperation::DBIF_QueryOperation;

    void Execute(const DBIF_DBConnection& connection) override { m_found = Query(connection, m_out); }
    virtual bool Query(const DBIF_DBConnection& connection, T* out) = 0;

    void Fetch(T* out)
    {
        m_out = out;
        try {
            Run();
        } catch (...) {
            m_out = nullptr;
            throw;
        }
        m_out = nullptr;
    }
    bool Found() const { return m_found; }

protected:
    bool m_found = false;
    T* m_out = nullptr;
};

// The same with two outputs per row.
template <typename T, typename U>
class DBIF_Query2ParamOperation : public DBIF_QueryOperation {
public:
    using DBIF_QueryOperation::DBIF_QueryOperation;

    void Execute(const DBIF_DBConnection& connection) override { m_found = Query(connection, m_out1, m_out2); }
    virtual bool Query(const DBIF_DBConnection& connection, T* out1, U* out2) = 0;

    void Fetch(T* out1, U* out2)
    {
        m_out1 = out1;
        m_out2 = out2;
        try {
            Run();
        } catch (...) {
            m_out1 = nullptr;
            m_out2 = nullptr;
            throw;
        }
        m_out1 = nullptr;
        m_out2 = nullptr;
    }
    bool Found() const { return m_found; }

protected:
    bool m_found = false;
    T* m_out1 = nullptr;
    U* m_out2 = nullptr;
};
