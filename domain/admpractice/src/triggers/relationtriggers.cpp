/*
 * Carries out a write of a relation row together with the checks and follow-up writes that depend
 * on it. A stack object built per event exchanges the row's ends if needed, then lets its list of
 * rules decide whether they apply, passes the event on, and gives the applying rules a second
 * turn. Rules reach the dataset, the connection, the two categories and the cached type row
 * through their owner, so they rely on the normalised values. A refusal is an exception; when an
 * active rule asks for it, a transaction spans both turns and the write between them.
 */
#include "triggers/relationtriggers.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/advice.h"
#include "core/clock.h"
#include "core/datetime.h"
#include "core/format.h"
#include "core/strutils.h"
#include "dataschema/codevalue.h"
#include "dataschema/schemaspec.h"
#include "qel/core/accobjectcategories.h"
#include "qel/core/qeldbc.h"
#include "qel/core/relations.h"
#include "qel/core/selectfirst.h"
#include "triggers/triggerdatasets.h"
#include "ui/compoundkeys.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/objectdescription.h"
#include "ui/requeststring.h"
#include "ui/transaction.h"

namespace qel {

using namespace stmtree;

const char* const SRelationToItself = "Нельзя связывать объект учёта \"сам с собой\"";
// Takes one string, the code of the object whose category came back as 0.
const char* const SRelationCategoryUnknown = "Не удалось определить категорию объекта учёта. Код объекта: %s.";
const char* const SDeclarerInsertRefused = "Заявителя можно указать только в карточке события (КУСП)";
const char* const SDeclarerEditRefused =
    "Редактирование связей типа \"ЗАЯВИТЕЛЬ\" запрещается. Для возможности изменения связи необходимо указать "
    "другого Заявителя в карточке события (КУСП)";
const char* const SDeclarerDeleteRefused =
    "Удаление связей типа \"ЗАЯВИТЕЛЬ\" запрещается. Для удаления связи необходимо указать другого Заявителя в "
    "карточке события (КУСП)";
const char* const SDeclarerTypeUnknown = "Неизвестный тип связи \"%d\" для связи типа \"заявитель\".";
// The arguments are the relation type's name, then the category names of the from and to ends; the
// type name is empty when SPR045 has no row for the type.
const char* const SRelationTypeMismatch = "Тип связи \"%s\" не соответствует категориям объектов \"%s\" и \"%s\".";
const char* const SRelationSingleViolated = "Объект учета \"%s\" уже имеет связи типа \"%s\" с объектами типа \"%s\".";
// Ends in a space because core::stCallToAdm is appended directly to it.
const char* const SRelationIntegrityViolated = "Целостность данных в подсхеме \"Связи\" нарушена. ";

namespace {

// Used to leave the row being written out of the search for competing relations.
const char* const kFieldRelId = "id_RELAT";
const char* const kRelationTriggerFieldRelType = "ТипСвязи";
const char* const kFieldDateEnded = "ДатаПрекр.";
// Shared by several queries here: OB_P_OKR and A_OBJEKT rows are found by this field, and the
// conflict list of a uniqueness refusal is built on it.
const char* const kRelationTriggerFieldObjectCode = "КодОбъекта";

// ---- the write and its rules ----------------------------------------------------------------

class TRelDataChange;

// One write of an A_RELAT row and the rules run around it.
class TRelTrigger : public core::TWBaseClass {
 public:
  // The initialisers depend on one another: data_ is taken from the event, and connection_ is then
  // reached through data_. Members are initialised in declaration order, so data_ must stay
  // declared above connection_.
  explicit TRelTrigger(core::TComEvent& event)
      : event_(event), data_(detail::TriggerData(event)), connection_(*data_.DataSet->GetDBConnection()) {}
  const char* ClassName() const override { return "TRelTrigger"; }

  // Takes ownership of the rule; the order of the calls is the order in which the rules run in
  // each phase.
  void Add(std::unique_ptr<TRelDataChange> rule);
  void Run();

  ui::TDravoConnection& Connection() const { return connection_; }
  ui::TDataSet& DataSet() const { return *data_.DataSet; }
  std::uint8_t Operation() const { return data_.Operation; }
  // False for a delete, which lets rules and checks that concern only new contents step aside.
  bool Writing() const { return Operation() == ui::toInsert || Operation() == ui::toUpdate; }
  int FromCategory() const { return fromCategory_; }
  int ToCategory() const { return toCategory_; }
  // Reads the field as it stands in the dataset now; the value before an edit has to be asked for
  // with detail::ValueBefore.
  int RelationType() const { return static_cast<int>(DataSet().FieldByName(kRelationTriggerFieldRelType).AsInteger()); }
  // The SPR045 row of the relation type, read on first use; empty when the type has none.
  ui::TDataSet& RelationTypeRow();

 private:
  void Normalise();

  core::TComEvent& event_;
  ui::TTriggerEventData& data_;
  ui::TDravoConnection& connection_;
  // Walked from front to back in each phase, so when two rules would refuse the same write, the
  // one added first supplies the message.
  std::vector<std::unique_ptr<TRelDataChange>> rules_;
  // Zero means that no category was found. Both categories are filled by Normalise before any rule
  // is prepared, and are exchanged along with the ends.
  int fromCategory_ = 0;
  int toCategory_ = 0;
  // Null until the first RelationTypeRow call, then kept for the whole run. It reflects the type
  // at that first call, so a rule must not change the type field afterwards.
  std::unique_ptr<ui::TDataSet> relationType_;
};

// Base of the rules. A rule sets active_ in Prepare, and only active rules get BeforeWrite, where
// they may still refuse, and AfterWrite, where they add writes of their own. One rule object
// serves one event, so what it stores in an early phase is still there in a later one.
class TRelDataChange : public core::TWBaseClass {
 public:
  const char* ClassName() const override { return "TRelDataChange"; }
  void SetOwner(TRelTrigger* owner) { owner_ = owner; }
  bool Active() const { return active_; }

  // Called for each rule, active or not, before a transaction exists, so it should only read and
  // decide.
  virtual void Prepare() {}
  // Asked only of active rules; a single true puts both phases and the row's own write into one
  // transaction.
  virtual bool NeedsTransaction() const { return false; }
  virtual void BeforeWrite() {}
  virtual void AfterWrite() {}

 protected:
  TRelTrigger& Owner() const { return *owner_; }
  ui::TDravoConnection& Connection() const { return owner_->Connection(); }
  ui::TDataSet& DataSet() const { return owner_->DataSet(); }
  std::uint8_t Operation() const { return owner_->Operation(); }
  ui::TField& Field(const char* name) const { return DataSet().FieldByName(name); }

  // Starts false, so a Prepare that returns early leaves the rule switched off.
  bool active_ = false;

 private:
  // Not owned. It is set by TRelTrigger::Add, and the accessors above dereference it unchecked, so
  // a rule can be used only after it has been added.
  TRelTrigger* owner_ = nullptr;
};

void TRelTrigger::Add(std::unique_ptr<TRelDataChange> rule) {
  rule->SetOwner(this);
  rules_.push_back(std::move(rule));
}

// An unknown type still yields an opened dataset, only an empty one, so callers test IsEmpty
// before they read fields.
ui::TDataSet& TRelTrigger::RelationTypeRow() {
  if (!relationType_)
    relationType_ =
        detail::OpenTableRows(connection_, snSPR045,
                              detail::FieldEquals(connection_, snSPR045, "t", kRelationTriggerFieldRelType,
                                                  DataSet().FieldByName(kRelationTriggerFieldRelType).get_Value()));
  return *relationType_;
}

// Works on the dataset's own fields, so both the rules and the write that follows see the
// exchanged ends. For example, an event 50 (category 2) in the from end and a person 7 (category
// 1) in the to end become 7 and 50, with categories 1 and 2. Objects of equal category stay as
// entered.
void TRelTrigger::Normalise() {
  ui::TField& from = DataSet().FieldByName(kRelFieldFrom);
  ui::TField& to = DataSet().FieldByName(kRelFieldTo);
  // Tested for inserts and updates only, so a row that relates an object to itself can still be
  // deleted.
  if (Writing() && from.get_Value() == to.get_Value()) throw core::EError(SRelationToItself);
  fromCategory_ = AccObjectCategoryByObjectCode(connection_, from.get_Value());
  toCategory_ = AccObjectCategoryByObjectCode(connection_, to.get_Value());
  // A delete needs the categories but does not insist on them: one of them may be 0 here, and the
  // ends are left as they are.
  if (!Writing()) return;
  // When both categories are unknown, the message names the object in the from end.
  if (fromCategory_ == 0 || toCategory_ == 0)
    throw core::EWException(
        core::Format(SRelationCategoryUnknown, {(fromCategory_ != 0 ? to : from).get_Value().AsString()}));
  if (fromCategory_ > toCategory_) {
    // The from value is copied out first, because the next line overwrites it. The categories must
    // be swapped with the values, or the rules would pair an object with the wrong category.
    const core::Variant fromValue = from.get_Value();
    from.set_Value(to.get_Value());
    to.set_Value(fromValue);
    std::swap(fromCategory_, toCategory_);
  }
}

// The phases cannot be reordered. Normalise supplies the categories that Prepare reads, each
// Prepare must finish before it is known whether a transaction is needed, and refusals have to
// come before the event is passed on.
void TRelTrigger::Run() {
  Normalise();
  for (auto& rule : rules_) rule->Prepare();
  const bool transactional = std::any_of(rules_.begin(), rules_.end(),
                                         [](const auto& rule) { return rule->Active() && rule->NeedsTransaction(); });
  std::unique_ptr<ui::TTransaction> transaction;
  // Opened before the first BeforeWrite, so lookups made there belong to the same transaction as
  // the writes that rely on them.
  if (transactional) transaction = std::make_unique<ui::TTransaction>(connection_);
  // Left without a commit, the transaction rolls back and the exception goes on unchanged.
  for (auto& rule : rules_)
    if (rule->Active()) rule->BeforeWrite();
  // Passes the event on between the two phases: BeforeWrite still precedes the row's own write,
  // AfterWrite follows it.
  core::PassEvent(event_);
  for (auto& rule : rules_)
    if (rule->Active()) rule->AfterWrite();
  if (transaction) transaction->Commit();
}

// ---- declarer relations belong to the event card ---------------------------------------------

class TDeclarerRelControl : public TRelDataChange {
 public:
  // Applies when either the new or the previous type belongs to the declarer group. Changing a row
  // from type 5326 to an ordinary type is therefore caught by its previous value, and changing an
  // ordinary type to 5326 by its new one.
  void Prepare() override {
    if (DataSet().HasAttr(kAttrRelationByEventTrigger)) return;
    const TDeclarerRelations& declarers = GetDeclarerRelations(Connection());
    const ui::TField& type = Field(kRelationTriggerFieldRelType);
    active_ = (detail::HasValue(type) && declarers.Contains(static_cast<int>(type.AsInteger()))) ||
              (detail::HasValue(detail::ValueBefore(type), type.DataType()) &&
               declarers.Contains(static_cast<int>(detail::ValueBefore(type).AsInt64())));
  }

  // Inserts and updates are refused outright; a delete falls through the switch and depends on
  // what the event names.
  void BeforeWrite() override {
    switch (Operation()) {
      case ui::toInsert: throw core::EError(SDeclarerInsertRefused);
      case ui::toUpdate: throw core::EError(SDeclarerEditRefused);
      default: break;
    }
    const int type = Owner().RelationType();
    // The two types keep their declarer in different fields of the event. A type that is in the
    // group but is neither of these has no field to compare with, so its delete is refused with an
    // error.
    if (type == kRelTypeDeclarerPerson)
      RefuseWhileEventNames(snO_LICO, "ЗаявитЛицо");
    else if (type == kRelTypeDeclarerOrganisation)
      RefuseWhileEventNames(snO_ORGANZ, "ЗаявитОргн");
    else
      throw core::EWException(core::Format(SDeclarerTypeUnknown, {type}));
  }

 private:
  // The delete is refused while the event still names this declarer.
  void RefuseWhileEventNames(std::string_view declarerTable, const char* eventField) {
    // The end that holds the declarer is looked up from the pair of tables instead of being
    // assumed, and the event is read from the opposite end.
    const core::Variant declarer = Field(GetRelFieldFrom(Connection(), declarerTable, snO_SOBIT).c_str()).get_Value();
    const core::Variant event = Field(GetRelFieldTo(Connection(), declarerTable, snO_SOBIT).c_str()).get_Value();
    const dataschema::TFieldValue named =
        detail::SelectFirstValue(Connection(), snO_SOBIT, eventField, "КодСобытия", event);
    // The delete goes ahead when the event names nobody, when the row has no declarer, or when the
    // codes differ. If the event names person 7, deleting the relation of person 7 is refused and
    // that of person 9 passes.
    if (named.HasData() && detail::HasValue(declarer, "LARGEINT") && named.AsVariant().AsInt64() == declarer.AsInt64())
      throw core::EError(SDeclarerDeleteRefused);
  }
};

// ---- the type joins the two categories ---------------------------------------------------------

class TRelTypeControl : public TRelDataChange {
 public:
  void Prepare() override { active_ = Owner().Writing(); }

  // Accepts the write only if SPR045 has the type with exactly this pair of categories. For a
  // person and an event the pair is 1 and 2, so a type declared for 1 and 3 is refused. A type
  // without a row fails too, with an empty name in the message.
  void BeforeWrite() override {
    const int low = std::min(Owner().FromCategory(), Owner().ToCategory());
    const int high = std::max(Owner().FromCategory(), Owner().ToCategory());
    ui::TDataSet& type = Owner().RelationTypeRow();
    if (!type.IsEmpty() && type.FieldByName("Откуда").AsInteger() == low &&
        type.FieldByName("Куда").AsInteger() == high)
      return;
    const std::string name = type.IsEmpty() ? std::string() : type.FieldByName("НазвСвязи").AsString();
    throw core::EWException(
        core::Format(SRelationTypeMismatch,
                     {name, AccObjectNameByCategory(Connection(), static_cast<std::uint8_t>(Owner().FromCategory())),
                      AccObjectNameByCategory(Connection(), static_cast<std::uint8_t>(Owner().ToCategory()))}));
  }
};

// ---- one relation in force per object of a unique side ----------------------------------------

class TRelSingleControl : public TRelDataChange {
 public:
  // Each side is decided separately, so a type may limit the from end, the to end, both or
  // neither. A type with no row leaves the rule off, and the refusal then comes from
  // TRelTypeControl.
  void Prepare() override {
    ui::TDataSet& type = Owner().RelationTypeRow();
    if (type.IsEmpty() || !Owner().Writing()) return;
    uniqueFrom_ = type.FieldByName("ЕдинствОт").AsBoolean();
    uniqueTo_ = type.FieldByName("ЕдинствК").AsBoolean();
    active_ = uniqueFrom_ || uniqueTo_;
  }

  // The second call exchanges the field names and the categories together, so that CheckSide can
  // treat its first side as the limited one.
  void BeforeWrite() override {
    if (uniqueFrom_) CheckSide(kRelFieldFrom, kRelFieldTo, Owner().FromCategory(), Owner().ToCategory());
    if (uniqueTo_) CheckSide(kRelFieldTo, kRelFieldFrom, Owner().ToCategory(), Owner().FromCategory());
  }

 private:
  // The relations in force of this type from the object on this side, the row itself left out.
  void CheckSide(const char* side, const char* otherSide, int category, int otherCategory) {
    ui::TDravoConnection& connection = Connection();
    const core::Variant object = Field(side).get_Value();
    // A relation counts as in force while its end date is empty or later than today; one that ends
    // today no longer blocks a new one. All the conditions must hold, so relations of other types
    // do not matter.
    std::vector<IPredicatePtr> conditions = {
        detail::FieldEquals(connection, snA_RELAT, "t", kRelationTriggerFieldRelType,
                            Field(kRelationTriggerFieldRelType).get_Value()),
        detail::FieldEquals(connection, snA_RELAT, "t", side, object),
        Or({IsNull(QRName("t", kFieldDateEnded)), Compare(QRName("t", kFieldDateEnded), coGreat,
                                                          Value(core::Variant::FromDateTime(core::Today()), "DATE"))})};
    // On an update the stored row would otherwise find itself and block its own change. A row that
    // has no id yet needs no such exclusion.
    const ui::TField& id = Field(kFieldRelId);
    if (detail::HasValue(id))
      conditions.push_back(Compare(QRName("t", kFieldRelId), coNotEqual, Value(id.get_Value(), "LARGEINT")));
    // Suppose the from side is limited and object 10 already has a relation of this type in force
    // with 20. Writing 10 to 30 finds that row, and the error lists 20 as the conflicting object.
    std::unique_ptr<ui::TDataSet> others = detail::OpenTableRows(connection, snA_RELAT, And(conditions));
    if (others->IsEmpty()) return;

    const std::string table = AccObjectTableNameByCategory(connection, static_cast<std::uint8_t>(category));
    const std::string otherTable = AccObjectTableNameByCategory(connection, static_cast<std::uint8_t>(otherCategory));
    // Stays empty when the category has no table, and the message is then built with an empty
    // object name.
    std::string description;
    if (!table.empty())
      ui::TryGetObjectDescription(connection, table, kRelationTriggerFieldObjectCode, object, description);
    const std::string message = core::Format(
        SRelationSingleViolated, {description, Owner().RelationTypeRow().FieldByName("НазвСвязи").AsString(),
                                  AccObjectNameByCategory(connection, static_cast<std::uint8_t>(otherCategory))});
    // The objects at the other end, so that the conflict can be listed.
    std::string conflict;
    std::string objects;
    // Each pass hands the text gathered so far back to GetSelectStr, so one condition per
    // conflicting row accumulates; the conditions are joined with "or" afterwards.
    for (others->First(); !others->Eof(); others->Next())
      objects = ui::GetSelectStr(kRelationTriggerFieldObjectCode, ui::rqtEqual,
                                 others->FieldByName(otherSide).get_Value(), objects);
    conflict = ui::GetSelectStrList(objects, ui::rqlOr);
    // Carries the table and the selection of the other end, not of the object that broke the
    // limit, because the conflicting partners are what the caller can list.
    throw ui::ECompoundError(message, otherTable, conflict, &DataSet());
  }

  bool uniqueFrom_ = false;
  bool uniqueTo_ = false;
};

// ---- the mirror row of a relation inside one category ------------------------------------------

class TReverseRel : public TRelDataChange {
 public:
  // Decides whether the row has a counterpart with its ends exchanged. An insert is judged by the
  // new ends; an update or delete by the ends before the change, since the existing mirror was
  // made for those.
  void Prepare() override {
    // Stops the recursion: the mirror is itself a row of A_RELAT, and without this mark its insert
    // would call for a mirror in turn.
    if (DataSet().HasAttr(kAttrMirrorRelation)) return;
    if (Operation() == ui::toInsert) {
      active_ = Owner().FromCategory() == Owner().ToCategory();
      return;
    }
    active_ = AccObjectCategoryByObjectCode(Connection(), detail::ValueBefore(Field(kRelFieldFrom))) ==
              AccObjectCategoryByObjectCode(Connection(), detail::ValueBefore(Field(kRelFieldTo)));
  }

  bool NeedsTransaction() const override { return true; }

  // Finds the mirror by the values before the change, with the ends crossed: for a row 10 to 20 it
  // looks for 20 to 10 of the same old type. Doing this ahead of the write lets an update with a
  // missing mirror be refused before the row is changed.
  void BeforeWrite() override {
    ui::TDravoConnection& connection = Connection();
    if (Operation() == ui::toInsert) {
      mirror_ = detail::OpenEmptyTable(connection, snA_RELAT);
    } else {
      mirror_ = detail::OpenTableRows(
          connection, snA_RELAT,
          And({detail::FieldEquals(connection, snA_RELAT, "t", kRelFieldFrom, detail::ValueBefore(Field(kRelFieldTo))),
               detail::FieldEquals(connection, snA_RELAT, "t", kRelFieldTo, detail::ValueBefore(Field(kRelFieldFrom))),
               detail::FieldEquals(connection, snA_RELAT, "t", kRelationTriggerFieldRelType,
                                   detail::ValueBefore(Field(kRelationTriggerFieldRelType)))}));
      // Only an update insists on the mirror. A delete accepts its absence, because there is then
      // nothing more to remove.
      if (mirror_->IsEmpty() && Operation() == ui::toUpdate)
        throw core::EWException(std::string(SRelationIntegrityViolated) + core::stCallToAdm);
    }
    // Must be set before AfterWrite posts or deletes through this dataset, as the mark is read
    // when the trigger runs for the mirror.
    mirror_->AddAttr(kAttrMirrorRelation, true);
  }

  // Repeats the row's operation on the mirror once the event has been passed on. If 10 to 20 was
  // edited to 10 to 30, the mirror 20 to 10 becomes 30 to 10.
  void AfterWrite() override {
    switch (Operation()) {
      case ui::toInsert:
        mirror_->Insert();
        CopyInto(*mirror_);
        mirror_->Post();
        break;
      case ui::toUpdate:
        mirror_->First();
        mirror_->Edit();
        CopyInto(*mirror_);
        mirror_->Post();
        break;
      default:
        if (!mirror_->IsEmpty()) {
          mirror_->First();
          mirror_->Delete();
        }
    }
  }

 private:
  // Every field of A_RELAT but its record id, the two ends exchanged.
  void CopyInto(ui::TDataSet& mirror) const {
    // The field list comes from the schema, so a field added to A_RELAT is copied to the mirror
    // without a change here, provided the dataset holds it.
    const dataschema::ITableSpecPtr table = dataschema::GetTableSpecByName(*Connection().GetDBSchemaSpec(), snA_RELAT);
    for (const dataschema::IFieldSpecPtr& spec : table->Fields()) {
      // The mirror is a record in its own right and keeps its own id.
      if (spec->IsRecordId()) continue;
      // The dataset may hold only part of the table's fields; those it lacks are left untouched in
      // the mirror.
      const ui::TField* field = DataSet().FindField(spec->Name());
      if (!field) continue;
      // Only the two end fields change their target; the others are written under their own names.
      std::string target = spec->Name();
      if (target == kRelFieldFrom)
        target = kRelFieldTo;
      else if (target == kRelFieldTo)
        target = kRelFieldFrom;
      mirror.FieldByName(target).set_Value(field->get_Value());
    }
  }

  // Opened in BeforeWrite and used in AfterWrite, so the mirror found by the old values is the one
  // that gets the new ones.
  std::unique_ptr<ui::TDataSet> mirror_;
};

// ---- an event's colourings pass to a person related to it --------------------------------------

class TLicoAndEventSync : public TRelDataChange {
 public:
  // Testing for the person in the from end and the event in the to end is enough, because
  // Normalise has put the smaller category first, and 1 is below 2. A type without a row counts as
  // not negative here; TRelTypeControl refuses such a write.
  void Prepare() override {
    ui::TDataSet& type = Owner().RelationTypeRow();
    const bool negative = !type.IsEmpty() && type.FieldByName("Негативная").AsBoolean();
    active_ = !negative && Owner().FromCategory() == kCategoryPerson && Owner().ToCategory() == kCategoryEvent &&
              Owner().Writing();
  }

  bool NeedsTransaction() const override { return true; }

  // Only adds colours and removes none: an update that moves the relation to another event leaves
  // the person those taken earlier.
  void AfterWrite() override {
    ui::TDravoConnection& connection = Connection();
    const core::Variant person = Field(kRelFieldFrom).get_Value();
    const core::Variant event = Field(kRelFieldTo).get_Value();
    std::unique_ptr<ui::TDataSet> colours = EventColoursThePersonLacks(connection, person, event);
    // With nothing to add, the person's change date and time stay as they were.
    if (colours->IsEmpty()) return;
    std::unique_ptr<ui::TDataSet> personColours = detail::OpenEmptyTable(connection, snOB_P_OKR);
    for (colours->First(); !colours->Eof(); colours->Next()) {
      personColours->Insert();
      personColours->FieldByName(kRelationTriggerFieldObjectCode).set_Value(person);
      personColours->FieldByName("Окраска").set_Value(colours->Fields(0).get_Value());
      personColours->Post();
    }
    // Read once, so that the date and the time stored separately below belong to the same moment,
    // even around midnight.
    const core::TDateTime now = core::Now();
    std::unique_ptr<ui::TDataSet> object = detail::OpenTableRows(
        connection, snA_OBJEKT,
        detail::FieldEquals(connection, snA_OBJEKT, "t", kRelationTriggerFieldObjectCode, person));
    if (object->IsEmpty()) return;
    object->Edit();
    object->FieldByName("ДатаИзмен.").set_Value(core::Variant::FromDateTime(core::DateOf(now)));
    object->FieldByName("ВремяИзмен").set_Value(core::Variant::FromDateTime(core::TimeOf(now)));
    object->Post();
  }

 private:
  // The colours of the event's OB_P_OKR rows that persons may carry (KT_OB_OK of category 1),
  // of any kind but 5, that the person does not carry yet.
  static std::unique_ptr<ui::TDataSet> EventColoursThePersonLacks(ui::TDravoConnection& connection,
                                                                  const core::Variant& person,
                                                                  const core::Variant& event) {
    // The colouring category whose colours stay with the event (the code of value 5).
    const core::Variant excludedCategory = dataschema::TCodeValue::FromHex("05").AsVariant();
    // The outer row supplies the event's colour and the join its category; the two subqueries then
    // test the category against persons and the colour against the person's own rows. If the event
    // has colours A and B, both allowed for persons, and the person has A, only B is returned.
    ISelectPtr select =
        QuerySelect()
            ->Column(QRName("o", "Окраска"), "Окраска")
            ->From(std::string(snOB_P_OKR), "o")
            ->InnerJoin(std::string(snS_OKRAS), "s")
            ->On(Compare(QRName("s", "Окраска"), coEqual, QRName("o", "Окраска")))
            ->Where(And(
                {detail::FieldEquals(connection, snOB_P_OKR, "o", kRelationTriggerFieldObjectCode, event),
                 Compare(QRName("s", "КодОкраски"), coNotEqual, Value(excludedCategory, "CODE")),
                 Exists(QuerySelect()
                            ->Column(QRName("k", "КодОкраски"))
                            ->From(std::string(snKT_OB_OK), "k")
                            ->Where(And({Compare(QRName("k", "КатгОбъект"), coEqual,
                                                 Value(core::Variant(kCategoryPerson), "INTEGER")),
                                         Compare(QRName("k", "КодОкраски"), coEqual, QRName("s", "КодОкраски"))}))),
                 Not(Exists(QuerySelect()
                                ->Column(QRName("p", "Окраска"))
                                ->From(std::string(snOB_P_OKR), "p")
                                ->Where(And({detail::FieldEquals(connection, snOB_P_OKR, "p",
                                                                 kRelationTriggerFieldObjectCode, person),
                                             Compare(QRName("p", "Окраска"), coEqual, QRName("o", "Окраска"))}))))}));
    std::unique_ptr<ui::TDataSet> rows = connection.CreateDataSet();
    rows->SetRequest(Cursor()->SetSelect(select));
    rows->Open();
    return rows;
  }
};

}  // namespace

// ---- declarer relation types ----------------------------------------------------------------------

TDeclarerRelations::TDeclarerRelations(ui::TDravoConnection& connection) {
  // Types listed more than once collapse in the set. If the group has no rows the set is empty,
  // and no relation is treated as a declarer's.
  std::unique_ptr<ui::TDataSet> rows = detail::OpenTableRows(
      connection, snGR_RELAT,
      detail::FieldEquals(connection, snGR_RELAT, "t", "ГрСвязей", core::Variant(kDeclarerRelationGroup)));
  for (rows->First(); !rows->Eof(); rows->Next())
    types_.insert(static_cast<int>(rows->FieldByName(kRelationTriggerFieldRelType).AsInteger()));
}

// A failed dynamic_cast covers both an absent attribute and one of another type; in either case a
// new set is built and stored.
TDeclarerRelations& GetDeclarerRelations(ui::TDravoConnection& connection) {
  if (auto* found = dynamic_cast<TDeclarerRelations*>(connection.get_AttrObject(kAttrDeclarerRelations))) return *found;
  auto made = std::make_unique<TDeclarerRelations>(connection);
  // The reference is taken before release(), which leaves the unique_ptr empty. The connection
  // owns the object from then on, so the result must not be used after the connection or its
  // attribute is gone.
  TDeclarerRelations& result = *made;
  connection.set_Attr(kAttrDeclarerRelations, made.release(), true);
  return result;
}

// Builds a fresh trigger for each event, so categories, the type row and the mirror never carry
// over between writes. The declarer rule is added first, so its refusal is the one shown when a
// later rule would object as well.
void Trigger_A_RELAT(void* /*data*/, core::TComEvent& event) {
  TRelTrigger trigger(event);
  trigger.Add(std::make_unique<TDeclarerRelControl>());
  trigger.Add(std::make_unique<TRelTypeControl>());
  trigger.Add(std::make_unique<TRelSingleControl>());
  trigger.Add(std::make_unique<TReverseRel>());
  trigger.Add(std::make_unique<TLicoAndEventSync>());
  trigger.Run();
}

}  // namespace qel
