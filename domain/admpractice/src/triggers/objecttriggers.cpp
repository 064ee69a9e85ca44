/*
 * Carries a write on one table over to the tables that depend on it, and refuses writes that break
 * a rule. RegisterObjectTriggers binds the procedures to rows of the application's trigger list;
 * each then takes the operation and the dataset from the event. Procedures that touch other tables
 * mostly do so inside InTransaction, so the passed-on event and the follow-up writes stand or fall
 * together. The place of PassEvent matters: checks and cleanup that need the old state come before
 * it, dependent rows after it. Writes to mirrored kinships carry an attribute that keeps the
 * trigger from answering itself.
 */
#include "qel/admpractice/objecttriggers.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "core/clock.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "dataschema/schemaspec.h"
#include "qel/admpractice/applicationtriggers.h"
#include "qel/core/accobjectcategories.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qeldbo.h"
#include "qel/core/relations.h"
#include "qel/core/selectfirst.h"
#include "qel/core/triggerattributes.h"
#include "triggers/relationtriggers.h"
#include "triggers/triggerdatasets.h"
#include "triggers/triggerkit.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobjectspec.h"
#include "ui/field.h"
#include "ui/transaction.h"

namespace qel {

using namespace stmtree;

const char* const SAccObjectCategoryUnknown = "Не удалось определить категорию объекта учёта. Имя таблицы: \"%s\".";
const char* const SAccessLimitReasonRequired = "Необходимо указать причину ограничения доступа к объекту учёта.";
const char* const SKinshipWithSelf = "Нельзя быть родственником себе самому!";
// The arguments go in the order table, key value, key field.
const char* const SRecordNotFoundByKey = "Не удалось найти запись в таблице %s, по ключу %s, поле %s.";
const char* const SAppearanceAndPhotoObjects = "Внешность и фото должны быть заведены на один и тот же объект";
// The first argument is the name of the chosen parent, the second the name of the subdivision
// being written.
const char* const SSubdivisionSubordination =
    "Изменения записи не будут сохранены, поскольку в базу данных уже внесена информация о подчинении\r%s "
    "подразделению %s";

namespace {

const char* const kObjectTriggerFieldObjectCode = "КодОбъекта";
const char* const kFieldColour = "Окраска";
const char* const kObjectTriggerFieldRelType = "ТипСвязи";
const char* const kObjectTriggerFieldDateSet = "ДатаУстан.";
const char* const kFieldWeaponState = "КодСостОрж";
const char* const kFieldCard = "КодКарточ.";
const char* const kFieldKinFrom = "Родство от";
const char* const kFieldKinTo = "Родство к";
const char* const kFieldKinship = "Родство";
// Joined with a field name by ui::JoinFieldName to reach the columns of the abstract part of an
// accounting object.
const char* const kAbstractPart = "ABSTRACT";

constexpr int kCategoryBankAccountHolder = 4;  // a bank is an organisation
// Cards of this type lead Trigger_KAR_OPR to a weapon row; types 2 to 4 lead it to an ammunition
// row.
constexpr int kCardTypeWeapon = 1;
constexpr int kPreventionMark = 1;
constexpr int kMaleSex = 1;
constexpr int kFemaleSex = 2;
// Both the upper limit of the padded width and the width used when the field gives no size.
constexpr std::size_t kOktmoMaxLength = 11;

using detail::HasValue;

// A field value brings its own type id, so callers need not name the type as they must for a bare
// Variant.
bool HasValue(const dataschema::TFieldValue& value) { return detail::HasValue(value.AsVariant(), value.TypeId()); }

core::Variant Today() { return core::Variant::FromDateTime(core::Today()); }

// Two values of one field alike: both without a value, or the same text.
bool ObjectTriggerSameValue(const core::Variant& a, const core::Variant& b, const std::string& typeId) {
  // The typeId decides what counts as a value. Two missing values are alike, a missing one and 5
  // are not, and two present ones are compared as text, so the number 5 equals the text "5".
  const bool aHas = HasValue(a, typeId);
  const bool bHas = HasValue(b, typeId);
  return aHas && bHas ? a.AsString() == b.AsString() : aHas == bHas;
}

// The rows of table whose fields equal the values, written at once.
std::unique_ptr<ui::TDataSet> RowsWhere(ui::TDravoConnection& connection, std::string_view table,
                                        const std::vector<std::pair<const char*, core::Variant>>& equal) {
  std::vector<IPredicatePtr> conditions;
  // The field names are plain pointers, and some callers pass c_str() of temporaries. Those live
  // until the call returns, so the names must not be kept beyond it.
  for (const auto& [field, value] : equal)
    conditions.push_back(detail::FieldEquals(connection, table, "t", field, value));
  // A single condition is used as it stands; And is built only for several.
  return detail::OpenTableRows(connection, table, conditions.size() == 1 ? conditions[0] : And(conditions));
}

int RowCount(ui::TDataSet& rows) {
  int count = 0;
  for (rows.First(); !rows.Eof(); rows.Next()) ++count;
  // Back to the first row, because callers that find exactly one row go on to delete the current
  // one.
  rows.First();
  return count;
}

// Runs work inside a transaction of the connection: committed when it returns, rolled back
// (and the exception raised again) when it raises.
template <class Work>
void InTransaction(ui::TDravoConnection& connection, Work&& work) {
  // A return inside work ends only work: the commit below still runs. To undo what has been
  // written, work has to raise.
  ui::TTransaction transaction(connection);
  work();
  transaction.Commit();
}

}  // namespace

// ---- colourings -------------------------------------------------------------------------------

void AddRecordInOkraska(ui::TDravoConnection& connection, const ui::TField& colour, const ui::TField& object) {
  // A missing colour or object is skipped silently, so callers can pass fields on unchecked.
  if (!HasValue(colour) || !HasValue(object)) return;
  std::unique_ptr<ui::TDataSet> rows =
      RowsWhere(connection, snOB_P_OKR,
                {{kObjectTriggerFieldObjectCode, object.get_Value()}, {kFieldColour, colour.get_Value()}});
  // The pair of object and colour is kept once, which lets the triggers call this again on later
  // updates without adding duplicates.
  if (!rows->IsEmpty()) return;
  rows->Insert();
  rows->FieldByName(kObjectTriggerFieldObjectCode).set_Value(object.get_Value());
  rows->FieldByName(kFieldColour).set_Value(colour.get_Value());
  rows->Post();
}

void AddRecordInOkraska(ui::TDravoConnection& connection, const ui::TDataSet& dataSet) {
  AddRecordInOkraska(connection, dataSet.FieldByName(kFieldColour), dataSet.FieldByName(kObjectTriggerFieldObjectCode));
}

// ---- accounting objects -----------------------------------------------------------------------

void Trigger_ACCOBJECT(void* /*data*/, core::TComEvent& event) {
  // The abstract part is filled first, then the access limit is matched with its reason row.
  // Without an access category a stored reason is removed. With one, a new reason is written, and
  // if none is given a stored one must already exist. Tables that have no "КатгДоступ" field skip
  // the second half.
  ui::TTriggerEventData& data = detail::TriggerData(event);
  if (data.Operation == ui::toDelete) return;
  ui::TDataSet& object = *data.DataSet;
  ui::TDravoConnection& connection = detail::ConnectionOf(object);
  std::string table;
  core::Contract(TryGetTableNameByDBObjectName(object.GetTableName(), table),
                 "Не найдено имя таблицы, соответствующее объекту БД \"" + object.GetTableName() + "\"");
  const bool inserting = data.Operation == ui::toInsert;
  if (inserting) {
    // The category follows from the table, so it is set at insertion only. A lookup that succeeds
    // with 0 is refused like one that fails.
    int category = 0;
    if (!TryGetAccObjectCategory(connection, table, category) || category == 0)
      throw core::EError(core::Format(SAccObjectCategoryUnknown, {table}));
    object.FieldByName(ui::JoinFieldName(kAbstractPart, "КатгОбъект")).set_Value(category);
  }
  ui::TField* abstractOrgan = object.FindField(ui::JoinFieldName(kAbstractPart, "КодОМ"));
  ui::TField* organ = object.FindField("КодОМ");
  // Copied on updates as well as inserts, so the abstract part follows a changed "КодОМ". Either
  // field may be absent from the dataset.
  if (abstractOrgan && organ) abstractOrgan->set_Value(organ->get_Value());

  ui::TField* access = object.FindField("КатгДоступ");
  if (!access) return;
  std::optional<std::string> reason = GetTriggerTextAttribute(object, kAttrAccessLimitReason);
  // A reason of spaces only, such as "   ", counts as no reason and cannot satisfy the requirement
  // below.
  if (reason && reason->find_first_not_of(' ') == std::string::npos) reason.reset();
  // Opens the rows anew at each call and reads the object code at that moment, so a call after
  // PassEvent sees the state the event has left.
  auto reasonRow = [&] {
    return RowsWhere(connection, snOB_ACNTS,
                     {{kObjectTriggerFieldObjectCode, object.FieldByName(kObjectTriggerFieldObjectCode).get_Value()}});
  };
  if (!HasValue(*access)) {
    // A new object cannot have a reason row yet, so the query is spared on insert.
    if (inserting || reasonRow()->IsEmpty()) return;
    InTransaction(connection, [&] {
      core::PassEvent(event);
      reasonRow()->Delete();
    });
    return;
  }
  if (!reason) {
    // An update may leave the reason out as long as one is stored, and that one then stays as it
    // is. An insert has nothing to fall back on and must bring its reason along.
    if (inserting || reasonRow()->IsEmpty()) throw core::EError(SAccessLimitReasonRequired);
    return;
  }
  InTransaction(connection, [&] {
    core::PassEvent(event);
    std::unique_ptr<ui::TDataSet> row = reasonRow();
    // One reason row per object: the first reason inserts it, a later one overwrites its text.
    if (row->IsEmpty()) {
      row->Insert();
      row->FieldByName(kObjectTriggerFieldObjectCode)
          .set_Value(object.FieldByName(kObjectTriggerFieldObjectCode).get_Value());
    } else {
      row->Edit();
    }
    row->FieldByName("СодержБлок").set_Value(*reason);
    row->Post();
  });
}

// Gives the weapon the colours listed for its model in OKR_M_OR. AddRecordInOkraska passes over
// colours the weapon already has, so saving the same weapon twice adds nothing the second time.
void Trigger_OBJECT_WEAPON(void* /*data*/, core::TComEvent& event) {
  ui::TTriggerEventData& data = detail::TriggerData(event);
  ui::TDataSet& weapon = *data.DataSet;
  ui::TDravoConnection& connection = detail::ConnectionOf(weapon);
  InTransaction(connection, [&] {
    core::PassEvent(event);
    // A deleted weapon keeps no colours: nothing is added for it.
    const ui::TField& model = weapon.FieldByName("КодМоделОр");
    if (data.Operation == ui::toDelete || !HasValue(model)) return;
    std::unique_ptr<ui::TDataSet> colours = RowsWhere(connection, snOKR_M_OR, {{"КодМоделОр", model.get_Value()}});
    for (colours->First(); !colours->Eof(); colours->Next())
      AddRecordInOkraska(connection, colours->FieldByName(kFieldColour),
                         weapon.FieldByName(kObjectTriggerFieldObjectCode));
  });
}

// Carries the state that the operation's template stands for over to the thing on the card. The
// template leads to IZM_SOST for the state, the card leads to KART_OR for its type and weapon
// code, and the type selects the table to edit.
void Trigger_KAR_OPR(void* /*data*/, core::TComEvent& event) {
  ui::TTriggerEventData& data = detail::TriggerData(event);
  if (data.Operation == ui::toDelete) return;
  ui::TDataSet& operation = *data.DataSet;
  ui::TDravoConnection& connection = detail::ConnectionOf(operation);
  InTransaction(connection, [&] {
    core::PassEvent(event);
    const core::Variant card = operation.FieldByName(kFieldCard).get_Value();
    const std::vector<dataschema::TFieldValue> cardRow =
        detail::SelectFirstRow(connection, snKART_OR, {"КодТипаУч", "КодОружия"}, kFieldCard, card);
    const dataschema::TFieldValue state = detail::SelectFirstValue(
        connection, snIZM_SOST, kFieldWeaponState, "КодШаблона", operation.FieldByName("КодШаблона").get_Value());
    // A template without a state leaves the thing's present state alone.
    if (!HasValue(state)) return;
    std::unique_ptr<ui::TDataSet> target;
    // Type 1 finds the weapon by the weapon code held on the card, types 2 to 4 find the
    // ammunition by the card itself. Another type, say 5, leaves target null and nothing is
    // written.
    const std::int64_t cardType = cardRow[0].AsInt64();
    if (cardType == kCardTypeWeapon)
      target = RowsWhere(connection, snO_ORUJ, {{"КодОружия", cardRow[1].AsVariant()}});
    else if (cardType >= 2 && cardType <= 4)
      target = RowsWhere(connection, snSU_AMMUN, {{kFieldCard, card}});
    if (!target || target->IsEmpty()) return;
    target->Edit();
    target->FieldByName(kFieldWeaponState).set_Value(state.AsVariant());
    target->Post();
  });
}

// ---- ownership of a thing ---------------------------------------------------------------------

namespace {

// The relation columns of a thing and its owner of the given kind (S_BELONG).
struct TOwnerColumns {
  std::string Thing, Owner;
};

// The owner kind is turned into an object category and compared with the category of the
// organisation table. A kind without a category, or with another one, is treated as a person. The
// column names are then looked up for a relation between a thing and that owner table.
TOwnerColumns OwnerColumns(ui::TDravoConnection& connection, const core::Variant& ownerKind) {
  const dataschema::TFieldValue category =
      detail::SelectFirstValue(connection, snSBELONG, "КатгОбъект", "ПринадлВещ", ownerKind);
  int organisations = 0;
  TryGetAccObjectCategory(connection, snO_ORGANZ, organisations);
  const std::string_view owners = HasValue(category) && category.AsInt64() == organisations ? snO_ORGANZ : snO_LICO;
  return {GetRelFieldFrom(connection, snO_VESCH, owners), GetRelFieldTo(connection, snO_VESCH, owners)};
}

// The first relation type SPR045 allows between a thing of the category and an owner of
// the kind's category (S_REL065 lists the types of a thing category).
core::Variant ThingRelationType(ui::TDravoConnection& connection, const core::Variant& thingCategory,
                                const core::Variant& ownerKind) {
  // The owner's category restricts SPR045 directly, while the thing's category does so through the
  // EXISTS on S_REL065, so a type must satisfy both.
  const dataschema::TFieldValue ownerCategory =
      detail::SelectFirstValue(connection, snSBELONG, "КатгОбъект", "ПринадлВещ", ownerKind);
  ISelectPtr select =
      QuerySelect()
          ->Column(QRName("t", kObjectTriggerFieldRelType), kObjectTriggerFieldRelType)
          ->From(std::string(snSPR045), "t")
          ->Where(And(
              {detail::FieldEquals(connection, snSPR045, "t", "Откуда", ownerCategory.AsVariant()),
               Exists(QuerySelect()
                          ->Column(QRName("r", kObjectTriggerFieldRelType))
                          ->From(std::string(snS_REL065), "r")
                          ->Where(And({detail::FieldEquals(connection, snS_REL065, "r", "КатгУчВещи", thingCategory),
                                       Compare(QRName("r", kObjectTriggerFieldRelType), coEqual,
                                               QRName("t", kObjectTriggerFieldRelType))})))}));
  std::unique_ptr<ui::TDataSet> types = connection.CreateDataSet();
  // The ascending order makes the choice repeatable: if types 12 and 30 are both allowed, 12 is
  // taken.
  types->SetRequest(Cursor()->SetSelect(select)->OrderBy(OrderItem(QRName("t", kObjectTriggerFieldRelType), odAsc)));
  types->Open();
  // Null when no type fits both sides; the caller writes that null into the relation as it is.
  return types->IsEmpty() ? core::Variant::Null() : types->Fields(0).get_Value();
}

}  // namespace

// Keeps the A_RELAT row between a thing and its owner in step with the ownership record. An update
// looks for the relation of the previous owner and rewrites it; an insert, or an update that finds
// none, adds a new row.
void Trigger_VES_RAR(void* /*data*/, core::TComEvent& event) {
  ui::TTriggerEventData& data = detail::TriggerData(event);
  if (data.Operation == ui::toDelete) return;
  ui::TDataSet& ownership = *data.DataSet;
  ui::TDravoConnection& connection = detail::ConnectionOf(ownership);
  const bool editing = data.Operation == ui::toUpdate;
  // Read before PassEvent, so the previous owner is known whatever the write does to the old
  // values. An insert has none, hence the nulls.
  const core::Variant oldKind = editing ? ownership.FieldByName("ПринадлВещ").OldValue() : core::Variant::Null();
  const core::Variant oldOwner = editing ? ownership.FieldByName("Владелец").OldValue() : core::Variant::Null();
  // The old relation can be looked up only with both parts: the kind gives the columns and the
  // owner gives the value to search for.
  const bool hadOwner = HasValue(oldKind, "INTEGER") && HasValue(oldOwner, "LARGEINT");
  InTransaction(connection, [&] {
    core::PassEvent(event);
    const ui::TField& owner = ownership.FieldByName("Владелец");
    // Without an owner there is no second side for a relation, so none is written.
    if (!HasValue(owner)) return;
    const core::Variant kind = ownership.FieldByName("ПринадлВещ").get_Value();
    const std::vector<dataschema::TFieldValue> thing =
        detail::SelectFirstRow(connection, snO_VESCH, {kObjectTriggerFieldObjectCode, "КатгУчВещи"}, "КодВещи",
                               ownership.FieldByName("КодВещи").get_Value());
    const core::Variant type = ThingRelationType(connection, thing[1].AsVariant(), kind);
    const TOwnerColumns columns = OwnerColumns(connection, kind);

    std::unique_ptr<ui::TDataSet> relation;
    if (hadOwner) {
      // The columns depend on the owner kind, so the old relation is searched by the old kind's
      // columns, which may differ from the new ones.
      const TOwnerColumns old = OwnerColumns(connection, oldKind);
      relation =
          RowsWhere(connection, snA_RELAT, {{old.Thing.c_str(), thing[0].AsVariant()}, {old.Owner.c_str(), oldOwner}});
      if (!relation->IsEmpty()) {
        const bool unchanged =
            ObjectTriggerSameValue(relation->FieldByName(kObjectTriggerFieldRelType).get_Value(), type, "INTEGER") &&
            ObjectTriggerSameValue(oldOwner, owner.get_Value(), "LARGEINT") &&
            ObjectTriggerSameValue(oldKind, kind, "INTEGER");
        // Leaving here keeps the stored date of the relation; going on would reset it to today
        // although nothing about the ownership has changed.
        if (unchanged) return;
        relation->Edit();
      }
    }
    // Reached with a null relation when there was no earlier owner, and with an empty one when the
    // earlier relation was not found.
    if (!relation || relation->IsEmpty()) {
      relation = detail::OpenEmptyTable(connection, snA_RELAT);
      relation->Insert();
    }
    relation->FieldByName(columns.Thing).set_Value(thing[0].AsVariant());
    relation->FieldByName(columns.Owner).set_Value(owner.get_Value());
    relation->FieldByName(kObjectTriggerFieldRelType).set_Value(type);
    relation->FieldByName(kObjectTriggerFieldDateSet).set_Value(Today());
    relation->Post();
  });
}

// ---- searches -----------------------------------------------------------------------------------

void Trigger_OB_P_ROZ(void* /*data*/, core::TComEvent& event) {
  // Keeps the "Розыск" flag of the object equal to whether it has a search without an end date.
  // The search being written answers this at once if it is open; otherwise the object's searches
  // are read.
  ui::TTriggerEventData& data = detail::TriggerData(event);
  ui::TDataSet& search = *data.DataSet;
  ui::TDravoConnection& connection = detail::ConnectionOf(search);
  InTransaction(connection, [&] {
    core::PassEvent(event);
    const core::Variant object = search.FieldByName(kObjectTriggerFieldObjectCode).get_Value();
    bool wanted = data.Operation != ui::toDelete && !HasValue(search.FieldByName("ДатаПрекр."));
    // A closed or deleted search does not clear the flag by itself. With two searches, of which
    // one now ends and the other has no "ДатаПрекр.", the loop stops at the open one and wanted
    // becomes true.
    if (!wanted) {
      std::unique_ptr<ui::TDataSet> searches =
          RowsWhere(connection, snOB_P_ROZ, {{kObjectTriggerFieldObjectCode, object}});
      for (searches->First(); !searches->Eof() && !wanted; searches->Next())
        wanted = !HasValue(searches->FieldByName("ДатаПрекр."));
    }
    std::unique_ptr<ui::TDataSet> objectRow =
        RowsWhere(connection, snA_OBJEKT, {{kObjectTriggerFieldObjectCode, object}});
    // The object row is written only when its flag really changes, which spares a needless write
    // on it.
    if (objectRow->IsEmpty() || objectRow->FieldByName("Розыск").AsBoolean() == wanted) return;
    objectRow->Edit();
    objectRow->FieldByName("Розыск").set_Value(wanted);
    objectRow->Post();
  });
}

// ---- bank accounts ------------------------------------------------------------------------------

void Trigger_OB_P_SCH(void* /*data*/, core::TComEvent& event) {
  // Mirrors an account link as an A_RELAT row between the object and the bank that holds the
  // account. The account gives the bank and the opening date, the link kind gives the relation
  // type and the object's category. An update reuses the relation of the old values if it can find
  // it.
  ui::TTriggerEventData& data = detail::TriggerData(event);
  if (data.Operation == ui::toDelete) return;
  ui::TDataSet& account = *data.DataSet;
  ui::TDravoConnection& connection = detail::ConnectionOf(account);
  const auto bankOf = [&](const core::Variant& id) {
    return detail::SelectFirstRow(connection, snBANK_SCH, {"Банк", "ДатаОткрыт"}, "id_BANKSCH", id);
  };
  const auto kindOf = [&](const core::Variant& id) {
    return detail::SelectFirstRow(connection, snS_RELSCH, {kObjectTriggerFieldRelType, "КатгОбъект"}, "id_SRELSCH", id);
  };
  const std::vector<dataschema::TFieldValue> bank = bankOf(account.FieldByName("id_BANKSCH").get_Value());
  const std::vector<dataschema::TFieldValue> kind = kindOf(account.FieldByName("id_SRELSCH").get_Value());
  const core::Variant object = account.FieldByName(kObjectTriggerFieldObjectCode).get_Value();
  // An object that is itself the bank of the account gets no relation, as it would be related to
  // itself.
  if (ObjectTriggerSameValue(object, bank[0].AsVariant(), "LARGEINT")) return;
  const core::Variant bankCategory(kCategoryBankAccountHolder);
  // The column names follow from the two categories, the object's from the link kind and the fixed
  // one of the bank.
  const std::string from = GetRelFieldFrom(kind[1].AsVariant(), bankCategory);
  const std::string to = GetRelFieldTo(kind[1].AsVariant(), bankCategory);

  std::unique_ptr<ui::TDataSet> relation;
  const core::Variant oldObject = data.Operation == ui::toUpdate
                                      ? account.FieldByName(kObjectTriggerFieldObjectCode).OldValue()
                                      : core::Variant::Null();
  if (HasValue(oldObject, "LARGEINT")) {
    const std::vector<dataschema::TFieldValue> oldBank = bankOf(account.FieldByName("id_BANKSCH").OldValue());
    const std::vector<dataschema::TFieldValue> oldKind = kindOf(account.FieldByName("id_SRELSCH").OldValue());
    // Without an old relation type, or with an object category of 0 or less, the old relation
    // cannot be described, and a new row is inserted below.
    if (HasValue(oldKind[0]) && oldKind[1].AsInt64() > 0) {
      relation = RowsWhere(connection, snA_RELAT,
                           {{GetRelFieldFrom(oldKind[1].AsVariant(), bankCategory).c_str(), oldObject},
                            {GetRelFieldTo(oldKind[1].AsVariant(), bankCategory).c_str(), oldBank[0].AsVariant()},
                            {kObjectTriggerFieldRelType, oldKind[0].AsVariant()}});
    }
  }
  if (relation && !relation->IsEmpty()) {
    relation->Edit();
  } else {
    relation = detail::OpenEmptyTable(connection, snA_RELAT);
    relation->Insert();
  }
  relation->FieldByName(from).set_Value(object);
  relation->FieldByName(to).set_Value(bank[0].AsVariant());
  relation->FieldByName(kObjectTriggerFieldRelType).set_Value(kind[0].AsVariant());
  // The relation dates from the opening of the account; today stands in when the account has no
  // opening date.
  relation->FieldByName(kObjectTriggerFieldDateSet).set_Value(HasValue(bank[1]) ? bank[1].AsVariant() : Today());
  PostWithNoCompoundError(*relation);
}

// ---- kinships -----------------------------------------------------------------------------------

namespace {

// Fills mirror as the mirror kinship of kinship; false when the kinship has none (codes 7
// and 8, or a first person of unknown sex).
bool FillMirrorKinship(ui::TDravoConnection& connection, const ui::TDataSet& kinship, ui::TDataSet& mirror) {
  const ui::TField& code = kinship.FieldByName(kFieldKinship);
  const std::int64_t value = code.AsInteger();
  // Decided before anything is written to mirror. The later false return comes after both persons
  // are set, so on false the caller has to cancel its pending insert or edit.
  if (value == 7 || value == 8) return false;
  // The persons change places: a kinship from 10 to 20 gets a mirror from 20 to 10.
  mirror.FieldByName(kFieldKinFrom).set_Value(kinship.FieldByName(kFieldKinTo).get_Value());
  mirror.FieldByName(kFieldKinTo).set_Value(kinship.FieldByName(kFieldKinFrom).get_Value());
  bool found = false;
  const std::vector<dataschema::TFieldValue> mirrors = detail::SelectFirstRow(
      connection, snS_RODSTV, {"РодствоКМ", "РодствоКЖ"}, kFieldKinship, code.get_Value(), &found);
  // Checked before mirrors is indexed. An unknown kinship code raises, and the caller's
  // transaction undoes the kinship along with it.
  core::Contract(found, core::Format(SRecordNotFoundByKey, {std::string(snS_RODSTV), code.AsString(), kFieldKinship}));
  // The sex is that of the kinship's first person, who stands second in the mirror. It picks
  // between the two mirror codes: "РодствоКМ" for a man, "РодствоКЖ" for a woman.
  const std::int64_t sex = detail::SelectFirstValue(connection, snO_LICO, "КодПола", "КодЛица",
                                                    kinship.FieldByName(kFieldKinFrom).get_Value())
                               .AsInt64();
  if (sex == kMaleSex)
    mirror.FieldByName(kFieldKinship).set_Value(mirrors[0].AsVariant());
  else if (sex == kFemaleSex)
    mirror.FieldByName(kFieldKinship).set_Value(mirrors[1].AsVariant());
  else
    return false;
  // Trigger_LC_RODST leaves at once when it meets this attribute, so writing the mirror does not
  // produce a mirror of its own.
  mirror.AddAttr(kAttrMirrorKinship, true);
  return true;
}

// Looks in the direction of the kinship only, from its first person to its second, which is how
// the insert branch of Trigger_LC_RODST writes the relation.
std::unique_ptr<ui::TDataSet> KinshipRelations(ui::TDravoConnection& connection, const ui::TDataSet& kinship) {
  return RowsWhere(connection, snA_RELAT,
                   {{kRelFieldFrom, kinship.FieldByName(kFieldKinFrom).get_Value()},
                    {kRelFieldTo, kinship.FieldByName(kFieldKinTo).get_Value()},
                    {kObjectTriggerFieldRelType, core::Variant(kRelTypeKinship)}});
}

}  // namespace

// Keeps two dependents of a kinship: its relation in A_RELAT and the opposite kinship in LC_RODST.
// An insert creates both, an update rewrites the mirror, and a delete removes both ahead of the
// kinship itself.
void Trigger_LC_RODST(void* /*data*/, core::TComEvent& event) {
  ui::TTriggerEventData& data = detail::TriggerData(event);
  ui::TDataSet& kinship = *data.DataSet;
  ui::TDravoConnection& connection = detail::ConnectionOf(kinship);
  const ui::TField& from = kinship.FieldByName(kFieldKinFrom);
  const ui::TField& to = kinship.FieldByName(kFieldKinTo);
  // Tested before the transaction starts, so a refused kinship writes nothing. A delete is let
  // through, which allows a row that breaks the rule to be removed.
  if (data.Operation != ui::toDelete && HasValue(from) && HasValue(to) &&
      ObjectTriggerSameValue(from.get_Value(), to.get_Value(), "LARGEINT"))
    throw core::EError(SKinshipWithSelf);
  InTransaction(connection, [&] {
    // This write is itself a mirror made below. The kinship it came from has already dealt with
    // the relation.
    if (HasTriggerAttribute(kinship, kAttrMirrorKinship)) return;
    const auto mirrorRows = [&] {
      return RowsWhere(connection, snLC_RODST, {{kFieldKinFrom, to.get_Value()}, {kFieldKinTo, from.get_Value()}});
    };
    if (data.Operation == ui::toInsert) {
      core::PassEvent(event);
      std::unique_ptr<ui::TDataSet> relation = detail::OpenEmptyTable(connection, snA_RELAT);
      relation->Insert();
      relation->FieldByName(kRelFieldFrom).set_Value(from.get_Value());
      relation->FieldByName(kRelFieldTo).set_Value(to.get_Value());
      relation->FieldByName(kObjectTriggerFieldRelType).set_Value(kRelTypeKinship);
      relation->FieldByName(kObjectTriggerFieldDateSet).set_Value(Today());
      PostWithNoCompoundError(*relation);
      std::unique_ptr<ui::TDataSet> mirror = detail::OpenEmptyTable(connection, snLC_RODST);
      mirror->Insert();
      // A kinship with no mirror is valid: the pending insert is dropped while the kinship and its
      // relation stay.
      if (FillMirrorKinship(connection, kinship, *mirror))
        PostWithNoCompoundError(*mirror);
      else
        mirror->Cancel();
    } else if (data.Operation == ui::toUpdate) {
      core::PassEvent(event);
      std::unique_ptr<ui::TDataSet> mirror = mirrorRows();
      if (mirror->IsEmpty()) return;
      mirror->Edit();
      if (!FillMirrorKinship(connection, kinship, *mirror)) {
        mirror->Cancel();
        return;
      }
      // The system-write mark is meant for this one Post, so it is taken off again right after it.
      mirror->AddAttr(kAttrSystemWrite, true);
      mirror->Post();
      mirror->DeleteAttr(kAttrSystemWrite);
    } else {
      // The mirror and the relation go before the event is passed on, while the fields still give
      // the two persons of the row being deleted.
      std::unique_ptr<ui::TDataSet> mirror = mirrorRows();
      mirror->AddAttr(kAttrMirrorKinship, true);
      // Deleted only when the match is unambiguous: with two rows for the same pair of persons,
      // neither is touched. The attribute set above keeps the mirror's delete from coming back for
      // this kinship.
      if (RowCount(*mirror) == 1) mirror->Delete();
      std::unique_ptr<ui::TDataSet> relations = KinshipRelations(connection, kinship);
      if (RowCount(*relations) == 1) relations->Delete();
      core::PassEvent(event);
    }
  });
}

// ---- prevention addresses -----------------------------------------------------------------------

void Trigger_PROFADR(void* /*data*/, core::TComEvent& event) {
  // Stores the prevention mark, which arrives as a dataset attribute, as a row of PRA_MARK. The
  // attribute has three states: absent leaves the marks alone, false removes them, and true makes
  // sure there is one.
  ui::TTriggerEventData& data = detail::TriggerData(event);
  ui::TDataSet& address = *data.DataSet;
  ui::TDravoConnection& connection = detail::ConnectionOf(address);
  InTransaction(connection, [&] {
    core::PassEvent(event);
    const std::optional<bool> marked = GetTriggerBoolAttribute(address, kAttrPreventionMark);
    if (!marked) return;
    const core::Variant id = address.FieldByName("id_PRFADR").get_Value();
    std::unique_ptr<ui::TDataSet> marks =
        RowsWhere(connection, snPRA_MARK, {{"id_PRFADR", id}, {"КодОтметки", core::Variant(kPreventionMark)}});
    if (!*marked) {
      while (!marks->IsEmpty()) marks->Delete();
    } else if (marks->IsEmpty()) {
      marks->Insert();
      marks->FieldByName("id_PRFADR").set_Value(id);
      marks->FieldByName("КодОтметки").set_Value(kPreventionMark);
      marks->Post();
    }
  });
}

// ---- persons, photos, subdivisions, requisites, load jobs ---------------------------------------

void Trigger_OBJECT_PERSON(void* /*data*/, core::TComEvent& event) {
  // Tidies the three name fields in place: leading and trailing spaces go, and runs of spaces
  // shrink to one. Only the space character is treated so. Fields that the dataset lacks or that
  // are null are passed over.
  ui::TTriggerEventData& data = detail::TriggerData(event);
  if (data.Operation == ui::toDelete) return;
  for (const char* name : {"Фамилия", "Имя", "Отчество"}) {
    ui::TField* field = data.DataSet->FindField(name);
    if (!field || field->IsNull()) continue;
    const std::string text = field->AsString();
    std::string tidy;
    for (char c : text) {
      // Skips a space at the start or after another space. From "  a  b " this leaves "a b ", with
      // at most one space at the end, so a single pop_back finishes the work.
      if (c == ' ' && (tidy.empty() || tidy.back() == ' ')) continue;
      tidy += c;
    }
    if (!tidy.empty() && tidy.back() == ' ') tidy.pop_back();
    // Set only on a difference, so a name that is already tidy is not touched.
    if (tidy != text) field->set_Value(tidy);
  }
}

// A pure check: both codes of the link are traced to their objects, and the link is refused unless
// the two agree. It writes nothing, so it needs no transaction.
void Trigger_VN_PHOTO(void* /*data*/, core::TComEvent& event) {
  ui::TTriggerEventData& data = detail::TriggerData(event);
  if (data.Operation == ui::toDelete) return;
  ui::TDataSet& link = *data.DataSet;
  ui::TDravoConnection& connection = detail::ConnectionOf(link);
  const dataschema::TFieldValue appearanceObject = detail::SelectFirstValue(
      connection, snOB_P_VN, kObjectTriggerFieldObjectCode, "КодВнешн", link.FieldByName("КодВнешн").get_Value());
  const dataschema::TFieldValue photoObject = detail::SelectFirstValue(
      connection, snOB_PHOTO, kObjectTriggerFieldObjectCode, "Код фото", link.FieldByName("Код фото").get_Value());
  // An appearance or photo that belongs to no object cannot be shown to share one.
  if (!HasValue(appearanceObject) || !HasValue(photoObject) || appearanceObject.AsInt64() != photoObject.AsInt64())
    throw core::EWException(SAppearanceAndPhotoObjects);
}

// Refuses a parent that would place the subdivision beneath itself. The check stands before
// PassEvent, so a refused change is never passed on.
void Trigger_SO_OTDEL(void* /*data*/, core::TComEvent& event) {
  ui::TTriggerEventData& data = detail::TriggerData(event);
  ui::TDataSet& subdivision = *data.DataSet;
  ui::TDravoConnection& connection = detail::ConnectionOf(subdivision);
  InTransaction(connection, [&] {
    const ui::TField& parent = subdivision.FieldByName("КодВышПодр");
    if (data.Operation != ui::toDelete && HasValue(parent)) {
      // Up the tree from the new parent: reaching this subdivision closes a cycle. A cycle
      // already among the ancestors ends the walk.
      const core::Variant self = subdivision.FieldByName("КодОтдПодр").get_Value();
      std::set<std::int64_t> seen;
      core::Variant node = parent.get_Value();
      bool cycle = false;
      // The walk ends at a node without a parent or at one already seen; without the set, an old
      // cycle that does not include this subdivision would loop forever. Example: 3 is under 2 and
      // 2 under 1. Giving 1 the parent 3 visits 3, 2 and 1, and the last is the subdivision
      // itself.
      while (HasValue(node, "INTEGER") && seen.insert(node.AsInt64()).second) {
        if (node.AsInt64() == self.AsInt64()) {
          cycle = true;
          break;
        }
        node = detail::SelectFirstValue(connection, snSO_OTDEL, "КодВышПодр", "КодОтдПодр", node).AsVariant();
      }
      if (cycle) {
        // The name serves the message only, so a parent that has none gives an empty text and the
        // refusal still goes out.
        const dataschema::TFieldValue parentName =
            detail::SelectFirstValue(connection, snSO_OTDEL, "Название", "КодОтдПодр", parent.get_Value());
        throw core::EWException(core::Format(SSubdivisionSubordination,
                                             {HasValue(parentName) ? parentName.AsVariant().AsString() : std::string(),
                                              subdivision.FieldByName("Название").AsString()}));
      }
    }
    core::PassEvent(event);
  });
}

// Strips outer spaces and pads with zeros on the left. With field size 8, "1234567" becomes
// "01234567"; a size of 0 or of 20 both give a width of 11. A value longer than the width is
// returned uncut.
std::string ZeroPaddedOktmo(std::string_view text, int fieldSize) {
  std::string value(text);
  while (!value.empty() && value.back() == ' ') value.pop_back();
  while (!value.empty() && value.front() == ' ') value.erase(value.begin());
  // A blank text is handed back unchanged, as padding it would turn no code into a code of zeros.
  if (value.empty()) return std::string(text);
  const std::size_t width = std::min<std::size_t>(fieldSize > 0 ? fieldSize : kOktmoMaxLength, kOktmoMaxLength);
  if (value.size() < width) value.insert(0, width - value.size(), '0');
  return value;
}

void Trigger_REKV_OVD(void* /*data*/, core::TComEvent& event) {
  ui::TTriggerEventData& data = detail::TriggerData(event);
  if (data.Operation == ui::toDelete) return;
  ui::TField* oktmo = data.DataSet->FindField("OKTMO");
  if (!oktmo || oktmo->IsNull()) return;
  const dataschema::IFieldSpecPtr spec = oktmo->FieldSpec();
  // A field without a specification passes size 0, which selects the default width.
  const std::string padded = ZeroPaddedOktmo(oktmo->AsString(), spec ? spec->Size() : 0);
  if (padded != oktmo->AsString()) oktmo->set_Value(padded);
}

void Trigger_XML_JOBS(void* /*data*/, core::TComEvent& event) {
  ui::TTriggerEventData& data = detail::TriggerData(event);
  // A new job starts with status 1 whatever the caller has put in the field; later updates are
  // free to change it.
  if (data.Operation == ui::toInsert) data.DataSet->FieldByName("СтатусВыпЗагруз").set_Value(1);
}

// ---- the rows of the trigger list ---------------------------------------------------------------

void RegisterObjectTriggers() {
  // The numbers are rows of the application's trigger list, so a procedure must stay paired with
  // the row meant for its table. A new trigger has no effect from here until it is added to this
  // array.
  const std::pair<int, core::TEventProcedure> rows[] = {
      {4, &Trigger_VES_RAR},   {5, &Trigger_ACCOBJECT}, {6, &Trigger_OBJECT_WEAPON},  {8, &Trigger_SO_OTDEL},
      {12, &Trigger_OB_P_ROZ}, {16, &Trigger_LC_RODST}, {18, &Trigger_REKV_OVD},      {21, &Trigger_PROFADR},
      {22, &Trigger_KAR_OPR},  {23, &Trigger_OB_P_SCH}, {26, &Trigger_OBJECT_PERSON}, {27, &Trigger_VN_PHOTO},
      {28, &Trigger_XML_JOBS}};
  for (const auto& [row, procedure] : rows) SetApplicationTriggerProcedure(row, procedure);
}

}  // namespace qel
