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
    // applied. Both refuse a catalogue that lacks a table, view or column
    // of a step it records, naming them, before they apply anything: those
    // are made by no upgrade.
    static std::vector<int> Init(int target = 0);
    static std::vector<int> Upgrade(int target = 0);
    // What is missing: "schema steps 5 and 6 (velmo-catalogue upgrade
    // applies them)" naming the steps of this program the catalogue lacks,
    // then the tables, views and columns of recorded steps that are not
    // there. Empty when the catalogue is complete.
    static std::vector<std::string> Check();
    // Changes the password of the registry's login to the given one, in the
    // catalogue and (encrypted) in the registry: true. Without a stored
    // password (a catalogue set up elsewhere), or where the catalogue
    // refuses the stored one (one made for the product root's SQLite
    // catalogue before the registry named a server), the given one is the
    // login's present password: it is stored once it logs on, and the
    // answer is false. A catalogue that cannot be reached is no refusal.
    static bool SetPassword(const std::string& password);
};
