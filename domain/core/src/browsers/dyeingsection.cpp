/*
 * Makes a new row in a section start from a category. When the choice browser for the section's
 * dataset is being prepared, the categories are read, the user is asked if there is not exactly
 * one, and the browser's rows are limited to the result. A category picked by hand also asks for
 * the insert command to be repeated, so the user can go on adding rows. The two flags repeat_ and
 * repeating_ carry this between the choice handler and the row command handler.
 */
#include "qel/core/dyeingsection.h"

#include "core/casefold.h"
#include "qel/core/datasetrequests.h"
#include "qel/core/dialogrecordselector.h"
#include "qel/core/qeldbc.h"
#include "ui/application.h"
#include "ui/card.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/layout.h"
#include "ui/objectchoice.h"
#include "ui/section.h"
#include "ui/tablebrowser.h"
#include "ui/tablebrowserform.h"

namespace qel {

namespace {

constexpr const char* kDyeingCategoryField = "КодОкраски";
constexpr const char* kCategoryParam = "DYEING_CATEGORY";

std::string DyeingString(std::string_view text) { return std::string(text); }

}  // namespace

THDyeingSection::THDyeingSection(ui::TSection_Browser& section, const stmtree::ISelectPtr& categorySelect)
    : categories_(stmtree::Cursor()->SetSelect(categorySelect)) {
  core::CloseSelf(this, &section);
  core::InstallEventHandler(&section, ui::evSectionPrepareForm,
                            core::EventMethod(this, &THDyeingSection::OnPrepareForm));
  // A section that is its own browser is watched at once.
  Watch(section);
  // An application-wide handler is not tied to the section, so it is kept in a member and taken
  // off by the destructor with the same value.
  choiceHandler_ = core::EventMethod(this, &THDyeingSection::OnPrepareChoiceBrowser);
  core::InstallAppEventHandler(ui::evPrepareChoiceBrowser, choiceHandler_);
}

THDyeingSection::~THDyeingSection() { core::RemoveAppEventHandler(ui::evPrepareChoiceBrowser, choiceHandler_); }

void THDyeingSection::Watch(ui::TTableBrowser& browser) {
  // The dataset doubles as a marker: a browser whose dataset is already watched does not get a
  // second command handler.
  if (!browser.DataSet() || dataSet_.Get() == browser.DataSet()) return;
  core::InstallEventHandler(&browser, ui::evPerformRowCommand, core::EventMethod(this, &THDyeingSection::OnRowCommand));
  dataSet_ = core::TSafeRef<ui::TDataSet>(browser.DataSet());
}

// The form's browser is looked at after the rest of the chain has had its chance to prepare it.
void THDyeingSection::OnPrepareForm(core::TComEvent& event) {
  core::PassEvent(event);
  if (auto* form = dynamic_cast<ui::TTableBrowserForm*>(event.DataAs<ui::TForm>()))
    if (form->Browser()) Watch(*form->Browser());
}

void THDyeingSection::OnPrepareChoiceBrowser(core::TComEvent& event) {
  auto* data = event.DataAs<ui::TPrepareChoiceBrowserEvent>();
  // The event is heard for the whole application; the tests on the table name and, below, on the
  // edited dataset let through just the choices made for this section.
  if (!data->Choice || !data->Browser || !core::SameText(data->Choice->TableName, DyeingString(snS_OKRAS))) return;
  ui::TDataSet* section = dataSet_.Get();
  if (!section || ui::EditFrameDataSet(*data->Choice) != section) return;
  ui::TDravoConnection* connection = data->Browser->GetConnection();
  ui::TDataSet* choiceRows = data->Browser->DataSet();
  if (!connection || !choiceRows) return;

  std::unique_ptr<ui::TDataSet> category = connection->CreateDataSet();
  category->SetRequest(categories_);
  category->Open();
  // Each preparation decides afresh whether to repeat; a sole category leaves this false and so
  // ends a running repeat.
  repeat_ = false;
  // One category is taken silently. With none or, say, three the dialog opens, and closing it
  // without a choice aborts the command.
  if (category->RecordCount() != 1) {
    std::unique_ptr<ui::TDataSet> chosen;
    if (!CreateDialogRecordSelector(connection, DyeingString(snS_KT_OKR))
             ->SetCaption(kDyeingCategoryCaption)
             .SetRequest(categories_)
             .Choice(chosen))
      throw ui::EAbort();
    category = std::move(chosen);
    repeat_ = true;
  }
  using namespace stmtree;
  // The name is fixed, so preparing the same rows again addresses the same condition.
  AddDataSetCondition(*choiceRows, kDyeingCategoryRequest,
                      Compare(QRName(ui::kLayoutTableAlias, kDyeingCategoryField), coEqual,
                              Parameter(kCategoryParam, Value(category->FieldByName(kDyeingCategoryField)))));
}

void THDyeingSection::OnRowCommand(core::TComEvent& event) {
  auto* data = event.DataAs<ui::TPerformRowCommandEvent>();
  // A repeat sent from below runs the rest of the chain as the first command did.
  if (data->RowCommand != ui::rcInsert || repeating_ || !data->Browser) return;
  // A copy is taken because handlers further down the chain can change the event, while a repeat
  // needs the command as it arrived.
  const ui::TPerformRowCommandEvent arrived = *data;
  repeat_ = false;
  core::PassEvent(event);
  // The choice handler sets repeat_ during the passed event and again during each repeated
  // command. With two categories picked by hand and then a cancelled dialog, the cancel raises an
  // abort instead of asking for another round.
  while (repeat_) {
    repeating_ = true;
    try {
      data->Result = arrived.Browser->PerformRowCommand(arrived.RowCommand, arrived.FrameGuid);
    } catch (...) {
      // Without this reset a failed repeat would make later insert commands skip the handler.
      repeating_ = false;
      throw;
    }
    repeating_ = false;
  }
}

void InstallDyeingSection(ui::tCommonViewEditForm& card, const std::string& sectionName,
                          const stmtree::ICursorSpecificationPtr& categories) {
  auto* section = card.FindComponentAs<ui::TSection_Browser>(sectionName);
  // A card without the section, or a request without a select, is left alone without an error.
  if (!section || !categories || !categories->IsSelectAssigned()) return;
  new THDyeingSection(*section, categories->GetSelect());
}

}  // namespace qel
