/*
 * Runs the modal dialog in which the parameters of an identification request are edited: one
 * parameter row and two lists that belong to it, all in datasets supplied by the caller.
 * TryGetReqParams puts the row into edit state, shows the form and posts or cancels by the modal
 * result. The form publishes the datasets, loads the frame and links its data sources, and only
 * then sets up grids and row actions, which need the loaded components. Apart from the dialog, an
 * application event handler names the card frame for the sign list.
 */
#include <memory>
#include <string>
#include <vector>

#include "core/casefold.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "dataschema/globalnames.h"
#include "qel/audit/identparams.h"
#include "qel/core/qelformcreate.h"
#include "ui/actions.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/interaction.h"
#include "ui/form.h"
#include "ui/rowcommand.h"
#include "ui/tablebrowser.h"

namespace qel {

const char* const SIdentRequestCaption = "Запрос на опознание";
const char* const SIdentPeculiaritiesCaption = "Особенности внешности";

namespace {

// The grid's column the cursor stands in when the dialog opens.
constexpr const char* kGridSelectedFieldAttr = "SelectedField";

// The three datasets are published under their names while the frame loads, so that its
// data sources find them; they are unpublished whatever happens.
class TPublishedIdentDataSets {
 public:
  // A constructor that throws gets no destructor call, so the catch block withdraws the names
  // itself. A name is recorded only after it was added: if the second one fails, just the first is
  // removed.
  TPublishedIdentDataSets(ui::TDataSet& params, ui::TDataSet& osob, ui::TDataSet& prim) {
    const std::pair<const char*, ui::TDataSet*> all[] = {
        {kIdentParamsDataSetName, &params}, {kIdentOsobDataSetName, &osob}, {kIdentPrimDataSetName, &prim}};
    try {
      for (const auto& [name, data] : all) {
        dataschema::AddGlobalName(name, data);
        names_.push_back(name);
      }
    } catch (...) {
      Unpublish();
      throw;
    }
  }
  ~TPublishedIdentDataSets() { Unpublish(); }
  // A copy would withdraw the same names a second time.
  TPublishedIdentDataSets(const TPublishedIdentDataSets&) = delete;
  TPublishedIdentDataSets& operator=(const TPublishedIdentDataSets&) = delete;

 private:
  void Unpublish() {
    for (const std::string& name : names_) dataschema::RemoveGlobalName(name);
    names_.clear();
  }
  std::vector<std::string> names_;
};

// Data sources of the frame that name a published dataset take it.
void LinkPublishedDataSets(ui::TComponent& root) {
  // Walks the whole component tree, since data sources may sit at any depth. A source with no
  // dataset name, or with one that isn't published, keeps what it had. Must run while the names
  // are still published.
  for (ui::TComponent* child : root.Children()) {
    if (auto* source = dynamic_cast<ui::TDataSourceComponent*>(child); source && !source->DataSetName.empty())
      if (auto data = dataschema::FindGlobalName<ui::TDataSet*>(source->DataSetName)) source->SetLinkedDataSet(*data);
    LinkPublishedDataSets(*child);
  }
}

// Rebuilds the grid's columns in the dataset's field order, less the hidden fields. A frame
// without the named grid throws, so a mismatch shows when the dialog is built and not later.
void SetUpGrid(ui::TForm& form, const char* gridName, ui::TDataSet& data, const std::vector<std::string>& hidden,
               const char* selected) {
  auto* grid = form.FindComponentAs<ui::TTableBrowser>(gridName);
  if (!grid) throw ui::EFormError(core::Format("В форме \"%s\" нет компонента \"%s\"", {form.Caption, gridName}));
  grid->Columns.clear();
  for (int i = 0; i < data.FieldCount(); ++i) {
    const std::string name = data.Fields(i).FieldName();
    if (std::find(hidden.begin(), hidden.end(), name) == hidden.end()) grid->Columns.push_back(name);
  }
  grid->set_Attr(kGridSelectedFieldAttr, core::Variant(std::string(selected)));
}

// An insert into a list that offers a multiple-choice adapter chooses several peculiarities
// at once; otherwise the row's card is shown. False when the list offers none.
bool InsertSeveral(ui::TDataSet& data) {
  // The adapter stays null unless a handler of the event fills it in, and that is how a list shows
  // whether it supports multiple choice.
  TGetMultiChoiceAdapterEvent request{"Особен-сть", nullptr};
  core::SendEvent(&data, evGetMultiChoiceAdapter, &request);
  ui::TDravoConnection* connection = data.GetDBConnection();
  if (!request.Adapter || !connection) return false;
  TIdentKeyChoiceForm choice(*connection, "S_TP_OSB", request.Adapter->FieldName(), SIdentPeculiaritiesCaption, false);
  // A cancelled choice adds nothing but still returns true, otherwise the caller would go on to
  // open the row's card.
  if (choice.ShowModal() == ui::mrOk) request.Adapter->Add(choice.Chosen());
  return true;
}

void BindRowAction(ui::TForm& form, const char* name, ui::TDataSet& data, ui::TRowCommand command) {
  ui::TActionComponent* action = ui::FindAction(form.Root(), name);
  if (!action) throw ui::EFormError(core::Format("В форме \"%s\" нет действия \"%s\"", {form.Caption, name}));
  // The handlers run long after this function has returned, so they keep a pointer to the dataset,
  // which has to outlive the action.
  ui::TDataSet* target = &data;
  core::InstallEventHandler(action, ui::evActionUpdate, core::TEventHandler([target, command](core::TComEvent& event) {
                              auto* update = event.DataAs<ui::TActionEvent>();
                              // Insert stays enabled on an empty list; modify and delete need a
                              // row to work on.
                              update->Action->Enabled = command == ui::rcInsert || !target->IsEmpty();
                              event.Handled = true;
                            }));
  core::InstallEventHandler(action, ui::evActionExecute, core::TEventHandler([target, command](core::TComEvent& event) {
                              // InsertSeveral is tried for insert alone; when it returns true the
                              // ordinary row command is skipped.
                              if (command != ui::rcInsert || !InsertSeveral(*target))
                                ui::PerformRowCommand(*target, command);
                              event.Handled = true;
                            }));
}

// The dialog around the frame, over the parameter row.
class TIdentRequestParamsForm : public ui::tCommonViewEditForm {
 public:
  TIdentRequestParamsForm(ui::TDataSet& params, ui::TDataSet& osob, ui::TDataSet& prim)
      : ui::tCommonViewEditForm(&params, nullptr, ui::rcModify) {
    Caption = SIdentRequestCaption;
    {
      // The names are withdrawn at the end of this block, also when loading throws, so the linking
      // has to happen inside it.
      TPublishedIdentDataSets published(params, osob, prim);
      if (!ui::LoadFrameResource(kIdentParamsFrame, Root()))
        throw ui::EFormError(core::Format("Ресурс \"%s\" (frame) не найден", {kIdentParamsFrame}));
      LinkPublishedDataSets(Root());
    }
    SetUpGrid(*this, "VN_OSOB_SDBGrid", osob, {"Особен-сть"}, "Особенность");
    SetUpGrid(*this, "VN_PRIM_SDBGrid", prim, {"Распол.", "Примета", "Примечание"}, "НазвРаспол");
    BindRowAction(*this, "VN_OSOB_Insert", osob, ui::rcInsert);
    BindRowAction(*this, "VN_PRIM_Insert", prim, ui::rcInsert);
    BindRowAction(*this, "VN_PRIM_Modify", prim, ui::rcModify);
    BindRowAction(*this, "VN_OSOB_Delete", osob, ui::rcDelete);
    BindRowAction(*this, "VN_PRIM_Delete", prim, ui::rcDelete);
    // Created after the frame is loaded, because the age editor is one of the frame's components.
    looksOlder_ = std::make_unique<TIdentLooksOlderRule>(params, FindComponent(kIdentAgeToEditor));
  }
  // The rule was given the editor found in this form, so it goes before the base class takes the
  // form down.
  ~TIdentRequestParamsForm() override { looksOlder_.reset(); }
  const char* ClassName() const override { return "TIdentRequestParamsForm"; }

 private:
  std::unique_ptr<TIdentLooksOlderRule> looksOlder_;
};

void AnswerSignCardFrame(core::TComEvent& event) {
  // Other handlers answer first; the frame is filled in below only if they left it empty.
  core::PassEvent(event);
  auto* request = event.DataAs<TGetFrameIdByTableNameEvent>();
  if (!request || !request->FrameId.empty()) return;
  if (core::SameText(request->TableName, kIdentPrimDataSetName)) {
    request->FrameId = kIdentSignCardFrame;
    event.Handled = true;
  }
}

}  // namespace

// Returns true only when the dialog was closed with OK. Only the parameter row is posted or
// cancelled here, not the two lists.
bool TryGetReqParams(ui::TDataSet& params, ui::TDataSet& osob, ui::TDataSet& prim) {
  // A row already being edited or inserted is left in that state, so cancelling the dialog also
  // drops changes begun before it.
  if (params.State() == ui::dsBrowse) params.Edit();
  TIdentRequestParamsForm form(params, osob, prim);
  if (form.ShowModal() != ui::mrOk) {
    // The state is checked again because the row may have left edit state while the dialog was
    // open.
    if (params.State() == ui::dsEdit || params.State() == ui::dsInsert) params.Cancel();
    return false;
  }
  if (params.State() == ui::dsEdit || params.State() == ui::dsInsert) params.Post();
  return true;
}

void InstallIdentSignCardFrame(bool install) {
  core::SetupAppEventHandler(evGetFrameIdByTableName, core::ProcToEventHandler([](void*, core::TComEvent& event) {
                               AnswerSignCardFrame(event);
                             }),
                             install);
}

}  // namespace qel
