#include <memory>
#include <string>
#include <vector>

#include "core/events.h"
#include "core/exceptions.h"
#include "core/formatsettings.h"
#include "dataschema/schemaspec.h"
#include "qel/audit/auditarchive.h"
#include "sqlmodel/fluent.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/datasetcontext.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/interaction.h"
#include "ui/tablebrowser.h"
#include "ui/tablebrowserform.h"

namespace qel {

const char* const kSelectAuditPeriodCaption = "Выбрать период аудита";
const char* const kSelectAuditPeriodAction = "Action_SelectAuditPeriod";
const char* const kAuditPeriodChoiceCaption = "Выберите период архива аудита";
const char* const kNoAuditArchivesText = "Отсутствуют архивные данные аудита";
const char* const kAuditPeriodCaptionAttr = "K7S5C7K0W";
const char* const kAuditPeriodToday = "сегодня";
const char* const kAuditPeriodsData = "DataSet_AuditPeriods";

namespace {

using namespace stmtree;

ui::TFieldInfo ApcField(const char* name, const char* type, const char* caption, int size = 0) {
  ui::TFieldInfo field;
  field.Name = name;
  field.TypeId = type;
  field.Size = size;
  field.Caption = caption;
  return field;
}

std::unique_ptr<ui::TDataSet> ApcOpen(ui::TDravoConnection& connection, ICursorSpecificationPtr request,
                                      int archive = 0) {
  std::unique_ptr<ui::TDataSet> rows = connection.CreateDataSet();
  rows->SetRequest(std::move(request));
  if (archive > 0)
    rows->AddContext(std::make_unique<ui::TDataSetContext>(kAuditArchiveContext, std::to_string(archive)));
  rows->Open();
  return rows;
}

// The earliest event date of AUDIT_EV read through the archive's own table.
core::Variant ApcEarliestEventOf(ui::TDravoConnection& connection, int archive) {
  std::unique_ptr<ui::TDataSet> rows = ApcOpen(
      connection,
      Cursor()->SetSelect(QuerySelect()
                              ->Column(Expression("MIN(??)", TListArgs{QRName("e", "ДатаСобАуд")}), "FIRST_DATE")
                              ->From("AUDIT_EV", "e")),
      archive);
  return rows->IsEmpty() ? core::Variant::Null() : rows->Fields(0).get_Value();
}

std::string ApcDateText(const core::Variant& value) {
  return value.IsEmptyOrNull() ? std::string() : core::DateToStr(value.AsDateTime());
}

bool ApcInMainAuditGroup(ui::TDataSet& rows) {
  const dataschema::ITableSpecPtr table = rows.GetTableSpec();
  return table && IsTableInMainAuditGroup(*table);
}

void OnAuditBrowserCreated(void*, core::TComEvent& event) {
  core::PassEvent(event);
  auto* host = event.DataAs<ui::TTableBrowserPlugInHost>();
  ui::TDataSet* rows = host ? host->DataSet() : nullptr;
  if (rows && host->Connection() && ApcInMainAuditGroup(*rows)) host->AddPlugIn<TSelectAuditPeriodPlubIn>();
}

}  // namespace

std::vector<TAuditPeriod> ReadAuditPeriods(ui::TDravoConnection& connection) {
  std::unique_ptr<ui::TDataSet> archives =
      ApcOpen(connection, Cursor()
                              ->SetSelect(QuerySelect()
                                              ->Column(QRName("a", "ID_АрхАуд"))
                                              ->Column(QRName("a", "Дата по"))
                                              ->From(kAuditArchivesTable, "a"))
                              ->OrderBy(OrderItem(QRName("a", "Дата по"), odAsc)));
  if (archives->IsEmpty()) throw core::EError(kNoAuditArchivesText);
  std::vector<TAuditPeriod> periods;
  core::Variant previousEnd;
  for (archives->First(); !archives->Eof(); archives->Next()) {
    const int archive = static_cast<int>(archives->Fields(0).AsInteger());
    const core::Variant end = archives->Fields(1).get_Value();
    const std::string from = periods.empty() ? ApcDateText(ApcEarliestEventOf(connection, archive))
                                             : core::DateToStr(previousEnd.AsDateTime() + 1);
    periods.push_back({archive, from, ApcDateText(end)});
    previousEnd = end;
  }
  periods.push_back({0, core::DateToStr(previousEnd.AsDateTime() + 1), kAuditPeriodToday});
  return periods;
}

void ApplyAuditPeriod(TDesktop& desktop, const TAuditPeriod& period) {
  if (period.Id == 0)
    desktop.DeleteAttr(kAuditArchiveDesktopAttr);
  else
    desktop.set_Attr(kAuditArchiveDesktopAttr, core::Variant(period.Id));
  for (ui::TForm* form : desktop.Forms()) {
    auto* browserForm = dynamic_cast<ui::TTableBrowserForm*>(form);
    ui::TDataSet* rows = browserForm && browserForm->Browser() ? browserForm->Browser()->DataSet() : nullptr;
    if (!rows) continue;
    // Opening again asks for the dataset's context, which now follows the desktop.
    if (rows->Active()) rows->Requery();
    if (!ApcInMainAuditGroup(*rows)) continue;
    if (form->get_Attr(kAuditPeriodCaptionAttr).IsEmptyOrNull())
      form->set_Attr(kAuditPeriodCaptionAttr, core::Variant(form->Caption));
    const std::string stored = form->get_Attr(kAuditPeriodCaptionAttr).AsString();
    form->Caption = period.Id == 0 ? stored : stored + " [" + period.From + " - " + period.To + "]";
  }
}

TSelectAuditPeriodPlubIn::TSelectAuditPeriodPlubIn(ui::TTableBrowserPlugInHost& host) : ui::TTableBrowserPlugIn(host) {
  AddMenuItem(kSelectAuditPeriodAction, kSelectAuditPeriodCaption, [this] { return Desktop() != nullptr; },
              [this] { Choose(); });
}

TDesktop* TSelectAuditPeriodPlubIn::Desktop() const {
  ui::TDataSet* rows = GetDataSet();
  return rows ? DesktopOfDataSet(*rows) : nullptr;
}

void TSelectAuditPeriodPlubIn::Choose() {
  ui::TDravoConnection* connection = GetConnection();
  core::Contract(connection != nullptr, "Просмотр таблицы аудита без соединения");
  const std::vector<TAuditPeriod> periods = ReadAuditPeriods(*connection);
  ui::TForm form("AuditPeriodChoiceForm");
  form.Caption = kAuditPeriodChoiceCaption;
  auto* data = form.Root().Add(std::make_unique<ui::TDataSetComponent>(kAuditPeriodsData));
  data->SetDataSet(ui::MakeMemoryDataSet({ApcField("ID", "INTEGER", "ID"),
                                          ApcField("ДатаС", "STRING", "Дата начала периода", 20),
                                          ApcField("ДатаПо", "STRING", "Дата окончания периода", 20)}));
  ui::TDataSet& list = *data->DataSet();
  list.SetDBConnection(connection);
  list.Open();
  for (const TAuditPeriod& period : periods) {
    list.Append();
    list.FieldByName("ID").set_Value(core::Variant(period.Id));
    list.FieldByName("ДатаС").set_Value(core::Variant(period.From));
    list.FieldByName("ДатаПо").set_Value(core::Variant(period.To));
    list.Post();
  }
  list.First();
  if (form.ShowModal() != ui::mrOk || list.IsEmpty()) return;
  TDesktop* desktop = Desktop();
  core::Contract(desktop != nullptr, "Просмотр таблицы аудита вне рабочего стола");
  ApplyAuditPeriod(*desktop, {static_cast<int>(list.FieldByName("ID").AsInteger()), list.FieldByName("ДатаС").AsString(),
                              list.FieldByName("ДатаПо").AsString()});
}

void InstallSelectAuditPeriod(bool install) {
  core::SetupAppEventHandler(ui::evTableBrowserCreated, core::ProcToEventHandler(&OnAuditBrowserCreated), install);
}

}  // namespace qel
