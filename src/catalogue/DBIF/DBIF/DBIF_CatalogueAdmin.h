#pragma once
// The catalogue tool's work: setting a catalogue up, upgrading and checking
// its schema, and changing the logon password. Failures throw
// DBIF_DBException or COMN_Exception.
#include <string>
#include <vector>

class DBIF_CatalogueAdmin {
public:
    // Without "SystemDatabaseName" in the registry first writes the values
    // of a SQLite catalogue "<root>/catalogue.db" (login "velmo", a new
    // random password encrypted with the key file, which is created when
    // missing). Then creates the catalogue (SQLite: the file, owner-only)
    // and applies the schema steps up to target (0: all). Answers the steps
    // applied.
    static std::vector<int> Init(int target = 0);
    static std::vector<int> Upgrade(int target = 0);
    // What is missing: "schema step N of M" when steps are missing, and the
    // tables and views not there. Empty when the catalogue is complete.
    static std::vector<std::string> Check();
    // Changes the password of the registry's login to the given one, in the
    // catalogue and (encrypted) in the registry: true. Without a stored
    // password (a catalogue set up elsewhere) the given one is the login's
    // present password: it is stored once it logs on, and the answer is
    // false.
    static bool SetPassword(const std::string& password);
};
