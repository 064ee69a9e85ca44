/*
 * Requeries a dataset after a field of the card is edited, not at once but at the next idle
 * moment. The base class does the waiting: an edit switches its idle client on, and DoIdle
 * switches it off and requeries what DataSetToRequery returns. The two derived classes supply the
 * dataset of a table browser or of a data source. The Install functions find the component by name
 * and keep the handler as an attribute of the form; their Card variants put up with a missing
 * component.
 */
#include "qel/core/requeryonfieldchange.h"

#include "core/exceptions.h"
#include "core/format.h"
#include "core/idle.h"
#include "core/log.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/fieldnotifier.h"
#include "ui/idleblocker.h"
#include "ui/tablebrowser.h"

namespace qel {

TFHRequeryDataSourceOnFieldChange::TFHRequeryDataSourceOnFieldChange(ui::tCommonViewEditForm& form,
                                                                     const std::string& fieldName)
    : ui::TCommonViewEditFormHandler(form) {
  // The idle client starts switched off, so no requery runs until a first edit. It must exist
  // before the notifier, whose callback uses it.
  idle_ = std::make_unique<core::tIdleClient>([this] { DoIdle(); }, false);
  // While the connection runs an asynchronous request the idle client is held back. A card without
  // a connection goes without this blocking.
  if (ui::TDravoConnection* connection = GetConnection()) ui::BlockWhileAsyncRequest(*idle_, *connection);
  core::Contract(form.DataSet() != nullptr, "У карточки нет набора данных");
  // An edit only sets the switch, so three edits before the next idle moment cost one requery, not
  // three.
  new ui::TFHDataSetFieldValueChangeNotifier(
      *this, *form.DataSet(), fieldName, ui::FieldChangeKinds({ui::fvcEdited}),
      [this](ui::TField&, const core::Variant&, ui::TFieldValueChangeKind) { idle_->SetEnabled(true); });
}

TFHRequeryDataSourceOnFieldChange::~TFHRequeryDataSourceOnFieldChange() = default;

// True from the edit until DoIdle starts, and already false while the requery itself runs.
bool TFHRequeryDataSourceOnFieldChange::RequeryPending() const { return idle_->Enabled(); }

void TFHRequeryDataSourceOnFieldChange::DoIdle() {
  // Switched off before the requery, so that an edit made during it can switch the client on again
  // and is not lost.
  idle_->SetEnabled(false);
  // The virtual call is made from idle time and not from the constructor, when the derived part
  // would not exist yet.
  if (ui::TDataSet* dataSet = DataSetToRequery()) dataSet->Requery();
}

TFHRequeryTableBrowserOnFieldChange::TFHRequeryTableBrowserOnFieldChange(ui::tCommonViewEditForm& form,
                                                                         ui::TTableBrowser& browser,
                                                                         const std::string& fieldName)
    : TFHRequeryDataSourceOnFieldChange(form, fieldName), browser_(&browser) {}

// The browser can disappear between the edit and the idle moment. A null result makes DoIdle skip
// the requery.
ui::TDataSet* TFHRequeryTableBrowserOnFieldChange::DataSetToRequery() {
  ui::TTableBrowser* browser = browser_.Get();
  return browser ? browser->DataSet() : nullptr;
}

TFHRequeryTableDataSourceOnFieldChange::TFHRequeryTableDataSourceOnFieldChange(ui::tCommonViewEditForm& form,
                                                                               ui::TDataSourceComponent& source,
                                                                               const std::string& fieldName)
    : TFHRequeryDataSourceOnFieldChange(form, fieldName), source_(&source) {}

// As with the browser, a data source that is gone gives null and the pending requery is dropped.
ui::TDataSet* TFHRequeryTableDataSourceOnFieldChange::DataSetToRequery() {
  ui::TDataSourceComponent* source = source_.Get();
  return source ? source->DataSet() : nullptr;
}

// A browser missing from the form breaks the contract here. Use InstallCardTableBrowserRequery
// where the browser may be absent.
TFHRequeryDataSourceOnFieldChange* InstallTableBrowserRequery(ui::tCommonViewEditForm& form,
                                                              const std::string& browserName,
                                                              const std::string& fieldName) {
  auto* browser = form.FindComponentAs<ui::TTableBrowser>(browserName);
  core::Contract(browser != nullptr, "На форме нет просмотра таблицы \"" + browserName + "\"");
  auto* handler = new TFHRequeryTableBrowserOnFieldChange(form, *browser, fieldName);
  // The attribute name joins the class name and the component name with a dot, so handlers for
  // different browsers of one form do not share a name.
  form.set_Attr(std::string(handler->ClassName()) + "." + browserName, handler, true);
  return handler;
}

TFHRequeryDataSourceOnFieldChange* InstallTableDataSourceRequery(ui::tCommonViewEditForm& form,
                                                                 const std::string& dataSourceName,
                                                                 const std::string& fieldName) {
  auto* source = form.FindComponentAs<ui::TDataSourceComponent>(dataSourceName);
  core::Contract(source != nullptr, "На форме нет источника данных таблицы \"" + dataSourceName + "\"");
  auto* handler = new TFHRequeryTableDataSourceOnFieldChange(form, *source, fieldName);
  // The class name in front keeps this entry apart from a browser handler, even if both components
  // were given the same name.
  form.set_Attr(std::string(handler->ClassName()) + "." + dataSourceName, handler, true);
  return handler;
}

namespace {
void LogMissingComponent(ui::tCommonViewEditForm& form, const std::string& name) {
  core::LogPrintLn(core::Format("Карточка \"%s\": нет компонента \"%s\", обновление по изменению поля не установлено",
                                {form.Caption, name}));
}
}  // namespace

// A missing browser is logged and gives null, so the caller must test the result before using it.
// A form without a dataset still fails the contract in the handler's constructor.
TFHRequeryDataSourceOnFieldChange* InstallCardTableBrowserRequery(ui::tCommonViewEditForm& form,
                                                                  const std::string& browserName,
                                                                  const std::string& fieldName) {
  if (!form.FindComponentAs<ui::TTableBrowser>(browserName)) {
    LogMissingComponent(form, browserName);
    return nullptr;
  }
  return InstallTableBrowserRequery(form, browserName, fieldName);
}

TFHRequeryDataSourceOnFieldChange* InstallCardTableDataSourceRequery(ui::tCommonViewEditForm& form,
                                                                     const std::string& dataSourceName,
                                                                     const std::string& fieldName) {
  // The component is looked up here first because InstallTableDataSourceRequery treats its absence
  // as a broken contract.
  if (!form.FindComponentAs<ui::TDataSourceComponent>(dataSourceName)) {
    LogMissingComponent(form, dataSourceName);
    return nullptr;
  }
  return InstallTableDataSourceRequery(form, dataSourceName, fieldName);
}

}  // namespace qel
