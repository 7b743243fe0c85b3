#pragma once
// The catalogue schema as numbered steps, each with its statements for
// SQLite and for PostgreSQL. The database layer brings step 1; catalogue
// modules add theirs (DBIF_SchemaStepRegistrar). An upgrade applies every
// missing step in its own transaction, under a lock that makes two upgrades
// at once wait for each other, and records it in dbcs_schemaversion.
#include <string>
#include <vector>

#include "DBIF/DBIF_Database.h"

class DBIF_DBConnection;

struct DBIF_SchemaStep {
    int number = 0;
    std::string versionText;
    std::vector<std::string> sqlite;
    std::vector<std::string> postgresql;
    // The tables and views a program of the system reads or writes.
    std::vector<std::string> objects;
    // The columns it adds to tables of earlier steps, as "table.column".
    std::vector<std::string> columns;
};

class DBIF_Schema {
public:
    // The PostgreSQL advisory lock an upgrade holds for each step (SQLite:
    // BEGIN IMMEDIATE).
    static constexpr long long kUpgradeLockKey = 0x56454C4D4F444246LL;

    static void AddStep(const DBIF_SchemaStep& step);
    // Every step, by number.
    static std::vector<DBIF_SchemaStep> Steps();
    static int LatestStep();

    // Applies the missing steps up to target (every step for 0); answers
    // the numbers applied. Failures arrive as DBIF exceptions.
    static std::vector<int> Upgrade(const DBIF_Database& database, int target = 0);
    // The steps of this program that the catalogue has not applied, by
    // number.
    static std::vector<int> MissingSteps(const DBIF_Database& database);
    // The tables and views of the applied steps that are not there, then
    // the columns ("table.column") they add that are not there.
    static std::vector<std::string> MissingObjects(const DBIF_Database& database);
    // Whether the step is applied to the connection's catalogue, as its
    // database object last read the catalogue's steps (in that
    // connection's transaction): the first time a connection of it asked,
    // and again at the first ask after ReadStepsAgainWhereMissing found a
    // step missing. A program asks once, however many files it handles.
    // Failures of that read arrive as DBIF exceptions.
    static bool HasStep(const DBIF_DBConnection& connection, int number);
    // The same, the steps read again first (in the connection's
    // transaction) where the step was missing as last read: for the calls
    // that must see a step applied while the program runs (an archive's
    // registration). One query a call while the catalogue lacks the step,
    // none once it has it; the steps read count for every later HasStep of
    // the database object.
    static bool HasStepNow(const DBIF_DBConnection& connection, int number);
    // Has the database object's steps read again at its next HasStep where,
    // as last read, the catalogue lacked a step this program knows;
    // nothing where they were not read yet or none was missing. No
    // catalogue work here: the programs call it as each task begins, so
    // that a program running across `velmo-catalogue upgrade` reads by the
    // steps it applied from its next task on. A step still missing is
    // named again (WarnOfMissingStep), once, in the task that begins.
    static void ReadStepsAgainWhereMissing(const DBIF_Database& database);
    // A warning of the caller's source and line that the catalogue lacks
    // the step, "The catalogue lacks schema step N (velmo-catalogue upgrade
    // applies it): " and what the program does without it; given once per
    // database object and step whoever asks until the next
    // ReadStepsAgainWhereMissing (the programs call that as each task
    // begins: once a task), so the callers of a step ask as often as they
    // need.
    static void WarnOfMissingStep(const DBIF_DBConnection& connection, int number, const wchar_t* source, int line,
                                  const std::wstring& without);
};

struct DBIF_SchemaStepRegistrar {
    explicit DBIF_SchemaStepRegistrar(const DBIF_SchemaStep& step) { DBIF_Schema::AddStep(step); }
};
