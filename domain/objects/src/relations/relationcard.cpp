/*
 * Prepares a card, or a frame embedded in another card, that edits one relation between two
 * objects. PrepareRelationForm is the entry: it locks the linked objects of an existing record,
 * then splits on whether the dataset carries both table attributes. Without them
 * TFHNotInObjectContext follows the edited object fields and narrows the type choice step by step;
 * with them the pair is fixed, so the type request, the object choice and a possible sole type are
 * settled at once. Both ways share the request of RelationTypeChoiceCondition, whose category
 * parameters follow the stored order of the pair, not that of owner and related.
 */
#include "qel/objects/relationcard.h"

#include "core/casefold.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "qel/core/accobjectcategories.h"
#include "qel/core/choicebyterrorgan.h"
#include "qel/core/qeldbc.h"
#include "qel/core/relations.h"
#include "qel/core/selectfirst.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/fieldnotifier.h"
#include "ui/objectchoice.h"
#include "ui/recordcontroller.h"

namespace qel {

using namespace stmtree;

namespace {

constexpr const char* kRelatObjectsLock = "5QHQ72SSX";
constexpr const char* kUniqueTypeLock = "DJ8DZ1YS1";

// Gives null both for a missing component and for one of another class, so callers have to check
// the result.
ui::TDBObjectChoice* RelationCardFindChoice(ui::tCommonViewEditForm& form, const char* name) {
  return dynamic_cast<ui::TDBObjectChoice*>(form.FindComponent(name));
}

// The type choice of a relation card or frame; one that is no record choice is a fault of
// the frame.
ui::TDBObjectChoice* TypeChoice(ui::tCommonViewEditForm& form) {
  ui::TComponent* frame = form.FindComponent(kRelationTypeFrame);
  if (!frame) return nullptr;
  auto* choice = dynamic_cast<ui::TDBObjectChoice*>(frame);
  core::Contract(choice != nullptr,
                 core::Format("Поле типа связи %s карточки связи не является выбором записи", {kRelationTypeFrame}));
  return choice;
}

// Sets the type request anew with both parameters, so that a choice of this card offers
// only the types of the pair.
void SetTypeParams(ui::TDBObjectChoice& choice, int from, int to) {
  // The condition is built only when the choice has none yet; a later call just overwrites the two
  // parameters.
  if (!choice.GetRequest(kRelationTypeRequest)) choice.SetRequest(kRelationTypeRequest, RelationTypeChoiceCondition());
  choice.SetRequestParam(kRelationTypeRequest, kRelationTypeFromParam, core::Variant(from));
  choice.SetRequestParam(kRelationTypeRequest, kRelationTypeToParam, core::Variant(to));
}

std::string Attr(const ui::TDataSet& dataSet, const char* name) {
  const core::Variant value = dataSet.get_Attr(name);
  return value.IsNull() || value.IsEmpty() ? std::string() : value.AsString();
}

}  // namespace

// TBrwHRelations puts the two attributes on the rows of a link section, and the redirect command
// copies them to the relation dataset. One alone is not enough, because the categories of both
// sides are needed.
bool IsRelationDataSetInObjectContext(const ui::TDataSet& dataSet) {
  const core::Variant owner = dataSet.get_Attr(kRelationOwnerTableAttr);
  const core::Variant related = dataSet.get_Attr(kRelationRelatedTableAttr);
  return !owner.IsNull() && !owner.IsEmpty() && !related.IsNull() && !related.IsEmpty();
}

// The categories go in as named parameters rather than plain values, so SetRequestParam can change
// the pair later without rebuilding the condition.
IPredicatePtr RelationTypeChoiceCondition(int from, int to) {
  return And({Compare(QRName("t", kRelCategoryFieldFrom), coEqual,
                      Parameter(kRelationTypeFromParam, Value(core::Variant(from), "INTEGER"))),
              Compare(QRName("t", kRelCategoryFieldTo), coEqual,
                      Parameter(kRelationTypeToParam, Value(core::Variant(to), "INTEGER"))),
              Compare(QRName("t", "Выбирать"), coEqual, Value(core::Variant(true)))});
}

bool IsRelationTypeChoosable(ui::TDravoConnection& connection, const core::Variant& relationType) {
  if (relationType.IsNull() || relationType.IsEmpty()) return false;
  bool found = false;
  const std::vector<dataschema::TFieldValue> row =
      detail::SelectFirstRow(connection, snSPR045, {"Выбирать"}, "ТипСвязи", relationType, &found);
  // The column holds 1 for a row loaded without the value (its default).
  return found && (!row[0].HasData() || row[0].AsVariant().AsBool());
}

// ---- TFHRelat

TFHRelat::TFHRelat(ui::tCommonViewEditForm& form, ui::TDataSet& relation) : relation_(relation) {
  core::CloseSelf(this, &form);
  // Locks now for the record already loaded, and again on each evPrepareRecord for those that
  // follow.
  core::InstallEventHandler(&ui::CreateRecordController(relation), ui::evPrepareRecord,
                            core::EventMethod(this, &TFHRelat::OnPrepareRecord));
  Disable();
}

void TFHRelat::OnPrepareRecord(core::TComEvent& event) {
  // The other handlers run first, so the lock is the last word on the two fields.
  core::PassEvent(event);
  Disable();
}

TFHRelat::~TFHRelat() = default;

void TFHRelat::Disable() {
  if (ui::TDataSetRecordController* controller = ui::GetRecordController(&relation_))
    for (const char* field : {kRelFieldFrom, kRelFieldTo}) controller->SetFieldEnabled(this, kRelatObjectsLock, field, false);
}

// ---- TFHNotInObjectContext

TFHNotInObjectContext::TFHNotInObjectContext(ui::tCommonViewEditForm& form)
    : form_(form),
      type_(TypeChoice(form)),
      from_(RelationCardFindChoice(form, kRelationFromFrame)),
      to_(RelationCardFindChoice(form, kRelationToFrame)) {
  core::CloseSelf(this, &form);
  // ObjectChanged uses all three pointers unchecked, so a card lacking one has to fail here.
  core::Contract(type_ && from_ && to_, "Карточка связи без полей типа связи и связанных объектов");
  // No object is known yet: category 0 on both sides is also what ObjectChanged sets for a cleared
  // field.
  SetTypeParams(*type_, 0, 0);
  ui::TDataSet* data = form.DataSet();
  if (!data) return;
  for (const char* field : {kRelFieldFrom, kRelFieldTo})
    new ui::TFHDataSetFieldValueChangeNotifier(
        *this, *data, field, ui::FieldChangeKinds({ui::fvcEdited}),
        [this](ui::TField& changed, const core::Variant& old, ui::TFieldValueChangeKind) {
          const core::Variant value = changed.get_Value();
          if (value == old) return;
          ObjectChanged(changed.FieldName(), value);
        });
}

TFHNotInObjectContext::~TFHNotInObjectContext() = default;

// Carries one edited object over to its own choice and its own type parameter; the other side
// keeps its values. Clearing the "from" field, for example, leaves category 0 and an empty table
// name, so from_ falls back to snA_OBJEKT and the "from" parameter becomes 0.
void TFHNotInObjectContext::ObjectChanged(const std::string& fieldName, const core::Variant& value) {
  const bool from = fieldName == kRelFieldFrom;
  core::Contract(from || fieldName == kRelFieldTo,
                 core::Format("Поле %s не является полем связанного объекта", {fieldName}));
  ui::TDravoConnection* connection = form_.DataSet() ? form_.DataSet()->GetDBConnection() : nullptr;
  int category = 0;
  if (connection && !value.IsNull() && !value.IsEmpty()) category = AccObjectCategoryByObjectCode(*connection, value);
  std::string table = connection && category != 0 ? AccObjectTableNameByCategory(*connection, category) : std::string();
  if (table.empty()) table = snA_OBJEKT;
  (from ? from_ : to_)->TableName = table;
  type_->SetRequestParam(kRelationTypeRequest, from ? kRelationTypeFromParam : kRelationTypeToParam,
                         core::Variant(category));
}

// ---- TUniqueRelTypeMap

TUniqueRelTypeMap& TUniqueRelTypeMap::Of(ui::TDravoConnection& connection) {
  // The map hangs on the connection, so cards sharing a connection share its answers; the
  // attribute owns the map.
  if (auto* map = dynamic_cast<TUniqueRelTypeMap*>(connection.get_AttrObject(kUniqueRelTypeMapAttr))) return *map;
  auto* map = new TUniqueRelTypeMap(connection);
  connection.set_Attr(kUniqueRelTypeMapAttr, map, true);
  return *map;
}

// Answers with the only choosable type for a pair of categories, or Null when there is none or
// more than one. For 5 and 2 the key is "5_2" and the request asks for from 2, to 5; for 2 and 5
// the key is "2_5" with the same request, so each order is cached apart but gets its type by the
// same rule.
core::Variant TUniqueRelTypeMap::UniqueType(int ownerCategory, int relatedCategory) {
  const std::string key = std::to_string(ownerCategory) + "_" + std::to_string(relatedCategory);
  // A cached Null is an answer too: a pair without a sole type is not queried again.
  if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  const core::Variant a(ownerCategory), b(relatedCategory);
  ISelectPtr select = QuerySelect()->Column(QRName("t", "ТипСвязи"), "ТипСвязи")->From(std::string(snSPR045), "t");
  // "Откуда" holds the category of the object in "Связь от": the owner's when a <= b.
  const bool ownerFirst = GetRelCategoryFieldFrom(a, b) == kRelCategoryFieldFrom;
  select->Where(RelationTypeChoiceCondition(ownerFirst ? ownerCategory : relatedCategory,
                                            ownerFirst ? relatedCategory : ownerCategory));
  std::unique_ptr<ui::TDataSet> rows = connection_.CreateDataSet();
  // Two rows are enough to tell a sole type from several, so the rest is not fetched.
  rows->SetRequest(Cursor()->SetSelect(select)->FetchFirst(2));
  rows->Open();
  core::Variant answer = core::Variant::Null();
  if (rows->RecordCount() == 1) answer = rows->FieldByName("ТипСвязи").get_Value();
  cache_[key] = answer;
  return answer;
}

// ---- the card

namespace {

// The telephone numbers an event is linked to: when the restriction of the choice lets the
// user see all organs' records, the choice starts on all of them.
void OnEventPhoneChoiceScope(void*, core::TComEvent& event) {
  // The restriction must be filled in by the other handlers before Found and AllowedBelongs can be
  // read.
  core::PassEvent(event);
  auto* params = event.DataAs<TEvent_DBObjectChoice_TryGetChoiceByTerrOrganParams>();
  if (params && params->Found && params->AllowedBelongs.Contains(belong_Other)) params->DefaultBelong = belong_Other;
}

}  // namespace

// A null dataSet means the card edits the relation itself. The redirect command passes its own
// relation dataset instead, since there the form's dataset is the related object; the type preset
// at the end is then left out.
void PrepareRelationForm(ui::tCommonViewEditForm& form, ui::TDataSet* dataSet) {
  const bool ownRecord = dataSet == nullptr;
  ui::TDataSet* relation = ownRecord ? form.DataSet() : dataSet;
  if (!relation) return;
  // Only a record being inserted may still have its linked objects chosen.
  if (relation->State() != ui::dsInsert) new TFHRelat(form, *relation);
  if (!IsRelationDataSetInObjectContext(*relation)) {
    new TFHNotInObjectContext(form);
    return;
  }
  ui::TDravoConnection* connection = relation->GetDBConnection();
  core::Contract(connection != nullptr, "Набор данных связи без соединения");
  const std::string owner = Attr(*relation, kRelationOwnerTableAttr);
  const std::string related = Attr(*relation, kRelationRelatedTableAttr);
  const int a = AccObjectCategory(*connection, owner);
  const int b = AccObjectCategory(*connection, related);
  const core::Variant va(a), vb(b);
  // A frame may lack the type choice here, whereas TFHNotInObjectContext insists on it.
  if (ui::TDBObjectChoice* type = TypeChoice(form)) {
    // "Откуда" holds the category of the object in "Связь от": this object's when a <= b.
    const bool ownerFirst = GetRelCategoryFieldFrom(va, vb) == kRelCategoryFieldFrom;
    // With a = 5 and b = 2 the request gets from 2, to 5: the smaller category goes first
    // whichever object the card was opened from.
    SetTypeParams(*type, ownerFirst ? a : b, ownerFirst ? b : a);
  }
  if (ui::TDBObjectChoice* to = RelationCardFindChoice(form, kRelationToFrame)) {
    // The related object may sit in either object field, depending on the categories, so the
    // choice is bound to the field and table of this pair.
    to->FieldName = GetRelFieldTo(va, vb);
    to->TableName = related;
    if (core::SameText(owner, snO_SOBIT) && core::SameText(related, snO_TEL))
      core::InstallEventHandler(to, evTryGetChoiceByTerrOrgan, core::ProcToEventHandler(&OnEventPhoneChoiceScope));
    // The choice was prepared for the table it started on.
    RenewChoiceByTerrOrgan(*to);
  }
  ui::TDataSetRecordController* controller = ui::GetRecordController(relation);
  if (ownRecord && controller) {
    const core::Variant unique = TUniqueRelTypeMap::Of(*connection).UniqueType(a, b);
    if (!unique.IsNull()) {
      controller->AddPreset({"ТипСвязи", unique, ui::fpkAlways});
      // A row command inserts before its card is prepared: the record on the card takes
      // the preset now.
      ui::TField* type = relation->FindField("ТипСвязи");
      // A type the record already has is kept; only an empty one on a new record is filled.
      if (relation->State() == ui::dsInsert && type && type->IsNull()) type->set_Value(unique);
      controller->SetFieldEnabled(nullptr, kUniqueTypeLock, "ТипСвязи", false);
    }
  }
}

}  // namespace qel
