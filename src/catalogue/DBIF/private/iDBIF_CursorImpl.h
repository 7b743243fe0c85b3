#pragma once
// The rows of one query as text, read through the backend's own interface,
// so that every value comes back exactly as stored (decimals, times).
#include <memory>
#include <string>
#include <vector>

class DBIF_DBConnection;

class iDBIF_CursorImpl {
public:
    virtual ~iDBIF_CursorImpl() = default;
    virtual bool Fetch() = 0;
    // The column's position in the row, or -1.
    int Column(const std::string& name) const;
    virtual bool IsNull(int column) const = 0;
    virtual std::string Text(int column) const = 0;

    // Runs the query with its parameters (null for a null value) on the
    // connection's transaction. Failures arrive as DBIF exceptions.
    static std::unique_ptr<iDBIF_CursorImpl> Open(const DBIF_DBConnection& connection, const std::string& sql,
                                                  const std::vector<std::unique_ptr<std::string>>& parameters);

protected:
    std::vector<std::string> m_names;  // lower case
};
