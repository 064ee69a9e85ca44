// The acceptors of an event sent by territoriality: the movement to the user's department,
// register new (the new event's card, filled by its filler), link with a registered event,
// the link step both end in, and the unlink.
#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "../decisions/decisionrows.h"
#include "acceptance/acceptanceparts.h"
#include "core/clock.h"
#include "core/datetime.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "core/log.h"
#include "core/formatsettings.h"
#include "core/strutils.h"
#include "dataschema/fieldvalue.h"
#include "dataschema/recid.h"
#include "qel/core/currentuserparams.h"
#include "qel/core/dialogrecordselector.h"
#include "qel/core/domainpredicates.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qeldbo.h"
#include "qel/core/qeltechdataframe.h"
#include "qel/core/regiondatacache.h"
#include "qel/core/rowcommandaccesscheckers.h"
#include "qel/core/serverdepartchecks.h"
#include "qel/core/sessionprocedure.h"
#include "qel/incidents/acceptkuspbyterritoriality.h"
#include "qel/incidents/decisionmaker.h"
#include "sqlmodel/fluent.h"
#include "ui/connection.h"
#include "ui/dbobject.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/interaction.h"
#include "ui/progress.h"
#include "ui/recordcontroller.h"
#include "ui/rowcommand.h"
#include "ui/selector.h"
#include "ui/table.h"
#include "ui/transaction.h"

namespace qel {

// Takes over an event that another department passed on, or undoes that step. An acceptor reads
// the sent event again, settles on one unaccepted movement addressed to the user's department,
// then either opens an insert card for a new event or offers registered ones to choose from.
// LinkMovement writes the relation, the movement and the acceptance data in one transaction, and
// Unlink takes them back in another. The movement's receiving event goes through an engine
// procedure, which has the final word when sessions compete. A running count keeps a second
// acceptance from being offered meanwhile.
const char* const SKuspNoOpenMovement =
    "Данный КУСП не может быть принят, потому что по нему нет решений о передаче по территориальности, "
    "незарегистрированных в %s.";
const char* const SKuspChooseMovement =
    "По выбранному КУСП осуществлено несколько передач материалов по территориальности, не зарегистрированных в %s. "
    "Выберите запись о передаче по территориальности, с которой Вы хотите связать КУСП. Для этого установите курсор "
    "на нужную запись и нажмите кнопку \"Продолжить\".";
const char* const SKuspMovementRegistered = "Выбранная запись о передаче материалов уже зарегистрирована.";
// Filled with the department's name first and the declarer's text second, the order in which
// ConfirmSameDeclarer passes them.
const char* const SKuspSameDeclarer =
    "В %s зарегистрированы КУСП с тем же заявителем: %s.\rВы уверены, что хотите зарегистрировать новый КУСП, а не "
    "связать переданный КУСП с одним из уже зарегистрированных?";
const char* const SKuspSameDeclarerFooter =
    "По нажатию кнопки \"Продолжить\" вы перейдёте к регистрации нового КУСП.\rПо нажатию кнопки \"Отмена\" "
    "регистрация нового КУСП будет отменена. Вы должны будете нажать пункт локального меню \"Связать с уже "
    "зарегистрированным КУСП\" для связи переданного КУСП с уже зарегистрированным.";
const char* const SKuspCreatingNewEvent = "Создание нового КУСП";
const char* const SKuspAbandonNewEvent =
    "Вы действительно хотите отказаться от ввода записи? При отказе от ввода запись будет удалена со всеми своими "
    "свойствами.";
const char* const SKuspRegistrationBeforeSent =
    "Дата/время регистрации КУСП, принятого по территориальности, не может быть меньше даты/времени регистрации "
    "переданного КУСП.";
// The second value is the start of the search, with the interval already subtracted, and not the
// sent event's own registration time.
const char* const SKuspNoLinkCandidates =
    "В %s не найдены КУСП, зарегистрированные после даты регистрации материала, пришедшего по территориальности с "
    "учётом заданного интервала в контроле, т. е. после %s.\r\n\r\nПроцесс связи поступившего КУСП с уже "
    "зарегистрированным будет прекращён.";
const char* const SKuspChooseLinkCandidate =
    "Выберите запись, с которой Вы хотите связать поступивший КУСП. Для этого установите курсор на нужную запись и "
    "нажмите кнопку \"Продолжить\".";
const char* const SKuspAlreadyRegisteredHeader = "Поступивший КУСП уже зарегистрирован:";
const char* const SKuspAlreadyRegisteredFooter =
    "Поэтому связь между выбранным КУСП и поступившим КУСП не будет проставлена.";
// Raised when the engine refuses the write, that is, when the movement no longer stands as this
// session saw it.
const char* const SKuspMovementTakenMeanwhile =
    "Поступивший КУСП уже зарегистрирован другим пользователем. Связь между КУСП не проставлена.";
const char* const SKuspNotLinked = "Данный КУСП не связан ни с одним КУСП, поступившим по территориальности!";
const char* const SKuspChooseUnlink =
    "Выбранный КУСП связан с несколькими материалами, поступившими по территориальности. Выберите запись о передаче "
    "по территориальности, связь с которой Вы хотите разорвать. Для этого установите курсор на нужную запись и "
    "нажмите кнопку \"Продолжить\"";
const char* const SKuspWorkDone = "Работа завершена.";

namespace acceptance {

namespace {

using namespace stmtree;
using decisions::OpenRows;
using decisions::ValueOf;

const char* const fKuspAcceptorEvent = "КодСобытия";
const char* const fFromEvent = "КодСобОт";
const char* const fToEvent = "КодСобКуда";
const char* const fToDepart = "КодОМКуда";
const char* const fDecision = "id_SB_RESH";
const char* const fGroup = "ГруппаДвиж";
const char* const fMovementKey = "id";
const char* const fRelFrom = "Связь от";
const char* const fRelTo = "Связь к";
const char* const fRelType = "ТипСвязи";
const char* const kSameDeclarerCaption = "Предупреждение";

// A count and not a flag: several holders may be alive at once, and the acceptance counts as
// running until the last one leaves.
int g_running = 0;

IPredicatePtr Equals(const char* alias, const char* field, const core::Variant& value, const char* type) {
  return Compare(QRName(alias, field), coEqual, Value(value, type));
}

// The table gets the alias "t", so conditions passed in must use it. A null condition leaves the
// request without a filter.
ICursorSpecificationPtr TableRequest(ui::TDravoConnection& connection, std::string_view table, IPredicatePtr where) {
  dataschema::ITableSpecPtr spec;
  ISelectPtr select = ui::SelectTableFields(connection, std::string(table), {}, "t", spec);
  if (where) select->Where(where);
  return Cursor()->SetSelect(select);
}

core::Variant UserTerritorial(ui::TDravoConnection& connection) {
  return GetCurrentUserTerritorialDepartCode(connection).AsVariant();
}

std::string TerritorialName(ui::TDravoConnection& connection) {
  return GetDepartNameByCode(connection, UserTerritorial(connection));
}

// A movement whose receiving event was deleted counts as unaccepted.
IPredicatePtr KuspAcceptorUnaccepted(const char* alias) {
  // The second branch also covers a released movement: the engine writes 0 there, not null, and 0
  // is then looked up as an event key that has no row. Keep this in step with the condition inside
  // the engine procedure, or the lists will offer movements that the write refuses.
  return Or({IsNull(QRName(alias, fToEvent)),
             Not(Exists(QuerySelect()
                            ->Column(QRName("e", fKuspAcceptorEvent))
                            ->From(std::string(snO_SOBIT), "e")
                            ->Where(Compare(QRName("e", fKuspAcceptorEvent), coEqual, QRName(alias, fToEvent)))))});
}

// False also for a movement that no longer exists, because no row is counted then.
bool IsAccepted(ui::TDravoConnection& connection, const core::Variant& movement) {
  return OpenRows(connection, snSB_TRANS,
                  And({Equals("t", fMovementKey, movement, "LARGEINT"), Not(KuspAcceptorUnaccepted("t"))}))
             ->RecordCount() > 0;
}

void ShowEvent(ui::TDravoConnection& connection, const core::Variant& event, const std::string& header,
               const std::string& footer = {}) {
  const ICursorSpecificationPtr request =
      TableRequest(connection, snO_SOBIT, Equals("t", fKuspAcceptorEvent, event, "LARGEINT"));
  IDialogRecordSelectorPtr dialog = CreateDialogRecordSelector(&connection, std::string(snO_SOBIT));
  dialog->SetHeaderText(header).SetRequest(request);
  if (!footer.empty()) dialog->SetFooterText(footer);
  dialog->View();
}

// The acceptance data of the decision that made the movement and of the events whose last
// decision it is: the receiving event's number, date and department name, or empty.
void WriteAcceptanceData(ui::TDravoConnection& connection, const core::Variant& decision, ui::TDataSet* receiving) {
  // A movement without a decision has nowhere to keep acceptance data, so nothing is written. A
  // null receiving event turns all three values into nulls, which is how Unlink clears them.
  if (decision.IsEmptyOrNull()) return;
  const core::Variant number = receiving ? ValueOf(*receiving, "N регистр") : core::Variant::Null();
  const core::Variant date = receiving ? ValueOf(*receiving, "ДатаРегист") : core::Variant::Null();
  const core::Variant body =
      receiving ? core::Variant(GetDepartNameByCode(connection, ValueOf(*receiving, "КодОМ"))) : core::Variant::Null();
  // Every row is posted by itself with the system-write mark set. The mark comes off after success
  // and before an error travels on, so it never stays on the dataset past the post it was meant
  // for.
  auto write = [&](ui::TDataSet& rows) {
    for (rows.First(); !rows.Eof(); rows.Next()) {
      rows.Edit();
      rows.FieldByName("N рег.прин").set_Value(number);
      rows.FieldByName("ДатаПрин.").set_Value(date);
      // IsNull is tested first, so the text is read only from a real value; a department with no
      // name is stored as null, not as an empty text.
      rows.FieldByName("КемПринят").set_Value(body.IsNull() || body.AsString().empty() ? core::Variant::Null() : body);
      rows.set_Attr(kAttrChangeStampFields, core::Variant(std::string("*")));
      rows.set_Attr(kAttrWriteBySystem, core::Variant(true));
      try {
        rows.Post();
      } catch (...) {
        rows.DeleteAttr(kAttrWriteBySystem);
        throw;
      }
      rows.DeleteAttr(kAttrWriteBySystem);
    }
  };
  // The temporary dataset lives until the end of the full statement, so the reference inside the
  // lambda stays valid during the loop.
  write(*OpenRows(connection, snSB_RESH, Equals("t", fDecision, decision, "LARGEINT")));
  // Events that have received a later decision are not matched, so their data stays as it is.
  write(*OpenRows(connection, snO_SOBIT, Equals("t", "ПоследнРеш", decision, "LARGEINT")));
}

// The engine's write of the movement's receiving event (release: its clearing); raises the
// refusal's message.
void WriteMovement(ui::TDravoConnection& connection, const core::Variant& movement, const core::Variant& receiving,
                   bool release) {
  // Keys travel as decimal text, which the procedure parses back: movement 15 and event 40 are
  // sent as "15", "40" and "" to accept, or "release" as the third to clear. For a release the
  // event must be the one now stored in the movement, since the engine compares it.
  const core::Variant answer =
      CallSessionProcedure(connection, kAcceptEventMovementProcedure,
                           {std::to_string(movement.AsInt64()), std::to_string(receiving.AsInt64()),
                            release ? "release" : ""},
                           "INTEGER");
  // An empty answer is read as -1. Any value without a case of its own leaves the switch and ends
  // in the exception after it, so an unexpected answer is not taken for success.
  switch (static_cast<TEventMovementStatus>(answer.IsEmptyOrNull() ? -1 : answer.AsInt64())) {
    case TEventMovementStatus::Done:
      return;
    case TEventMovementStatus::Taken:
      throw core::EError(SKuspMovementTakenMeanwhile);
    case TEventMovementStatus::NotTheUsers:
      throw core::EError(kNoRightsForOperationText);
  }
  throw core::EError(std::string("Процедура ") + kAcceptEventMovementProcedure + " вернула неизвестный ответ");
}

void SetGroup(ui::TDataSet& movements, const core::Variant& group) {
  for (movements.First(); !movements.Eof(); movements.Next()) {
    movements.Edit();
    movements.FieldByName(fGroup).set_Value(group);
    movements.Post();
  }
}

// The movement joins the group of the chosen event's outgoing movement: an empty group takes
// it; of two groups the smaller number stays and the other's row goes.
void MergeGroups(ui::TDravoConnection& connection, const core::Variant& movement, const core::Variant& chosenEvent) {
  // Looks for the smallest group number among the chosen event's outgoing movements; rows with no
  // group are left out by the request.
  std::unique_ptr<ui::TDataSet> outgoing = OpenRows(
      connection, snSB_TRANS, And({Equals("t", fFromEvent, chosenEvent, "LARGEINT"), Not(IsNull(QRName("t", fGroup)))}));
  std::optional<std::int64_t> b;
  for (outgoing->First(); !outgoing->Eof(); outgoing->Next()) {
    const std::int64_t g = outgoing->FieldByName(fGroup).AsInteger();
    if (!b || g < *b) b = g;
  }
  // The chosen event has passed nothing on within a group, so there is nothing to join and the
  // movement keeps what it has.
  if (!b) return;
  std::unique_ptr<ui::TDataSet> own = OpenRows(connection, snSB_TRANS, Equals("t", fMovementKey, movement, "LARGEINT"));
  core::Contract(!own->IsEmpty(), "Запись о передаче по территориальности не найдена");
  // With no group of its own, the movement simply takes the found one; no other rows need to
  // change.
  if (own->FieldByName(fGroup).IsNull()) {
    SetGroup(*own, core::Variant(*b));
    return;
  }
  const std::int64_t a = own->FieldByName(fGroup).AsInteger();
  if (a == *b) return;
  // With own group 12 and found group 7, 7 is kept: every movement numbered 12 is renumbered to 7,
  // then the row of group 12 is deleted. Equal numbers have already returned above, so the kept
  // group is never the deleted one.
  const std::int64_t kept = std::min(a, *b);
  const std::int64_t gone = std::max(a, *b);
  // Movements are renumbered before the group's row is deleted, so none of them points to a group
  // that is gone.
  SetGroup(*OpenRows(connection, snSB_TRANS, Equals("t", fGroup, core::Variant(gone), "LARGEINT")), core::Variant(kept));
  std::unique_ptr<ui::TDataSet> groupRow =
      OpenRows(connection, snGR_TRANS, Equals("t", fGroup, core::Variant(gone), "LARGEINT"));
  while (!groupRow->IsEmpty()) {
    groupRow->First();
    groupRow->Delete();
  }
}

}  // namespace

void EnterAcceptance() { ++g_running; }
// The floor at zero matters: at -1 the next EnterAcceptance would only bring the count to 0, and a
// running acceptance would look idle.
void LeaveAcceptance() {
  if (g_running > 0) --g_running;
}

bool LinkMovement(ui::TDravoConnection& connection, const core::Variant& sentEvent, const core::Variant& movement,
                  ui::TDataSet& receivingEvent, bool merge) {
  core::Contract(receivingEvent.Active() && !receivingEvent.IsEmpty(), "Нет принимающего КУСП");
  // Read before anything is changed; its decision key is used further down, after the engine has
  // written the movement.
  std::unique_ptr<ui::TDataSet> row = OpenRows(connection, snSB_TRANS, Equals("t", fMovementKey, movement, "LARGEINT"));
  core::Contract(!row->IsEmpty(), "Запись о передаче по территориальности не найдена");
  // An early, friendly answer that spares the user an error. It does not lock the movement:
  // another session may still take it before the write, and then WriteMovement raises.
  if (IsAccepted(connection, movement)) {
    ShowEvent(connection, ValueOf(*row, fToEvent), SKuspAlreadyRegisteredHeader, SKuspAlreadyRegisteredFooter);
    return false;
  }
  const core::Variant receiving = ValueOf(receivingEvent, fKuspAcceptorEvent);
  ui::TTransaction transaction(connection);
  // The relation is inserted only when the same pair has none of this type yet, so a second one
  // does not appear beside it.
  if (OpenRows(connection, snA_RELAT,
               And({Equals("t", fRelFrom, sentEvent, "LARGEINT"), Equals("t", fRelTo, receiving, "LARGEINT"),
                    Equals("t", fRelType, core::Variant(std::int64_t{kAcceptedByTerritoryRelationType}), "INTEGER")}))
          ->IsEmpty()) {
    std::unique_ptr<ui::TDataSet> relation = decisions::EmptyTable(connection, snA_RELAT);
    // The permission mark is put on the dataset before the insert, as it is before the deletions
    // in Unlink.
    relation->AddAttr(kAttrRelationsChangeable, core::Variant(true));
    relation->Insert();
    relation->FieldByName(fRelFrom).set_Value(sentEvent);
    relation->FieldByName(fRelTo).set_Value(receiving);
    relation->FieldByName(fRelType).set_Value(core::Variant(std::int64_t{kAcceptedByTerritoryRelationType}));
    relation->FieldByName("ДатаУстан.").set_Value(core::Variant::FromDateTime(core::Today()));
    relation->Post();
  }
  // A refusal here throws before Commit is reached, so the relation inserted above is not
  // committed without its movement. The acceptance data follows only once the engine has confirmed
  // the change.
  WriteMovement(connection, movement, receiving, false);
  WriteAcceptanceData(connection, ValueOf(*row, fDecision), &receivingEvent);
  // Linking to a registered event asks for this, because that event may already have passed
  // material on under another group number.
  if (merge) MergeGroups(connection, movement, receiving);
  transaction.Commit();
  return true;
}

}  // namespace acceptance

namespace {

using namespace stmtree;
using acceptance::Equals;
using acceptance::TableRequest;
using decisions::OpenRows;
using decisions::ValueOf;

const char* const fKuspAcceptorEvent = "КодСобытия";

// The common frame of both ways to accept: Run settles the movement, then hands over to Execute,
// which the derived classes supply. The sent event is read into a dataset of its own, so moving
// the browser's cursor does not change what is being accepted.
class TBaseKUSPByTerritoryAcceptor : public core::TWBaseClass {
 public:
  // The source must have a connection, because the reference is bound before the checks in the
  // body run.
  explicit TBaseKUSPByTerritoryAcceptor(ui::TDataSet& source)
      : source_(source), connection_(*source.GetDBConnection()) {
    acceptance::EnterAcceptance();
    core::Contract(source.Active() && !source.IsEmpty(), "Нет переданного КУСП");
    sentEvent_ = OpenRows(connection_, snO_SOBIT,
                          Equals("t", fKuspAcceptorEvent, ValueOf(source, fKuspAcceptorEvent), "LARGEINT"));
    core::Contract(!sentEvent_->IsEmpty(), "Переданный КУСП не найден");
  }
  ~TBaseKUSPByTerritoryAcceptor() override { acceptance::LeaveAcceptance(); }
  const char* ClassName() const override { return "TBaseKUSPByTerritoryAcceptor"; }

  // A user who backs out of the choice, or an event with no open movement, ends the run here with
  // nothing written.
  void Run() {
    if (ChooseMovement()) Execute();
  }

 protected:
  virtual void Execute() = 0;

  ui::TDravoConnection& Connection() const { return connection_; }
  // The dataset the acceptance was started on (the events browser's).
  ui::TDataSet& Source() const { return source_; }
  ui::TDataSet& SentEvent() const { return *sentEvent_; }
  ui::TDataSet& Movement() const { return *movement_; }
  core::Variant SentId() const { return ValueOf(*sentEvent_, fKuspAcceptorEvent); }
  core::Variant MovementId() const { return ValueOf(*movement_, "id"); }
  std::string DepartName() const { return acceptance::TerritorialName(connection_); }

 private:
  // Builds a new request at each call, so the check and the dialog have one each. The department
  // test matches the engine's own, which keeps movements addressed elsewhere out of the list.
  ICursorSpecificationPtr OpenMovements() const {
    return TableRequest(
        connection_, snSB_TRANS,
        And({Equals("t", "КодСобОт", SentId(), "LARGEINT"), acceptance::KuspAcceptorUnaccepted("t"),
             Compare(QRName("t", "КодОМКуда"), coEqual, Value(acceptance::UserTerritorial(connection_), "CODE"))}));
  }

  bool ChooseMovement() {
    // Repeats until a movement is settled, none is left or the user cancels. Each round reads the
    // open movements again, so changes by other sessions show up.
    for (;;) {
      std::unique_ptr<ui::TDataSet> open = connection_.CreateDataSet();
      open->SetRequest(OpenMovements());
      open->Open();
      if (open->IsEmpty()) {
        ui::MessageDlg(ui::mtWarning, core::Format(SKuspNoOpenMovement, {DepartName()}));
        return false;
      }
      // A single open movement is taken without asking.
      if (open->RecordCount() == 1) {
        movement_ = OpenRows(connection_, snSB_TRANS, Equals("t", "id", ValueOf(*open, "id"), "LARGEINT"));
        return true;
      }
      const ICursorSpecificationPtr request = OpenMovements();
      std::unique_ptr<ui::TDataSet> chosen;
      if (!CreateDialogRecordSelector(&connection_, std::string(snSB_TRANS))
               ->SetHeaderText(core::Format(SKuspChooseMovement, {DepartName()}))
               .SetRequest(request)
               .Choice(chosen))
        return false;
      // The dialog was confirmed but gave no record, so the question is put again.
      if (!chosen || chosen->IsEmpty()) continue;
      const core::Variant id = ValueOf(*chosen, "id");
      // The list may have stood open for a while, so the pick is checked again. If it was taken
      // meanwhile, the next round works with what remains: one movement is then used without a
      // question, and none ends with the warning.
      if (!acceptance::IsAccepted(connection_, id)) {
        movement_ = OpenRows(connection_, snSB_TRANS, Equals("t", "id", id, "LARGEINT"));
        return true;
      }
      acceptance::ShowEvent(connection_, ValueOf(*chosen, "КодСобКуда"), SKuspMovementRegistered);
    }
  }

  // Both references must outlive the acceptor.
  ui::TDataSet& source_;
  ui::TDravoConnection& connection_;
  std::unique_ptr<ui::TDataSet> sentEvent_;
  // Null until ChooseMovement returns true, so Movement and MovementId may be used only from
  // Execute onwards.
  std::unique_ptr<ui::TDataSet> movement_;
};

// The declarer of the sent event as the warning names it.
std::string DeclarerText(ui::TDataSet& event) {
  // With a person or an employee linked, the three name fields are trimmed and joined by single
  // blanks, skipping empty ones: "A", "" and "C" give "A C". Without either link the text comes
  // from the one field read at the end.
  if (!event.FieldByName("ЗаявитЛицо").IsNull() || !event.FieldByName("СотрудЗаяв").IsNull()) {
    std::string text;
    for (const char* name : {"Заявитель", "Имя", "Отчество"}) {
      const std::string part = core::Trim(event.FieldByName(name).AsString());
      if (part.empty()) continue;
      if (!text.empty()) text += ' ';
      text += part;
    }
    return text;
  }
  return core::Trim(event.FieldByName("РаботаЗаяв").AsString());
}

// Opens the event card for an insert and lets the attached filler work on its dataset. The
// confirmation comes before the progress window, so a cancelled registration shows none.
class TKUSPByTerritoryAcceptorRegisterNew : public TBaseKUSPByTerritoryAcceptor {
 public:
  using TBaseKUSPByTerritoryAcceptor::TBaseKUSPByTerritoryAcceptor;
  const char* ClassName() const override { return "TKUSPByTerritoryAcceptorRegisterNew"; }

 protected:
  void Execute() override {
    if (!ConfirmSameDeclarer()) return;
    progress_ = std::make_shared<ui::TProgressWindow>(SKuspCreatingNewEvent, SKuspCreatingNewEvent, 5, false);
    progress_->Show();
    // The events table through its accounting object, whose card is the event card.
    std::string object;
    // Without an accounting object for the table, the table's own name serves in its place.
    if (!TryGetDBObjectNameByTableName(std::string(snO_SOBIT), object)) object = std::string(snO_SOBIT);
    std::unique_ptr<ui::TDataSet> table = ui::CreateDataSet(Connection(), object);
    table->OpenEmpty();
    ui::TDataSet& sent = SentEvent();
    const core::Variant movement = MovementId();
    std::shared_ptr<ui::TProgressWindow> progress = progress_;
    // The handler must be in place before the insert command runs, because it is how the card's
    // dataset is reached. It keeps the sent event by reference, which holds because that dataset
    // belongs to the acceptor and outlives this local table; the movement's key is copied.
    core::InstallEventHandler(table.get(), ui::evPrepareRowCommandDataSet,
                              core::TEventHandler([&sent, movement, progress](core::TComEvent& event) {
                                // The event is passed on before its data is read, and one that
                                // carries no prepared dataset is then left alone.
                                core::PassEvent(event);
                                auto* prepared = event.DataAs<ui::TPrepareRowCommandDataSetEvent>();
                                if (!prepared || !prepared->DataSet) return;
                                prepared->DataSet->AddAttr(kAttrNewEventByTerritory, core::Variant(true));
                                acceptance::AttachNewEventFiller(*prepared->DataSet, sent, movement, progress);
                              }));
    // Gives up the acceptor's shares in the window. From here the handler's copy and those made
    // from it decide how long the window lives.
    progress_.reset();
    progress.reset();
    ui::PerformRowCommand(*table, ui::rcInsert);
    ShowNewEventInSource(*table);
  }

 private:
  // The list the acceptance started from stands on the new event when it can take a record
  // by its id; a new event abandoned (deleted) is not found and the list stays as it was.
  void ShowNewEventInSource(ui::TDataSet& table) {
    // An abandoned insert may leave the table closed or empty, and then there is no record to go
    // to.
    if (!table.Active() || table.IsEmpty()) return;
    ui::TDataSet& source = Source();
    auto* positioning = ui::Supports<ui::IRecordPositioning>(&source);
    const dataschema::ITableSpecPtr spec = source.GetTableSpec();
    if (!positioning || !spec || !source.Active()) return;
    std::vector<core::Variant> key;
    // The whole key is needed: one missing or null part gives up, since an incomplete key does not
    // identify a record.
    for (const std::string& field : spec->RecordIdFieldNames()) {
      const ui::TField* value = table.FindField(field);
      if (!value || value->IsNull()) return;
      key.push_back(value->get_Value());
    }
    if (key.empty()) return;
    // The event is saved and linked by now: a list that cannot read one record on its own
    // (a selection with a request of its own) only stays where it stood.
    try {
      positioning->AddRecByRecId(dataschema::TRecIdValueWrapper(std::move(key)).Serialized(), true);
    } catch (const core::EWException& e) {
      core::LogPrintLn(std::string("Список событий не переведён на новую запись: ") + e.what());
    }
  }

  // Events of the user's department with the same declarer, registered since the decision
  // that sent the material: the user confirms a new registration.
  bool ConfirmSameDeclarer() {
    ui::TDataSet& sent = SentEvent();
    // The three links are compared together, so a match needs the same value in each: with only
    // the first one set to 5, found events have 5 there and nothing in the other two.
    const char* const links[] = {"ЗаявитЛицо", "ЗаявитОргн", "СотрудЗаяв"};
    bool any = false;
    TPredicateArray where;
    for (const char* link : links) {
      const core::Variant value = ValueOf(sent, link);
      any = any || !value.IsEmptyOrNull();
      // An empty link is compared as empty, as the database keeps it, never bound as a value.
      where.push_back(value.IsEmptyOrNull() ? IsNull(QRName("t", link)) : Equals("t", link, value, "LARGEINT"));
    }
    // Without this exit an event with no links at all would match every event in the department
    // that has none either.
    if (!any) return true;
    where.push_back(Compare(QRName("t", "КодОМ"), coEqual, Value(acceptance::UserTerritorial(Connection()), "CODE")));
    std::unique_ptr<ui::TDataSet> decision =
        OpenRows(Connection(), snSB_RESH, Equals("t", "id_SB_RESH", ValueOf(Movement(), "id_SB_RESH"), "LARGEINT"));
    // When the movement names no decision, or the decision is gone or undated, the date limit is
    // left out and the search covers all registration dates. Otherwise the day of the decision
    // itself is included.
    if (!ValueOf(Movement(), "id_SB_RESH").IsEmptyOrNull() && !decision->IsEmpty() &&
        !decision->FieldByName("ДатаРешен").IsNull())
      where.push_back(Compare(QRName("t", "ДатаРегист"), coGreatEqual,
                              Value(decision->FieldByName("ДатаРешен").get_Value(), "DATE")));
    const ICursorSpecificationPtr request = TableRequest(Connection(), snO_SOBIT, And(where));
    std::unique_ptr<ui::TDataSet> found = Connection().CreateDataSet();
    found->SetRequest(request);
    found->Open();
    if (found->IsEmpty()) return true;
    found.reset();
    const ICursorSpecificationPtr listed = TableRequest(Connection(), snO_SOBIT, And(where));
    // Receives the dialog's record, but nothing reads it: going on or cancelling is the whole
    // answer.
    std::unique_ptr<ui::TDataSet> chosen;
    return CreateDialogRecordSelector(&Connection(), std::string(snO_SOBIT))
        ->SetCaption(acceptance::kSameDeclarerCaption)
        .SetHeaderText(core::Format(SKuspSameDeclarer, {DepartName(), DeclarerText(sent)}))
        .SetFooterText(SKuspSameDeclarerFooter)
        .SetRequest(listed)
        .Choice(chosen);
  }

  std::shared_ptr<ui::TProgressWindow> progress_;
};

// Offers registered events that could be the received one and links the chosen one, with the
// groups merged.
class TKUSPByTerritoryAcceptorLinkToExisting : public TBaseKUSPByTerritoryAcceptor {
 public:
  using TBaseKUSPByTerritoryAcceptor::TBaseKUSPByTerritoryAcceptor;
  const char* ClassName() const override { return "TKUSPByTerritoryAcceptorLinkToExisting"; }

 protected:
  void Execute() override {
    ui::TDataSet& sent = SentEvent();
    // Date and time are separate fields; an empty time counts as the start of the day.
    const core::TDateTime registered =
        core::DateOf(sent.FieldByName("ДатаРегист").AsDateTime()) +
        (sent.FieldByName("ВремяРег.").IsNull() ? 0.0 : core::TimeOf(sent.FieldByName("ВремяРег.").AsDateTime()));
    // The interval is in hours and date values count days, hence the division. Registered on day
    // 10 at 06:00 with an interval of 12, the search starts on day 9 at 18:00.
    const core::TDateTime start = registered - GetTimeIntervalForAcceptKUSPByTerritoriality(Connection()) / 24.0;
    const ICursorSpecificationPtr request = Candidates(start);
    std::unique_ptr<ui::TDataSet> first = Connection().CreateDataSet();
    first->SetRequest(request);
    first->Open();
    // Checked beforehand, so the user gets an explanation with the start time in place of an empty
    // list.
    if (first->IsEmpty()) {
      ui::MessageDlg(ui::mtWarning, core::Format(SKuspNoLinkCandidates, {DepartName(), core::DateTimeToStr(start)}));
      return;
    }
    first.reset();
    const ICursorSpecificationPtr listed = Candidates(start);
    std::unique_ptr<ui::TDataSet> chosen;
    if (!CreateDialogRecordSelector(&Connection(), std::string(snO_SOBIT))
             ->SetHeaderText(SKuspChooseLinkCandidate)
             .SetRequest(listed)
             .Choice(chosen))
      return;
    if (!chosen || chosen->IsEmpty()) return;
    // The result is not needed: on false LinkMovement has already told the user why, and nothing
    // was changed.
    acceptance::LinkMovement(Connection(), SentId(), MovementId(), *chosen, true);
  }

 private:
  // Events of the user's department registered since the start, received by no movement,
  // and passing nothing on or passing on in another group than the movement's.
  ICursorSpecificationPtr Candidates(core::TDateTime start) {
    // The start is split because the table keeps date and time apart. For day 9 at 18:00, an event
    // of day 9 at 17:59 is left out, one at 18:00 is offered, and any time on day 10 passes.
    const core::TDateTime day = core::DateOf(start);
    const core::TDateTime time = core::TimeOf(start);
    IPredicatePtr sameDayLater = Compare(QRName("t", "ВремяРег."), coGreatEqual, Value(core::Variant::FromDateTime(time), "TIME"));
    // When the start is within the first second of a day, events of that day without a time are
    // let in as well. At a later start the comparison with an empty time is not true, so they stay
    // out.
    if (time < 1.0 / 86400) sameDayLater = Or({sameDayLater, IsNull(QRName("t", "ВремяРег."))});
    // Makes a fresh subquery at each call, tied to the outer event through "t"; a null extra
    // condition means any movement on that side.
    auto movementsOf = [](const char* field, IPredicatePtr also) {
      IPredicatePtr where = Compare(QRName("m", field), coEqual, QRName("t", fKuspAcceptorEvent));
      if (also) where = And({where, also});
      return QuerySelect()->Column(QRName("m", "id"))->From(std::string(snSB_TRANS), "m")->Where(where);
    };
    const core::Variant group = ValueOf(Movement(), "ГруппаДвиж");
    // With no group on the movement there is nothing to differ from, so any outgoing movement will
    // do. Otherwise a null group is named explicitly, because in SQL "not equal" is not true for
    // null.
    IPredicatePtr otherGroup =
        group.IsEmptyOrNull()
            ? IPredicatePtr(nullptr)
            : Or({IsNull(QRName("m", "ГруппаДвиж")),
                  Compare(QRName("m", "ГруппаДвиж"), coNotEqual, Value(group, "LARGEINT"))});
    // An event that received a movement is out. For a movement of group 7, an event whose outgoing
    // movements are all in 7 is left out, while one with an outgoing movement in 9, or with none,
    // is offered.
    return TableRequest(
        Connection(), snO_SOBIT,
        And({Compare(QRName("t", "КодОМ"), coEqual, Value(GetCurrentUserDepartCode(Connection()).AsVariant(), "CODE")),
             Or({Compare(QRName("t", "ДатаРегист"), coGreat, Value(core::Variant::FromDateTime(day), "DATE")),
                 And({Compare(QRName("t", "ДатаРегист"), coEqual, Value(core::Variant::FromDateTime(day), "DATE")),
                      sameDayLater})}),
             Not(Exists(movementsOf("КодСобКуда", nullptr))),
             Or({Not(Exists(movementsOf("КодСобОт", nullptr))), Exists(movementsOf("КодСобОт", otherGroup))})}));
  }
};

// ---- unlink

// Every movement downstream of the event (following each movement to its receiving event)
// joins the group.
void RegroupDownstream(ui::TDravoConnection& connection, const core::Variant& event, const core::Variant& group) {
  // A work list in place of recursion. If 2 passed on to 3 and 3 to 4, starting at 2 renumbers
  // both of those movements, while the one that brought the event to 2 keeps its group.
  std::vector<core::Variant> frontier{event};
  std::set<std::int64_t> seen;
  while (!frontier.empty()) {
    const core::Variant from = frontier.back();
    frontier.pop_back();
    // Movements not yet received end their branch here, and an event met before is skipped, so a
    // circle of movements cannot loop forever.
    if (from.IsEmptyOrNull() || !seen.insert(from.AsInt64()).second) continue;
    std::unique_ptr<ui::TDataSet> passed = OpenRows(connection, snSB_TRANS, Equals("t", "КодСобОт", from, "LARGEINT"));
    for (passed->First(); !passed->Eof(); passed->Next()) {
      frontier.push_back(ValueOf(*passed, "КодСобКуда"));
      passed->Edit();
      passed->FieldByName("ГруппаДвиж").set_Value(group);
      passed->Post();
    }
  }
}

void Unlink(ui::TDataSet& dataSet) {
  ui::TDravoConnection& connection = *dataSet.GetDBConnection();
  // Asked before anything is read, so a user without the right to modify learns nothing about the
  // movements.
  if (!ui::CheckRowCommandAccess(dataSet, ui::rcModify)) {
    ui::MessageDlg(ui::mtError, kNoRightsForOperationText);
    return;
  }
  core::Variant event;
  // A list without the event's key is handled through its record id, matched against the event's
  // object key. If no row is found the event stays empty, and the check after the request reports
  // it as not linked.
  if (dataSet.FindField(fKuspAcceptorEvent)) {
    event = ValueOf(dataSet, fKuspAcceptorEvent);
  } else {
    std::unique_ptr<ui::TDataSet> row = OpenRows(
        connection, snO_SOBIT, Equals("t", "КодОбъекта", ValueOf(dataSet, dataSet.GetRecIDFieldName()), "LARGEINT"));
    if (!row->IsEmpty()) event = ValueOf(*row, fKuspAcceptorEvent);
  }
  const ICursorSpecificationPtr request = TableRequest(connection, snSB_TRANS, Equals("t", "КодСобКуда", event, "LARGEINT"));
  std::unique_ptr<ui::TDataSet> movements = connection.CreateDataSet();
  movements->SetRequest(request);
  movements->Open();
  if (event.IsEmptyOrNull() || movements->IsEmpty()) {
    ui::MessageDlg(ui::mtWarning, SKuspNotLinked);
    return;
  }
  core::Variant movement = ValueOf(*movements, "id");
  // With several received movements the user picks one; the first row serves only when it is the
  // sole one.
  if (movements->RecordCount() > 1) {
    const ICursorSpecificationPtr listed =
        TableRequest(connection, snSB_TRANS, Equals("t", "КодСобКуда", event, "LARGEINT"));
    std::unique_ptr<ui::TDataSet> chosen;
    if (!CreateDialogRecordSelector(&connection, std::string(snSB_TRANS))
             ->SetHeaderText(SKuspChooseUnlink)
             .SetRequest(listed)
             .Choice(chosen) ||
        !chosen || chosen->IsEmpty())
      return;
    movement = ValueOf(*chosen, "id");
  }
  movements.reset();
  std::unique_ptr<ui::TDataSet> row = OpenRows(connection, snSB_TRANS, Equals("t", "id", movement, "LARGEINT"));
  core::Contract(!row->IsEmpty(), "Запись о передаче по территориальности не найдена");
  const core::Variant sending = ValueOf(*row, "КодСобОт");
  ui::TTransaction transaction(connection);
  // Both questions concern the chain around the link. Take movements 1 to 2, 2 to 3 and 3 to 4 in
  // one group and unlink event 3: event 2 was received and 3 passes on, so 3 to 4 moves to a new
  // group while 1 to 2 stays. If either answer is no, the group numbers are left alone.
  const bool sendingWasReceived =
      !OpenRows(connection, snSB_TRANS, Equals("t", "КодСобКуда", sending, "LARGEINT"))->IsEmpty();
  const bool receivingPassesOn = !OpenRows(connection, snSB_TRANS, Equals("t", "КодСобОт", event, "LARGEINT"))->IsEmpty();
  if (sendingWasReceived && receivingPassesOn) {
    // The number is drawn first and the group's row is posted before any movement uses it.
    const core::Variant group(connection.GetNextTableSequenceValue(std::string(snGR_TRANS)));
    std::unique_ptr<ui::TDataSet> groups = decisions::EmptyTable(connection, snGR_TRANS);
    groups->Insert();
    groups->FieldByName("ГруппаДвиж").set_Value(group);
    groups->Post();
    RegroupDownstream(connection, event, group);
  }
  // One at a time, read again: deleting a relation also deletes its mirror.
  for (;;) {
    // Limited to this pair, this direction and this type, so other relations between the two
    // events survive.
    std::unique_ptr<ui::TDataSet> relations = OpenRows(
        connection, snA_RELAT,
        And({Equals("t", "Связь от", sending, "LARGEINT"), Equals("t", "Связь к", event, "LARGEINT"),
             Equals("t", "ТипСвязи", core::Variant(std::int64_t{kAcceptedByTerritoryRelationType}), "INTEGER")}));
    if (relations->IsEmpty()) break;
    relations->AddAttr(kAttrRelationsChangeable, core::Variant(true));
    relations->Delete();
  }
  // The engine clears the movement only while it still holds this event; a refusal throws before
  // Commit, so the regrouping and deletions above are not committed.
  acceptance::WriteMovement(connection, movement, event, true);
  acceptance::WriteAcceptanceData(connection, ValueOf(*row, "id_SB_RESH"), nullptr);
  transaction.Commit();
  // Shown after the commit, so the transaction does not stay open while the user reads the
  // message.
  ui::MessageDlg(ui::mtInformation, SKuspWorkDone);
}

}  // namespace

bool IsPerformedAcceptKUSPByTerritoryAlg() { return acceptance::g_running > 0; }

bool CanEventBeAcceptedByTerritoriality(ui::TDataSet& dataSet) {
  // False for every event while an acceptance runs, which also greys out the unlink command, since
  // the menu uses this one test.
  if (IsPerformedAcceptKUSPByTerritoryAlg()) return false;
  return !IsEventAddedToAnotherKUSP(dataSet);
}

// The acceptor is a temporary and is destroyed at the end of this statement, which is when the
// running count goes down again.
void AcceptKUSPByTerritory_RegisterNew(ui::TDataSet& dataSet) { TKUSPByTerritoryAcceptorRegisterNew(dataSet).Run(); }

void AcceptKUSPByTerritory_LinkToExisting(ui::TDataSet& dataSet) {
  TKUSPByTerritoryAcceptorLinkToExisting(dataSet).Run();
}

void UnlinkKUSPByTerritory(ui::TDataSet& dataSet) { Unlink(dataSet); }

void TFVNewEventRegistrationDateTime::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  // Either field can break the rule, so a change to one checks both. Without a date there is
  // nothing to compare yet.
  if (field.FieldName() == "ДатаРегист" || field.FieldName() == "ВремяРег.") {
    ui::TDataSet& data = Controller().DataSet();
    const ui::TField& date = data.FieldByName("ДатаРегист");
    const ui::TField& time = data.FieldByName("ВремяРег.");
    if (!date.IsNull()) {
      const core::TDateTime newDate = core::DateOf(date.AsDateTime());
      const core::TDateTime sentDate = core::DateOf(sentDate_);
      // Days are compared first, times only on the same day. Against a sent event of day 10 at
      // 14:00, day 10 at 13:00 is refused, while 14:00, an empty time and any time on day 11 pass.
      const bool earlier =
          sentDate > newDate ||
          (sentDate == newDate && !time.IsNull() && core::TimeOf(sentTime_) > core::TimeOf(time.AsDateTime()));
      if (earlier) throw ui::EAbortValidation(SKuspRegistrationBeforeSent);
    }
  }
  // The general check runs for every field, these two included, once the comparison has not
  // thrown.
  ui::TFieldValidator::DoValidateField(field, inserting, onLeave);
}

}  // namespace qel
