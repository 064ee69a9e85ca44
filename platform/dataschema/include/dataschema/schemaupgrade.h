// Forward upgrade steps between versions of the data dictionary, and the upgrade of a
// database made with an older version.
//
// Each upgrade leads from one version to a later one by steps that add a table, add a
// field or an index to a table that exists, add a sequence, give a table that exists a
// new layout, or refill the phonetic companions of a table's rows. A step names what it adds;
// the definition is the one of the program's dictionary, as it stood at the upgrade's
// target version: the dictionary of an older version is the program's without what the
// later steps add. So a table added at 1.3.0 and given a field at 1.4.0 is made at 1.3.0
// without that field. Existing rows get an added field's empty value. A record-id or
// unique field, or one that belongs to a key, foreign key or an index no step adds, cannot
// be added by a step: SQLite cannot add it to a table that exists, or the rows would share
// its empty value. An added unique index whose rows already hold duplicates fails the
// upgrade, which then changes nothing. An added sequence starts at its start value.
//
// A new layout ("replace_table", with the table's whole definition before the step under
// "was") rebuilds the table: a field of the new layout takes the old rows' values when the
// old layout had a field of that name and type, not longer (CarriedFields); the other
// fields take their empty value. When the old rows cannot give every record-id field of
// the new layout, a table with rows fails the upgrade, naming the table, and nothing
// changes; so does a copy the new layout refuses (repeated keys, too long texts). No other
// step of the same upgrade may name the table, and no foreign key may point to it.
//
// A refill ("refill_phonetic") sets every phonetic companion of the table's rows
// (phonetickey.h) to the key of its field's value, as the upgrade's dictionary declares
// them: after a step that adds a companion, or with a new version whose key rules changed.
// It reads the rows in batches inside the upgrade's transaction and writes only the rows
// whose companion differs, so running it again changes nothing; a text that is not UTF-8
// fails the upgrade, naming the table. It changes nothing of the dictionary itself.
//
// A sequence (like a field) that no step adds belongs to every older dictionary a path
// implies: refreshing the lock finds it (SchemaLockUpgradeProblem), and a database made
// without it is refused at its upgrade, naming it.
//
// Text form, the "upgrades" member of resources/schema/dictionary.json:
//   [{"from": "1.1.0", "to": "1.2.0", "steps": [{"add_table": "ДЕЛА"},
//                                              {"add_field": "Сумма", "table": "ДЕЛА"},
//                                              {"add_index": "UX_DELA", "table": "ДЕЛА"},
//                                              {"add_sequence": "SEQ_DELA"},
//                                              {"refill_phonetic": "ДЕЛА"},
//                                              {"replace_table": "ЛИЦА", "was": {"name": "ЛИЦА", ...}}]}]
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dataschema/schemaspec.h"

struct sqlite3;

namespace dataschema {

// One step: Sequence set adds that sequence; Replaced set gives Table a new layout;
// RefillPhonetic refills Table's phonetic companions; otherwise Field or Index set adds
// that field or index to Table, and neither set adds the table.
struct TUpgradeStep {
  std::string Table;  // schema-level name
  std::string Field{};
  std::string Index{};
  std::string Sequence{};
  std::string Replaced{};  // the table's definition before the step (JSON of a table file)
  bool RefillPhonetic = false;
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

// What an upgrade does to a database, engine by engine: each change makes a table, adds a
// field or an index to a table that exists, adds a sequence, rebuilds a table in a new
// layout, or refills a table's phonetic companions, in order. Target is the
// dictionary as it stands once the change's upgrade is done (where a new table's foreign
// keys point; Index and Sequence point into it); Dictionaries keeps the intermediate ones
// alive.
struct TUpgradeChange {
  const IDBSchemaSpec* Target = nullptr;
  ITableSpecPtr Table;                      // nullptr for a sequence
  IFieldSpecPtr Field;                      // set: add the field
  const TIndexSpec* Index = nullptr;        // set: add the index
  const TSequenceSpec* Sequence = nullptr;  // set: add the sequence
  ITableSpecPtr Replaced{};                 // set: rebuild this layout of the table as Table
  bool RefillPhonetic = false;              // set: refill Table's phonetic companions
  // Otherwise: make the table.
};
// The fields of after that take the rows' values of before: same name, same type, a size
// not smaller; pairs of (before's field, after's field).
std::vector<std::pair<IFieldSpecPtr, IFieldSpecPtr>> CarriedFields(const ITableSpec& before, const ITableSpec& after);
// The record-id fields of after the rows of before cannot give; empty: the rows can be
// carried (a table without record id needs one carried field).
std::vector<std::string> UncarriedKeyFields(const ITableSpec& before, const ITableSpec& after);
// The refusal of a new layout whose table holds rows (rowCount of them) it cannot carry.
std::string UncarriableRowsText(const TUpgradeChange& change, const std::string& rowCount);
// The fields before and after share by name whose values the new layout cannot take (another
// type, a smaller size): rows holding a value in one of them refuse the upgrade rather than
// lose it. Pairs of (before's field, after's field).
std::vector<std::pair<IFieldSpecPtr, IFieldSpecPtr>> RetypedFields(const ITableSpec& before, const ITableSpec& after);
// The count of before's rows that hold a value other than the empty one (emptyDefault of
// the engine: the column default of a type, "" for none) in a retyped field; "" when no
// field is retyped.
std::string RetypedValuesCountSql(const ITableSpec& before, const ITableSpec& after,
                                  std::string (*emptyDefault)(const std::string& typeId));
// The refusal of a new layout that would empty the values of retyped fields in rowCount rows.
std::string RetypedValuesText(const TUpgradeChange& change, const std::string& rowCount);
// The statements of a new layout, each ended by ";\n": the carried columns copied aside,
// the old table dropped, tableDdl (the engine's CREATE of the new layout with its
// indexes), the rows copied back and the copy dropped. The same text serves SQLite and
// PostgreSQL.
std::string ReplaceTableSql(const TUpgradeChange& change, const std::string& tableDdl);
// What a change adds, for messages: "таблица \"T\"", "индекс \"I\" таблицы \"T\"", ...
std::string UpgradeChangeText(const TUpgradeChange& change);
// The message of a change the database refused; keyRepeated: the database said an added
// unique index meets rows that repeat its key.
std::string UpgradeChangeFailureText(const TUpgradeChange& change, bool keyRepeated, const std::string& message);
struct TUpgradePlan {
  std::string From, To;
  std::vector<IDBSchemaSpecPtr> Dictionaries;
  std::vector<TUpgradeChange> Changes;
};

// The changes that bring a database of the stored dictionary to the program's. Raises
// core::EError when no path leads from the stored version, or when the stored dictionary
// is not the one the path starts from (the steps would not give the program's tables); a
// sequence the two differ by is named.
TUpgradePlan PlanSchemaUpgrade(const IDBSchemaSpec& stored, const IDBSchemaSpec& program,
                               const TSchemaUpgrades& upgrades);

// Upgrades the database whose stored dictionary is stored to the program's, running each
// step of the path in order and storing the program's dictionary (schemastore.h), all in
// the caller's write transaction; the caller rolls it back when this raises. Raises
// core::EError as PlanSchemaUpgrade does, and naming the change that failed (an added
// unique index over rows that already repeat a key).
void UpgradeDatabaseSchema(sqlite3* db, const IDBSchemaSpec& stored, const IDBSchemaSpec& program,
                           const TSchemaUpgrades& upgrades);

}  // namespace dataschema
