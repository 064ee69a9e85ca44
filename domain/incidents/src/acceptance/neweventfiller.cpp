// The filler of the event registered anew from a sent event (TDSHNewEventByTerritory). It
// lives on the new event's dataset: when the event's card is prepared ("AAUJ6K6D5") it fills
// the record from the sent event, saves it provisionally and copies the relations and
// properties, in one transaction; the card's close query ("H5N65CRT3") asks before the
// provisionally saved record is given up; the final save (an after-post with no provisional
// save under way) links the sent event with the new one. No transaction stays open while the
// card is in the person's hands.
#include <memory>
#include <string>
#include <vector>

#include "../decisions/decisionrows.h"
#include "acceptance/acceptanceparts.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "core/saferef.h"
#include "qel/core/admsitebyaddress.h"
#include "qel/core/qeldbc.h"
#include "qel/incidents/acceptkuspbyterritoriality.h"
#include "qel/incidents/eventplot.h"
#include "qel/incidents/propertycopier.h"
#include "sqlmodel/fluent.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/interaction.h"
#include "ui/application.h"
#include "ui/progress.h"
#include "ui/recordcontroller.h"
#include "ui/transaction.h"

namespace qel::acceptance {

namespace {

using namespace stmtree;
using decisions::OpenRows;
using decisions::ValueOf;

// Set while a card closes without questions.
const char* const kAttrCloseWithoutQuestions = "87B7JIOVT";

// Names are matched in both datasets: a field missing or null in the sent event is not recorded,
// and one missing in the new event is skipped when filling. "АдмУчасток" is copied too, but a site
// found by address later overrides it.
const char* const kCopiedEventFields[] = {
    "КодКтгЗаяв", "ЗаявитЛицо", "ЗаявитОргн", "СотрудЗаяв", "Заявитель",  "Имя",        "Отчество",
    "РаботаЗаяв", "ДатаСоверш", "ВремяСовер", "Окраска",    "КодКв6глУК", "КодВидаКУП", "Доп.Выявл.",
    "МестоСоврш", "АдмУчасток", "КодДислокц", "КПП"};

// The flags mark the stages: waitInsert_ (card ready, record not yet inserted), filled_
// (provisional save committed), linked_ (link attempted). The handlers test them because the same
// dataset events also fire at other moments.
class TDSHNewEventByTerritory : public core::TWBaseClass {
 public:
  // All that is needed from sentEvent is read here and no reference to it is kept, so it may move
  // to another row or close before the card is filled.
  TDSHNewEventByTerritory(ui::TDataSet& newEvent, ui::TDataSet& sentEvent, core::Variant movement,
                          std::shared_ptr<ui::TProgressWindow> progress)
      : data_(&newEvent),
        connection_(*newEvent.GetDBConnection()),
        movement_(std::move(movement)),
        progress_(std::move(progress)) {
    // entered_ pairs this call with one LeaveAcceptance, although Finish can run twice: after
    // linking and again from the destructor.
    EnterAcceptance();
    entered_ = true;
    sentId_ = ValueOf(sentEvent, "КодСобытия");
    for (const char* name : kCopiedEventFields)
      if (const ui::TField* field = sentEvent.FindField(name); field && !field->IsNull())
        copied_.push_back({name, field->get_Value()});
    // With no place field or no site found, hasSite_ stays false and the copied "АдмУчасток" value
    // stands.
    if (const ui::TField* place = sentEvent.FindField("МестоСоврш"))
      hasSite_ = TryFoundAdmSiteByAddress(connection_, *place, site_);
    // A null date or time is kept as 0, and in that form reaches the validator in Fill.
    sentDate_ = sentEvent.FieldByName("ДатаРегист").IsNull() ? 0 : sentEvent.FieldByName("ДатаРегист").AsDateTime();
    sentTime_ = sentEvent.FieldByName("ВремяРег.").IsNull() ? 0 : sentEvent.FieldByName("ВремяРег.").AsDateTime();
    // The plot lies in a separate table, keyed by the sent event's id. No row, or a null field,
    // leaves plot_ empty and Fill then leaves the card's plot alone.
    std::unique_ptr<ui::TDataSet> plot = OpenRows(
        connection_, snOB_D_FAB, Compare(QRName("t", "КодОбъекта"), coEqual, Value(sentId_, "LARGEINT")));
    if (!plot->IsEmpty() && !plot->FieldByName(kPlotField).IsNull()) plot_ = plot->FieldByName(kPlotField).get_Value();
    core::CloseSelf(this, &newEvent);
    // This hook is application-wide, so OnPrepareForm hears of other forms as well and has to pick
    // out the one showing this dataset.
    core::InstallAppEventHandler(ui::evPrepareForm, prepareForm_);
    core::InstallEventHandler(&newEvent, ui::evDataSetAfterInsert, afterInsert_);
    core::InstallEventHandler(&newEvent, ui::evDataSetAfterPost, afterPost_);
  }
  ~TDSHNewEventByTerritory() override {
    Finish();
    // The safe reference is null if the dataset has already gone, and then there is nothing to
    // unhook from.
    if (ui::TDataSet* data = data_.Get()) {
      core::RemoveEventHandler(data, ui::evDataSetAfterInsert, afterInsert_);
      core::RemoveEventHandler(data, ui::evDataSetAfterPost, afterPost_);
    }
  }
  const char* ClassName() const override { return "TDSHNewEventByTerritory"; }

 private:
  // The handlers are built once and kept, so that removal is given the same value as installation.
  const core::TEventHandler prepareForm_ = core::EventMethod(this, &TDSHNewEventByTerritory::OnPrepareForm);
  const core::TEventHandler afterInsert_ = core::EventMethod(this, &TDSHNewEventByTerritory::OnAfterInsert);
  const core::TEventHandler afterPost_ = core::EventMethod(this, &TDSHNewEventByTerritory::OnAfterPost);
  const core::TEventHandler closeQuery_ = core::EventMethod(this, &TDSHNewEventByTerritory::OnCloseQuery);

  // The acceptance is over for this filler: the running mark goes, nothing more is hooked.
  void Finish() {
    core::RemoveAppEventHandler(ui::evPrepareForm, prepareForm_);
    if (ui::tCommonViewEditForm* form = form_.Get()) core::RemoveEventHandler(form, ui::evFormCloseQuery, closeQuery_);
    form_ = nullptr;
    progress_.reset();
    if (entered_) LeaveAcceptance();
    entered_ = false;
  }

  // Dereferences data_ unchecked: call it only while the dataset is alive.
  ui::TDataSetRecordController& Controller() { return ui::CreateRecordController(*data_.Get()); }

  void OnPrepareForm(core::TComEvent& event) {
    core::PassEvent(event);
    auto* prepared = event.DataAs<ui::TPrepareFormEvent>();
    ui::TDataSet* data = data_.Get();
    // A form over another dataset is ignored, and so is a second form once form_ is set.
    if (!prepared || !prepared->Form || !data || prepared->Form->DataSet() != data || form_) return;
    form_ = prepared->Form;
    core::RemoveAppEventHandler(ui::evPrepareForm, prepareForm_);
    core::InstallEventHandler(prepared->Form, ui::evFormCloseQuery, closeQuery_);
    // The record can be filled now if it is being inserted, or is in edit after a provisional
    // save. In any other state, such as browse, filling waits for the after-insert event.
    if (data->State() == ui::dsInsert || (data->State() == ui::dsEdit && Controller().PrePostState() == ui::ppsPosted))
      Fill();
    else
      waitInsert_ = true;
  }

  void OnAfterInsert(core::TComEvent& event) {
    core::PassEvent(event);
    if (!waitInsert_ || filled_) return;
    // Cleared before Fill, so an insert raised during filling cannot start it a second time.
    waitInsert_ = false;
    Fill();
  }

  void Step() {
    if (!progress_) return;
    progress_->SetPosition(progress_->Position() + 1);
    progress_->Update();
  }

  // The order matters: fields and plot go in before the provisional save, and relations and
  // properties are copied after it under the new event's id. If a step throws, Commit is not
  // reached and filled_ stays false, so closing asks nothing and a later post links nothing.
  void Fill() {
    ui::TDataSet& data = *data_.Get();
    ui::TTransaction transaction(connection_);
    for (const auto& [name, value] : copied_)
      if (ui::TField* field = data.FindField(name)) field->set_Value(value);
    data.FieldByName("КодФормПос").set_Value(core::Variant(std::int64_t{1}));
    data.FieldByName("КодСпсПост").set_Value(core::Variant(std::int64_t{2}));
    // Must follow the copying loop, or the sent event's own site would overwrite the one found by
    // address.
    if (hasSite_ && data.FindField("АдмУчасток")) data.FieldByName("АдмУчасток").set_Value(site_);
    Step();
    if (!plot_.IsEmptyOrNull() && form_)
      if (auto* source = form_->FindComponentAs<ui::TDataSourceComponent>(kPlotDataSource); source && source->DataSet()) {
        ui::TDataSet& plot = *source->DataSet();
        if (!plot.Active()) plot.Open();
        // A plot row already being edited or inserted is reused; otherwise a new one is started.
        if (plot.State() != ui::dsEdit && plot.State() != ui::dsInsert) plot.Insert();
        plot.FieldByName(kPlotField).set_Value(plot_);
      }
    Step();
    ui::TDataSetRecordController& controller = Controller();
    // An after-post raised by this save is ignored by OnAfterPost, because filled_ is still false
    // here.
    controller.PrePost(false);
    Step();
    ui::CreateValidator<TFVNewEventRegistrationDateTime>(controller, sentDate_, sentTime_);
    const core::Variant newId = ValueOf(data, "КодСобытия");
    CopyRelations(connection_, sentId_, newId);
    Step();
    CopyEventProperties(connection_, sentId_, newId);
    Step();
    transaction.Commit();
    progress_.reset();
    filled_ = true;
  }

  void OnCloseQuery(core::TComEvent& event) {
    auto* query = event.DataAs<ui::TCloseQueryEvent>();
    ui::TDataSet* data = data_.Get();
    // The question and the removal apply only to a close that is still allowed, was not confirmed
    // with OK, and leaves a provisionally saved record behind.
    if (query && query->CanClose && query->ModalResult != ui::mrOk && data && filled_ &&
        Controller().PrePostState() == ui::ppsPosted) {
      const core::Variant quiet = data->get_Attr(kAttrCloseWithoutQuestions);
      // An attribute that is missing or not Boolean counts as unset, so the question is asked.
      // Being quiet skips only the question: the record is still removed.
      const bool withoutQuestions = quiet.Type() == core::VarType::Boolean && quiet.AsBool();
      if (!withoutQuestions &&
          ui::MessageDlg(ui::mtConfirmation, SKuspAbandonNewEvent, {ui::mrYes, ui::mrNo}, ui::mrNo) != ui::mrYes) {
        // The veto returns without passing the event on, and the record stays as it was.
        query->CanClose = false;
        return;
      }
      // Given up: the provisionally saved event goes with what the acceptance copied to it.
      // Its relations go after it: a declarer relation may not be deleted while its event
      // still names the declarer.
      const core::Variant newId = ValueOf(*data, "КодСобытия");
      // newId is read before this point because DeleteRelations needs it after Cancel has given up
      // the record.
      ui::TTransaction transaction(connection_);
      DeleteEventProperties(connection_, newId);
      Controller().Cancel();
      DeleteRelations(connection_, newId);
      transaction.Commit();
    }
    core::PassEvent(event);
  }

  void OnAfterPost(core::TComEvent& event) {
    core::PassEvent(event);
    ui::TDataSet* data = data_.Get();
    // A post during a provisional save has a state other than ppsNone and is left alone.
    if (!data || !filled_ || linked_ || Controller().PrePostState() != ui::ppsNone) return;
    // Set before the attempt, so a failed link is not retried on the next post.
    linked_ = true;
    std::unique_ptr<ui::TDataSet> receiving = OpenRows(
        connection_, snO_SOBIT, Compare(QRName("t", "КодСобытия"), coEqual, Value(ValueOf(*data, "КодСобытия"), "LARGEINT")));
    // The new event is saved whatever the link does: a failed link leaves it unlinked and says why.
    try {
      LinkMovement(connection_, sentId_, movement_, *receiving, false);
    } catch (const ui::EAbort&) {
    } catch (const std::exception& e) {
      ui::InteractionPort().ShowError(e.what());
    }
    // The dataset handlers stay installed until the destructor; linked_ keeps later posts from
    // linking again.
    Finish();
  }

  core::TSafeRef<ui::TDataSet> data_;
  core::TSafeRef<ui::tCommonViewEditForm> form_;
  // A plain reference taken from the new event's dataset, so the connection must outlive the
  // filler.
  ui::TDravoConnection& connection_;
  core::Variant movement_;
  std::shared_ptr<ui::TProgressWindow> progress_;
  core::Variant sentId_;
  std::vector<std::pair<std::string, core::Variant>> copied_;
  bool hasSite_ = false;
  core::Variant site_;
  core::TDateTime sentDate_ = 0;
  core::TDateTime sentTime_ = 0;
  core::Variant plot_;
  bool entered_ = false;
  bool waitInsert_ = false;
  bool filled_ = false;
  bool linked_ = false;
};

}  // namespace

// Call it before the card is prepared, since filling starts from that event. The new event's
// dataset must already have a connection.
void AttachNewEventFiller(ui::TDataSet& newEvent, ui::TDataSet& sentEvent, const core::Variant& movement,
                          std::shared_ptr<ui::TProgressWindow> progress) {
  // The pointer is not kept: the object is tied to newEvent by CloseSelf in its constructor.
  new TDSHNewEventByTerritory(newEvent, sentEvent, movement, std::move(progress));
}

}  // namespace qel::acceptance
