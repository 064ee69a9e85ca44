/*
 * Brings a SQLite database from the dictionary stored in it to the program's newer one by listed
 * upgrade steps. Older dictionaries are not kept: they are derived from the JSON of the program's
 * dictionary by undoing the steps, last first. PlanSchemaUpgrade finds the path, checks by hash
 * that the derived start equals the stored dictionary, and turns the steps into changes.
 * UpgradeDatabaseSchema then runs those changes in order and stores the new dictionary last.
 * CheckSchemaUpgrades tests a list of upgrades against the program's dictionary without needing a
 * database.
 */
#include "dataschema/schemaupgrade.h"


#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "core/casefold.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "core/variant.h"
#include "dataschema/phonetickey.h"
#include "dataschema/phoneticrefill.h"
#include "dataschema/qualifiedname.h"
#include "dataschema/schemaddl.h"
#include "dataschema/schemahash.h"
#include "dataschema/schemastore.h"
#include "dataschema/schematext.h"
#include "dataschema/sqlitedb.h"
#include "schemajson.h"

namespace dataschema {

using nlohmann::json;

namespace {

// The prefix and the message are formatted apart, so the placeholders in fmt count only args.
// SchemaSpecBeforeUpgrades relies on [[noreturn]]: its catch block ends in this call and returns
// nothing.
[[noreturn]] void Refuse(const TSchemaUpgrade& u, const std::string& fmt, std::initializer_list<core::Variant> args) {
  throw core::EError(
      core::Format("Ошибка в шагах обновления описания базы данных с версии %s на %s: ", {u.From, u.To}) +
      core::Format(fmt, args));
}

bool SameVersion(std::string_view a, std::string_view b) { return CompareSchemaVersions(a, b) == 0; }

// A step has no kind member; its kind shows in which members are set. The table case has to come
// last, since several other kinds set Table as well.
std::string StepText(const TUpgradeStep& s) {
  if (s.RefillPhonetic) return core::Format("фонетические ключи таблицы \"%s\"", {s.Table});
  if (!s.Replaced.empty()) return core::Format("новое описание таблицы \"%s\"", {s.Table});
  if (!s.Sequence.empty()) return core::Format("последовательность \"%s\"", {s.Sequence});
  if (!s.Index.empty()) return core::Format("индекс \"%s\" таблицы \"%s\"", {s.Index, s.Table});
  return s.Field.empty() ? core::Format("таблица \"%s\"", {s.Table})
                         : core::Format("поле \"%s.%s\"", {s.Table, s.Field});
}

bool AddsTable(const TUpgradeStep& s) {
  return s.Sequence.empty() && s.Index.empty() && s.Field.empty() && s.Replaced.empty() && !s.RefillPhonetic;
}

// The index of the object in items whose "name" is name (without regard to case).
json::iterator FindNamed(json& items, const std::string& name) {
  for (auto it = items.begin(); it != items.end(); ++it) {
    if (core::SameText(it->at("name").get<std::string>(), name)) return it;
  }
  return items.end();
}

// Takes out of the dictionary's JSON what one step added.
void Undo(json& j, const TSchemaUpgrade& u, const TUpgradeStep& s) {
  if (s.RefillPhonetic) return;  // it adds nothing
  if (!s.Sequence.empty()) {
    // Stands in for a missing list, so that the search ends at end() and the same refusal covers
    // "no list" and "not in the list".
    json none = json::array();
    json& sequences = j.contains("sequences") ? j.at("sequences") : none;
    auto sequence = FindNamed(sequences, s.Sequence);
    if (sequence == sequences.end()) Refuse(u, "%s: в версии %s последовательности нет", {StepText(s), u.To});
    // The list may be left empty; ReadSchemaSequences treats that like a missing one.
    sequences.erase(sequence);
    return;
  }
  json& tables = j.at("tables");
  auto table = FindNamed(tables, s.Table);
  if (table == tables.end()) Refuse(u, "%s: в версии %s таблицы нет", {StepText(s), u.To});
  // The former description takes the place of the present one at the same position, so the order
  // of the tables does not change.
  if (!s.Replaced.empty()) {
    *table = json::parse(s.Replaced);
    return;
  }
  if (!s.Index.empty()) {
    json none = json::array();
    json& indexes = table->contains("indexes") ? table->at("indexes") : none;
    auto index = FindNamed(indexes, s.Index);
    if (index == indexes.end()) Refuse(u, "%s: в версии %s индекса нет", {StepText(s), u.To});
    indexes.erase(index);
    return;
  }
  // With no field, index, sequence or replacement set, the step added the whole table, and its
  // fields, keys and indexes go with it.
  if (s.Field.empty()) {
    tables.erase(table);
    return;
  }
  json& fields = table->at("fields");
  auto field = FindNamed(fields, s.Field);
  if (field == fields.end()) Refuse(u, "%s: в версии %s поля нет", {StepText(s), u.To});
  fields.erase(field);
  // A phonetic companion added by the step was no field's companion before it.
  for (json& other : fields) {
    if (other.contains("phonetic") && core::SameText(other.at("phonetic").get<std::string>(), s.Field))
      other.erase("phonetic");
  }
}

using TNameSet = std::set<std::string, core::TextLess>;

// A field SQLite can add to a table that exists, its rows taking the empty value: no
// record-id or unique field (the rows would share the value), no field of a key, foreign
// key or index. An index a step adds is made after its fields (the older dictionaries the
// steps imply are checked to be valid, which catches the other order).
void CheckAddable(const TSchemaUpgrade& u, const ITableSpec& table, const IFieldSpec& field,
                  const TNameSet& steppedIndexes) {
  auto holds = [&](const std::vector<std::string>& fields) {
    for (const std::string& f : fields) {
      if (core::SameText(f, field.Name())) return true;
    }
    return false;
  };
  // Gathers all the reasons against adding the field, so that one refusal at the end covers them.
  bool held = field.IsRecordId() || field.IsUnique();
  for (const TForeignKeySpec& k : table.ForeignKeys()) held = held || holds(k.Fields);
  for (const TUniqueKeySpec& k : table.UniqueKeys()) held = held || holds(k.Fields);
  for (const TIndexSpec& k : table.Indexes()) {
    // The set holds indexes added by any upgrade in the list, not just by u. If 1 to 2 adds an
    // index on F and 2 to 3 adds F, the field passes here, but the derived dictionary 2 then has
    // an index on a field it lacks.
    if (steppedIndexes.count(k.Name)) continue;
    held = held || holds(k.Fields);
    for (const TIndexCondition& c : k.Where) held = held || core::SameText(c.Field, field.Name());
  }
  if (held)
    Refuse(u,
           "поле \"%s.%s\" уникально или входит в идентификатор записи, ключ или индекс и не может быть добавлено к "
           "существующей таблице",
           {table.Name(), field.Name()});
}

// What tells the sequences of a stored dictionary from those the path starts from: a
// sequence added to the dictionary without a step, or one a step adds that the database
// has already.
std::string SequenceDifference(const IDBSchemaSpec& stored, const IDBSchemaSpec& start) {
  // Each part begins with "; " because the caller appends the result to a finished sentence. It is
  // empty when the sequences agree by name; start values are not compared.
  std::string out;
  for (const TSequenceSpec& q : start.Sequences()) {
    if (!stored.FindSequence(q.Name))
      out += core::Format("; в базе данных нет последовательности \"%s\": её добавляет не шаг обновления", {q.Name});
  }
  for (const TSequenceSpec& q : stored.Sequences()) {
    if (!start.FindSequence(q.Name))
      out += core::Format("; последовательность \"%s\" в базе данных уже есть", {q.Name});
  }
  return out;
}

}  // namespace

// The first member name recognised decides a step's kind, and CheckMembers then refuses whatever
// does not belong to that kind. A step with both "add_table" and "add_index" is thus an error and
// not a choice between the two. A step with none of the known names ends in the last branch and
// fails there.
TSchemaUpgrades LoadSchemaUpgradesFromText(std::string_view text) {
  try {
    json j = json::parse(text.begin(), text.end());
    if (!j.is_array()) throw core::EError("Ошибка в описании базы данных: шаги обновления должны быть списком");
    TSchemaUpgrades out;
    for (const json& ju : j) {
      detail::CheckMembers(ju, {"from", "to", "steps"}, "обновление");
      TSchemaUpgrade u{ju.at("from").get<std::string>(), ju.at("to").get<std::string>(), {}};
      for (const json& js : ju.at("steps")) {
        TUpgradeStep step;
        if (js.contains("replace_table")) {
          detail::CheckMembers(js, {"replace_table", "was"}, "шаг обновления");
          step.Table = js.at("replace_table").get<std::string>();
          const json& was = js.at("was");
          // "was" must describe the same table, because Undo puts it in the table's place and
          // steps undone after that look the table up by name.
          if (!was.is_object() || !was.contains("name") || !was.at("name").is_string() ||
              !core::SameText(was.at("name").get<std::string>(), step.Table))
            throw core::EError(core::Format(
                "Ошибка в описании базы данных: шаг нового описания таблицы \"%s\" должен содержать в \"was\" "
                "прежнее описание этой таблицы",
                {step.Table}));
          // Kept as JSON text. Its fields and keys are checked only when an older dictionary is
          // built from it.
          step.Replaced = was.dump();
        } else if (js.contains("refill_phonetic")) {
          detail::CheckMembers(js, {"refill_phonetic"}, "шаг обновления");
          step.Table = js.at("refill_phonetic").get<std::string>();
          step.RefillPhonetic = true;
        } else if (js.contains("add_table")) {
          detail::CheckMembers(js, {"add_table"}, "шаг обновления");
          step.Table = js.at("add_table").get<std::string>();
        } else if (js.contains("add_sequence")) {
          detail::CheckMembers(js, {"add_sequence"}, "шаг обновления");
          step.Sequence = js.at("add_sequence").get<std::string>();
        } else if (js.contains("add_index")) {
          detail::CheckMembers(js, {"add_index", "table"}, "шаг обновления");
          step.Table = js.at("table").get<std::string>();
          step.Index = js.at("add_index").get<std::string>();
        } else {
          detail::CheckMembers(js, {"add_field", "table"}, "шаг обновления");
          step.Table = js.at("table").get<std::string>();
          step.Field = js.at("add_field").get<std::string>();
        }
        u.Steps.push_back(std::move(step));
      }
      out.push_back(std::move(u));
    }
    return out;
  } catch (const json::exception& e) {
    throw core::EError(std::string("Повреждённые шаги обновления описания базы данных: ") + e.what());
  }
}

// The reverse of LoadSchemaUpgradesFromText. Replaced is parsed again so that "was" is written as
// an object and not as a quoted string.
std::string SchemaUpgradesToText(const TSchemaUpgrades& upgrades) {
  json out = json::array();
  for (const TSchemaUpgrade& u : upgrades) {
    json steps = json::array();
    for (const TUpgradeStep& s : u.Steps) {
      if (!s.Replaced.empty())
        steps.push_back({{"replace_table", s.Table}, {"was", json::parse(s.Replaced)}});
      else if (s.RefillPhonetic)
        steps.push_back({{"refill_phonetic", s.Table}});
      else if (!s.Sequence.empty())
        steps.push_back({{"add_sequence", s.Sequence}});
      else if (!s.Index.empty())
        steps.push_back({{"add_index", s.Index}, {"table", s.Table}});
      else if (!s.Field.empty())
        steps.push_back({{"add_field", s.Field}, {"table", s.Table}});
      else
        steps.push_back({{"add_table", s.Table}});
    }
    out.push_back({{"from", u.From}, {"to", u.To}, {"steps", std::move(steps)}});
  }
  return out.dump();
}

// Follows one chain without trying alternatives, which is enough because CheckSchemaUpgrades
// refuses two upgrades from one version. The result is empty both when there is no path and when
// from already equals to. With upgrades 1 to 2 and 2 to 4, going from 1 to 4 gives both; going
// from 1 to 3 also reaches 4, which is not 3, and gives an empty path.
std::vector<TSchemaUpgrade> FindUpgradePath(const TSchemaUpgrades& upgrades, std::string_view from,
                                            std::string_view to) {
  std::vector<TSchemaUpgrade> path;
  std::string at(from);
  // Each upgrade rises, so a path is never longer than the list.
  while (!SameVersion(at, to) && path.size() < upgrades.size()) {
    const TSchemaUpgrade* next = nullptr;
    for (const TSchemaUpgrade& u : upgrades) {
      // Keeps the first match. The second condition skips an upgrade that does not rise and so
      // could lead round in a circle.
      if (SameVersion(u.From, at) && CompareSchemaVersions(u.To, at) > 0) next = next ? next : &u;
    }
    if (!next) return {};
    path.push_back(*next);
    at = next->To;
  }
  return SameVersion(at, to) ? path : std::vector<TSchemaUpgrade>{};
}

// The path must end at the program's version, since undoing starts from the program's dictionary.
// The result is the dictionary of the version from which the path's first upgrade starts.
IDBSchemaSpecPtr SchemaSpecBeforeUpgrades(const IDBSchemaSpec& program, const std::vector<TSchemaUpgrade>& path) {
  if (path.empty()) throw core::EContractFailed("SchemaSpecBeforeUpgrades: пустой путь обновления");
  json j = detail::SchemaSpecToJson(program, true);
  // Backwards, because a later step may rest on an earlier one. If 1 to 2 adds table T and 2 to 3
  // adds field T.F, the field has to go first; the other way round T would be gone and undoing the
  // field would be refused.
  for (auto u = path.rbegin(); u != path.rend(); ++u) {
    for (auto s = u->Steps.rbegin(); s != u->Steps.rend(); ++s) Undo(j, *u, *s);
  }
  j["version"] = path.front().From;
  try {
    // Loading the text puts the result through all the checks of a normal dictionary. It also lets
    // repeated calls share one object while somebody still holds it.
    return LoadSchemaSpecFromText(j.dump());
  } catch (const core::EError& e) {
    Refuse(path.front(), "описание версии %s без добавленного шагами неверно: %s",
           {path.front().From, std::string(e.what())});
  }
}

void CheckSchemaUpgrades(const IDBSchemaSpec& program, const TSchemaUpgrades& upgrades) {
  // Filled from all upgrades before the checks begin, because a field added by an early upgrade
  // may belong to an index that a later one adds.
  std::map<std::string, TNameSet, core::TextLess> steppedIndexes;  // by table
  for (const TSchemaUpgrade& u : upgrades) {
    for (const TUpgradeStep& s : u.Steps) {
      if (!s.Index.empty()) steppedIndexes[s.Table].insert(s.Index);
    }
  }
  std::vector<std::string> froms;
  for (const TSchemaUpgrade& u : upgrades) {
    try {
      // CompareSchemaVersions throws EConvertError for a malformed version; the catch below turns
      // that into a refusal naming the upgrade.
      if (CompareSchemaVersions(u.From, u.To) >= 0) Refuse(u, "версия должна расти", {});
      if (CompareSchemaVersions(u.To, program.Version()) > 0)
        Refuse(u, "версия %s новее версии описания %s", {u.To, program.Version()});
    } catch (const core::EConvertError& e) {
      Refuse(u, "%s", {std::string(e.what())});
    }
    // FindUpgradePath would take the first of two such upgrades and pass over the second.
    for (const std::string& f : froms) {
      if (SameVersion(f, u.From)) Refuse(u, "с версии %s описано два обновления", {u.From});
    }
    froms.push_back(u.From);
    for (const TUpgradeStep& s : u.Steps) {
      if (!s.Sequence.empty()) {
        // Steps of old upgrades are also looked up in the program's dictionary. What they added
        // must still be there, because Undo works back from that dictionary.
        if (!program.FindSequence(s.Sequence)) Refuse(u, "%s: в описании нет такой последовательности", {StepText(s)});
        continue;
      }
      ITableSpecPtr table;
      if (!program.TryGetTableSpec(s.Table, table)) Refuse(u, "%s: в описании нет такой таблицы", {StepText(s)});
      if (AddsTable(s)) continue;
      if (s.RefillPhonetic) {
        if (PhoneticPairs(*table).empty()) Refuse(u, "%s: у таблицы нет фонетических ключей", {StepText(s)});
        continue;
      }
      if (!s.Replaced.empty()) {
        // A replaced table is created at once in the layout the upgrade ends with, so a field
        // added by another step of the same upgrade would already exist. Sequence and phonetic
        // refill steps do not change the layout and are let through.
        for (const TUpgradeStep& other : u.Steps) {
          if (&other != &s && other.Sequence.empty() && !other.RefillPhonetic && core::SameText(other.Table, s.Table))
            Refuse(u, "%s: то же обновление не может менять таблицу другим шагом (%s)", {StepText(s), StepText(other)});
        }
        // Replacing drops the table. With foreign keys enforced, SQLite deletes the rows before a
        // drop, which would fail on referring rows or set off their ON DELETE actions. A key from
        // the table to itself is refused too.
        for (const ITableSpecPtr& t : program.Tables()) {
          for (const TForeignKeySpec& k : t->ForeignKeys()) {
            if (core::SameText(k.RefTable, s.Table))
              Refuse(u, "%s: на таблицу указывает внешний ключ \"%s\" таблицы \"%s\"",
                     {StepText(s), k.Name, t->Name()});
          }
        }
        continue;
      }
      if (!s.Index.empty()) {
        if (!table->FindIndex(s.Index)) Refuse(u, "%s: в описании нет такого индекса", {StepText(s)});
      } else {
        IFieldSpecPtr field = table->FindField(s.Field);
        if (!field) Refuse(u, "%s: в описании нет такого поля", {StepText(s)});
        CheckAddable(u, *table, *field, steppedIndexes[s.Table]);
      }
      // A new table is created from the dictionary after the upgrade and so has its fields
      // already. If 1 to 2 adds T, which has F in dictionary 2, a step adding T.F in that upgrade
      // would add the column twice.
      for (const TUpgradeStep& other : u.Steps) {
        if (AddsTable(other) && core::SameText(other.Table, s.Table))
          Refuse(u, "%s добавлено в таблицу, которую добавляет то же обновление", {StepText(s)});
      }
    }
  }
  // Runs after the loop above, so every version has at most one upgrade leading on from it.
  for (const TSchemaUpgrade& u : upgrades) {
    std::vector<TSchemaUpgrade> path = FindUpgradePath(upgrades, u.From, program.Version());
    if (path.empty()) Refuse(u, "от версии %s нет пути к версии описания %s", {u.To, program.Version()});
    // Called only for its checks: it throws when undoing the steps does not leave a valid
    // dictionary, and the result is dropped.
    SchemaSpecBeforeUpgrades(program, path);
  }
}

TUpgradePlan PlanSchemaUpgrade(const IDBSchemaSpec& stored, const IDBSchemaSpec& program,
                               const TSchemaUpgrades& upgrades) {
  std::vector<TSchemaUpgrade> path = FindUpgradePath(upgrades, stored.Version(), program.Version());
  if (path.empty())
    throw core::EError(
        core::Format("Шага обновления с версии %s на версию %s нет", {stored.Version(), program.Version()}));
  IDBSchemaSpecPtr start = SchemaSpecBeforeUpgrades(program, path);
  // The steps are right only for the exact dictionary they were written against. A database whose
  // dictionary differs is refused before anything in it is changed.
  if (SchemaSpecHash(*start) != SchemaSpecHash(stored))
    throw core::EError(
        core::Format("Сохранённое описание базы данных версии %s отличается от того, с которого начинаются шаги "
                     "обновления",
                     {stored.Version()}) +
        SequenceDifference(stored, *start));
  TUpgradePlan plan{stored.Version(), program.Version(), {}, {}};
  for (std::size_t k = 0; k < path.size(); ++k) {
    // The dictionary as it stands after upgrade k. On a path 1 to 2, 2 to 3, 3 to 4, k = 0 undoes
    // the last two upgrades and gives dictionary 2, k = 1 gives dictionary 3, and k = 2 is the
    // program's own.
    const IDBSchemaSpec* target = &program;
    if (k + 1 < path.size()) {
      // The changes hold plain Target pointers, so the plan itself has to own the derived
      // dictionaries. The program's dictionary is not owned and must outlive the plan.
      plan.Dictionaries.push_back(SchemaSpecBeforeUpgrades(program, {path.begin() + k + 1, path.end()}));
      target = plan.Dictionaries.back().get();
    }
    // For the first upgrade the start dictionary is at hand. For later ones it is derived at the
    // first replacing step and reused by the rest, since deriving means undoing steps and parsing
    // again.
    const IDBSchemaSpec* before = k == 0 ? start.get() : nullptr;
    for (const TUpgradeStep& s : path[k].Steps) {
      TUpgradeChange change{target, nullptr, nullptr, nullptr, nullptr};
      if (!s.Replaced.empty()) {
        // The layout before is the one of the dictionary this upgrade starts from.
        if (!before) {
          plan.Dictionaries.push_back(SchemaSpecBeforeUpgrades(program, {path.begin() + k, path.end()}));
          before = plan.Dictionaries.back().get();
        }
        change.Table = GetTableSpecByName(*target, s.Table);
        change.Replaced = GetTableSpecByName(*before, s.Table);
      } else if (!s.Sequence.empty()) {
        change.Sequence = target->FindSequence(s.Sequence);
      } else if (s.RefillPhonetic) {
        change.Table = GetTableSpecByName(*target, s.Table);
        change.RefillPhonetic = true;
      } else {
        change.Table = GetTableSpecByName(*target, s.Table);
        if (!s.Field.empty()) change.Field = change.Table->FieldByName(s.Field);
        if (!s.Index.empty()) change.Index = change.Table->FindIndex(s.Index);
      }
      plan.Changes.push_back(std::move(change));
    }
  }
  return plan;
}

// Refilling and replacing are tested first because they set Table just as adding a table does; the
// last line is reached only when nothing but the table is set.
std::string UpgradeChangeText(const TUpgradeChange& c) {
  if (c.RefillPhonetic) return core::Format("фонетические ключи таблицы \"%s\"", {c.Table->Name()});
  if (c.Replaced) return core::Format("новое описание таблицы \"%s\"", {c.Table->Name()});
  if (c.Sequence) return core::Format("последовательность \"%s\"", {c.Sequence->Name});
  if (c.Index)
    return core::Format(c.Index->Unique ? "уникальный индекс \"%s\" таблицы \"%s\"" : "индекс \"%s\" таблицы \"%s\"",
                        {c.Index->Name, c.Table->Name()});
  if (c.Field) return core::Format("поле \"%s.%s\"", {c.Table->Name(), c.Field->Name()});
  return core::Format("таблица \"%s\"", {c.Table->Name()});
}

// A repeated key gets its own wording only for an index change, where it means that existing rows
// already clash.
std::string UpgradeChangeFailureText(const TUpgradeChange& change, bool keyRepeated, const std::string& message) {
  if (keyRepeated && change.Index)
    return core::Format(
        "Шаг обновления не выполнен: %s не создан: в таблице уже есть строки с одинаковым значением его ключа (%s)",
        {UpgradeChangeText(change), message});
  return core::Format("Шаг обновления не выполнен: %s: %s", {UpgradeChangeText(change), message});
}

namespace {

// A refusal already worded for the user.
struct TUncarriableRows : core::EError {
  using core::EError::EError;
};

// The count stays text because callers only compare it with "0" or quote it in a message.
std::string CountOf(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) throw core::EError(sqlite3_errmsg(db));
  std::string count = "0";
  if (sqlite3_step(statement) == SQLITE_ROW) count = std::to_string(sqlite3_column_int64(statement, 0));
  sqlite3_finalize(statement);
  return count;
}

std::string RowCount(sqlite3* db, const ITableSpec& table) {
  return CountOf(db, "SELECT count(*) FROM " + DoubleQuoteIdentifier(table.NativeName()));
}

// The first key the rows repeat, named by the index's parts ("" when it cannot be read).
std::string RepeatedIndexKey(sqlite3* db, const ITableSpec& table, const TIndexSpec& index) {
  // Called while another error is being reported, so a statement that cannot be prepared gives an
  // empty string instead of throwing, and the first error is not lost.
  const std::string sql = GenerateSqliteRepeatedIndexKeySql(table, index);
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) return {};
  std::vector<std::string> values;
  if (sqlite3_step(statement) == SQLITE_ROW)
    for (int i = 0; i < sqlite3_column_count(statement); ++i) {
      // SQLite returns a null pointer for a NULL value, which must not reach std::string.
      const unsigned char* text = sqlite3_column_text(statement, i);
      values.push_back(text ? reinterpret_cast<const char*>(text) : "NULL");
    }
  sqlite3_finalize(statement);
  return values.empty() ? std::string() : IndexKeyText(index, values);
}

}  // namespace

// Pairs of old and new field whose values can be copied unchanged: same name, same type and no
// smaller size, with 0 counting as unlimited. From 50 to 100 or from 50 to 0 is carried; from 100
// to 50 or from 0 to 50 is not. The pairs follow the order of the new fields.
std::vector<std::pair<IFieldSpecPtr, IFieldSpecPtr>> CarriedFields(const ITableSpec& before, const ITableSpec& after) {
  std::vector<std::pair<IFieldSpecPtr, IFieldSpecPtr>> out;
  for (const IFieldSpecPtr& field : after.Fields()) {
    IFieldSpecPtr old = before.FindField(field->Name());
    if (!old || old->TypeId() != field->TypeId()) continue;
    if (field->Size() != 0 && (old->Size() == 0 || old->Size() > field->Size())) continue;
    out.emplace_back(old, field);
  }
  return out;
}

// An empty result means that rows can be copied. If ID is the record id and shrinks from 20 to 10,
// the result is ID, for the new rows would have no key values.
std::vector<std::string> UncarriedKeyFields(const ITableSpec& before, const ITableSpec& after) {
  const auto carried = CarriedFields(before, after);
  auto isCarried = [&](const std::string& name) {
    for (const auto& pair : carried) {
      if (core::SameText(pair.second->Name(), name)) return true;
    }
    return false;
  };
  std::vector<std::string> out;
  for (const std::string& key : after.RecordIdFieldNames()) {
    if (!isCarried(key)) out.push_back(key);
  }
  // Without a record id one carried field is enough. "*" says that not even one is carried; it is
  // a mark and not a field name.
  if (after.RecordIdFieldNames().empty() && carried.empty()) out.push_back("*");
  return out;
}

std::string UncarriableRowsText(const TUpgradeChange& change, const std::string& rowCount) {
  std::string keys;
  // Dropping "*" leaves keys empty, which selects the wording that not one field can be carried.
  for (const std::string& key : UncarriedKeyFields(*change.Replaced, *change.Table)) {
    if (key == "*") continue;
    keys += (keys.empty() ? "\"" : ", \"") + key + "\"";
  }
  return core::Format(
      "Шаг обновления не выполнен: таблица \"%s\" получает новое описание, а её строки (%s) в него перенести нельзя: "
      "в прежнем описании нет значений %s",
      {change.Table->Name(), rowCount, keys.empty() ? std::string("ни одного поля") : "поля ключа " + keys});
}

// Fields present in both layouts by name whose type or size keeps them from being carried. A field
// that the new layout lacks is not listed, so its values do not hold the upgrade back.
std::vector<std::pair<IFieldSpecPtr, IFieldSpecPtr>> RetypedFields(const ITableSpec& before, const ITableSpec& after) {
  const auto carried = CarriedFields(before, after);
  std::vector<std::pair<IFieldSpecPtr, IFieldSpecPtr>> out;
  for (const IFieldSpecPtr& field : after.Fields()) {
    IFieldSpecPtr old = before.FindField(field->Name());
    if (!old) continue;
    // Compares pointers, not names: both sides come from after.Fields().
    const bool isCarried =
        std::any_of(carried.begin(), carried.end(), [&](const auto& pair) { return pair.second == field; });
    if (!isCarried) out.emplace_back(old, field);
  }
  return out;
}

// Counts the rows holding a real value in at least one such field; NULL and the type's empty
// default do not count. With A whose empty value is '' and B without one, the condition is ("A" IS
// NOT NULL AND "A" <> '') OR ("B" IS NOT NULL). The result is empty when no field is retyped, and
// then there is nothing to run. emptyDefault supplies the literals of the database in use.
std::string RetypedValuesCountSql(const ITableSpec& before, const ITableSpec& after,
                                  std::string (*emptyDefault)(const std::string& typeId)) {
  std::string where;
  for (const auto& [old, field] : RetypedFields(before, after)) {
    const std::string column = DoubleQuoteIdentifier(old->NativeName());
    const std::string empty = emptyDefault(old->TypeId());
    where += (where.empty() ? "(" : " OR (") + column + " IS NOT NULL" +
             (empty.empty() ? std::string() : " AND " + column + " <> " + empty) + ")";
  }
  if (where.empty()) return {};
  return "SELECT count(*) FROM " + DoubleQuoteIdentifier(before.NativeName()) + " WHERE " + where;
}

std::string RetypedValuesText(const TUpgradeChange& change, const std::string& rowCount) {
  std::string fields;
  for (const auto& pair : RetypedFields(*change.Replaced, *change.Table))
    fields += (fields.empty() ? "\"" : ", \"") + pair.second->Name() + "\"";
  return core::Format(
      "Шаг обновления не выполнен: таблица \"%s\" получает новое описание, в котором значения полей %s строк (%s) "
      "сохранить нельзя: их тип или размер меняется. Очистите или перенесите эти значения и повторите обновление",
      {change.Table->Name(), fields, rowCount});
}

// Copies the rows aside, drops the table, creates it anew and copies the rows back. tableDdl has
// to end its last statement itself, since the INSERT is joined straight on to it. New fields that
// are not carried are absent from the INSERT and take what the new table gives by default.
std::string ReplaceTableSql(const TUpgradeChange& change, const std::string& tableDdl) {
  const std::string table = DoubleQuoteIdentifier(change.Replaced->NativeName());
  const std::string aside = DoubleQuoteIdentifier(change.Replaced->NativeName() + "__BEFORE");
  const auto carried = CarriedFields(*change.Replaced, *change.Table);
  std::string select, columns;
  for (const auto& [old, field] : carried) {
    const std::string column = DoubleQuoteIdentifier(field->NativeName());
    // The copy aside already gets the new column names, so one column list serves both sides of
    // the INSERT. For a native name a that becomes b, this gives "a" AS "b".
    select += (select.empty() ? "" : ", ") + DoubleQuoteIdentifier(old->NativeName()) + " AS " + column;
    columns += (columns.empty() ? "" : ", ") + column;
  }
  // No rows are lost here: when nothing is carried, UncarriedKeyFields is not empty, and
  // UpgradeDatabaseSchema has then made sure that the table has no rows.
  if (carried.empty()) return "DROP TABLE " + table + ";\n" + tableDdl;
  return "CREATE TABLE " + aside + " AS SELECT " + select + " FROM " + table + ";\n" + "DROP TABLE " + table + ";\n" +
         tableDdl + "INSERT INTO " + DoubleQuoteIdentifier(change.Table->NativeName()) + " (" + columns + ") SELECT " +
         columns + " FROM " + aside + ";\n" + "DROP TABLE " + aside + ";\n";
}

void UpgradeDatabaseSchema(sqlite3* db, const IDBSchemaSpec& stored, const IDBSchemaSpec& program,
                           const TSchemaUpgrades& upgrades) {
  // Binding the loop to a member of the returned plan keeps the whole plan alive until the loop
  // ends, and the Target pointers need its Dictionaries. Copying Changes out of a temporary plan
  // would leave them dangling.
  for (const TUpgradeChange& c : PlanSchemaUpgrade(stored, program, upgrades).Changes) {
    try {
      if (c.Replaced) {
        // An empty table may be replaced whatever its keys; only existing rows that cannot be
        // copied stop the upgrade.
        if (!UncarriedKeyFields(*c.Replaced, *c.Table).empty()) {
          const std::string rows = RowCount(db, *c.Replaced);
          if (rows != "0") throw TUncarriableRows(UncarriableRowsText(c, rows));
        }
        // Rows that can be copied may still hold values in fields that cannot. Both checks have to
        // come before the SQL below, which drops the old table.
        const std::string retyped = RetypedValuesCountSql(*c.Replaced, *c.Table, &SqliteEmptyDefault);
        if (!retyped.empty()) {
          const std::string rows = CountOf(db, retyped);
          if (rows != "0") throw TUncarriableRows(RetypedValuesText(c, rows));
        }
        ExecSql(db, ReplaceTableSql(c, GenerateSqliteTableDdl(*c.Target, *c.Table)));
      } else if (c.RefillPhonetic)
        RefillPhoneticCompanions(db, *c.Table);
      else if (c.Sequence)
        ExecSql(db, GenerateSqliteSequenceDdl(*c.Sequence));
      else if (c.Index)
        ExecSql(db, GenerateSqliteIndexDdl(*c.Table, *c.Index));
      else if (c.Field)
        ExecSql(db, GenerateSqliteAddColumnDdl(*c.Table, *c.Field));
      else
        ExecSql(db, GenerateSqliteTableDdl(*c.Target, *c.Table));
    } catch (const TUncarriableRows&) {
      // This type is itself an EError, so it is caught first; the next handler would put a second
      // "step not carried out" text around a finished message.
      throw;
    } catch (const core::EError& e) {
      // Read before anything else runs on the connection: RepeatedIndexKey executes a statement of
      // its own, which replaces the error code.
      const bool keyRepeated = sqlite3_extended_errcode(db) == SQLITE_CONSTRAINT_UNIQUE;
      std::string message = e.what();
      if (keyRepeated && c.Index) {
        const std::string key = RepeatedIndexKey(db, *c.Table, *c.Index);
        if (!key.empty()) message = core::Format("повторяется %s; %s", {key, message});
      }
      throw core::EError(UpgradeChangeFailureText(c, keyRepeated, message));
    }
  }
  // Reached only when all the changes have succeeded. A failed change throws before this, so the
  // new dictionary is not recorded for a database that did not get there.
  StoreSchemaSpec(db, program);
}

}  // namespace dataschema
