#include "qel/background/commonsqltriggers.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/clock.h"
#include "core/datetime.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "core/log.h"
#include "dataschema/schemaspec.h"
#include "qel/core/accobjectcategories.h"
#include "qel/core/currentuserparams.h"
#include "qel/core/qeldbc.h"
#include "qel/core/relations.h"
#include "qel/core/triggerattributes.h"
#include "qel/core/weaponcardnumbering.h"
#include "sqlmodel/fluent.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/interfaces.h"
#include "ui/oraerror.h"
#include "ui/selector.h"
#include "ui/transaction.h"
#include "ui/triggers.h"

namespace qel {

const char* const kDetentionRegisterIndex = "IDX_DETENREG_N_REESTRA";
const char* const kCardNumberIndex = "AGZ36VT0F";
const char* const kDetentionRegisterBusy =
    "Не удалось сохранить запись. Возможно, сервер перегружен запросами. Попробуйте повторить попытку позже.";
const char* const kCardNumberTaken =
    "Номер карточки %d занят записью, введённой с другой рабочей станции. Попробуйте повторить сохранение позже.";
const char* const kKindInvalid = "Неверное значение поля \"КодТипаУч\" - %d.";
const char* const kAmmunitionDetailsMissing = "Нет данных о боеприпасе, ВВ, ВУ.";

const char* const kAttrAmmunitionDetails = "3NYS6GU0F65616CMEM";
const char* const kAttrAppearanceText = "F9956A5IN";
const char* const kAttrCardNumberIssued = "1V0QQS0HC";

using namespace stmtree;

namespace {

const char* const fRegisterNumber = "N реестра";
constexpr int kSerialDigits = 7;

const char* const fControlled = "Контр.РегN";
const char* const fCommonSqlTriggerKind = "КодТипаУч";
const char* const fWeapon = "КодОружия";
const char* const fDepartmental = "Ведомств.";
const char* const fAddress = "КодАдреса";
const char* const fOrganisation = "КодОрганиз";
const char* const fCardNumber = "N карточки";
const char* const fQuittance = "Номер квитанции";
const char* const fCommonSqlTriggerRegDate = "ДатаРегист";
const char* const fCardKey = "КодКарточ.";
const char* const fCommonSqlTriggerEvent = "КодСобытия";
const char* const fItemCategory = "КатгУчВещи";
const char* const fAmmunitionKey = "КодБоеприп";
const char* const fAppearance = "ВнешнийВид";
const char* const fCommonSqlTriggerLinkType = "ТипСвязи";

// The ammunition details in the order the card sends them.
const char* const kDetailFields[] = {"Маркировка", "Кол-во", "ВидВещ-ва", "Вес (г.)", "КодСостОрж"};
enum TDetail { dMarking, dCount, dSubstance, dWeight, dCondition, kDetailCount };

std::mutex g_hookMutex;
std::function<void(ui::TDravoConnection&, const std::string&)> g_numberTakenHook;

void NumberTaken(ui::TDravoConnection& connection, const std::string& number) {
  std::function<void(ui::TDravoConnection&, const std::string&)> hook;
  {
    std::lock_guard lock(g_hookMutex);
    hook = g_numberTakenHook;
  }
  if (hook) hook(connection, number);
}

// Refusals that are written to the log as they are raised.
[[noreturn]] void RaiseLogged(const std::string& text) {
  core::EWException error(text);
  core::LogException(error);
  throw error;
}

ui::TDravoConnection& CommonSqlTriggerConnectionOf(ui::TDataSet& dataSet) {
  ui::TDravoConnection* connection = dataSet.GetDBConnection();
  core::Contract(connection != nullptr, "Набор данных триггера не связан с соединением");
  return *connection;
}

dataschema::TFieldValue CommonSqlTriggerValueOf(const ui::TField& field) {
  return dataschema::TFieldValue(field.DataType(), field.get_Value());
}

// The field's value before the edit (its value for a new record).
core::Variant CommonSqlTriggerValueBefore(const ui::TField& field) {
  return field.DataSet().State() == ui::dsEdit ? field.OldValue() : field.get_Value();
}

// A refusal of the named unique index, as both engines word it.
bool IsUniqueViolationOf(const std::exception& e, const char* index) {
  int code = 0;
  std::string constraint;
  return ui::TryGetOraErrorCode(e.what(), code, constraint) && code == 1 &&
         constraint.find(index) != std::string::npos;
}

// Writable rows of table where field = value (value empty: no rows, opened empty).
std::unique_ptr<ui::TDataSet> TableRows(ui::TDravoConnection& connection, std::string_view table,
                                        const std::string& field, const core::Variant* value) {
  const std::string name(table);
  std::unique_ptr<ui::TDataSet> rows = ui::CreateDataSet(connection, name);
  ui::WriteAtOnce(*rows);
  dataschema::ITableSpecPtr spec;
  ISelectPtr select = ui::SelectTableFields(connection, name, {}, "t", spec);
  if (!value) {
    rows->SetRequest(Cursor()->SetSelect(select));
    rows->OpenEmpty();
    return rows;
  }
  select->Where(Compare(QRName("t", field), coEqual, Parameter("KEY")));
  select->Params(ParamIn("KEY", *value, spec->FieldByName(field)->TypeId()));
  rows->SetRequest(Cursor()->SetSelect(select));
  rows->Open();
  return rows;
}

// ---- DETENREG

std::string RegisterPrefix(ui::TDravoConnection& connection) {
  const std::string region = GetRegionGIBDDCodeString(connection);
  if (region.empty())
    throw core::EWException(
        "Не задан код ГИБДД региона: номер реестра задержанных не может быть сформирован.");
  const int year = core::DecodeDateTime(core::Now()).year % 100;
  return std::string(1, static_cast<char>('0' + year / 10)) + static_cast<char>('0' + year % 10) + region;
}

std::string NextRegisterNumber(ui::TDravoConnection& connection, const std::string& prefix) {
  ISelectPtr select =
      QuerySelect()
          ->Column(Expression("MAX(??)", TListArgs{QRName("r", fRegisterNumber)}), "M")
          ->From(std::string(snDETENREG), "r")
          ->Where(Between(QRName("r", fRegisterNumber), Value(core::Variant(prefix + std::string(kSerialDigits, '0'))),
                          Value(core::Variant(prefix + std::string(kSerialDigits, '9')))));
  std::unique_ptr<ui::TDataSet> rows = connection.CreateDataSet();
  rows->SetRequest(Cursor()->SetSelect(select));
  rows->Open();
  std::int64_t serial = 0;
  if (!rows->IsEmpty() && !rows->Fields(0).IsNull()) {
    const std::string last = rows->Fields(0).AsString();
    const std::string tail = last.size() >= prefix.size() + kSerialDigits ? last.substr(prefix.size()) : std::string();
    bool digits = tail.size() == static_cast<std::size_t>(kSerialDigits);
    for (char c : tail) digits = digits && c >= '0' && c <= '9';
    if (!digits)
      throw core::EWException(core::Format("Номер реестра задержанных \"%s\" не оканчивается семью цифрами.", {last}));
    serial = std::stoll(tail);
  }
  std::string next = std::to_string(serial + 1);
  if (next.size() > static_cast<std::size_t>(kSerialDigits)) throw core::EWException(kDetentionRegisterBusy);
  return prefix + std::string(kSerialDigits - next.size(), '0') + next;
}

// ---- KART_OR

struct TCardNumbering {
  ui::TDravoConnection& Connection;
  ui::TDataSet& Card;
  bool Read = false;
  core::Variant Date;
  dataschema::TFieldValue Department;
  bool Issued = false;

  void Issue() {
    if (!Read) {
      Date = Card.FieldByName(fCommonSqlTriggerRegDate).get_Value();
      Department = GetCurrentUserTerritorialDepartCode(Connection);
      Read = true;
    }
    const std::int64_t number = GetMaxKART_OR_CardNo(Connection, Department, Date) + 1;
    Card.FieldByName(fCardNumber).set_Value(core::Variant(number));
    Card.FieldByName(fQuittance).set_Value(FormKART_OR_QuittanceNumber(Connection, number, Department));
    Issued = true;
    NumberTaken(Connection, std::to_string(number));
  }
};

void NumberedCardWrite(core::TComEvent& event, TCardNumbering& numbering) {
  ui::TField& number = numbering.Card.FieldByName(fCardNumber);
  if (number.IsNull()) numbering.Issue();
  const std::int64_t kept = number.AsInteger();
  const core::TComEvent saved = event;
  for (int retries = 0;;) {
    event = saved;
    try {
      core::PassEvent(event);
      return;
    } catch (const std::exception& e) {
      if (!IsUniqueViolationOf(e, kCardNumberIndex)) throw;
      if (retries >= kNumberedWriteRetries) RaiseLogged(core::Format(kCardNumberTaken, {kept}));
      ++retries;
      numbering.Issue();
    }
  }
}

// The relation type S_REL065 gives the card's category of item between an event and a weapon.
std::optional<int> EventWeaponLinkType(ui::TDravoConnection& connection, const core::Variant& itemCategory) {
  const int eventCategory = AccObjectCategory(connection, snO_SOBIT);
  const int weaponCategory = AccObjectCategory(connection, snO_ORUJ);
  ISelectPtr select =
      QuerySelect()
          ->Column(QRName("s", fCommonSqlTriggerLinkType), "T")
          ->From(std::string(snS_REL065), "s")
          ->InnerJoin(std::string(snSPR045), "p")
          ->On(Compare(QRName("p", fCommonSqlTriggerLinkType), coEqual, QRName("s", fCommonSqlTriggerLinkType)))
          ->Where(And({Compare(QRName("s", fItemCategory), coEqual, Value(itemCategory, "INTEGER")),
                       Compare(QRName("p", "Откуда"), coEqual, Value(eventCategory, "INTEGER")),
                       Compare(QRName("p", "Куда"), coEqual, Value(weaponCategory, "INTEGER"))}));
  std::unique_ptr<ui::TDataSet> rows = connection.CreateDataSet();
  rows->SetRequest(Cursor()->SetSelect(select));
  rows->Open();
  if (rows->IsEmpty() || rows->Fields(0).IsNull()) return std::nullopt;
  return static_cast<int>(rows->Fields(0).AsInteger());
}

std::optional<std::vector<core::Variant>> AmmunitionDetails(ui::TDataSet& card) {
  if (!HasTriggerAttribute(card, kAttrAmmunitionDetails)) return std::nullopt;
  const core::Variant details = card.get_Attr(kAttrAmmunitionDetails);
  if (details.Type() != core::VarType::Array || details.AsArray().size() != kDetailCount)
    throw ETriggerAttributeError("Данные о боеприпасе карточки переданы в неверном виде.");
  return details.AsArray();
}

}  // namespace

void SetNumberTakenHook(std::function<void(ui::TDravoConnection&, const std::string&)> hook) {
  std::lock_guard lock(g_hookMutex);
  g_numberTakenHook = std::move(hook);
}

void Trigger_DETENREG(void* /*data*/, core::TComEvent& event) {
  ui::TTriggerEventData& data = *event.DataAs<ui::TTriggerEventData>();
  if (data.Operation != ui::toInsert) {
    core::PassEvent(event);
    return;
  }
  ui::TDataSet& record = *data.DataSet;
  ui::TDravoConnection& connection = CommonSqlTriggerConnectionOf(record);
  const std::string prefix = RegisterPrefix(connection);
  const core::TComEvent saved = event;
  for (int collisions = 0;;) {
    event = saved;
    const std::string number = NextRegisterNumber(connection, prefix);
    record.FieldByName(fRegisterNumber).set_Value(number);
    NumberTaken(connection, number);
    try {
      core::PassEvent(event);
      return;
    } catch (const std::exception& e) {
      if (!IsUniqueViolationOf(e, kDetentionRegisterIndex)) throw;
      if (++collisions > kNumberedWriteRetries) RaiseLogged(kDetentionRegisterBusy);
    }
  }
}

void Trigger_KART_OR(void* /*data*/, core::TComEvent& event) {
  ui::TTriggerEventData& data = *event.DataAs<ui::TTriggerEventData>();
  if (data.Operation != ui::toInsert && data.Operation != ui::toUpdate) {
    core::PassEvent(event);
    return;
  }
  const bool isNew = data.Operation == ui::toInsert;
  ui::TDataSet& card = *data.DataSet;
  ui::TDravoConnection& connection = CommonSqlTriggerConnectionOf(card);
  ui::TTransaction transaction(connection);

  if (isNew) card.FieldByName(fControlled).set_Value(true);
  const int kind = static_cast<int>(card.FieldByName(fCommonSqlTriggerKind).AsInteger());
  if (kind < 1 || kind > 4) RaiseLogged(core::Format(kKindInvalid, {kind}));
  bool hadDetails = false;
  if (!isNew) {
    const core::Variant oldKind = CommonSqlTriggerValueBefore(card.FieldByName(fCommonSqlTriggerKind));
    hadDetails = !oldKind.IsEmptyOrNull() && oldKind.AsInt64() >= 2 && oldKind.AsInt64() <= 4;
  }
  std::optional<std::vector<core::Variant>> details;
  bool keepDetails = false;  // a card with details whose save sends none keeps its rows
  if (kind != 1) {
    details = AmmunitionDetails(card);
    if (!details) {
      if (!hadDetails) throw core::EWException(kAmmunitionDetailsMissing);
      keepDetails = true;
    }
  }
  const std::optional<std::string> text = GetTriggerTextAttribute(card, kAttrAppearanceText);

  std::unique_ptr<ui::TDataSet> ammunition;
  if (isNew && details) {
    ammunition = TableRows(connection, snSU_AMMUN, fCardKey, nullptr);
  } else if (details || hadDetails || text) {
    const core::Variant key = CommonSqlTriggerValueBefore(card.FieldByName(fCardKey));
    ammunition = TableRows(connection, snSU_AMMUN, fCardKey, &key);
  }

  if (kind != 1) card.FieldByName(fWeapon).Clear();
  if (card.FieldByName(fDepartmental).AsBoolean())
    card.FieldByName(fAddress).Clear();
  else
    card.FieldByName(fOrganisation).Clear();

  TCardNumbering numbering{connection, card, false, {}, {}, false};
  if (isNew && card.FieldByName(fControlled).AsBoolean())
    NumberedCardWrite(event, numbering);
  else
    core::PassEvent(event);

  const core::Variant cardKey = card.FieldByName(fCardKey).get_Value();
  if (details && ammunition) {
    if (ammunition->IsEmpty())
      ammunition->Insert();
    else {
      ammunition->First();
      ammunition->Edit();
    }
    ammunition->FieldByName(fCardKey).set_Value(cardKey);
    // One ammunition row per card: it is known by the card's key.
    if (ammunition->FieldByName(fAmmunitionKey).IsNull()) ammunition->FieldByName(fAmmunitionKey).set_Value(cardKey);
    const std::vector<core::Variant>& d = *details;
    if (kind == 2) {
      ammunition->FieldByName(kDetailFields[dMarking]).set_Value(d[dMarking]);
      ammunition->FieldByName(kDetailFields[dCount]).set_Value(d[dCount]);
      ammunition->FieldByName(kDetailFields[dSubstance]).Clear();
      ammunition->FieldByName(kDetailFields[dWeight]).Clear();
    } else {
      ammunition->FieldByName(kDetailFields[dSubstance]).set_Value(d[dSubstance]);
      ammunition->FieldByName(kDetailFields[dWeight]).set_Value(d[dWeight]);
      ammunition->FieldByName(kDetailFields[dMarking]).Clear();
      ammunition->FieldByName(kDetailFields[dCount]).Clear();
    }
    ammunition->FieldByName(kDetailFields[dCondition]).set_Value(d[dCondition]);
    ammunition->Post();
  } else if (!details && !keepDetails && hadDetails && ammunition) {
    while (!ammunition->IsEmpty()) {
      ammunition->First();
      ammunition->Delete();
    }
  }

  // The appearance text belongs to the ammunition row; a card without one has nowhere to keep it.
  if (text && ammunition && !ammunition->IsEmpty()) {
    ammunition->First();
    const core::Variant ammunitionKey = ammunition->FieldByName(fAmmunitionKey).get_Value();
    std::unique_ptr<ui::TDataSet> appearance =
        isNew ? TableRows(connection, snAMM_TXT, fAmmunitionKey, nullptr)
              : TableRows(connection, snAMM_TXT, fAmmunitionKey, &ammunitionKey);
    if (appearance->IsEmpty()) {
      appearance->Insert();
      appearance->FieldByName(fAmmunitionKey).set_Value(ammunitionKey);
    } else {
      appearance->First();
      appearance->Edit();
    }
    appearance->FieldByName(fAppearance).set_Value(*text);
    appearance->Post();
  }

  const ui::TField& eventCode = card.FieldByName(fCommonSqlTriggerEvent);
  const ui::TField& weapon = card.FieldByName(fWeapon);
  if (!eventCode.IsNull() && !weapon.IsNull()) {
    if (const std::optional<int> type = EventWeaponLinkType(connection, card.FieldByName(fItemCategory).get_Value())) {
      const int result = CreateRelation(connection, snO_ORUJ, CommonSqlTriggerValueOf(weapon), snO_SOBIT,
                                        CommonSqlTriggerValueOf(eventCode), *type);
      core::Contract(result != kRelationNothingToWrite, "Связь события с оружием не записана: нет данных");
    }
  }

  transaction.Commit();
  if (numbering.Issued) card.AddAttr(kAttrCardNumberIssued, true);
}

void RegisterCommonOracleTriggers(ui::TDravoConnection& connection) {
  ui::ITriggerRegistry* registry = ui::Supports<ui::ITriggerRegistry>(&connection);
  if (!registry) return;
  registry->RegisterTableTrigger(std::string(snDETENREG), core::ProcToEventHandler(&Trigger_DETENREG));
  registry->RegisterTableTrigger(std::string(snKART_OR), core::ProcToEventHandler(&Trigger_KART_OR));
}

void RegisterCommonSQLTriggers(ui::TDravoConnection& connection) { RegisterCommonOracleTriggers(connection); }

}  // namespace qel
