// The decision dialog's save: the checks that precede it, then one transaction of the
// decision row, its mirror onto the event and the follow-up writes of the kind's codes.
#include <cstdio>

#include "core/clock.h"
#include "core/datetime.h"
#include "core/events.h"
#include "core/format.h"
#include "core/strutils.h"
#include "dataschema/configdefaults.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qeltechdataframe.h"
#include "qel/core/rowcommandaccesscheckers.h"
#include "qel/incidents/decisionalgorithms.h"
#include "qel/incidents/decisionchecks.h"
#include "qel/incidents/decisionfields.h"
#include "qel/incidents/decisionmaker.h"

#include "decisions/decisionrows.h"
#include "ui/application.h"
#include "ui/compoundkeys.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/frameresource.h"
#include "ui/interaction.h"
#include "ui/recordcontroller.h"
#include "ui/selector.h"
#include "ui/tablebrowser.h"
#include "ui/transaction.h"

namespace qel {

using namespace stmtree;
using decisions::EmptyTable;
using decisions::OpenRows;
using decisions::ValueOf;

const char* const SRelationCopyOtherObject =
    "Ошибка копирования связей: в списке для копирования находится связь другого объекта. Код связи - %s.";
// The placeholders are filled in this order: the journal's name, the registration number, the
// registration date.
const char* const SAttachedToLeadingKusp = "Приобщён %s Рег.N %s от %s.";
const char* const SEpisodeDecisionExists =
    "Решение по событию с указанными N эпизода, N уг. дела и годом из даты решения уже существует. Принять это решение?";
const char* const SEpisodeEventsList = "Список событий, по которым принималось такое же решение";

namespace {

const char* const fDecisionSaveEvent = "КодСобытия";
const char* const fDecisionId = "id_SB_RESH";
const char* const fFrom = "Связь от";
const char* const fTo = "Связь к";
const char* const fType = "ТипСвязи";
const char* const fDecisionSaveColouring = "Окраска";
const char* const fPlot = "Фабула";
const char* const kColouringByArticleParam = "УстОкрСтат";
const char* const kEventsBrowserRequestAttr = "30HGB2WFH";
// Relation types never carried over to the leading КУСП.
constexpr int kRelationGroupNotCarried = 222;

// The alias must be the one the surrounding select gives its table: "t" for the rows of OpenRows,
// "r" for the subquery in ConfirmEpisode.
IPredicatePtr Equals(const std::string& alias, const std::string& field, const core::Variant& value,
                     const char* type) {
  return Compare(QRName(alias, field), coEqual, Value(value, type));
}

// The fifth of March 2024 gives "05.03.2024"; a null date gives an empty string, so the plot's
// line is still written without it.
std::string DecisionSaveDateText(const ui::TField& date) {
  if (date.IsNull()) return {};
  const auto parts = core::DecodeDateTime(date.AsDateTime());
  char text[16];
  std::snprintf(text, sizeof text, "%02d.%02d.%04d", parts.day, parts.month, parts.year);
  return text;
}

// Save uses this to keep the dialog's own record id out of the written row, which gets a fresh one
// from the sequence.
bool IsRecordIdField(const ui::TDataSet& rows, const std::string& name) { return rows.GetRecIDFieldName() == name; }

}  // namespace

// Returns true when there is nothing to ask or the person accepts the repeated episode, and false
// when the form closes with any result but mrOk. A decision without an episode number skips the
// search.
bool TDecisionMaker::ConfirmEpisode() {
  ui::TDataSet& decision = *decision_;
  const ui::TField& episode = decision.FieldByName("N эпизода");
  if (episode.IsNull()) return true;
  const ui::TField& date = decision.FieldByName("ДатаРешен");
  // The search covers one calendar year, that of the decision date or of today when the date is
  // empty. A date of 17.05.2023 gives the bounds 01.01.2023 and 31.12.2023, both included.
  const int year = core::DecodeDateTime(date.IsNull() ? core::Today() : date.AsDateTime()).year;
  // This select has the event code as its only column because it serves twice: as the request that
  // looks for a match, and as the subquery of In that picks the events to list.
  ISelectPtr same =
      QuerySelect()
          ->Column(QRName("r", fDecisionSaveEvent))
          ->From(std::string(snSB_RESH), "r")
          ->Where(And({Equals("r", "N уг дела", ValueOf(decision, "N уг дела"), "INTEGER"),
                       Equals("r", "N эпизода", episode.Value(), "INTEGER"),
                       Compare(QRName("r", "ДатаРешен"), coGreatEqual,
                               Value(core::Variant::FromDateTime(core::EncodeDate(year, 1, 1)), "DATE")),
                       Compare(QRName("r", "ДатаРешен"), coLessEqual,
                               Value(core::Variant::FromDateTime(core::EncodeDate(year, 12, 31)), "DATE"))}));
  std::unique_ptr<ui::TDataSet> found = ui::CreateDataSet(connection_, std::string(snSB_RESH));
  found->SetRequest(Cursor()->SetSelect(same));
  found->Open();
  if (found->IsEmpty()) return true;
  dataschema::ITableSpecPtr spec;
  ISelectPtr events = ui::SelectTableFields(connection_, std::string(snO_SOBIT), {}, "t", spec);
  events->Where(QRName("t", fDecisionSaveEvent)->In(same));
  std::unique_ptr<ui::TDataSet> listed = ui::CreateDataSet(connection_, std::string(snO_SOBIT));
  listed->SetRequest(Cursor()->SetSelect(events));
  listed->AddAttr(kEventsBrowserRequestAttr, core::Variant(true));
  listed->Open();
  // The form takes over the dataset, so listed is empty after this line and must not be used
  // again.
  TEpisodeConfirmForm form(std::move(listed));
  return form.ShowModal() == ui::mrOk;
}

// Returns true only after the commit. False covers a refused check, a declined question and a
// failed write, and in each of these cases the dialog's decision_ dataset has not been posted
// here. The checks come first because nothing may be written until all of them have passed.
bool TDecisionMaker::Save() {
  ui::TDataSet& decision = *decision_;
  ui::TDataSet& event = *event_;
  try {
    if (ui::TDataSetRecordController* controller = ui::GetRecordController(&decision)) controller->ValidateRecord();
    if (!ConfirmEpisode()) return false;
    CheckDecisionOncePerEvent(*kind_, ValueOf(event, fDecisionSaveEvent));
  } catch (const ui::EAbort&) {
    // An abort ends the save silently, just as a declined episode question does, while the next
    // handler shows its text. An exception of neither kind leaves Save altogether, as this try
    // block has no general handler.
    return false;
  } catch (const core::EWException& e) {
    ui::MessageDlg(ui::mtError, e.what());
    return false;
  }
  // The written row is a copy of what the person could enter.
  std::unique_ptr<ui::TDataSet> row = EmptyTable(connection_, snSB_RESH);
  row->Insert();
  for (int i = 0; i < decision.FieldCount(); ++i) {
    const ui::TField& field = decision.Fields(i);
    // Read-only fields are not the person's input, and the record id would clash with the one
    // assigned below. A field that the new row lacks is passed over, since FindField is tested
    // before use.
    if (field.ReadOnly() || IsRecordIdField(decision, field.FieldName())) continue;
    if (ui::TField* target = row->FindField(field.FieldName())) target->set_Value(ValueOf(decision, field.FieldName()));
  }
  bool eventPosted = false;
  try {
    // The transaction is declared inside the try so that unwinding destroys it before the handler
    // runs. The handler's Requery depends on this, because it has to read the stored state and not
    // the abandoned writes.
    ui::TTransaction transaction(connection_);
    WriteAdmEntry();
    // The id is set before Post and read back after it; the event's ПоследнРеш and ПервоеРеш and
    // the transfer row all refer to this value.
    row->FieldByName(fDecisionId).set_Value(connection_.GetNextTableSequenceValue(std::string(snSB_RESH)));
    row->Post();
    const core::Variant id = ValueOf(*row, fDecisionId);
    // From here until Post the event stays in edit state. CarryOverToLeadingKusp and
    // ApplyArticleFields write into it without calling Edit or Post themselves, so they have to
    // stay between the two.
    event.Edit();
    CopyDecisionFields(*row, event);
    if (KindHas(kAlgAdmTermSet)) event.FieldByName("СрокАдм").set_Value(ValueOf(*row, "СрокДо"));
    // When a kind has both term codes, the clearing wins because it runs second.
    if (KindHas(kAlgAdmTermCleared)) event.FieldByName("СрокАдм").Clear();
    if (KindHas(kAlgLeadingKusp)) CarryOverToLeadingKusp(*row);
    // This follows the carry-over on purpose of order: both can set Окраска, and when the article
    // supplies a colouring it replaces the one taken from the leading event.
    ApplyArticleFields();
    event.FieldByName("ПоследнРеш").set_Value(id);
    // The first decision is recorded once and the last one each time. After decisions 10 and 12
    // the event holds 10 in ПервоеРеш and 12 in ПоследнРеш.
    if (event.FieldByName("ПервоеРеш").IsNull()) event.FieldByName("ПервоеРеш").set_Value(id);
    // The mirror already holds the notification and acceptance fields: the event's trigger
    // must not write them back into the decision.
    event.AddAttr(kAttrDecisionMirror, core::Variant(true));
    // Three field names travel in one string, separated by the character \x01. A hex escape in C++
    // runs on over every hex digit that follows, so a name that begins with a digit or a Latin
    // letter from A to F would need the literal split after \x01.
    event.AddAttr(kAttrChangeStampFields, core::Variant(std::string("Ответств.\x01ВремяИзмен\x01ДатаИзмен.")));
    event.AddAttr(kAttrWriteBySystem, core::Variant(true));
    try {
      event.ForceModified();
      event.Post();
    } catch (...) {
      // The event dataset outlives this call, so both marks are taken off on the failing path as
      // well as on the normal one; otherwise a later ordinary post would still carry them.
      event.DeleteAttr(kAttrWriteBySystem);
      event.DeleteAttr(kAttrDecisionMirror);
      throw;
    }
    event.DeleteAttr(kAttrWriteBySystem);
    event.DeleteAttr(kAttrDecisionMirror);
    // Set only after Post has succeeded. It tells the handler which way back applies: a posted
    // event has left edit state and must be requeried, while one still being edited is cancelled.
    eventPosted = true;
    // Runs after the decision row has been posted with its id, which the transfer stores, and
    // before the commit, so a failed transfer also undoes the decision and the event's changes.
    if (KindHas(kAlgTransferByTerritory)) WriteTransfer(*row);
    transaction.Commit();
  } catch (const std::exception& e) {
    // The transaction's scope has rolled back: the event goes back to what is stored.
    if (eventPosted)
      event.Requery();
    else if (event.State() == ui::dsEdit)
      event.Cancel();
    // One handler serves aborts and real errors because both need the event restored first; only
    // then do they part, an abort ending without a message.
    if (dynamic_cast<const ui::EAbort*>(&e)) return false;
    // The duplicate is reported as the framework reports a refused post; the save then
    // ends without a message of its own.
    ui::MessageDlg(ui::mtError, e.what());
    return false;
  }
  // WriteAdmEntry has already stored the protocol number through a dataset of its own, so the
  // pending edit here is dropped and not posted a second time. This waits for the commit: after a
  // failed save the person's input is still there for another attempt.
  if (adm_ && (adm_->State() == ui::dsEdit || adm_->State() == ui::dsInsert)) adm_->Cancel();
  return true;
}

// Stores only the protocol number, into the event's row of snSB_ADMN, which is created if the
// event has none. It does nothing unless adm_ exists and is being edited or inserted. Save calls
// it inside its transaction, so the entry is rolled back with everything else.
void TDecisionMaker::WriteAdmEntry() {
  if (!adm_ || !(adm_->State() == ui::dsEdit || adm_->State() == ui::dsInsert)) return;
  const core::Variant eventCode = ValueOf(*event_, fDecisionSaveEvent);
  std::unique_ptr<ui::TDataSet> entry =
      OpenRows(connection_, snSB_ADMN, Equals("t", fDecisionSaveEvent, eventCode, "LARGEINT"));
  if (entry->IsEmpty()) {
    entry->Insert();
    entry->FieldByName(fDecisionSaveEvent).set_Value(eventCode);
  } else {
    entry->Edit();
  }
  entry->FieldByName("N протокол").set_Value(ValueOf(*adm_, "N протокол"));
  entry->Post();
}

// Expects an open transaction and event_ in edit state, as Save provides. Relations and the plot
// are posted here at once, while the colouring is only set on event_ and is stored by Save's later
// Post. Without a leading event in ПриобщКУСП nothing happens.
void TDecisionMaker::CarryOverToLeadingKusp(ui::TDataSet& decision) {
  const core::Variant attached = ValueOf(*event_, fDecisionSaveEvent);
  const core::Variant leading = ValueOf(decision, "ПриобщКУСП");
  if (leading.IsEmptyOrNull()) return;
  auto newRelation = [&](const core::Variant& from, const core::Variant& to, const core::Variant& type) {
    std::unique_ptr<ui::TDataSet> relation = EmptyTable(connection_, snA_RELAT);
    relation->AddAttr(kAttrRelationsChangeable, core::Variant(true));
    relation->Insert();
    relation->FieldByName(fFrom).set_Value(from);
    relation->FieldByName(fTo).set_Value(to);
    relation->FieldByName(fType).set_Value(type);
    relation->FieldByName("ДатаУстан.").set_Value(core::Variant::FromDateTime(core::Today()));
    relation->Post();
  };
  const core::Variant attachType(kAttachedToKuspRelationType);
  // The attachment is inserted only if the same pair is not yet linked by this type. The condition
  // does not look at ДатаПрекр., so an ended attachment counts as present too.
  if (OpenRows(connection_, snA_RELAT,
               And({Equals("t", fType, attachType, "INTEGER"), Equals("t", fFrom, attached, "LARGEINT"),
                    Equals("t", fTo, leading, "LARGEINT")}))
          ->IsEmpty())
    newRelation(attached, leading, attachType);
  // The attached event's current relations go over to the leading one where the type
  // allows a second one and the leading event lacks it.
  auto current = [&](const core::Variant& object) {
    // Relations are wanted in both directions, so the object may stand at either end; a filled
    // ДатаПрекр. excludes the relation.
    return OpenRows(connection_, snA_RELAT,
                    And({Or({Equals("t", fFrom, object, "LARGEINT"), Equals("t", fTo, object, "LARGEINT")}),
                         IsNull(QRName("t", "ДатаПрекр."))}));
  };
  // Holds a relation's values apart from its dataset, so the loop below walks a fixed list while
  // newRelation inserts into the same table.
  struct TRel {
    core::Variant Id, Type, From, To;
  };
  auto collect = [](ui::TDataSet& rows) {
    std::vector<TRel> list;
    for (rows.First(); !rows.Eof(); rows.Next())
      list.push_back({ValueOf(rows, "id_RELAT"), ValueOf(rows, fType), ValueOf(rows, fFrom), ValueOf(rows, fTo)});
    return list;
  };
  std::unique_ptr<ui::TDataSet> ownRows = current(attached);
  std::unique_ptr<ui::TDataSet> leadRows = current(leading);
  const std::vector<TRel> own = collect(*ownRows);
  const std::vector<TRel> lead = collect(*leadRows);
  // Looks for a relation of the given type and direction at the leading event. With a partner it
  // must have exactly that other end; with a null partner any other end will do, which is the
  // question the uniqueness flags need.
  auto leadHas = [&](const core::Variant& type, bool outgoing, const core::Variant* partner) {
    for (const TRel& r : lead) {
      if (!(r.Type == type)) continue;
      const bool isOut = r.From == leading;
      if (isOut != outgoing) continue;
      if (!partner || (outgoing ? r.To : r.From) == *partner) return true;
    }
    return false;
  };
  for (const TRel& r : own) {
    if (r.Type.AsInt64() == kAttachedToKuspRelationType) continue;
    const bool outgoing = r.From == attached;
    const core::Variant partner = outgoing ? r.To : r.From;
    // Carried over, this relation would link the leading event to itself.
    if (partner == leading) continue;
    if (!OpenRows(connection_, snGR_RELAT,
                  And({Equals("t", "ГрСвязей", core::Variant(kRelationGroupNotCarried), "INTEGER"),
                       Equals("t", fType, r.Type, "INTEGER")}))
             ->IsEmpty())
      continue;
    // A type without a row in snSPR045, or with null flags, counts as unrestricted: it is carried
    // unless the leading event already has the same relation with the same partner.
    auto spec = OpenRows(connection_, snSPR045, Equals("t", fType, r.Type, "INTEGER"));
    const bool onlyFrom = !spec->IsEmpty() && !spec->FieldByName("ЕдинствОт").IsNull() &&
                          spec->FieldByName("ЕдинствОт").AsBoolean();
    const bool onlyTo = !spec->IsEmpty() && !spec->FieldByName("ЕдинствК").IsNull() &&
                        spec->FieldByName("ЕдинствК").AsBoolean();
    const bool fromEventOnly = !spec->IsEmpty() && !spec->FieldByName("Откуда").IsNull() &&
                               spec->FieldByName("Откуда").AsInteger() == 2;
    // Take a type with ЕдинствОт set and an attached event related to P. If the leading event
    // already has an outgoing relation of this type to Q, the last condition fails and nothing is
    // carried; if it has none, leading to P is added. ЕдинствК blocks an outgoing relation
    // outright, because the attached event's own relation already takes the single place at P.
    // Incoming relations mirror this, and Откуда equal to 2 stops them as well.
    bool carry;
    if (outgoing)
      carry = !leadHas(r.Type, true, &partner) && !onlyTo && (!onlyFrom || !leadHas(r.Type, true, nullptr));
    else
      carry = !fromEventOnly && !leadHas(r.Type, false, &partner) && !onlyFrom &&
              (!onlyTo || !leadHas(r.Type, false, nullptr));
    if (!carry) continue;
    // The selection guarantees the attached event at one end, so the closing throw only guards
    // that assumption. The end that was the attached event is replaced, and the direction stays as
    // it was.
    if (r.From == attached)
      newRelation(leading, r.To, r.Type);
    else if (r.To == attached)
      newRelation(r.From, leading, r.Type);
    else
      throw core::EError(core::Format(SRelationCopyOtherObject, {r.Id.AsString()}));
  }
  // The leading event's plot tells it was attached.
  std::string journalName;
  const core::Variant journal = ValueOf(*event_, "Журнал");
  if (!journal.IsEmptyOrNull()) {
    auto names = ui::CreateDataSetSelector(connection_, std::string(snSPR046), {"Название"}, {{"ТипЖурнала", journal}});
    if (!names->IsEmpty()) journalName = core::Trim(names->Fields(0).AsString());
  }
  std::string text = "\r\n" + core::Format(SAttachedToLeadingKusp,
                                           {journalName, core::Trim(event_->FieldByName("N регистр").AsString()),
                                            DecisionSaveDateText(event_->FieldByName("ДатаРегист"))});
  auto ownPlot = ui::CreateDataSetSelector(connection_, std::string(snOB_D_FAB), {fPlot}, {{"КодОбъекта", attached}});
  // The text is trimmed only to find out whether it is blank; what gets appended is the untrimmed
  // original, set off by an empty line.
  if (!ownPlot->IsEmpty() && !ownPlot->Fields(0).IsNull() && !core::Trim(ownPlot->Fields(0).AsString()).empty())
    text += "\r\n\r\n" + ownPlot->Fields(0).AsString();
  std::unique_ptr<ui::TDataSet> plot = OpenRows(connection_, snOB_D_FAB, Equals("t", "КодОбъекта", leading, "LARGEINT"));
  if (plot->IsEmpty()) {
    plot->Insert();
    plot->FieldByName("КодОбъекта").set_Value(leading);
  } else {
    plot->Edit();
  }
  // This is a reference to the live field, not a copy of its text. The next line works because the
  // whole new string is built before set_Value replaces the old one.
  const ui::TField& was = plot->FieldByName(fPlot);
  plot->FieldByName(fPlot).set_Value((was.IsNull() ? std::string() : was.AsString()) + text);
  plot->Post();
  // The attached event takes the leading one's colouring once that one is decided.
  auto leadEvent = ui::CreateDataSetSelector(connection_, std::string(snO_SOBIT),
                                             {"КодРешения", fDecisionSaveColouring}, {{fDecisionSaveEvent, leading}});
  // The colouring is taken only if the leading event has both a decision and a colouring, and only
  // when it differs, so an equal value causes no assignment.
  if (!leadEvent->IsEmpty() && !leadEvent->FieldByName("КодРешения").IsNull() &&
      !leadEvent->FieldByName(fDecisionSaveColouring).IsNull() &&
      !(ValueOf(*event_, fDecisionSaveColouring) == leadEvent->FieldByName(fDecisionSaveColouring).Value()))
    event_->FieldByName(fDecisionSaveColouring).set_Value(leadEvent->FieldByName(fDecisionSaveColouring).Value());
}

// Works on the event's article as it stands after the decision's fields were copied, and needs the
// event in edit state. Articles that are unknown or lack the УК flag change nothing.
void TDecisionMaker::ApplyArticleFields() {
  ui::TDataSet& event = *event_;
  const core::Variant article = ValueOf(event, "КодСтатьи");
  if (article.IsEmptyOrNull()) return;
  auto articles = ui::CreateDataSetSelector(connection_, std::string(snS_STAT), {"УК", fDecisionSaveColouring},
                                            {{"КодСтатьи", article}});
  if (articles->IsEmpty() || articles->FieldByName("УК").IsNull() || !articles->FieldByName("УК").AsBoolean()) return;
  if (dataschema::ReadBooleanDefault(kColouringByArticleParam) &&
      !articles->FieldByName(fDecisionSaveColouring).IsNull())
    event.FieldByName(fDecisionSaveColouring).set_Value(articles->FieldByName(fDecisionSaveColouring).Value());
  auto lines = OpenRows(connection_, snS_ST_LIN,
                        And({Equals("t", "КодСтатьи", article, "INTEGER"),
                             Equals("t", "Часть", ValueOf(event, "Часть"), "INTEGER")}));
  // The values are taken only when article and part lead to exactly one line. With none there is
  // nothing to take, and with two or more the choice would be arbitrary, so КодВидаКУП and
  // ЛинияСлуж. keep what they had.
  if (lines->RecordCount() != 1) return;
  lines->First();
  event.FieldByName("КодВидаКУП").set_Value(ValueOf(*lines, "КодВидаКУП"));
  if (!event.FieldByName("КодРешения").IsNull() && event.FieldByName("КодРешения").AsInteger() == 1)
    event.FieldByName("ЛинияСлуж.").set_Value(ValueOf(*lines, "ЛинияСлуж."));
}

// Records the event's movement from its КодОМ to the decision's КодОМКуда. Movements that follow
// one another share a group: if event 500 arrived by a row with group 7, its onward transfer gets
// 7 as well.
void TDecisionMaker::WriteTransfer(ui::TDataSet& decision) {
  const core::Variant eventCode = ValueOf(*event_, fDecisionSaveEvent);
  // The movement that brought this event here keeps the group; otherwise a new one.
  core::Variant group = core::Variant::Null();
  auto arrived = OpenRows(connection_, snSB_TRANS, Equals("t", "КодСобКуда", eventCode, "LARGEINT"));
  for (arrived->First(); !arrived->Eof(); arrived->Next())
    if (!arrived->FieldByName("ГруппаДвиж").IsNull()) {
      // The first arrival with a group decides; arrivals whose group is null are passed over.
      group = arrived->FieldByName("ГруппаДвиж").Value();
      break;
    }
  if (group.IsEmptyOrNull()) {
    std::unique_ptr<ui::TDataSet> groups = EmptyTable(connection_, snGR_TRANS);
    groups->Insert();
    // The new group is posted to its own table first, so that the transfer row below refers to a
    // group that exists.
    group = core::Variant(connection_.GetNextTableSequenceValue(std::string(snGR_TRANS)));
    groups->FieldByName("ГруппаДвиж").set_Value(group);
    groups->Post();
  }
  std::unique_ptr<ui::TDataSet> transfer = EmptyTable(connection_, snSB_TRANS);
  transfer->Insert();
  transfer->FieldByName("id").set_Value(connection_.GetNextTableSequenceValue(std::string(snSB_TRANS)));
  transfer->FieldByName("КодСобОт").set_Value(ValueOf(decision, fDecisionSaveEvent));
  transfer->FieldByName(fDecisionId).set_Value(ValueOf(decision, fDecisionId));
  transfer->FieldByName("КодОМОт").set_Value(ValueOf(*event_, "КодОМ"));
  transfer->FieldByName("КодОМКуда").set_Value(ValueOf(decision, "КодОМКуда"));
  transfer->FieldByName("ГруппаДвиж").set_Value(group);
  transfer->Post();
}

// ---- the episode confirmation

TEpisodeConfirmForm::TEpisodeConfirmForm(std::unique_ptr<ui::TDataSet> events) : ui::TForm("EpisodeConfirmForm") {
  Caption = kEpisodeConfirmCaption;
  ui::LoadFrameInto(kEpisodeConfirmFormResource, Root());
  if (auto* header = FindComponentAs<ui::TLabel>("Label_Header")) header->Caption = SEpisodeDecisionExists;
  if (auto* label = FindComponentAs<ui::TLabel>("Label_Browser")) label->Caption = SEpisodeEventsList;
  auto* browser = FindComponentAs<ui::TTableBrowser>("TableBrowser_Events");
  // The labels are optional and skipped when missing, but without the browser the person could not
  // see what the question is about, so the form refuses to open.
  if (!browser) throw ui::EFormError("В форме \"Внимание!\" нет компонента \"TableBrowser_Events\"");
  browser->SetDataSet(std::move(events));
}

}  // namespace qel
