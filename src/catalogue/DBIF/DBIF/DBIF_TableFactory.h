#pragma once
// Tables and views of the catalogue, each looked up once per process
// (names compare without regard to case). A name the catalogue does not
// have is a broken installation: the error is logged and the process ends.
#include <string>

class DBIF_DBConnection;

class DBIF_Table {
public:
    explicit DBIF_Table(const std::string& name) : m_name(name) {}
    const std::string& Name() const { return m_name; }

private:
    std::string m_name;
};

class DBIF_TableFactory {
public:
    static DBIF_Table GetTable(const std::string& name, const DBIF_DBConnection& connection);
};
