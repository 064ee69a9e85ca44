#include "qel/core/serverwriterules.h"

#include <map>
#include <memory>
#include <optional>
#include <set>

#include "appserver/server.h"
#include "appserver/writerules.h"
#include "appserverbridge/engine_sql_translation.h"
#include "core/casefold.h"
#include "core/exceptions.h"
#include "dataschema/codecompare.h"
#include "dataschema/codevalue.h"
#include "dataschema/schemastore.h"
#include "qel/core/enginereads.h"
#include "qel/core/departaccesscheck.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qeldbc_extra.h"
#include "qel/core/serverdepartchecks.h"
#include "qel/core/tablerestrictions.h"
#include "sqlmodel/predicates.h"

namespace qel {

using namespace stmtree;

const std::vector<std::string> kProgramSettingKeys = {dataschema::kDictionarySettingKey,
                                                      dataschema::kDictionaryVersionKey, "nax.region_id"};
const char* const kProgramSettingRefusal = "Настройки программы изменяет только сама программа";

namespace {

const char* const kDepartLockRuleName = "qel: department lock";
const char* const kOwnerRuleName = "qel: desk-menu storage owner";
const char* const kSettingsRuleName = "qel: program settings";
const char* const kDutyControlsRuleName = "qel: duty controls by department";
const char* const kWriteRuleDepartField = "КодОМ";
constexpr int kAlgorithmOwnDepart = 1;
constexpr int kAlgorithmDepartAndBelow = 3;
constexpr std::int64_t kEventCategory = 2;

using TCodes = std::vector<dataschema::TCodeValue>;

IPredicatePtr Never() {
  return Compare(Value(core::Variant(1), "INTEGER"), coEqual, Value(core::Variant(0), "INTEGER"));
}

// field holds one of the codes.
IPredicatePtr OneOf(IColumnExpressionPtr field, const TCodes& codes) {
  if (codes.empty()) return Never();
  TPredicateArray equal;
  for (const dataschema::TCodeValue& code : codes) equal.push_back(Compare(field, coEqual, Value(code)));
  return equal.size() == 1 ? equal.front() : Or(equal);
}

ISelectPtr Any(std::string_view table, const std::string& alias, IPredicatePtr where) {
  return QuerySelect()->Column(Expression("1"))->From(std::string(table), alias)->Where(where);
}

// The values of a field of the table's rows that meet the condition. A rule's condition names
// the row it holds only outside such sub-selects: the engine writes the row's fields without
// a table name, and inside a sub-select over a table with a field of the same name that name
// would mean the sub-select's own field.
ISelectPtr ValuesOf(std::string_view table, const std::string& alias, const char* field, IPredicatePtr where) {
  return QuerySelect()->Column(QRName(alias, field))->From(std::string(table), alias)->Where(where);
}

// A rule made per session whose conditions were distilled at login: by table, the predicate
// over the table's rows under kRestrictedTableAlias.
class TTableConditionsRule : public apsbridge::ITreeWriteRule {
 public:
  using TMap = std::map<std::string, std::unique_ptr<TPredicate>, core::TextLess>;
  TTableConditionsRule(TMap conditions, std::string refusal)
      : conditions_(std::move(conditions)), refusal_(std::move(refusal)) {}

  bool Holds(const std::string& tableName) const override { return conditions_.count(tableName) != 0; }
  std::string Refusal() const override { return refusal_; }

 protected:
  bool AddCondition(const std::string& tableName, TConditions& conditions) const {
    auto found = conditions_.find(tableName);
    if (found == conditions_.end()) return false;
    std::unique_ptr<TPredicate> clone = found->second->CloneAs<TPredicate>();
    ReplaceAliasParts(*clone, tableName, "");
    conditions.AddCondition(std::move(clone));
    return true;
  }

 private:
  TMap conditions_;
  std::string refusal_;
};

// ---- what the session's rules are made from

using TSessionUser = detail::TEngineSessionUser;

core::Variant WriteRuleCell(const core::VariantArray& row, size_t i) {
  return i < row.size() ? row[i] : core::Variant::Null();
}

TSessionUser ReadSessionUser(const appserver::TSessionInfo& session, appserver::IEngine& engine,
                             appserver::IEngineSession& db) {
  return detail::ReadEngineSessionUser(session.Login, engine, db);
}

bool PassesAlgorithm(int algorithm, const dataschema::TCodeValue& user, const dataschema::TCodeValue& organ) {
  const int relation = dataschema::CompareCodeValues(user, organ);
  if (algorithm == kAlgorithmOwnDepart) return relation == dataschema::kCodesEqual;
  return relation == dataschema::kCodesEqual || relation == dataschema::kSecondIsChild ||
         relation == dataschema::kSecondIsDescendant;
}

// The departments (S_OVD "КодОМ") whose territorial organ passes each algorithm for the user;
// and the codes that pass it themselves, as the tables' own rules compare them (the user's
// organ and the S_OVD codes equal to it or below it).
struct TPassingDeparts {
  TCodes ByOrgan[2];  // algorithm 1, algorithm 3
  TCodes Direct[2];
  const TCodes& For(int algorithm) const { return ByOrgan[algorithm == kAlgorithmOwnDepart ? 0 : 1]; }
  const TCodes& DirectFor(int algorithm) const { return Direct[algorithm == kAlgorithmOwnDepart ? 0 : 1]; }
};

TPassingDeparts ReadPassingDeparts(const TSessionUser& user, appserver::IEngine& engine,
                                   appserver::IEngineSession& db) {
  TPassingDeparts passing;
  if (user.Territorial.IsNull()) return passing;
  const std::vector<core::VariantArray> rows =
      detail::ReadEngineRows(engine, db,
                             Cursor()->SetSelect(QuerySelect()
                                                     ->Column(QRName("o", kWriteRuleDepartField))
                                                     ->Column(QRName("o", "Терр.орган"))
                                                     ->From(std::string(snS_OVD), "o")));
  for (const core::VariantArray& row : rows) {
    if (WriteRuleCell(row, 0).IsEmptyOrNull() || WriteRuleCell(row, 1).IsEmptyOrNull()) continue;
    const dataschema::TCodeValue depart = dataschema::TCodeValue::FromVariant(WriteRuleCell(row, 0));
    const dataschema::TCodeValue organ = dataschema::TCodeValue::FromVariant(WriteRuleCell(row, 1));
    for (int algorithm : {kAlgorithmOwnDepart, kAlgorithmDepartAndBelow}) {
      const int i = algorithm == kAlgorithmOwnDepart ? 0 : 1;
      if (PassesAlgorithm(algorithm, user.Territorial, organ)) passing.ByOrgan[i].push_back(depart);
      if (PassesAlgorithm(algorithm, user.Territorial, depart)) passing.Direct[i].push_back(depart);
    }
  }
  for (TCodes& direct : passing.Direct) direct.push_back(user.Territorial);
  return passing;
}

struct TLockedTable {
  std::string Name;
  int Algorithm = 0;
  core::Variant Code;
};

std::vector<TLockedTable> ReadLockedTables(appserver::IEngine& engine, appserver::IEngineSession& db) {
  std::vector<TLockedTable> tables;
  const std::vector<core::VariantArray> rows = detail::ReadEngineRows(
      engine, db,
      Cursor()->SetSelect(QuerySelect()
                              ->Column(QRName("s", "Таблица"))
                              ->Column(QRName("s", "КодАлгИзм"))
                              ->Column(QRName("s", "КодТаблицы"))
                              ->From(std::string(snS_TABLES), "s")));
  for (const core::VariantArray& row : rows) {
    if (WriteRuleCell(row, 0).IsEmptyOrNull() || WriteRuleCell(row, 1).IsEmptyOrNull()) continue;
    const int algorithm = static_cast<int>(WriteRuleCell(row, 1).AsInt64());
    if (algorithm != kAlgorithmOwnDepart && algorithm != kAlgorithmDepartAndBelow) continue;
    tables.push_back({WriteRuleCell(row, 0).AsString(), algorithm, WriteRuleCell(row, 2)});
  }
  return tables;
}

std::set<std::int64_t> ReadEditRights(const TSessionUser& user, appserver::IEngine& engine,
                                      appserver::IEngineSession& db) {
  std::set<std::int64_t> codes;
  if (!user.Personal) return codes;
  const std::vector<core::VariantArray> rows = detail::ReadEngineRows(
      engine, db,
      Cursor()->SetSelect(QuerySelect()
                              ->Column(QRName("e", "КодТаблицы"))
                              ->From(std::string(snEDIT_RTS), "e")
                              ->Where(Compare(QRName("e", "ЛичныйКод"), coEqual,
                                              Value(core::Variant(*user.Personal), "LARGEINT")))));
  for (const core::VariantArray& row : rows)
    if (!WriteRuleCell(row, 0).IsEmptyOrNull()) codes.insert(WriteRuleCell(row, 0).AsInt64());
  return codes;
}

// ---- the department lock

const char* const kRow = kRestrictedTableAlias;

// The record's way to its department (step C of the lock): its own "КодОМ", or the first
// key marked as a property reference whose table has "КодОМ"; null when there is none.
IPredicatePtr DepartPasses(const dataschema::IDBSchemaSpec& dictionary, const dataschema::ITableSpec& table,
                           const TCodes& passing) {
  if (table.FindField(kWriteRuleDepartField)) return OneOf(QRName(kRow, kWriteRuleDepartField), passing);
  std::string ownerField;
  const dataschema::TForeignKeySpec* reference = FindDepartPropertyReference(dictionary, table, ownerField);
  if (!reference) return nullptr;
  return QRName(kRow, reference->Fields.front())
      ->In(ValuesOf(reference->RefTable, "wr_own", ownerField.c_str(),
                    OneOf(QRName("wr_own", kWriteRuleDepartField), passing)));
}

// a is later than b, an empty value earliest.
IPredicatePtr Later(const std::string& a, const std::string& b, const char* field) {
  return Or({Compare(QRName(a, field), coGreat, QRName(b, field)),
             And({Not(IsNull(QRName(a, field))), IsNull(QRName(b, field))})});
}
IPredicatePtr Same(const std::string& a, const std::string& b, const char* field) {
  return Or({Compare(QRName(a, field), coEqual, QRName(b, field)), And({IsNull(QRName(a, field)), IsNull(QRName(b, field))})});
}

// The table's own way to a department (step 5c of the lock), the code compared as it is
// stored: for a weapon, its newest control card's; for an address, its administrative
// site's. Null for any other table.
IPredicatePtr OwnRulePasses(const std::string& table, const TCodes& direct) {
  if (core::SameText(table, snO_ORUJ)) {
    const char* const order[] = {"ДатаРегист", "ДатаИзмен.", "ВремяИзмен"};
    const IPredicatePtr newer =
        Or({Later("wr_new", "wr_card", order[0]),
            And({Same("wr_new", "wr_card", order[0]),
                 Or({Later("wr_new", "wr_card", order[1]),
                     And({Same("wr_new", "wr_card", order[1]), Later("wr_new", "wr_card", order[2])})})})});
    return QRName(kRow, "КодОружия")
        ->In(ValuesOf(
            snKART_OR, "wr_card", "КодОружия",
            And({OneOf(QRName("wr_card", kWriteRuleDepartField), direct),
                 Not(Exists(Any(snKART_OR, "wr_new",
                                And({Compare(QRName("wr_new", "КодОружия"), coEqual, QRName("wr_card", "КодОружия")),
                                     newer}))))})));
  }
  if (core::SameText(table, snO_ADRESS)) {
    return QRName(kRow, "КодАдреса")
        ->In(ValuesOf(snO_ADRESS, "wr_adr", "КодАдреса",
                      And({Compare(QRName("wr_adr", "АдмУчасток"), coNotEqual, Value(core::Variant(0), "INTEGER")),
                           QRName("wr_adr", "АдмУчасток")
                               ->In(ValuesOf(snSO_ADM, "wr_site", "АдмУчасток",
                                             OneOf(QRName("wr_site", kWriteRuleDepartField), direct)))})));
  }
  return nullptr;
}

// The user's territorial organ and the departments that pass the table's algorithm.
TCodes OwnOrgan(const TSessionUser& user, const TCodes& passing) {
  TCodes own = passing;
  own.push_back(user.Territorial);
  return own;
}

// The accepted protocol: a movement of one of its registrations goes to the user's
// territorial organ (or a department of it) and is not returned, and it is open or was accepted into a registration
// of the protocol by a department the user may change records of (the registration anew
// closes the movement before the protocol itself is written, in the same transaction).
IPredicatePtr AcceptedProtocol(const TSessionUser& user, const TCodes& passing) {
  if (user.Territorial.IsNull()) return nullptr;
  // The protocols (their registrations' "КодАдмНар.") with such a movement.
  const ISelectPtr accepting = ValuesOf(
      snADM_REG, "wr_reg", "КодАдмНар.",
      Exists(
          Any(snADM_TRANS, "wr_mov",
              And({Compare(QRName("wr_mov", "КодАдмОт"), coEqual, QRName("wr_reg", "id_ADMREG")),
                   IsNull(QRName("wr_mov", "ДатаВозвр")), OneOf(QRName("wr_mov", "КодОМКуда"), OwnOrgan(user, passing)),
                   Or({IsNull(QRName("wr_mov", "КодАдмКуда")),
                       Exists(Any(snADM_REG, "wr_acc",
                                  And({Compare(QRName("wr_acc", "id_ADMREG"), coEqual, QRName("wr_mov", "КодАдмКуда")),
                                       Compare(QRName("wr_acc", "КодАдмНар."), coEqual, QRName("wr_reg", "КодАдмНар.")),
                                       OneOf(QRName("wr_acc", kWriteRuleDepartField), passing)})))})}))));
  return QRName(kRow, "КодАдмНар.")->In(accepting);
}

// A fabula of an event belongs to the event's department; other fabulas are free.
IPredicatePtr FabulaPasses(const TSessionUser& user) {
  const IColumnExpressionPtr object = QRName(kRow, "КодОбъекта");
  const IPredicatePtr ofEvent = object->In(ValuesOf(
      snA_OBJEKT, "wr_obj", "КодОбъекта",
      And({Not(IsNull(QRName("wr_obj", "КодОбъекта"))),
           Compare(QRName("wr_obj", "КатгОбъект"), coEqual, Value(core::Variant(kEventCategory), "INTEGER"))})));
  const IPredicatePtr hasEvent =
      object->In(ValuesOf(snO_SOBIT, "wr_ev", "КодОбъекта", Not(IsNull(QRName("wr_ev", "КодОбъекта")))));
  const IPredicatePtr ownEvent = object->In(ValuesOf(
      snO_SOBIT, "wr_ev2", "КодОбъекта",
      user.Territorial.IsNull() ? Never()
                                : Compare(QRName("wr_ev2", kWriteRuleDepartField), coEqual, Value(user.Territorial))));
  return Or({IsNull(object), Not(ofEvent), Not(hasEvent), ownEvent});
}

class TDepartLockRule : public TTableConditionsRule {
 public:
  TDepartLockRule(TMap conditions, dataschema::IDBSchemaSpecPtr dictionary)
      : TTableConditionsRule(std::move(conditions), kNoRightsForOperationText), dictionary_(std::move(dictionary)) {}

  bool AddStoredRowCondition(const std::string& tableName, appserver::TTableAccess access,
                             const std::vector<std::string>& setFields, TConditions& conditions) const override {
    // Deleting a record changes it as a whole: no exemption counts.
    if (access == appserver::TTableAccess::Update && AllExempt(tableName, setFields)) return false;
    if (access != appserver::TTableAccess::Update && access != appserver::TTableAccess::Delete) return false;
    return AddCondition(tableName, conditions);
  }
  bool AddNewRowCondition(const std::string&, appserver::TTableAccess, TConditions&) const override { return false; }

 private:
  // Every field the UPDATE sets carries the exemption mark (names as the tree gives them:
  // native or schema-level).
  bool AllExempt(const std::string& tableName, const std::vector<std::string>& setFields) const {
    dataschema::ITableSpecPtr table;
    if (!dictionary_->TryGetTableSpec(tableName, table)) return false;
    for (const std::string& name : setFields) {
      dataschema::IFieldSpecPtr spec = table->FindField(name);
      if (!spec)
        for (const dataschema::IFieldSpecPtr& f : table->Fields())
          if (core::SameTextLatin(f->NativeName(), name)) spec = f;
      if (TDepartRecordChangeDisabler::NeedDisableField(spec.get())) return false;
    }
    return !setFields.empty();
  }

  dataschema::IDBSchemaSpecPtr dictionary_;
};

std::unique_ptr<TPredicate> TableCondition(appserver::IEngine& engine, const std::string& table, IPredicatePtr where) {
  return detail::DistilledWhere(
      engine, Cursor()->SetSelect(QuerySelect()->Column(Expression("1"))->From(table, kRow)->Where(where)));
}

std::shared_ptr<const appserver::ISessionWriteRule> DepartLockForSession(const appserver::TSessionInfo& session,
                                                                         appserver::IEngine& engine,
                                                                         appserver::IEngineSession& db) {
  const dataschema::IDBSchemaSpec& dictionary = engine.Dictionary();
  const TSessionUser user = ReadSessionUser(session, engine, db);
  const TPassingDeparts passing = ReadPassingDeparts(user, engine, db);
  const std::set<std::int64_t> rights = ReadEditRights(user, engine, db);
  TTableConditionsRule::TMap conditions;
  // As the bridge's check, the engine holds only the tables S_TABLES puts under the lock.
  for (const TLockedTable& locked : ReadLockedTables(engine, db)) {
    dataschema::ITableSpecPtr table;
    if (!dictionary.TryGetTableSpec(locked.Name, table)) continue;
    IPredicatePtr allowed;
    if (core::SameText(table->Name(), snOB_D_FAB)) {
      // A fabula follows its event, with no edit right to pass it.
      allowed = FabulaPasses(user);
    } else if (core::SameText(table->Name(), snADM_TRANS)) {
      // A movement has no department of its own: under the lock only the engine's movement
      // procedures (the link, the return, the registration anew, the join of groups) change it.
      allowed = Never();
    } else if (!locked.Code.IsEmptyOrNull() && rights.count(locked.Code.AsInt64())) {
      continue;
    } else {
      allowed = DepartPasses(dictionary, *table, passing.For(locked.Algorithm));
      if (!allowed) continue;  // no way to the record's department: never locked
      if (IPredicatePtr own = OwnRulePasses(table->Name(), passing.DirectFor(locked.Algorithm)))
        allowed = Or({allowed, own});
      if (core::SameText(table->Name(), snSU_ADM))
        if (IPredicatePtr accepted = AcceptedProtocol(user, passing.For(locked.Algorithm)))
          allowed = Or({allowed, accepted});
    }
    conditions[table->Name()] = TableCondition(engine, table->Name(), allowed);
  }
  if (conditions.empty()) return nullptr;
  return std::make_shared<const TDepartLockRule>(std::move(conditions), detail::UnownedDictionary(engine));
}

// ---- the desk-menu storage owner

class TStoredRowsRule : public TTableConditionsRule {
 public:
  using TTableConditionsRule::TTableConditionsRule;
  bool AddStoredRowCondition(const std::string& tableName, appserver::TTableAccess, const std::vector<std::string>&,
                             TConditions& conditions) const override {
    return AddCondition(tableName, conditions);
  }
  bool AddNewRowCondition(const std::string&, appserver::TTableAccess, TConditions&) const override { return false; }
};

std::shared_ptr<const appserver::ISessionWriteRule> OwnerForSession(const appserver::TSessionInfo& session,
                                                                    appserver::IEngine& engine,
                                                                    appserver::IEngineSession& db) {
  if (session.Level == 0) return nullptr;
  dataschema::ITableSpecPtr table;
  if (!engine.Dictionary().TryGetTableSpec(snDSKSTRG, table)) return nullptr;
  const TSessionUser user = ReadSessionUser(session, engine, db);
  const IPredicatePtr own = user.Personal ? Compare(QRName(kRow, "Ответств."), coEqual,
                                                    Value(core::Variant(*user.Personal), "LARGEINT"))
                                          : Never();
  TTableConditionsRule::TMap conditions;
  conditions[table->Name()] = TableCondition(engine, table->Name(), own);
  return std::make_shared<const TStoredRowsRule>(std::move(conditions), kNoRightsForOperationText);
}

// ---- the program's settings

// A rule whose condition holds the rows a change touches and the rows it leaves.
class TStoredAndNewRowsRule : public TTableConditionsRule {
 public:
  using TTableConditionsRule::TTableConditionsRule;
  bool AddStoredRowCondition(const std::string& tableName, appserver::TTableAccess, const std::vector<std::string>&,
                             TConditions& conditions) const override {
    return AddCondition(tableName, conditions);
  }
  bool AddNewRowCondition(const std::string& tableName, appserver::TTableAccess,
                          TConditions& conditions) const override {
    return AddCondition(tableName, conditions);
  }
};

std::shared_ptr<const appserver::ISessionWriteRule> SettingsForSession(const appserver::TSessionInfo&,
                                                                       appserver::IEngine& engine,
                                                                       appserver::IEngineSession&) {
  dataschema::ITableSpecPtr table;
  if (!engine.Dictionary().TryGetTableSpec(dataschema::kSettingsTable, table)) return nullptr;
  TPredicateArray notOwned;
  for (const std::string& key : kProgramSettingKeys)
    notOwned.push_back(Compare(QRName(kRow, "КлючНастр"), coNotEqual, Value(core::Variant(key), "STRING")));
  TTableConditionsRule::TMap conditions;
  conditions[table->Name()] = TableCondition(engine, table->Name(), And(notOwned));
  return std::make_shared<const TStoredAndNewRowsRule>(std::move(conditions), kProgramSettingRefusal);
}

// ---- the duty controls of events

// The checks of an event at each level, and its check records.
const std::string_view kDutyControlTables[] = {snSB_RAION, snSB_UVD, snSBREGION, snFAB3_SB};
const char* const kDutyEventField = "КодСобытия";

// A check row as stored and as written: of no event, or of an event whose department is the
// user's territorial department or lies under it (S_OVD codes, as the departments are kept).
std::shared_ptr<const appserver::ISessionWriteRule> DutyControlsForSession(const appserver::TSessionInfo& session,
                                                                           appserver::IEngine& engine,
                                                                           appserver::IEngineSession& db) {
  const TSessionUser user = ReadSessionUser(session, engine, db);
  const TPassingDeparts passing = ReadPassingDeparts(user, engine, db);
  // Without a territorial department no event's checks pass (as the card's rule).
  const TCodes& under = passing.DirectFor(kAlgorithmDepartAndBelow);
  const IPredicatePtr ofPassingEvent =
      QRName(kRow, kDutyEventField)
          ->In(ValuesOf(snO_SOBIT, "wr_duty", kDutyEventField,
                        user.Territorial.IsNull() ? Never() : OneOf(QRName("wr_duty", kWriteRuleDepartField), under)));
  TTableConditionsRule::TMap conditions;
  for (std::string_view name : kDutyControlTables) {
    dataschema::ITableSpecPtr table;
    if (!engine.Dictionary().TryGetTableSpec(name, table) || !table->FindField(kDutyEventField)) continue;
    conditions[table->Name()] =
        TableCondition(engine, table->Name(), Or({IsNull(QRName(kRow, kDutyEventField)), ofPassingEvent}));
  }
  if (conditions.empty()) return nullptr;
  return std::make_shared<const TStoredAndNewRowsRule>(std::move(conditions), kNoRightsForOperationText);
}

}  // namespace

void InstallServerWriteRules(bool install) {
  if (install) {
    appserver::AddProcessWriteRule(kDepartLockRuleName, &DepartLockForSession);
    appserver::AddProcessWriteRule(kOwnerRuleName, &OwnerForSession);
    appserver::AddProcessWriteRule(kSettingsRuleName, &SettingsForSession);
    appserver::AddProcessWriteRule(kDutyControlsRuleName, &DutyControlsForSession);
  } else {
    appserver::RemoveProcessWriteRule(kDutyControlsRuleName);
    appserver::RemoveProcessWriteRule(kSettingsRuleName);
    appserver::RemoveProcessWriteRule(kOwnerRuleName);
    appserver::RemoveProcessWriteRule(kDepartLockRuleName);
  }
}

}  // namespace qel
