// Forward upgrade steps between versions of the data dictionary, and the upgrade of a
// database made with an older version.
//
// Each upgrade leads from one version to a later one by steps that add a table or add a
// field to a table that exists. A step names what it adds; the definition is the one of
// the program's dictionary, as it stood at the upgrade's target version: the dictionary of
// an older version is the program's without what the later steps add. So a table added at
// 1.3.0 and given a field at 1.4.0 is made at 1.3.0 without that field. Existing rows get
// an added field's empty value. A record-id or unique field, or one that belongs to a key,
// foreign key or index, cannot be added by a step: SQLite cannot add it to a table that
// exists, or the rows would share its empty value.
//
// Text form, the "upgrades" member of resources/schema/dictionary.json:
//   [{"from": "1.1.0", "to": "1.2.0", "steps": [{"add_table": "ДЕЛА"},
//                                              {"add_field": "Сумма", "table": "ДЕЛА"}]}]
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "dataschema/schemaspec.h"

struct sqlite3;

namespace dataschema {

struct TUpgradeStep {
  std::string Table;  // schema-level name
  std::string Field;  // "": the step adds the table; otherwise it adds this field to it
};

struct TSchemaUpgrade {
  std::string From, To;  // dictionary versions
  std::vector<TUpgradeStep> Steps;
};

using TSchemaUpgrades = std::vector<TSchemaUpgrade>;

// Raises core::EError naming the problem when the text is no list of upgrades.
TSchemaUpgrades LoadSchemaUpgradesFromText(std::string_view text);
std::string SchemaUpgradesToText(const TSchemaUpgrades& upgrades);

// Build-time check of the upgrades against the program's dictionary: versions that rise
// and do not pass the program's, one upgrade from each version, every path ending at the
// program's version, steps naming tables and fields the program has and may add, and every
// older dictionary they imply a valid one. Raises core::EError naming the upgrade.
void CheckSchemaUpgrades(const IDBSchemaSpec& program, const TSchemaUpgrades& upgrades);

// The upgrades that lead from version from to version to, in order; empty when none do
// (or when the two are the same version).
std::vector<TSchemaUpgrade> FindUpgradePath(const TSchemaUpgrades& upgrades, std::string_view from,
                                            std::string_view to);

// The dictionary at path.front().From: the program's without what the path's steps add.
IDBSchemaSpecPtr SchemaSpecBeforeUpgrades(const IDBSchemaSpec& program, const std::vector<TSchemaUpgrade>& path);

// What an upgrade does to a database, engine by engine: each change makes a table or adds a
// field to a table that exists, in order. Target is the dictionary as it stands once the
// change's upgrade is done (where a new table's foreign keys point); Dictionaries keeps the
// intermediate ones alive.
struct TUpgradeChange {
  const IDBSchemaSpec* Target = nullptr;
  ITableSpecPtr Table;
  IFieldSpecPtr Field;  // nullptr: make the table
};
struct TUpgradePlan {
  std::string From, To;
  std::vector<IDBSchemaSpecPtr> Dictionaries;
  std::vector<TUpgradeChange> Changes;
};

// The changes that bring a database of the stored dictionary to the program's. Raises
// core::EError when no path leads from the stored version, or when the stored dictionary
// is not the one the path starts from (the steps would not give the program's tables).
TUpgradePlan PlanSchemaUpgrade(const IDBSchemaSpec& stored, const IDBSchemaSpec& program,
                               const TSchemaUpgrades& upgrades);

// Upgrades the database whose stored dictionary is stored to the program's, running each
// step of the path in order and storing the program's dictionary (schemastore.h), all in
// the caller's write transaction; the caller rolls it back when this raises. Raises
// core::EError when no path leads from the stored version, or when the stored dictionary
// is not the one the path starts from (the steps would not give the program's tables).
void UpgradeDatabaseSchema(sqlite3* db, const IDBSchemaSpec& stored, const IDBSchemaSpec& program,
                           const TSchemaUpgrades& upgrades);

}  // namespace dataschema
