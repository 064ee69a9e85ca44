/*
 * Keeps the records around an event in step with it: its relations, plot texts, last decision,
 * current verification, statistics items and participants. Two classes carry the larger cases, one
 * for writes of the event itself and one for writes of its verifications, and each lives for a
 * single trigger call. The triggers that write open a transaction, do their work before or after
 * passing the event on as the case needs, and commit at the end, so an exception leaves nothing
 * committed. Attributes on the datasets tell other triggers which writes come from here and keep
 * them from answering each other. The procedures reach connections through the numbered trigger
 * rows.
 */
#include "qel/admpractice/eventtriggers.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

#include "core/advice.h"
#include "core/clock.h"
#include "core/datetime.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "core/strutils.h"
#include "dataschema/fieldvalue.h"
#include "dataschema/schemaspec.h"
#include "qel/admpractice/applicationtriggers.h"
#include "qel/admpractice/objecttriggers.h"
#include "qel/core/currentuserparams.h"
#include "qel/core/qeldbc.h"
#include "qel/core/relations.h"
#include "qel/core/selectfirst.h"
#include "triggers/relationtriggers.h"
#include "triggers/triggerdatasets.h"
#include "ui/compoundkeys.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/transaction.h"

namespace qel {

using namespace stmtree;

const char* const SUnifiedNumberPrefix = "Невозможно сформировать значение единого номера сообщения о преступлении.";
const char* const SUnifiedNumberNoDate = "%s Не указана дата регистрации сообщения.";
const char* const SUnifiedNumberNoNumber = "%s Не указан номер регистрации КУСП.";
const char* const SUnifiedNumberLongNumber = "%s Длина номера регистрации КУСП превышает %d символов.";
const char* const SUnifiedNumberNoDepartment = "%s В таблице \"%s\" не указан Код подразделения в ГАС ПС. %s";
const char* const SUnifiedNumberLongDepartment =
    "%s Длина кода подразделения в ГАС ПС в таблице \"%s\" превышает %d символов.";
const char* const SLastDecisionNotFound =
    "Запись последнего решения по событию не найдена в таблице \"%s\", код решения: %s.";

namespace {

const char* const kFieldEventId = "КодСобытия";
const char* const kEventTriggerFieldObjectCode = "КодОбъекта";
const char* const kEventTriggerFieldRelType = "ТипСвязи";
const char* const kEventTriggerFieldDateSet = "ДатаУстан.";
const char* const kFieldScene = "МестоСоврш";
const char* const kFieldDeclarerPerson = "ЗаявитЛицо";
const char* const kFieldDeclarerOrganisation = "ЗаявитОргн";
const char* const kFieldLastDecision = "ПоследнРеш";
const char* const kFieldVerification = "КодПроврСб";
const char* const kFieldDecision = "КодРешения";
const char* const kFieldRefinedQualification = "УточнКвалф";
const char* const kFieldQualification = "КодКвалиф";
const char* const kFieldExtends = "Продление";
const char* const kFieldPatrol = "КодПатруля";
const char* const kFieldEmployee = "КодСотрудн";

// Together with the two-digit year these widths make a unified number of 2 + 8 + 6 = 16
// characters.
constexpr std::size_t kRegistrationNumberWidth = 6;
constexpr std::size_t kDepartmentCodeWidth = 8;

// The notification fields an event hands on to its last decision.
const std::vector<const char*> kNotificationFields = {"УведомДата", "УвИсходN",  "КодСпУвед",
                                                      "N рег.прин", "ДатаПрин.", "КемПринят"};

// "567" at width 6 becomes "000567". A text already at or over the width comes back whole, so
// callers check the length beforehand.
std::string PadLeft(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), '0');
  return text;
}

// The table's caption in the dictionary, its name when it has none.
std::string EventTriggerTableCaption(ui::TDravoConnection& connection, std::string_view table) {
  dataschema::ITableSpecPtr spec;
  if (connection.GetDBSchemaSpec()->TryGetTableSpec(table, spec) && !spec->Caption().empty()) return spec->Caption();
  return std::string(table);
}

// Two empty values are the same, an empty and a filled one are not. Filled values are also
// compared as text, so a number 5 and a text "5" read from differently typed fields do not count
// as a change.
bool EventTriggerSameValue(const core::Variant& a, const core::Variant& b, const std::string& typeId) {
  const bool aHas = detail::HasValue(a, typeId);
  const bool bHas = detail::HasValue(b, typeId);
  if (!aHas || !bHas) return aHas == bHas;
  return a == b || a.AsString() == b.AsString();
}

// ---- OBJECT_EVENT ---------------------------------------------------------------------------------

class TEventTrigger {
 public:
  // Holds references into the event's data, so the object must not outlive the trigger call.
  TEventTrigger(core::TComEvent& event)
      : event_(event),
        dataSet_(*detail::TriggerData(event).DataSet),
        operation_(detail::TriggerData(event).Operation),
        connection_(*dataSet_.GetDBConnection()) {}

  // Fields of the event itself are filled before it is passed on, so that they go out with the
  // same write; related records follow afterwards, when the event's key can be relied on.
  void Run() {
    ui::TTransaction transaction(connection_);
    // Saved now because Changed is asked after the event has been passed on, when the field's own
    // old value may no longer be the one from before the write.
    if (operation_ == ui::toUpdate)
      for (int i = 0; i < dataSet_.FieldCount(); ++i) before_[i] = dataSet_.Fields(i).OldValue();
    if (operation_ == ui::toInsert) dataSet_.FieldByName("Контр.РегN").set_Value(true);
    // An event that has a number keeps it, even if its date or department is edited. An empty
    // result means that no number is due yet, and the field stays empty.
    if (operation_ != ui::toDelete && !detail::HasValue(dataSet_.FieldByName("ЕдНомСоб"))) {
      const std::string number = MakeUnifiedOffenseReportNumber(connection_, dataSet_);
      if (!number.empty()) dataSet_.FieldByName("ЕдНомСоб").set_Value(number);
    }
    core::PassEvent(event_);
    if (operation_ == ui::toInsert) AfterInsert();
    if (operation_ == ui::toUpdate) AfterUpdate();
    // Comes after the related records and applies to inserts and updates alike.
    if (operation_ != ui::toDelete) AddRecordInOkraska(connection_, dataSet_);
    transaction.Commit();
  }

 private:
  ui::TField& Field(const char* name) const { return dataSet_.FieldByName(name); }
  core::Variant EventId() const { return Field(kFieldEventId).get_Value(); }
  // A field with no saved value counts as changed. The comparison treats two empty values as
  // equal, so clearing an already empty field sets nothing off.
  bool Changed(const char* name) const {
    const ui::TField& field = Field(name);
    const auto found = before_.find(field.Index());
    return found == before_.end() || !EventTriggerSameValue(found->second, field.get_Value(), field.DataType());
  }

  // A new event has no relations yet, so the filled fields are written as new ones, without the
  // search for existing rows that an update needs.
  void AfterInsert() {
    if (detail::HasValue(Field(kFieldScene))) WriteRelation(kRelTypeEventScene, snO_ADRESS, kFieldScene, true);
    if (detail::HasValue(Field(kFieldDeclarerPerson)))
      WriteRelation(kRelTypeDeclarerPerson, snO_LICO, kFieldDeclarerPerson, true);
    if (detail::HasValue(Field(kFieldDeclarerOrganisation)))
      WriteRelation(kRelTypeDeclarerOrganisation, snO_ORGANZ, kFieldDeclarerOrganisation, true);
    RelateDeclarers();
    // A new event must bring its plot, even though the relations are already written by now;
    // failing here leaves the whole insert uncommitted.
    core::Contract(dataSet_.HasAttr(kAttrEventPlot), "Фабула события не передана");
    const core::Variant plot = dataSet_.get_Attr(kAttrEventPlot);
    WritePlot(snOB_D_FAB, kEventTriggerFieldObjectCode, "Фабула", plot);
    WritePlot(snFAB1_SB, kFieldEventId, "Text", plot);
  }

  // Only what has changed is carried over, so an edit of another field leaves the relations, the
  // decision and the plots alone.
  void AfterUpdate() {
    if (Changed(kFieldScene)) SyncScene();
    // Both answers are kept because they are needed twice: for the separate relations, and for the
    // relation between the two declarers.
    const bool personChanged = Changed(kFieldDeclarerPerson);
    const bool organisationChanged = Changed(kFieldDeclarerOrganisation);
    if (personChanged) SyncDeclarer(kRelTypeDeclarerPerson, snO_LICO, kFieldDeclarerPerson);
    if (organisationChanged) SyncDeclarer(kRelTypeDeclarerOrganisation, snO_ORGANZ, kFieldDeclarerOrganisation);
    if (personChanged || organisationChanged) RelateDeclarers();
    // When the decision itself wrote the event, the copy back is left out; otherwise the two
    // records would keep updating each other.
    if (!dataSet_.HasAttr(kAttrWrittenByDecision) &&
        std::any_of(kNotificationFields.begin(), kNotificationFields.end(), [&](const char* f) { return Changed(f); }))
      CopyNotificationToLastDecision();
    if (dataSet_.HasAttr(kAttrEventPlot)) {
      const core::Variant plot = dataSet_.get_Attr(kAttrEventPlot);
      WritePlot(snOB_D_FAB, kEventTriggerFieldObjectCode, "Фабула", plot);
      // The plot in OB_D_FAB follows each passed text, but the one in FAB1_SB is overwritten just
      // when the caller says that it was edited too. On insert both get the same text.
      if (dataSet_.HasAttr(kAttrEventFullPlotEdited) && dataSet_.get_Attr(kAttrEventFullPlotEdited).AsBool())
        WritePlot(snFAB1_SB, kFieldEventId, "Text", plot);
    }
  }

  // The relation columns of the event and of the other table's object.
  std::string EventColumn(std::string_view other) const { return GetRelFieldFrom(connection_, snO_SOBIT, other); }
  // A_RELAT uses different columns depending on the pair of tables, so both names are asked for
  // each partner table and not fixed here.
  std::string OtherColumn(std::string_view other) const { return GetRelFieldTo(connection_, snO_SOBIT, other); }

  // The event's relations of one type to one table, open for editing. The type is part of the
  // filter because an event may be tied to the same table in several roles, such as persons who
  // are not declarers.
  std::unique_ptr<ui::TDataSet> EventRelations(int type, std::string_view other) const {
    return detail::OpenTableRows(
        connection_, snA_RELAT,
        And({detail::FieldEquals(connection_, snA_RELAT, "t", kEventTriggerFieldRelType, core::Variant(type)),
             detail::FieldEquals(connection_, snA_RELAT, "t", EventColumn(other), EventId())}));
  }

  // A new relation of the event to the object in field; a duplicate is dropped.
  void WriteRelation(int type, std::string_view other, const char* field, bool systemWrite) {
    std::unique_ptr<ui::TDataSet> relation = detail::OpenEmptyTable(connection_, snA_RELAT);
    relation->Insert();
    relation->FieldByName(kEventTriggerFieldRelType).set_Value(type);
    relation->FieldByName(EventColumn(other)).set_Value(EventId());
    relation->FieldByName(OtherColumn(other)).set_Value(Field(field).get_Value());
    relation->FieldByName(kEventTriggerFieldDateSet).set_Value(core::Variant::FromDateTime(core::Today()));
    // Lets the relation trigger tell this write from a relation entered by a user, so that it need
    // not be carried back to the event.
    relation->AddAttr(kAttrRelationByEventTrigger, true);
    if (systemWrite) relation->AddAttr(kAttrSystemWrite, true);
    PostWithNoCompoundError(*relation);
  }

  // Needs both declarers; with one of them empty there is nothing to tie together.
  void RelateDeclarers() {
    const ui::TField& person = Field(kFieldDeclarerPerson);
    const ui::TField& organisation = Field(kFieldDeclarerOrganisation);
    if (!detail::HasValue(person) || !detail::HasValue(organisation)) return;
    const int written =
        CreateRelation(connection_, snO_LICO, dataschema::TFieldValue(person.DataType(), person.get_Value()),
                       snO_ORGANZ, dataschema::TFieldValue(organisation.DataType(), organisation.get_Value()),
                       kRelTypeDeclarerPersonToOrganisation);
    // Set just when a relation was really made, so whoever reads the attribute does not report one
    // that already existed.
    if (written == kRelationCreated) dataSet_.AddAttr(kAttrDeclarersRelationCreated, true);
  }

  // One scene relation that names "МестоСоврш", none when it is empty.
  void SyncScene() {
    std::unique_ptr<ui::TDataSet> scenes = EventRelations(kRelTypeEventScene, snO_ADRESS);
    const ui::TField& scene = Field(kFieldScene);
    if (!detail::HasValue(scene)) {
      // Takes the first row each time because a deletion shrinks the set; stepping with Next could
      // skip a row.
      while (!scenes->IsEmpty()) {
        scenes->First();
        scenes->Delete();
      }
      return;
    }
    // Surplus scenes are removed until one is left: with three rows, two are deleted and the third
    // is edited below.
    while (scenes->RecordCount() > 1) {
      scenes->First();
      scenes->Delete();
    }
    // Either branch leaves the dataset ready for the common assignments. A new row needs its type
    // and event, which an existing one already has through the filter of EventRelations.
    if (scenes->IsEmpty()) {
      scenes->Insert();
      scenes->FieldByName(kEventTriggerFieldRelType).set_Value(kRelTypeEventScene);
      scenes->FieldByName(EventColumn(snO_ADRESS)).set_Value(EventId());
    } else {
      scenes->First();
      scenes->Edit();
    }
    scenes->FieldByName(OtherColumn(snO_ADRESS)).set_Value(scene.get_Value());
    scenes->FieldByName(kEventTriggerFieldDateSet).set_Value(core::Variant::FromDateTime(core::Today()));
    scenes->Post();
  }

  // The declarer relation of the type follows the event's field.
  void SyncDeclarer(int type, std::string_view other, const char* field) {
    // Four cases after surplus rows are gone: no relation and no declarer does nothing, a declarer
    // alone makes a relation, a relation alone is deleted, and both together turn the relation to
    // the new declarer.
    std::unique_ptr<ui::TDataSet> relations = EventRelations(type, other);
    // Set before the first delete, so that the removals carry the mark as well as the later edit.
    relations->AddAttr(kAttrRelationByEventTrigger, true);
    while (relations->RecordCount() > 1) {
      relations->First();
      relations->Delete();
    }
    const ui::TField& declarer = Field(field);
    if (relations->IsEmpty()) {
      // Unlike the relations of a new event, this one is not marked as a system write.
      if (detail::HasValue(declarer)) WriteRelation(type, other, field, false);
      return;
    }
    relations->First();
    if (!detail::HasValue(declarer)) {
      relations->Delete();
      return;
    }
    relations->Edit();
    relations->FieldByName(OtherColumn(other)).set_Value(declarer.get_Value());
    relations->FieldByName(kEventTriggerFieldRelType).set_Value(type);
    relations->FieldByName(kEventTriggerFieldDateSet).set_Value(core::Variant::FromDateTime(core::Today()));
    // A relation equal to this one may already exist. The pending edit is then dropped, and the
    // event's own write goes on.
    if (!PostWithNoCompoundError(*relations)) relations->Cancel();
  }

  // Hands the event's notification on to the decision named in "ПоследнРеш". Changing a
  // notification field therefore needs an existing last decision.
  void CopyNotificationToLastDecision() {
    const core::Variant decisionId = Field(kFieldLastDecision).get_Value();
    std::unique_ptr<ui::TDataSet> decision = detail::OpenTableRows(
        connection_, snSB_RESH, detail::FieldEquals(connection_, snSB_RESH, "t", "id_SB_RESH", decisionId));
    // The text names the table and the code looked for; an empty code is shown as an empty text.
    // The exception also stops the event's update from being committed.
    if (decision->IsEmpty())
      throw core::EWException(
          core::Format(SLastDecisionNotFound, {EventTriggerTableCaption(connection_, snSB_RESH),
                                               decisionId.IsEmptyOrNull() ? std::string() : decisionId.AsString()}));
    decision->First();
    decision->Edit();
    // All six fields are copied, even if one alone has changed, so the decision ends up with the
    // same notification as the event.
    for (const char* field : kNotificationFields) decision->FieldByName(field).set_Value(Field(field).get_Value());
    decision->Post();
  }

  // The event's row of a plot table, written or made.
  void WritePlot(std::string_view table, const char* keyField, const char* textField, const core::Variant& plot) {
    // Works for both plot tables, which differ in the names of the key and text columns. An
    // existing row is overwritten, so repeated writes do not pile up rows.
    std::unique_ptr<ui::TDataSet> rows =
        detail::OpenTableRows(connection_, table, detail::FieldEquals(connection_, table, "t", keyField, EventId()));
    if (rows->IsEmpty()) {
      rows->Insert();
      rows->FieldByName(keyField).set_Value(EventId());
    } else {
      rows->First();
      rows->Edit();
    }
    rows->FieldByName(textField).set_Value(plot);
    rows->Post();
  }

  core::TComEvent& event_;
  ui::TDataSet& dataSet_;
  std::uint8_t operation_;
  ui::TDravoConnection& connection_;
  std::map<int, core::Variant> before_;  // the old values of an update, by field index
};

// ---- SB_VERIF: the event's current verification -----------------------------------------------

// A verification's assignment moment: "Поручено" with the time of "ПорученоВ".
core::TDateTime EventTriggerMoment(const core::Variant& date, const core::Variant& time) {
  // Just the day is taken from the first value and just the time from the second. A missing time
  // counts as midnight, so such an assignment is earlier than one made at 09:00 on the same day;
  // with both missing the moment is 0, the earliest used here.
  const core::TDateTime day = date.IsEmptyOrNull() ? 0 : core::DateOf(date.AsDateTime());
  const core::TDateTime at = time.IsEmptyOrNull() ? 0 : core::TimeOf(time.AsDateTime());
  return core::CombineDateTime(day, at);
}

// What is needed to compare verifications and to write one into its event. Assigned alone decides
// which is later.
struct TVerification {
  core::Variant Id;
  core::Variant Qualification;
  core::TDateTime Assigned = 0;
};

// What a case decides for the event: leave it, clear its current verification, or set one.
struct TChoice {
  // The default is Unchanged, so a choice left unfilled writes nothing. Verification has a meaning
  // just for Set.
  enum { Unchanged, Clear, Set } Kind = Unchanged;
  TVerification Verification;
  static TChoice None() { return {}; }
  static TChoice Of(const TVerification& v) { return {Set, v}; }
  static TChoice Cleared() { return {Clear, {}}; }
};

// The event as stored before a choice is applied. Decision matters because a decided event no
// longer takes its qualification from a verification.
struct TEventRow {
  core::Variant Id;
  core::Variant Decision;
  core::Variant Current;
  core::Variant RefinedQualification;
};

// Keeps an event pointing at the verification assigned last. Run finds which events a write
// touches, Added, Changed or Removed works out a choice without writing, and Apply alone writes
// it. A comparison sets the row being written, taken from the dataset, against the others, read
// from the table.
class TVerificationAssignment {
 public:
  TVerificationAssignment(core::TComEvent& event)
      : event_(event),
        dataSet_(*detail::TriggerData(event).DataSet),
        operation_(detail::TriggerData(event).Operation),
        connection_(*dataSet_.GetDBConnection()) {}

  void Run() {
    ui::TTransaction transaction(connection_);
    const ui::TField& eventField = dataSet_.FieldByName(kFieldEventId);
    const core::Variant newEvent = eventField.get_Value();
    // Read before the event is passed on, as the move from one event to another can be seen just
    // while the old value is at hand.
    const core::Variant oldEvent = detail::ValueBefore(eventField);
    const bool moved = operation_ == ui::toUpdate && !EventTriggerSameValue(newEvent, oldEvent, eventField.DataType());
    // Updates and deletes are handled before the event is passed on, so an event has stopped
    // naming a verification by the time its deletion proceeds. An insert waits until afterwards,
    // so that the event does not name a row not yet written.
    if (operation_ != ui::toInsert) {
      // A move is an addition for the new event and a removal for the old one. With verification 7
      // moved from event 1 to event 2, event 2 may take 7, and event 1 falls back to its latest
      // other verification.
      if (moved) {
        if (auto event = ReadEvent(newEvent)) Apply(*event, Added(*event));
        if (auto event = ReadEvent(oldEvent)) Apply(*event, Removed(*event));
      } else if (auto event = ReadEvent(newEvent)) {
        Apply(*event, operation_ == ui::toUpdate ? Changed(*event) : Removed(*event));
      }
    }
    core::PassEvent(event_);
    // Uses the event's state after the insert was passed on, so a current verification set along
    // the way is respected.
    if (operation_ == ui::toInsert)
      if (auto event = ReadEvent(newEvent)) Apply(*event, Added(*event));
    transaction.Commit();
  }

 private:
  // The row with the values being written; the table may still hold the earlier ones.
  TVerification This() const {
    return {dataSet_.FieldByName(kFieldVerification).get_Value(), dataSet_.FieldByName(kFieldQualification).get_Value(),
            EventTriggerMoment(dataSet_.FieldByName("Поручено").get_Value(),
                               dataSet_.FieldByName("ПорученоВ").get_Value())};
  }
  // The assignment moment before the edit. Set against the new one, it tells whether the
  // verification moved forwards or back in time.
  core::TDateTime OldMoment() const {
    return EventTriggerMoment(detail::ValueBefore(dataSet_.FieldByName("Поручено")),
                              detail::ValueBefore(dataSet_.FieldByName("ПорученоВ")));
  }
  // Tells whether the event names the row being written as its current verification.
  bool IsCurrentOf(const TEventRow& event) const {
    return EventTriggerSameValue(event.Current, dataSet_.FieldByName(kFieldVerification).get_Value(), "LARGEINT");
  }

  // An empty id and an id without a row both give no event, and Run then has nothing to apply.
  // This is what lets a verification stand without an event.
  std::optional<TEventRow> ReadEvent(const core::Variant& id) const {
    if (!detail::HasValue(id, "LARGEINT")) return std::nullopt;
    bool found = false;
    const std::vector<dataschema::TFieldValue> row = detail::SelectFirstRow(
        connection_, snO_SOBIT, {kFieldEventId, kFieldDecision, kFieldVerification, kFieldRefinedQualification},
        kFieldEventId, id, &found);
    if (!found) return std::nullopt;
    return TEventRow{row[0].AsVariant(), row[1].AsVariant(), row[2].AsVariant(), row[3].AsVariant()};
  }

  std::optional<TVerification> ReadVerification(const core::Variant& id) const {
    std::unique_ptr<ui::TDataSet> rows = detail::OpenTableRows(
        connection_, snSB_VERIF, detail::FieldEquals(connection_, snSB_VERIF, "t", kFieldVerification, id));
    if (rows->IsEmpty()) return std::nullopt;
    return Row(*rows);
  }

  static TVerification Row(const ui::TDataSet& rows) {
    return {rows.FieldByName(kFieldVerification).get_Value(), rows.FieldByName(kFieldQualification).get_Value(),
            EventTriggerMoment(rows.FieldByName("Поручено").get_Value(), rows.FieldByName("ПорученоВ").get_Value())};
  }

  // The event's verification assigned last, this row left out.
  std::optional<TVerification> LatestOther(const TEventRow& event) const {
    // The row being written is left out by its key, because its stored moment may be out of date,
    // or the row may be about to go. The caller compares it separately where it still counts.
    std::unique_ptr<ui::TDataSet> rows =
        detail::OpenTableRows(connection_, snSB_VERIF,
                              And({detail::FieldEquals(connection_, snSB_VERIF, "t", kFieldEventId, event.Id),
                                   Compare(QRName("t", kFieldVerification), coNotEqual,
                                           Value(dataSet_.FieldByName(kFieldVerification).get_Value(), "LARGEINT"))}));
    std::optional<TVerification> latest;
    for (rows->First(); !rows->Eof(); rows->Next()) {
      const TVerification candidate = Row(*rows);
      // The comparison is strict, so of two verifications with the same moment the one read first
      // stays.
      if (!latest || candidate.Assigned > latest->Assigned) latest = candidate;
    }
    return latest;
  }

  TChoice Added(const TEventRow& event) const {
    // The first verification of an event becomes current whatever its moment, even with no date at
    // all.
    if (!detail::HasValue(event.Current, "LARGEINT")) return TChoice::Of(This());
    const std::optional<TVerification> current = ReadVerification(event.Current);
    // The event names a verification that cannot be read: comparing would mean nothing, so the
    // write stops.
    core::Contract(current.has_value(), "Текущая проверка события не найдена");
    // With the current one assigned at 10:00, a new one at 11:00 replaces it, while one at 09:00
    // or at exactly 10:00 does not.
    return This().Assigned > current->Assigned ? TChoice::Of(This()) : TChoice::None();
  }

  TChoice Changed(const TEventRow& event) const {
    const TVerification self = This();
    if (IsCurrentOf(event)) {
      // The current verification can lose its place just by moving back. If it goes from 15:00 to
      // 09:00 and another stands at 12:00, the other takes over; if the latest other is at 08:00,
      // this one stays.
      if (self.Assigned < OldMoment())
        if (const std::optional<TVerification> latest = LatestOther(event); latest && latest->Assigned > self.Assigned)
          return TChoice::Of(*latest);
      // Still current: its qualification goes on to an event without a decision.
      if (detail::HasValue(self.Qualification, "INTEGER") && !detail::HasValue(event.Decision, "INTEGER") &&
          !EventTriggerSameValue(event.RefinedQualification, self.Qualification, "INTEGER"))
        return TChoice::Of(self);
      return TChoice::None();
    }
    // A verification that was not current and has not moved forwards cannot have overtaken the
    // current one, so no further query is needed.
    if (self.Assigned <= OldMoment()) return TChoice::None();
    // An event without a current verification takes this one, as a new verification would.
    if (!detail::HasValue(event.Current, "LARGEINT")) return TChoice::Of(self);
    const std::optional<TVerification> current = ReadVerification(event.Current);
    core::Contract(current.has_value(), "Текущая проверка события не найдена");
    // Moved from 09:00 to 14:00 against a current one at 12:00, this verification takes over;
    // moved to 11:00 it does not.
    return self.Assigned > current->Assigned ? TChoice::Of(self) : TChoice::None();
  }

  // Losing a verification that is not current changes nothing. Otherwise the latest remaining one
  // steps in, and with none left the event's reference is cleared.
  TChoice Removed(const TEventRow& event) const {
    if (!IsCurrentOf(event)) return TChoice::None();
    const std::optional<TVerification> latest = LatestOther(event);
    return latest ? TChoice::Of(*latest) : TChoice::Cleared();
  }

  void Apply(const TEventRow& event, const TChoice& choice) const {
    if (choice.Kind == TChoice::Unchanged) return;
    // The event is opened again for editing, since ReadEvent gave values and not an editable row.
    // If it has gone in the meantime, nothing is written.
    std::unique_ptr<ui::TDataSet> events = OpenEvent(event.Id);
    if (events->IsEmpty()) return;
    events->Edit();
    if (choice.Kind == TChoice::Clear) {
      // Clears just the reference; the refined qualification the event got earlier stays.
      events->FieldByName(kFieldVerification).Clear();
    } else {
      // The qualification goes along just when the verification has one and the event has no
      // decision, so an empty value does not wipe out a known qualification and a decided event
      // keeps its own.
      events->FieldByName(kFieldVerification).set_Value(choice.Verification.Id);
      if (detail::HasValue(choice.Verification.Qualification, "INTEGER") &&
          !detail::HasValue(event.Decision, "INTEGER"))
        events->FieldByName(kFieldRefinedQualification).set_Value(choice.Verification.Qualification);
    }
    // Marks the write as made by the system and not by a user; it has to be set before Post to be
    // seen by the event's triggers.
    events->AddAttr(kAttrSystemWrite, true);
    events->Post();
  }

  // The event's record of OBJECT_EVENT (the object reads its base part O_SOBIT as "p0").
  std::unique_ptr<ui::TDataSet> OpenEvent(const core::Variant& id) const {
    // The object's own request is kept and just narrowed to one event, so the fields come as they
    // do for any other reader of the object. The request has to be set before Open.
    auto events = std::make_unique<ui::TDBObject>(&connection_, kEventObjectName);
    ICursorSpecificationPtr request = events->BuildRequest();
    request->GetSelect()->Where(detail::FieldEquals(connection_, snO_SOBIT, "p0", kFieldEventId, id));
    events->SetForceRequest(true);
    events->SetRequest(request);
    events->Open();
    return events;
  }

  core::TComEvent& event_;
  ui::TDataSet& dataSet_;
  std::uint8_t operation_;
  ui::TDravoConnection& connection_;
};

}  // namespace

// ---- the unified number --------------------------------------------------------------------------

std::string MakeUnifiedOffenseReportNumber(ui::TDravoConnection& connection, const ui::TDataSet& event) {
  // The start date switches the numbering on. Without one the result is empty, and none of the
  // checks below can refuse the event.
  const dataschema::TFieldValue start = GetUnifiedOffenseReportNumberStartDate(connection);
  if (!start.HasData()) return {};
  const ui::TField& registered = event.FieldByName("ДатаРегист");
  if (!detail::HasValue(registered))
    throw core::EWException(core::Format(SUnifiedNumberNoDate, {SUnifiedNumberPrefix}));
  // Days are compared without their times, so an event registered at 08:00 on the start day gets a
  // number even if the start is stored as 12:00. Earlier events get an empty result.
  if (core::DateOf(start.AsVariant().AsDateTime()) > core::DateOf(registered.AsDateTime())) return {};

  const ui::TField& numberField = event.FieldByName("N регистр");
  // Surrounding blanks are dropped, so a number made of blanks alone is refused as missing and
  // padding does not count towards the length.
  const std::string number = detail::HasValue(numberField) ? core::Trim(numberField.AsString()) : std::string();
  if (number.empty()) throw core::EWException(core::Format(SUnifiedNumberNoNumber, {SUnifiedNumberPrefix}));
  // A longer number cannot be shortened without risking two events with one number, so it is
  // refused. The same holds for the department code below.
  if (number.size() > kRegistrationNumberWidth)
    throw core::EWException(core::Format(SUnifiedNumberLongNumber,
                                         {SUnifiedNumberPrefix, static_cast<std::int64_t>(kRegistrationNumberWidth)}));

  const dataschema::TFieldValue code =
      detail::SelectFirstValue(connection, snREK_OVDR, "КодГАС_ПС", "КодОМ", event.FieldByName("КодОМ").get_Value());
  const std::string department = code.HasData() ? core::Trim(code.AsVariant().AsString()) : std::string();
  const std::string caption = EventTriggerTableCaption(connection, snREK_OVDR);
  if (department.empty())
    throw core::EWException(
        core::Format(SUnifiedNumberNoDepartment, {SUnifiedNumberPrefix, caption, core::stCallToAdm}));
  if (department.size() > kDepartmentCodeWidth)
    throw core::EWException(
        core::Format(SUnifiedNumberLongDepartment,
                     {SUnifiedNumberPrefix, caption, static_cast<std::int64_t>(kDepartmentCodeWidth)}));

  // For the year 2024, department "1234" and number "567" the parts are "24", "00001234" and
  // "000567", giving "2400001234000567". The fixed widths let the parts be told apart again. The
  // year 2005 gives "05".
  const std::string year = PadLeft(std::to_string(core::DecodeDateTime(registered.AsDateTime()).year % 100), 2);
  return year + PadLeft(department, kDepartmentCodeWidth) + PadLeft(number, kRegistrationNumberWidth);
}

// ---- the triggers ---------------------------------------------------------------------------------

void Trigger_OBJECT_EVENT(void* /*data*/, core::TComEvent& event) { TEventTrigger(event).Run(); }

// Makes the ST_ITEMS rows of a statistics record match the comma-separated list in "Пункты". Rows
// whose point is still listed are kept, the others are deleted in one command, and points without
// a row are added. Article and part are repeated on the items and kept equal to the record's.
void Trigger_SUD_STAT(void* /*data*/, core::TComEvent& event) {
  const ui::TTriggerEventData& data = detail::TriggerData(event);
  if (data.Operation == ui::toDelete) return;
  ui::TDataSet& statistics = *data.DataSet;
  ui::TDravoConnection& connection = *statistics.GetDBConnection();
  ui::TTransaction transaction(connection);
  core::PassEvent(event);

  // The points in the order they are listed, each once.
  std::vector<std::string> points;
  // A list such as "1, 2,,1" gives the points 1 and 2: blanks are trimmed, empty entries and
  // repeats dropped. An empty field gives no points, and the stored items are then all removed.
  const std::string listed =
      detail::HasValue(statistics.FieldByName("Пункты")) ? core::Trim(statistics.FieldByName("Пункты").AsString()) : "";
  if (!listed.empty())
    for (const std::string& item : core::Split(listed, ",")) {
      const std::string point = core::Trim(item);
      if (!point.empty() && std::find(points.begin(), points.end(), point) == points.end()) points.push_back(point);
    }

  const core::Variant id = statistics.FieldByName("id_SUDSTAT").get_Value();
  const core::Variant article = statistics.FieldByName("КодСтатьи").get_Value();
  const core::Variant part = statistics.FieldByName("Часть").get_Value();
  std::unique_ptr<ui::TDataSet> items =
      detail::OpenTableRows(connection, snST_ITEMS, detail::FieldEquals(connection, snST_ITEMS, "t", "id_SUDSTAT", id));
  // Removals are collected during the loop and carried out after it, so the dataset being walked
  // is not changed underneath.
  TPredicateArray removed;
  for (items->First(); !items->Eof(); items->Next()) {
    const std::string point = core::Trim(items->FieldByName("Пункт").AsString());
    const auto kept = std::find(points.begin(), points.end(), point);
    if (kept == points.end()) {
      // The DELETE names the table without an alias.
      removed.push_back(detail::FieldEquals(connection, snST_ITEMS, "", "id_ST_ITEMS",
                                            items->FieldByName("id_ST_ITEMS").get_Value()));
      continue;
    }
    // Taking the point off the list leaves in points just those still to be added. A second stored
    // row with the same point no longer finds it and is removed. With rows 1 and 3 stored and 1
    // and 2 listed, row 1 stays, 3 goes and 2 is added.
    points.erase(kept);
    ui::TField& itemArticle = items->FieldByName("КодСтатьи");
    ui::TField& itemPart = items->FieldByName("Часть");
    // An item whose article and part already agree is not written again.
    if (EventTriggerSameValue(itemArticle.get_Value(), article, itemArticle.DataType()) &&
        EventTriggerSameValue(itemPart.get_Value(), part, itemPart.DataType()))
      continue;
    items->Edit();
    itemArticle.set_Value(article);
    itemPart.set_Value(part);
    items->Post();
  }
  // Without this test a DELETE would be built on an empty condition.
  if (!removed.empty()) {
    std::unique_ptr<ui::ISQLCommand> command = connection.CreateSQLCommand();
    command->SetCommand(QueryDeleteFrom(std::string(snST_ITEMS))->Where(Or(removed))->Build());
    command->Execute();
  }
  // Opened empty, since these rows are known to be missing and the stored ones are not needed.
  std::unique_ptr<ui::TDataSet> added = detail::OpenEmptyTable(connection, snST_ITEMS);
  for (const std::string& point : points) {
    added->Insert();
    added->FieldByName("id_SUDSTAT").set_Value(id);
    added->FieldByName("Пункт").set_Value(point);
    added->FieldByName("КодСтатьи").set_Value(article);
    added->FieldByName("Часть").set_Value(part);
    added->Post();
  }
  transaction.Commit();
}

// Closes the gap a deleted verification leaves in a chain of extensions. If C extends B and B
// extends A, deleting B makes C extend A. Where the deleted row extends nothing, there is no
// predecessor to hand on and the trigger does nothing.
void Trigger_SB_VERIF(void* /*data*/, core::TComEvent& event) {
  const ui::TTriggerEventData& data = detail::TriggerData(event);
  if (data.Operation != ui::toDelete) return;
  ui::TDataSet& deleted = *data.DataSet;
  const core::Variant extended = deleted.FieldByName(kFieldExtends).get_Value();
  if (!detail::HasValue(extended, "LARGEINT")) return;
  ui::TDravoConnection& connection = *deleted.GetDBConnection();
  ui::TTransaction transaction(connection);
  std::unique_ptr<ui::TDataSet> extensions =
      detail::OpenTableRows(connection, snSB_VERIF,
                            detail::FieldEquals(connection, snSB_VERIF, "t", kFieldExtends,
                                                deleted.FieldByName(kFieldVerification).get_Value()));
  for (extensions->First(); !extensions->Eof(); extensions->Next()) {
    extensions->Edit();
    extensions->FieldByName(kFieldExtends).set_Value(extended);
    // Trigger_SB_VERIF_ASSIGN sees this mark and leaves the event alone: relinking changes no
    // assignment moment.
    extensions->AddAttr(kAttrVerificationChainRepair, true);
    extensions->AddAttr(kAttrSystemWrite, true);
    extensions->Post();
    // The mark applies to this one write, so it is taken off before the dataset is used again.
    extensions->DeleteAttr(kAttrVerificationChainRepair);
    // If the row is still being edited after Post, the edit is dropped, so that moving to the next
    // row does not meet a pending change.
    if (extensions->State() == ui::dsEdit) extensions->Cancel();
  }
  // Passed on after the relinking, so the extensions no longer name the row when its deletion
  // proceeds.
  core::PassEvent(event);
  transaction.Commit();
}

void Trigger_SB_VERIF_ASSIGN(void* /*data*/, core::TComEvent& event) {
  // The write comes from the relinking in Trigger_SB_VERIF and cannot change which verification is
  // current.
  if (detail::TriggerData(event).DataSet->HasAttr(kAttrVerificationChainRepair)) return;
  TVerificationAssignment(event).Run();
}

// On request, enters the crew of a patrol as participants of the event the patrol is tied to. It
// acts for a new tie, or when the event or the patrol of an existing one changes.
void Trigger_SB_PATRL(void* /*data*/, core::TComEvent& event) {
  const ui::TTriggerEventData& data = detail::TriggerData(event);
  ui::TDataSet& patrol = *data.DataSet;
  // The copy is asked for by the writer; without the attribute the trigger does nothing.
  if (!patrol.HasAttr(kAttrCopyPatrolCrew)) return;
  const ui::TField& eventField = patrol.FieldByName(kFieldEventId);
  const ui::TField& patrolField = patrol.FieldByName(kFieldPatrol);
  // Worked out before the event is passed on, while old and new values can still be told apart.
  const bool moved = data.Operation == ui::toUpdate &&
                     (!EventTriggerSameValue(eventField.get_Value(), eventField.OldValue(), eventField.DataType()) ||
                      !EventTriggerSameValue(patrolField.get_Value(), patrolField.OldValue(), patrolField.DataType()));
  if (data.Operation != ui::toInsert && !moved) return;
  ui::TDravoConnection& connection = *patrol.GetDBConnection();
  ui::TTransaction transaction(connection);
  core::PassEvent(event);

  const core::Variant eventId = eventField.get_Value();
  const core::Variant patrolId = patrolField.get_Value();
  // Selects crew members who are not yet participants of the event. The inner query does not ask
  // for the patrol, so an employee entered through another patrol is left out as well. With crew
  // 1, 2, 3 and employee 2 already present, 1 and 3 are returned.
  ISelectPtr select =
      QuerySelect()
          ->Column(QRName("c", kFieldEmployee), kFieldEmployee)
          ->From(std::string(snSOST_PAT), "c")
          ->Where(And(
              {detail::FieldEquals(connection, snSOST_PAT, "c", kFieldPatrol, patrolId),
               Not(Exists(
                   QuerySelect()
                       ->Column(QRName("u", kFieldEmployee))
                       ->From(std::string(snSB_UCHAS), "u")
                       ->Where(And({detail::FieldEquals(connection, snSB_UCHAS, "u", kFieldEventId, eventId),
                                    Compare(QRName("u", kFieldEmployee), coEqual, QRName("c", kFieldEmployee))}))))}));
  std::unique_ptr<ui::TDataSet> crew = connection.CreateDataSet();
  crew->SetRequest(Cursor()->SetSelect(select));
  crew->Open();
  std::unique_ptr<ui::TDataSet> participants = detail::OpenEmptyTable(connection, snSB_UCHAS);
  for (crew->First(); !crew->Eof(); crew->Next()) {
    participants->Insert();
    participants->FieldByName(kFieldEventId).set_Value(eventId);
    participants->FieldByName(kFieldPatrol).set_Value(patrolId);
    participants->FieldByName(kFieldEmployee).set_Value(crew->Fields(0).get_Value());
    // A participant that still proves to be a duplicate is dropped, and the loop goes on with the
    // rest of the crew.
    if (!PostWithNoCompoundError(*participants)) participants->Cancel();
  }
  transaction.Commit();
}

// ---- the rows of the trigger list -------------------------------------------------------------------

const std::vector<std::pair<int, core::TEventProcedure>>& EventAndRelationTriggerRows() {
  // The numbers must agree with the rows of the application trigger list, where 10 and 11 are both
  // SB_VERIF. A wrong number would register the procedure for another table without an error.
  static const std::vector<std::pair<int, core::TEventProcedure>> rows = {
      {1, &Trigger_OBJECT_EVENT}, {2, &Trigger_SUD_STAT},         {3, &Trigger_A_RELAT},
      {10, &Trigger_SB_VERIF},    {11, &Trigger_SB_VERIF_ASSIGN}, {13, &Trigger_SB_PATRL}};
  return rows;
}

// Must run before a connection registers its triggers, because that step copies the procedures
// then in force. Clearing the list afterwards removes these procedures, and this has to be called
// again.
void RegisterEventAndRelationTriggers() {
  for (const auto& [row, procedure] : EventAndRelationTriggerRows()) SetApplicationTriggerProcedure(row, procedure);
}

}  // namespace qel
