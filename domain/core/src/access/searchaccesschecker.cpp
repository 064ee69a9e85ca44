// A wanted case is declared from the search section of an object's card, and only for an
// object that can be told apart: a vehicle by one of its numbers, a weapon by its make and
// number, a document by its type and number, a thing by its number or series; an antique
// thing by its ownership and, for a person's or an organisation's, by the owner's relation.
#include <memory>
#include <string>
#include <vector>

#include "core/casefold.h"
#include "core/format.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qeldbc_extra.h"
#include "qel/core/rowcommandaccesscheckers.h"
#include "qel/core/rowcommandcheckers.h"
#include "ui/card.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/form.h"
#include "ui/recordcontroller.h"
#include "ui/selector.h"

namespace qel {

// The placeholder takes the joined list of number fields that CheckObjectData builds.
const char* const SSearch_TransportNumbers =
    "Для объявления розыска автомобиля должен быть известен хотя бы один из номеров: %s.";
const char* const SSearch_Weapon = "Для объявления розыска оружия должны быть известны его марка и номер.";
const char* const SSearch_Document = "Для объявления розыска документа должны быть известны его тип и номер.";
const char* const SSearch_Thing = "Для объявления розыска вещи должны быть известны ее номер или серия!";
const char* const SSearch_AntiqueOwnership = "Укажите принадлежность антиквариата.";
const char* const SSearch_AntiquePersonOwner = "Укажите Лицо - владельца вещи в разделе \"Лица\"";
const char* const SSearch_AntiqueOrganizationOwner = "Укажите Организацию - владельца вещи в разделе \"Организации\"";

namespace {

constexpr int kSearchAccessAntiqueGroup = 124;
constexpr int kPersonOwnerRelationGroup = 125;
constexpr int kOrganizationOwnerRelationGroup = 126;
constexpr int kSearchAccessPersonCategory = 1;
constexpr int kOrganizationCategory = 4;

// Carries the text of a refusal from the nested checks up to
// TRowCommandSearchAccessChecker::Check. It has no base class, so a handler for std::exception
// does not catch it.
class TSearchRefusal {
 public:
  explicit TSearchRefusal(std::string text) : text_(std::move(text)) {}
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

// A field the dataset does not have counts as null, so a required field that is absent leads to a
// refusal and not to a lookup error.
bool IsNullField(const ui::TDataSet& dataSet, std::string_view field) {
  const ui::TField* found = dataSet.FindField(field);
  return !found || found->IsNull();
}

// A missing field and a null one give the same Null, so callers need a single test.
core::Variant SearchAccessValueOf(const ui::TDataSet& dataSet, std::string_view field) {
  const ui::TField* found = dataSet.FindField(field);
  return found && !found->IsNull() ? found->get_Value() : core::Variant::Null();
}

// A connection without a schema counts as having no table.
bool HasTable(ui::TDravoConnection& connection, std::string_view table) {
  dataschema::ITableSpecPtr spec;
  const dataschema::IDBSchemaSpecPtr schema = connection.GetDBSchemaSpec();
  return schema && schema->TryGetTableSpec(table, spec);
}

bool SearchAccessRowExists(ui::TDravoConnection& connection, std::string_view table, const std::string& field,
                           const std::vector<ui::TSelectorCondition>& conditions) {
  return !ui::CreateDataSetSelector(connection, std::string(table), {field}, conditions)->IsEmpty();
}

// The field of the first row matching the conditions; Null when there is none.
core::Variant FirstValue(ui::TDravoConnection& connection, std::string_view table, const std::string& field,
                         const std::vector<ui::TSelectorCondition>& conditions) {
  // Null also comes back when the first row exists but its field is null, so callers cannot tell
  // the two cases apart.
  std::unique_ptr<ui::TDataSet> rows = ui::CreateDataSetSelector(connection, std::string(table), {field}, conditions);
  return rows->IsEmpty() || rows->Fields(0).IsNull() ? core::Variant::Null() : rows->Fields(0).get_Value();
}

// The colour marks of record group 124 are antiques; a dictionary without the group table
// knows no antiques.
bool IsAntique(ui::TDravoConnection& connection, const ui::TDataSet& thing) {
  const core::Variant colour = SearchAccessValueOf(thing, "Окраска");
  // The table is looked up in the schema first, which keeps the query below from naming a table
  // the database does not have.
  if (colour.IsNull() || !HasTable(connection, snS_GROKR)) return false;
  return SearchAccessRowExists(connection, snS_GROKR, "Окраска",
                               {{"ГруппаЗап", core::Variant(kSearchAccessAntiqueGroup)}, {"Окраска", colour}});
}

// The thing's record must be in the database before its ownership is read.
void SaveThing(ui::TDataSet& thing) {
  // A new or edited record goes through its record controller when there is one and is posted
  // directly otherwise. In other dataset states there is nothing pending and nothing happens.
  ui::TDataSetRecordController* controller = ui::GetRecordController(&thing);
  if (thing.State() == ui::dsInsert) {
    if (controller)
      controller->PrePost(true);
    else
      thing.Post();
  } else if (thing.State() == ui::dsEdit) {
    if (controller) {
      // A refused post stops the check here, before ownership is read for a record whose edits
      // were not stored. This exception is not a TSearchRefusal, so it passes the catch in Check.
      if (!controller->Post(true)) throw ui::EAccessDenied(std::string());
    } else {
      thing.Post();
    }
  }
}

// Follows a chain of lookups: the thing's ownership in VES_RAR, the ownership's category in
// S_BELONG, then the type of the object's relation in A_RELAT and its group in GR_RELAT. Category
// 1 demands a relation type of group 125 and category 4 one of group 126; with a category of 2,
// for instance, the ownership alone is enough.
void CheckAntiqueOwnership(ui::TDravoConnection& connection, ui::TDataSet& thing) {
  SaveThing(thing);
  const core::Variant ownership =
      FirstValue(connection, snVES_RAR, "ПринадлВещ", {{"КодВещи", SearchAccessValueOf(thing, "КодВещи")}});
  if (ownership.IsNull()) throw TSearchRefusal(SSearch_AntiqueOwnership);
  const core::Variant category = FirstValue(connection, snS_BELONG, "КатгОбъект", {{"ПринадлВещ", ownership}});
  // An ownership without a category names no kind of owner, so no relation is demanded.
  if (category.IsNull()) return;
  int group = 0;
  const char* refusal = nullptr;
  if (category.AsInt64() == kSearchAccessPersonCategory) {
    group = kPersonOwnerRelationGroup;
    refusal = SSearch_AntiquePersonOwner;
  } else if (category.AsInt64() == kOrganizationCategory) {
    group = kOrganizationOwnerRelationGroup;
    refusal = SSearch_AntiqueOrganizationOwner;
  } else {
    return;
  }
  // With no relation at all the type is Null, and the refusal is the same as for a relation of the
  // wrong group.
  const core::Variant relationType =
      FirstValue(connection, snA_RELAT, "ТипСвязи", {{"Связь к", SearchAccessValueOf(thing, "КодОбъекта")}});
  // A relation type may stand in several groups: the owner's group among them counts.
  if (relationType.IsNull() || !SearchAccessRowExists(connection, snGR_RELAT, "ГрСвязей",
                                                      {{"ТипСвязи", relationType}, {"ГрСвязей", core::Variant(group)}}))
    throw TSearchRefusal(refusal);
}

// The numbers come from the card's WeaponNumbers_DataSource component and not from the card's own
// dataset. They are run together without a separator, "12" and "7" giving "127", because the
// caller just tests whether the text is empty. A missing component or dataset gives "", which the
// caller treats as no number.
std::string WeaponNumbers(ui::tCommonViewEditForm& card) {
  auto* source = card.FindComponentAs<ui::TDataSourceComponent>("WeaponNumbers_DataSource");
  const ui::TDataSet* numbers = source ? source->DataSet() : nullptr;
  std::string text;
  if (!numbers) return text;
  for (const char* field : {"НомерОруж1", "НомерОруж2", "НомерОруж3", "НомерОруж4"})
    if (const ui::TField* found = numbers->FindField(field); found && !found->IsNull()) text += found->AsString();
  return text;
}

// Chooses the rule by the table name, ignoring case. Returning normally means the data suffice,
// and a refusal leaves as TSearchRefusal. A table other than the four named here has no
// requirement.
void CheckObjectData(ui::tCommonViewEditForm& card) {
  ui::TDataSet& object = *card.DataSet();
  std::string table;
  ui::TryGetTableName(&object, table);
  if (core::SameText(table, "OBJECT_TRANSPORT")) {
    const std::vector<std::string> numbers = {"N двигат.", "N шасси", "N кузова", "N идентиф."};
    // One filled number is enough, so the first one found ends the check.
    for (const std::string& field : numbers)
      if (!IsNullField(object, field)) return;
    std::string list;
    // The separator goes in front of each name but the first, so the text has no leading comma.
    for (const std::string& field : numbers) list += (list.empty() ? "" : ", ") + field;
    throw TSearchRefusal(core::Format(SSearch_TransportNumbers, {list}));
  }
  if (core::SameText(table, "OBJECT_WEAPON")) {
    if (IsNullField(object, "Марка") || WeaponNumbers(card).empty()) throw TSearchRefusal(SSearch_Weapon);
    return;
  }
  if (core::SameText(table, "OBJECT_DOCUMENT")) {
    if (IsNullField(object, "N докум") || IsNullField(object, "ТипДокум")) throw TSearchRefusal(SSearch_Document);
    return;
  }
  if (core::SameText(table, "OBJECT_THING")) {
    ui::TDravoConnection* connection = object.GetDBConnection();
    // An antique is judged by its ownership alone: the return below skips the test of number and
    // series. Without a connection the colour cannot be looked up, and the ordinary rule applies.
    if (connection && IsAntique(*connection, object)) {
      CheckAntiqueOwnership(*connection, object);
      return;
    }
    // Both fields must be empty for a refusal; a series without a number passes.
    if (IsNullField(object, "НомерВещи") && IsNullField(object, "Серия")) throw TSearchRefusal(SSearch_Thing);
  }
}

}  // namespace

// Commands other than insert and modify pass unchecked. For those two the data come from the
// object's card found through the dataset, not from the dataset passed in.
void TRowCommandSearchAccessChecker::Check(ui::TDataSet& dataSet, ui::TRowCommand command) {
  if (command != ui::rcInsert && command != ui::rcModify) return;
  ui::tCommonViewEditForm* card = TryGetObjectForm(dataSet);
  if (!card || !card->DataSet()) {
    // Without a card there are no object data to judge: an insert is denied with an empty text,
    // while a modify is let through.
    if (command == ui::rcInsert) RaiseCheckerAccessDenied({});
    return;
  }
  try {
    CheckObjectData(*card);
  } catch (const TSearchRefusal& refusal) {
    RaiseCheckerAccessDenied(refusal.Text());
  }
}

}  // namespace qel
