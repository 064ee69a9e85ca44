/*
 * Exports photos for the records of a table browser through a report stored in the database. The
 * plug-in adds a menu item that calls ExportLastPhotos, which checks the record count, loads the
 * report, checks its kind and runs it. The parameters are asked for inside the run: the event
 * handler installed on the executor shows the dialog and puts the answers into the report's
 * storage.
 */
#include <memory>
#include <string>

#include "core/events.h"
#include "core/exceptions.h"
#include "core/files.h"
#include "core/format.h"
#include "qel/audit/photoexport.h"
#include "qel/core/tablebrowserplugins.h"
#include "report/reportcontainer.h"
#include "report/rwfexecutor.h"
#include "sqlmodel/fluent.h"
#include "ui/application.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/interaction.h"
#include "ui/tablebrowser.h"

namespace qel {

const char* const SExportLastPhotoMenu = "Выгрузка последних фото...";
const char* const SExportLastPhotoTooMany =
    "Количество записей в выборке превосходит количество, доступное для выгрузки (%d записей).\r\nРекомендуем "
    "уменьшить количество записей в выборке до %d записей или меньше.\r\nЭто можно сделать, например, при помощи "
    "инкрементного поиска или дополнительных запросов.\r\nПосле этого повторите выгрузку.";
const char* const SExportLastPhotoNoReport = "Не найден отчет выгрузки последних фото.";
const char* const SExportLastPhotoBadReport = "Недопустимый тип отчета выгрузки последних фото.";

namespace {

using namespace stmtree;

struct TStoredReport {
  core::Variant Kind;
  core::Variant Data;
};

// The stored report the desk menu names by the export's element.
TStoredReport ReadExportReport(ui::TDravoConnection& connection) {
  std::unique_ptr<ui::TDataSet> rows = connection.CreateDataSet();
  rows->SetRequest(
      Cursor()->SetSelect(QuerySelect()
                              ->Column(QRName("s", "КодТипРес"), "КодТипРес")
                              ->Column(QRName("s", "BinData"), "BinData")
                              ->From("DSKSTRG", "s")
                              ->InnerJoin("DM_ALIAS", "a")
                              ->On(Compare(QRName("a", "КодХран"), coEqual, QRName("s", "КодХран")))
                              ->Where(Compare(QRName("a", "ИмяЭлемент"), coEqual,
                                              Parameter("ELEMENT", Value(core::Variant(kExportLastPhotoElement), "STRING"))))));
  rows->Open();
  // No row means that no stored report is tied to the element's name. With several, only the row
  // the dataset opens on is used.
  if (rows->IsEmpty()) throw core::EError(SExportLastPhotoNoReport);
  return {rows->FieldByName("КодТипРес").get_Value(), rows->FieldByName("BinData").get_Value()};
}

// The column may come as bytes or as text: bytes are copied one for one, zeros included, and an
// empty or null value gives an empty string.
std::string ReportBytes(const core::Variant& data) {
  if (data.Type() == core::VarType::Bytes) {
    const core::Bytes& bytes = data.AsBytes();
    return std::string(bytes.begin(), bytes.end());
  }
  return data.IsEmptyOrNull() ? std::string() : data.AsString();
}

// Used twice: to enable the menu item, and again at the start of ExportLastPhotos, which can be
// called without the menu. A null or closed dataset counts as having no rows, and both cases are
// ruled out before IsEmpty is asked.
bool LastPhotoHasRows(const ui::TDataSet* data) { return data && data->Active() && !data->IsEmpty(); }

class TLicoExportLastPhotoPlugIn : public ui::TTableBrowserPlugIn {
 public:
  explicit TLicoExportLastPhotoPlugIn(ui::TTableBrowserPlugInHost& host) : ui::TTableBrowserPlugIn(host) {
    AddMenuItem(
        "Action_ExportLastPhoto", SExportLastPhotoMenu, [this] { return LastPhotoHasRows(GetDataSet()); },
        [this] { ExportLastPhotos(get_Browser()); });
  }
  const char* ClassName() const override { return "TLicoExportLastPhotoPlugIn"; }
};

}  // namespace

void ExportLastPhotos(ui::TTableBrowser& browser) {
  ui::TDataSet* persons = browser.DataSet();
  ui::TDravoConnection* connection = persons ? persons->GetDBConnection() : nullptr;
  if (!LastPhotoHasRows(persons) || !connection) return;
  const std::optional<std::uint32_t> count = browser.TotalCount();
  // An unknown count does not stop the export. A known one may equal the limit but not exceed it:
  // were the limit 100, 100 records would pass and 101 would bring the warning.
  if (count && *count > static_cast<std::uint32_t>(kExportLastPhotoMaxRecords)) {
    ui::MessageDlg(ui::mtWarning,
                   core::Format(SExportLastPhotoTooMany, {kExportLastPhotoMaxRecords, kExportLastPhotoMaxRecords}),
                   {ui::mrOk}, ui::mrOk);
    return;
  }
  const TStoredReport stored = ReadExportReport(*connection);
  // Null is tested first, so AsInt64 is asked only of a real value; a null kind is reported as a
  // wrong type too.
  if (stored.Kind.IsEmptyOrNull() || stored.Kind.AsInt64() != kExportLastPhotoReportKind) {
    ui::MessageDlg(ui::mtError, SExportLastPhotoBadReport, {ui::mrOk}, ui::mrOk);
    return;
  }
  report::TRWFReportWrapper wrapper(report::TReportContainer::FromBytes(ReportBytes(stored.Data)), *connection);
  // Declared after wrapper and so destroyed before it.
  report::TRWFExecutor run(*connection, true, wrapper, SExportLastPhotoMenu,
                           core::GetLocalDir("OUT") + "/LASTPHOTO", nullptr, nullptr);
  // The handler captures only the connection pointer. It goes in before Execute, so that it is in
  // place when the run asks for its parameters.
  core::InstallEventHandler(&run, report::evRWFFillParams, core::TEventHandler([connection](core::TComEvent& event) {
                              event.Handled = true;
                              auto* request = event.DataAs<report::TRWFFillParamsEvent>();
                              TExportParms parms;
                              request->Filled = TFHExportLastPhotoParms(*connection).Execute(parms);
                              // Parameters not accepted: nothing is exported.
                              if (!request->Filled) throw ui::EAbort();
                              TFHExportLastPhotoParms::FillReportParams(*request->Storage, parms);
                            }));
  run.Execute(true);
}

void RegisterLicoExportLastPhotoPlugIn(bool install) {
  RegisterTableBrowserPlugInClass<TLicoExportLastPhotoPlugIn>("InstallLicoExportLastPhotoPlugIn", install);
}

}  // namespace qel
