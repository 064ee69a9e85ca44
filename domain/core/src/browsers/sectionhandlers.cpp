/*
 * Handlers that hook into a browser section while it prepares its forms and datasets. One runs a
 * callback on the datasets of the prepared form and follows those that are exchanged later, one
 * writes the captions of relation sections, and one adds an extra request to the section's
 * dataset. They bind their lives to the section or card and pass the event on before acting, so
 * they see the result of the other handlers.
 */
#include "qel/core/sectionhandlers.h"

#include "core/events.h"
#include "core/format.h"
#include "qel/core/accobjectcategories.h"
#include "qel/core/datasetrequests.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/rowcommand.h"
#include "ui/section.h"
#include "ui/tablebrowser.h"
#include "ui/tablebrowserform.h"

namespace qel {

namespace {

constexpr const char* kSecondDataSource = "DataSource_Source";

// Walks the tree depth first and tests the starting component too, so parents come before their
// children in the result.
template <class C>
void Collect(ui::TComponent& component, std::vector<C*>& out) {
  if (auto* c = dynamic_cast<C*>(&component)) out.push_back(c);
  for (ui::TComponent* child : component.Children()) Collect(*child, out);
}

}  // namespace

// ---- the section's datasets

TFHPrepareSectionDataSet::TFHPrepareSectionDataSet(ui::TSection_Browser& section, TSectionDataSetCallback callback)
    : callback_(std::move(callback)) {
  core::CloseSelf(this, &section);
  core::InstallEventHandler(&section, ui::evSectionPrepareForm,
                            core::EventMethod(this, &TFHPrepareSectionDataSet::OnPrepareForm));
}

TFHPrepareSectionDataSet::~TFHPrepareSectionDataSet() = default;

// Missing datasets and an empty callback are filtered here, which lets the callers pass on
// whatever they have.
void TFHPrepareSectionDataSet::Call(ui::TDataSet* dataSet) {
  if (dataSet && callback_) callback_(*dataSet);
}

void TFHPrepareSectionDataSet::OnPrepareForm(core::TComEvent& event) {
  core::PassEvent(event);
  ui::TForm* form = event.DataAs<ui::TForm>();
  // A list form has one browser with its dataset; a card is instead followed through its data
  // sources, whose datasets can be exchanged.
  if (auto* browserForm = dynamic_cast<ui::TTableBrowserForm*>(form)) {
    browser_ = core::TSafeRef<ui::TTableBrowser>(browserForm->Browser());
    if (ui::TTableBrowser* browser = browser_.Get()) {
      Call(browser->DataSet());
      // Read again after the callback, so the handler goes on the dataset the browser holds at
      // that point.
      if (ui::TDataSet* data = browser->DataSet())
        core::InstallEventHandler(data, ui::evPrepareRowCommandDataSet,
                                  core::EventMethod(this, &TFHPrepareSectionDataSet::OnRowCommandDataSet));
    }
  } else if (auto* card = dynamic_cast<ui::tCommonViewEditForm*>(form)) {
    ui::TDataSourceComponent* main = card->MainDataSource();
    WatchSource(main);
    ui::TDataSourceComponent* second = ui::FindDataSource(card->Root(), kSecondDataSource);
    // When the second source is the main one, watching it twice would run the callback twice for
    // each change.
    if (second && second != main) WatchSource(second);
  }
}

void TFHPrepareSectionDataSet::OnRowCommandDataSet(core::TComEvent& event) {
  core::PassEvent(event);
  // The dataset is read after the chain has run, so one put into the event by another handler is
  // the one that gets the callback.
  Call(event.DataAs<ui::TPrepareRowCommandDataSetEvent>()->DataSet);
}

// The callback runs for the dataset already there and then after each change, because a new
// dataset carries nothing of what was done to the old one.
void TFHPrepareSectionDataSet::WatchSource(ui::TDataSourceComponent* source) {
  if (!source) return;
  Call(source->DataSet());
  core::InstallEventHandler(source, ui::evDataSourceDataSetChange,
                            core::TEventHandler([this, source](core::TComEvent& e) {
                              // The callback runs also when a later handler raises.
                              try {
                                core::PassEvent(e);
                              } catch (...) {
                                // The exception goes on to the caller after the callback; the same
                                // source is asked again since its dataset may have changed before
                                // the failure.
                                Call(source->DataSet());
                                throw;
                              }
                              Call(source->DataSet());
                            }));
}

// ---- relation section captions

TFHRelateBrowserCaptionSetter::TFHRelateBrowserCaptionSetter(ui::tCommonViewEditForm& card) {
  // Done before the search for the list, so a card without relation sections still disposes of the
  // handler.
  core::CloseSelf(this, &card);
  ui::TComponent* list = card.FindComponent(kRelationSectionList);
  if (!list) return;
  std::vector<ui::TSection_Browser*> sections;
  // Sections are collected at any depth under the list; one added after this point gets no
  // handler.
  Collect(*list, sections);
  for (ui::TSection_Browser* section : sections)
    core::InstallEventHandler(section, ui::evSectionPrepareForm,
                              core::EventMethod(this, &TFHRelateBrowserCaptionSetter::OnPrepareForm));
}

TFHRelateBrowserCaptionSetter::~TFHRelateBrowserCaptionSetter() = default;

void TFHRelateBrowserCaptionSetter::OnPrepareForm(core::TComEvent& event) {
  auto* form = dynamic_cast<ui::TTableBrowserForm*>(event.DataAs<ui::TForm>());
  if (!form || !form->Browser()) return;
  ui::TTableBrowser& browser = *form->Browser();
  ui::TDravoConnection* connection = browser.GetConnection();
  if (!connection) return;
  // The browser's layout kind serves as the table name for looking up the word that is put into
  // the caption.
  const std::string name = AccObjectInstrumentalCaseByTableName(*connection, browser.LayoutKind());
  form->Caption = core::Format(kRelationCaptionFormat, {name});
}

// ---- a section's extra request

TSectHAddRequest::TSectHAddRequest(ui::TSection_Browser& section, ui::TDataSourceComponent* dataSource)
    : dataSource_(dataSource) {
  // The request is asked for each time a dataset is prepared, not here, so it can follow the state
  // at that moment.
  core::CloseSelf(this, &section);
  core::InstallEventHandler(&section, ui::evSectionPrepareDataSet,
                            core::EventMethod(this, &TSectHAddRequest::OnPrepareDataSet));
}

TSectHAddRequest::~TSectHAddRequest() = default;

void TSectHAddRequest::OnPrepareDataSet(core::TComEvent& event) {
  core::PassEvent(event);
  // A null request adds nothing. The first real one goes in under an empty name and gets, for
  // example, QELREQ_4; the next preparation passes that name back in.
  if (stmtree::ICursorSpecificationPtr request = GetRequest())
    // One request per handler: a dataset prepared again gets it replaced, not doubled.
    requestName_ = AddDataSetRequest(*event.DataAs<ui::TDataSet>(), requestName_, request);
}

}  // namespace qel
