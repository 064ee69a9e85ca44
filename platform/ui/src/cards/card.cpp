/*
 * Builds, prepares, shows and closes cards, the forms that view or edit one record of a dataset.
 * CreateFormByCommand lets an event handler supply the form or builds the default one, then binds
 * its data sources, announces its parts, creates the record controller and makes the input
 * controls, in that order. ShowCard runs the modal loop, and CloseCard asks by event whether the
 * card may close; a helper handler posts or cancels the record in answer. Open cards register in a
 * shared list, which the lookup functions search by dataset, component or section.
 */
#include "ui/card.h"

#include <algorithm>

#include "core/events.h"
#include "core/format.h"
#include "core/saferef.h"
#include "dataschema/schemaspec.h"
#include "ui/application.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/frameresource.h"
#include "ui/interaction.h"
#include "ui/recordcontroller.h"
#include "ui/shellsurface.h"
#include "cards/tabledatasource.h"
#include "ui/tablebrowser.h"
#include "messages.h"

namespace ui {

const char* const evCreateDataChangeForm = "KBLJZL3XK";
const char* const evEditFramePrepared = "860UMJB6K";
const char* const evFieldControlPrepared = "C6CS3ZR5M";
const char* const evPrepareForm = "AAUJ6K6D5";
const char* const evDataChangeFormPrepared = "EQHSE45L7";
const char* const evFormCloseQuery = "H5N65CRT3";
const char* const evEditFormReadOnlyNotify = "KAGH2WST4";
const char* const evFormShow = "GV1YIYXYX";
const char* const evCardPostFailed = "B6D6WTL1A";
const char* const evPrepareTechDataFrame = "DASWT14AI";

namespace {

// The card's own event of a partly disabled record change: its virtual-fields handlers
// judge their fields.
const char* const kPartlyDisableEvent = "PDRCHNG01";
// Both pointers refer to arguments of PartlyDisableRecordChange, so they are valid while the event
// is being sent and must not be kept by a handler.
struct TPartlyDisableEvent {
  const std::string* Reason = nullptr;
  const TFieldChangeRule* MayChange = nullptr;
};

// Cards live on the main thread; the list holds the open ones in creation order.
std::vector<tCommonViewEditForm*>& Cards() {
  // The vector is never freed, so a card destroyed late in program exit can still take itself off
  // the list.
  static auto* cards = new std::vector<tCommonViewEditForm*>;
  return *cards;
}

// Walks the tree depth first, a parent before its children, and includes the starting component
// itself. The result is a snapshot: components added later need a new walk.
template <class C>
void Collect(TComponent& component, std::vector<C*>& out) {
  if (auto* c = dynamic_cast<C*>(&component)) out.push_back(c);
  for (TComponent* child : component.Children()) Collect(*child, out);
}

// Reads the card's browsers again after its record was posted, each unless its dataset
// answers "73D4BEI4N" that it needs no update.
class TDetailBrowsersRefresh : public TCommonViewEditFormHandler {
 public:
  explicit TDetailBrowsersRefresh(tCommonViewEditForm& form) : TCommonViewEditFormHandler(form), data_(form.DataSet()) {
    if (TDataSet* data = data_.Get()) core::InstallEventHandler(data, evDataSetAfterPost, Handler());
  }
  // The handler sits on the dataset, which may outlive the card, so it has to be taken off here.
  // The safe reference covers the opposite case, where the dataset went first.
  ~TDetailBrowsersRefresh() override {
    if (TDataSet* data = data_.Get()) core::RemoveEventHandler(data, evDataSetAfterPost, Handler());
  }
  const char* ClassName() const override { return "TDetailBrowsersRefresh"; }

 private:
  core::TEventHandler Handler() { return core::EventMethod(this, &TDetailBrowsersRefresh::OnPosted); }
  void OnPosted(core::TComEvent& event) {
    core::PassEvent(event);
    std::vector<TTableBrowser*> browsers;
    Collect(Form().Root(), browsers);
    for (TTableBrowser* browser : browsers) {
      TDataSet* rows = browser->DataSet();
      // The card's own dataset is skipped because it is the one just posted. Closed rows have
      // nothing to refresh, and rows in edit or insert state are left alone so that a requery does
      // not disturb the unfinished change.
      if (!rows || rows == data_.Get() || !rows->Active() || rows->State() != dsBrowse) continue;
      TDetailUpdateQuestion question;
      core::SendEvent(rows, evDetailNeedUpdate, &question);
      if (question.NeedUpdate) rows->Requery();
    }
  }

  core::TSafeRef<TDataSet> data_;
};

// The technical-data frames of a card; a card of a database-object dataset whose frame
// places none gets one at the foot of its main panel.
std::vector<TTechDataFrame*> TechDataFrames(tCommonViewEditForm& form, TDataSet& dataSet) {
  std::vector<TTechDataFrame*> frames;
  Collect(form.Root(), frames);
  if (frames.empty() && (dynamic_cast<TDBObject*>(&dataSet) || TryGetDataSetDBObjectSpec(dataSet))) {
    TComponent* main = form.FindComponent("Panel_Main");
    auto frame = std::make_unique<TTechDataFrame>("Panel_TechData");
    frame->Align = alBottom;
    // Without a Panel_Main the new frame goes straight onto the card's root.
    frames.push_back((main ? *main : form.Root()).Add(std::move(frame)));
  }
  return frames;
}

// The default card: the shell frame, then the given frame or one edit frame per field.
std::unique_ptr<tCommonViewEditForm> BuildDefaultCard(TDataSet& dataSet, TDataSet* source, const std::string& frameGuid,
                                                      TRowCommand command) {
  const dataschema::ITableSpecPtr spec = dataSet.GetTableSpec();
  // With neither a table spec nor a frame there is nothing to lay out, and the caller gets null.
  // With a frame but no spec the card is still built, titled with the table name.
  if (!spec && frameGuid.empty()) return nullptr;
  auto form = command == rcView ? std::make_unique<tViewForm>(&dataSet, source)
                                : std::make_unique<tCommonViewEditForm>(&dataSet, source, command);
  if (spec)
    form->Caption = spec->Caption().empty() ? spec->Name() : spec->Caption();
  else
    form->Caption = dataSet.GetTableName();
  LoadFrameInto(kCardShellFrame, form->Root());
  TComponent* panel = form->FindComponent("Panel_Main");
  core::Contract(panel != nullptr, "the card shell has no Panel_Main");
  if (!frameGuid.empty()) {
    if (!LoadFrameResource(frameGuid, *panel))
      throw EFormError(core::Format(kFrameResourceNotFound, {frameGuid}));
  } else {
    // Fields keep the order of the spec: three fields get tab orders 0, 1 and 2 in frames 24 high,
    // each aligned to the top.
    int tabOrder = 0;
    for (const dataschema::IFieldSpecPtr& field : spec->Fields()) {
      auto edit = std::make_unique<TDBEditFrame>("DBEditFrame_" + field->Name());
      edit->Caption = field->Caption().empty() ? field->Name() : field->Caption();
      edit->DataSourceName = "DataSource_Main";
      edit->FieldName = field->Name();
      edit->Align = alTop;
      edit->Height = 24;
      edit->TabOrder = tabOrder++;
      edit->ReadOnly = form->ReadOnly();
      panel->Add(std::move(edit));
    }
  }
  form->Root().Width = 640;
  form->Root().Height = 480;
  // Aligned from the outside in: the root places its panels within 640 by 480 first, and then each
  // panel can place its own children in the bounds it was given.
  form->Root().Realign();
  panel->Realign();
  if (TComponent* buttons = form->FindComponent("Panel_Buttons")) buttons->Realign();
  return form;
}

}  // namespace

tCommonViewEditForm::tCommonViewEditForm(TDataSet* dataSet, TDataSet* source, TRowCommand command)
    : TForm("Card"), dataSet_(dataSet), source_(source), command_(command) {
  main_ = Root().Add(std::make_unique<TDataSourceComponent>("DataSource_Main"));
  main_->LinkedDataSet = dataSet;
  Root().Add(std::make_unique<TDataSourceComponent>("DataSource_Source"))->LinkedDataSet = source;
  core::InstallEventHandler(this, evEditFormReadOnlyNotify,
                            core::EventMethod(this, &tCommonViewEditForm::OnReadOnlyNotify));
  AddHandler(std::make_unique<tfhFormModalPostOnCloseHelper>(*this));
  AddHandler(std::make_unique<TDetailBrowsersRefresh>(*this));
  // Registered last, so a constructor that throws earlier leaves no pointer to a dead card in the
  // list.
  Cards().push_back(this);
}

tCommonViewEditForm::~tCommonViewEditForm() {
  auto& cards = Cards();
  // The card leaves the list before it announces its end, so handlers of that announcement no
  // longer find it through OpenCards or the lookup functions.
  cards.erase(std::remove(cards.begin(), cards.end(), this), cards.end());
  // Handlers see the whole card while it announces its end.
  NotifyDestroying();
}

void tCommonViewEditForm::OnReadOnlyNotify(core::TComEvent& event) {
  // The flag follows the event rather than a direct call, so the card and other handlers on the
  // form learn of the change from the same notification.
  if (auto* notify = event.DataAs<tEvent_EditForm_ReadOnlyNotify>()) readOnly_ = notify->ReadOnly;
}

TDBEditFrame* tCommonViewEditForm::FindEditFrame(const std::string& fieldName) {
  std::vector<TDBEditFrame*> frames;
  Collect(Root(), frames);
  // The dataset is compared as well as the name, so a frame on a detail dataset with a field of
  // the same name is passed over.
  for (TDBEditFrame* frame : frames)
    if (frame->FieldName == fieldName && DataSetOf(*frame) == dataSet_) return frame;
  return nullptr;
}

void tCommonViewEditForm::SetFocus(TComponent* control) {
  core::Contract(control == nullptr || FindCardOf(control) == this, "SetFocus: the control is not on this card");
  // Setting the focus to the control that already has it does not count as leaving it. Null is
  // allowed and clears the focus after the old control has been left.
  if (control != active_.Get()) LeaveActiveControl();
  active_ = control;
}

void tCommonViewEditForm::LeaveActiveControl() {
  auto* edit = dynamic_cast<TEditFrame*>(active_.Get());
  if (!edit) return;
  // The exit event goes out before the field is looked up, so what its handlers do to the dataset
  // is already in effect when the controller hears that the field was left.
  core::SendEvent(edit, evEditExit, nullptr);
  TDataSet* dataSet = DataSetOf(*edit);
  TField* field = dataSet && dataSet->Active() ? dataSet->FindField(edit->FieldName) : nullptr;
  TDataSetRecordController* controller = GetRecordController(dataSet);
  if (field && controller) controller->FieldLeft(*field, edit);
}

void tCommonViewEditForm::FocusNextControl() {
  TComponent* left = active_.Get();
  if (!left) return;
  LeaveActiveControl();
  TComponent* next = nullptr;
  if (TComponent* parent = left->Parent())
    for (TComponent* sibling : parent->Children())
      if (sibling != left && sibling->Visible && sibling->Enabled && sibling->TabOrder > left->TabOrder &&
          (!next || sibling->TabOrder < next->TabOrder))
        next = sibling;
  active_ = next;
}

bool tCommonViewEditForm::CloseCard(int modalResult) {
  // Handlers may refuse the close or replace the modal result, so the values are read back from
  // the query and not from the argument.
  TCloseQueryEvent query{modalResult, true};
  core::SendEvent(this, evFormCloseQuery, &query);
  if (!query.CanClose) {
    ModalResult = mrNone;
    return false;
  }
  Close(query.ModalResult);
  return true;
}

int tCommonViewEditForm::ShowCard() {
  core::SendEvent(this, evFormShow, nullptr);
  for (;;) {
    ModalResult = mrNone;
    const int answer = InteractionPort().ShowModal(*this);
    // A refused close shows the card again. The member is returned instead of the answer because a
    // close handler may have changed the result, for example from mrOk to mrCancel after a failed
    // post.
    if (CloseCard(answer)) return ModalResult;
  }
}

std::unique_ptr<tCommonViewEditForm> CreateFormByCommand(TDataSet& dataSet, TDataSet* source,
                                                         const std::string& frameGuid, TRowCommand command) {
  TCreateDataChangeFormEvent create;
  create.Source = source;
  create.DataSet = &dataSet;
  create.RowCommand = command;
  create.FrameGuid = frameGuid;
  core::SendEventEx(nullptr, evCreateDataChangeForm, &create, [&](core::TComEvent&) {
    // A form already put into the payload by a handler is kept; the default card is built just
    // when there is none. BuildDefaultCard may still give null, which ends the creation below.
    if (!create.Form) create.Form = BuildDefaultCard(dataSet, source, frameGuid, command);
  });
  std::unique_ptr<tCommonViewEditForm> form = std::move(create.Form);
  if (!form) return nullptr;
  // The card's own table datasets (its detail data) follow the card's dataset.
  if (TDravoConnection* connection = dataSet.GetDBConnection()) BindTableDataSources(form->Root(), *connection);

  // The list holds plain pointers gathered before the events go out, so a handler must not destroy
  // an edit frame that is still waiting for its turn.
  std::vector<TEditFrame*> frames;
  Collect(form->Root(), frames);
  for (TEditFrame* frame : frames) {
    TEditFramePreparedEvent prepared{frame, form.get()};
    core::SendEvent(nullptr, evEditFramePrepared, &prepared);
  }
  // Gathered after the frame events, so controls that their handlers added are announced too.
  std::vector<TDBEdit*> controls;
  Collect(form->Root(), controls);
  for (TDBEdit* control : controls) {
    TFieldControlPreparedEvent prepared{control, form->DataSetOfSource(control->DataSource)};
    core::SendEvent(nullptr, evFieldControlPrepared, &prepared);
  }
  for (TTechDataFrame* frame : TechDataFrames(*form, dataSet)) {
    TPrepareTechDataFrameEvent prepared{frame, form.get()};
    core::SendEvent(nullptr, evPrepareTechDataFrame, &prepared);
  }
  CreateRecordController(dataSet);
  // The edit frames make their input controls now that the controller exists.
  std::vector<TDBEditFrame*> editFrames;
  Collect(form->Root(), editFrames);
  for (TDBEditFrame* frame : editFrames) frame->ResetControl();
  // Sent once the controls exist, so handlers can work on the finished card; the second event
  // closes the preparation.
  TPrepareFormEvent prepare{form.get(), command};
  core::SendEvent(nullptr, evPrepareForm, &prepare);
  TDataChangeFormPreparedEvent done{&dataSet, &form->Root(), form.get(), command};
  core::SendEvent(nullptr, evDataChangeFormPrepared, &done);
  return form;
}

std::unique_ptr<tCommonViewEditForm> BuildDataChangeForm(TDataSet& dataSet, TDataSet* source,
                                                         const std::string& frameGuid, TRowCommand command) {
  return BuildDefaultCard(dataSet, source, frameGuid, command);
}

std::unique_ptr<tCommonViewEditForm> CreateForm(TDataSet& dataSet, TRowCommand command) {
  return CreateFormByCommand(dataSet, nullptr, {}, command);
}

std::vector<tCommonViewEditForm*> OpenCards() { return Cards(); }

tCommonViewEditForm* TryFindDataChangeForm(TDataSet* dataSet) {
  if (!dataSet) return nullptr;
  // If two cards share a dataset, the one created first is found.
  for (tCommonViewEditForm* card : Cards())
    if (card->DataSet() == dataSet) return card;
  return nullptr;
}

tCommonViewEditForm* FindCardOf(TComponent* component) {
  // The search climbs to the topmost parent and compares it with the roots of the open cards, so a
  // component not yet added to a card's tree gives null.
  if (!component) return nullptr;
  while (component->Parent()) component = component->Parent();
  for (tCommonViewEditForm* card : Cards())
    if (&card->Root() == component) return card;
  return nullptr;
}

namespace {

// The card one of whose sections matches.
template <class Match>
tCommonViewEditForm* FindCardBySection(Match match) {
  for (tCommonViewEditForm* card : Cards()) {
    std::vector<TSection_Browser*> sections;
    Collect(card->Root(), sections);
    for (TSection_Browser* section : sections)
      if (match(*section)) return card;
  }
  return nullptr;
}

}  // namespace

tCommonViewEditForm* FindCardOfForm(TForm& form) {
  // A card is its own answer; another form is looked for among the forms hosted by the sections of
  // the open cards.
  if (auto* card = dynamic_cast<tCommonViewEditForm*>(&form)) return card;
  return FindCardBySection([&form](TSection_Browser& section) { return section.SectionForm() == &form; });
}

std::string TryGetDataChangeFormTableName(TComponent* component) {
  tCommonViewEditForm* card = FindCardOf(component);
  return card && card->DataSet() ? card->DataSet()->GetTableName() : std::string();
}

tCommonViewEditForm* FindSectionCard(TDataSet* dataSet) {
  if (!dataSet) return nullptr;
  return FindCardBySection([dataSet](TSection_Browser& section) { return section.DataSet() == dataSet; });
}

bool IsSectionDataSet(TDataSet* dataSet) { return FindSectionCard(dataSet) != nullptr; }

void NotifyEditFormReadOnly(tCommonViewEditForm& form, bool readOnly, const std::string& reason) {
  tEvent_EditForm_ReadOnlyNotify notify{readOnly, reason};
  core::SendEvent(&form, evEditFormReadOnlyNotify, &notify);
}

TDravoConnection* TCommonViewEditFormHandler::GetConnection() const {
  return GetDataSet() ? GetDataSet()->GetDBConnection() : nullptr;
}

TDataSetRecordController* TCommonViewEditFormHandler::GetRecordController() const {
  return ui::GetRecordController(GetDataSet());
}

TVirtualFieldsHandler::TVirtualFieldsHandler(tCommonViewEditForm& form) : TCommonViewEditFormHandler(form) {
  core::InstallEventHandler(&form, kPartlyDisableEvent, core::EventMethod(this, &TVirtualFieldsHandler::OnPartlyDisable));
  if (TDataSet* dataSet = GetDataSet()) {
    // Virtual fields are filled both after opening and after an insert, since each brings a
    // different record, and are written back before a post.
    core::InstallEventHandler(dataSet, evDataSetAfterOpen, core::EventMethod(this, &TVirtualFieldsHandler::OnFill));
    core::InstallEventHandler(dataSet, evDataSetAfterInsert, core::EventMethod(this, &TVirtualFieldsHandler::OnFill));
    core::InstallEventHandler(dataSet, evDataSetBeforePost,
                              core::EventMethod(this, &TVirtualFieldsHandler::OnBeforePost));
  }
}

TVirtualFieldsHandler::~TVirtualFieldsHandler() {
  core::RemoveEventHandler(&Form(), kPartlyDisableEvent, core::EventMethod(this, &TVirtualFieldsHandler::OnPartlyDisable));
}

dataschema::IFieldSpecPtr TVirtualFieldsHandler::PartlyDisableRecordChange_GetFieldSpec(const TField& field) const {
  return field.Info().Spec;
}

void TVirtualFieldsHandler::OnPartlyDisable(core::TComEvent& event) {
  core::PassEvent(event);
  const auto* change = event.DataAs<TPartlyDisableEvent>();
  TDataSet* fields = virtual_.Get();
  if (!change || !fields) return;
  TDataSetRecordController& controller = CreateRecordController(*fields);
  for (int i = 0; i < fields->FieldCount(); ++i) {
    const TField& field = fields->Fields(i);
    const dataschema::IFieldSpecPtr spec = PartlyDisableRecordChange_GetFieldSpec(field);
    // A field without a spec cannot be judged by the rule and stays enabled.
    // PartlyDisableRecordChange treats the record's own fields the same way.
    controller.SetFieldEnabled(nullptr, *change->Reason, field.FieldName(), !spec || (*change->MayChange)(spec));
  }
}

void PartlyDisableRecordChange(tCommonViewEditForm& card, const std::string& reason, const TFieldChangeRule& mayChange) {
  // The rule is called for each field with a spec, so an empty one is refused before a single
  // field has been switched.
  core::Contract(static_cast<bool>(mayChange), "PartlyDisableRecordChange: no rule");
  if (TDataSet* record = card.DataSet()) {
    TDataSetRecordController& controller = CreateRecordController(*record);
    for (int i = 0; i < record->FieldCount(); ++i) {
      const TField& field = record->Fields(i);
      const dataschema::IFieldSpecPtr& spec = field.Info().Spec;
      controller.SetFieldEnabled(nullptr, reason, field.FieldName(), !spec || mayChange(spec));
    }
  }
  TPartlyDisableEvent change{&reason, &mayChange};
  // The record's own fields are done by now; this event carries the same reason and rule to the
  // virtual-fields handlers, whose fields live in other datasets.
  core::SendEvent(&card, kPartlyDisableEvent, &change);
}

void TVirtualFieldsHandler::OnFill(core::TComEvent& event) {
  // Other handlers run first, so the virtual fields are computed from the values they have set.
  core::PassEvent(event);
  SetVirtualFields();
}

void TVirtualFieldsHandler::OnBeforePost(core::TComEvent& event) {
  // Written back before the event is passed on, so the handlers after this one see the record with
  // the virtual values in it.
  SetFromVirtualFields();
  core::PassEvent(event);
}

tfhFormModalPostOnCloseHelper::tfhFormModalPostOnCloseHelper(tCommonViewEditForm& form)
    : TCommonViewEditFormHandler(form) {
  core::InstallEventHandler(&form, evFormCloseQuery,
                            core::EventMethod(this, &tfhFormModalPostOnCloseHelper::OnCloseQuery));
}

void tfhFormModalPostOnCloseHelper::OnCloseQuery(core::TComEvent& event) {
  // The others are asked first: one may veto the close or change the modal result, and posting
  // before that would save a record whose card then stays open.
  core::PassEvent(event);
  auto* query = event.DataAs<TCloseQueryEvent>();
  TDataSet* dataSet = GetDataSet();
  if (!query->CanClose || !dataSet) return;
  const bool editing = dataSet->State() == dsEdit || dataSet->State() == dsInsert;
  if (!editing) return;
  // An unfinished edit is dropped unless the card closes with mrOk and may be edited, so the
  // dataset is not left in edit state behind a closed card.
  if (query->ModalResult != mrOk || !Form().CanEdit()) {
    dataSet->Cancel();
    return;
  }
  try {
    dataSet->Post();
  } catch (const core::EWException& e) {
    // A handler may also close the card: the card's modal result set to cancel drops the
    // edit and lets the close go on without a message.
    TCardPostFailedEvent failed{&Form(), &e, false};
    // Cleared so that an mrCancel found after the event can only come from a handler. Without this
    // an older result could be mistaken for a wish to drop the edit.
    Form().ModalResult = mrNone;
    const bool handled = core::SendEvent(nullptr, evCardPostFailed, &failed) || failed.Handled;
    if (Form().ModalResult == mrCancel) {
      dataSet->Cancel();
      query->ModalResult = mrCancel;
      return;
    }
    // The card stays open with the edit intact: CloseCard returns false and ShowCard shows it
    // again. The message is left out when a handler dealt with the failure or when the exception
    // is an EAbort, which stands for a silent stop.
    query->CanClose = false;
    if (!handled && !dynamic_cast<const EAbort*>(&e)) MessageDlg(mtError, e.what());
  }
}

}  // namespace ui
