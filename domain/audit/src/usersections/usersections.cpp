#include "qel/audit/usersections.h"

#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/events.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "core/log.h"
#include "dataschema/component_stream.h"
#include "dataschema/schemaspec.h"
#include "qel/core/qeldbo.h"
#include "qel/core/sectionrights.h"
#include "sqlmodel/fluent.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/rowcommand.h"
#include "ui/section.h"
#include "ui/sectionlist.h"
#include "ui/tablebrowser.h"

namespace qel {

using namespace stmtree;

const char* const kUserSectionsCacheAttr = "AG7HJ1GDC";
const char* const kUserSectionRequestName = "UserSectionRequest_8B9M6Z7J4";
const char* const kUserSectionRequestTitle = "Ограничение раздела";
const char* const kUserSectionsSheetCaption = "Доп. разделы";
const char* const kUserSectionListCaption = "Разделы пользователя";
const char* const kUserSectionsSheet = "UserSectionsSheet";
const char* const kUserSectionList = "UserSectionList";

namespace {

constexpr const char* kUsTable = "USER_SECTIONS";
constexpr const char* kUsTablesDirectory = "S_TABLES";

bool SchemaHasUserSections(ui::TDravoConnection& connection) {
  dataschema::IDBSchemaSpecPtr schema = connection.GetDBSchemaSpec();
  dataschema::ITableSpecPtr table;
  return schema && schema->TryGetTableSpec(kUsTable, table) && table;
}

std::unique_ptr<ui::TDataSet> OpenRows(ui::TDravoConnection& connection, ICursorSpecificationPtr request) {
  std::unique_ptr<ui::TDataSet> rows = connection.CreateDataSet();
  rows->SetRequest(request);
  rows->Open();
  return rows;
}

// The table of a card's dataset: a database object's own table, else the dataset's table.
std::string CardTableName(const ui::TDataSet& dataSet) {
  const std::string name = dataSet.GetTableName();
  std::string table;
  return TryGetTableNameByDBObjectName(name, table) ? table : name;
}

// Shows the stored layout on every browser of a section's form; lives as long as the section.
class TUsLayoutApplier : public core::TWBaseClass {
 public:
  TUsLayoutApplier(ui::TSection_Browser& section, const TUserSectionTableBrowserLayout& layout)
      : layout_(std::make_unique<TUserSectionTableBrowserLayout>()) {
    layout_->UserSectionTableName = layout.UserSectionTableName;
    layout_->LayoutName = layout.LayoutName;
    layout_->Columns = layout.Columns;
    layout_->ColumnWidths = layout.ColumnWidths;
    core::CloseSelf(this, &section);
    core::InstallEventHandler(&section, ui::evSectionPrepareForm, core::EventMethod(this, &TUsLayoutApplier::OnForm));
  }
  const char* ClassName() const override { return "TUsLayoutApplier"; }

 private:
  void OnForm(core::TComEvent& event) {
    core::PassEvent(event);
    auto* form = event.DataAs<ui::TForm>();
    if (!form) return;
    for (ui::TComponent* found : AllComponents(form->Root()))
      if (auto* browser = dynamic_cast<ui::TTableBrowser*>(found)) layout_->Apply(*browser);
  }
  static std::vector<ui::TComponent*> AllComponents(ui::TComponent& root) {
    std::vector<ui::TComponent*> all{&root};
    for (std::size_t i = 0; i < all.size(); ++i)
      for (ui::TComponent* child : all[i]->Children()) all.push_back(child);
    return all;
  }
  // A copy: the session's cache may go before the card does.
  std::unique_ptr<TUserSectionTableBrowserLayout> layout_;
};

// The view right on the section table, as the row commands check it.
bool MayViewTable(ui::TDravoConnection& connection, const std::string& table) {
  std::unique_ptr<ui::TDataSet> rows = ui::CreateDataSet(connection, table);
  return ui::CheckRowCommandAccess(*rows, ui::rcView);
}

void AddUserSections(ui::tCommonViewEditForm& card, ui::TDataSet& data, const TTableUSInfo& info) {
  ui::TDataSourceComponent* source = card.MainDataSource();
  ui::TDravoConnection* connection = data.GetDBConnection();
  if (!source || !connection) return;
  // Sections the user may not see are left out before the sheet is made.
  std::vector<const TUserSectionInfo*> shown;
  for (std::size_t i = 0; i < info.SectionsCount(); ++i) {
    const TUserSectionInfo& section = info.Section(i);
    if (section.Layout() &&
        (!UserHasRightToSection(*connection, info.TableName(), section.SectionTableName()) ||
         !MayViewTable(*connection, section.SectionTableName())))
      continue;
    shown.push_back(&section);
  }
  if (shown.empty()) return;
  auto sheet = std::make_unique<ui::TCaptionedPanel>(kUserSectionsSheet);
  sheet->Caption = kUserSectionsSheetCaption;
  auto* scroll = sheet->Add(std::make_unique<ui::TPanel>(std::string(kUserSectionsSheet) + "ScrollBox"));
  scroll->Align = ui::alClient;
  auto* list = scroll->Add(std::make_unique<ui::TCaptionedPanel>(kUserSectionList));
  list->Align = ui::alTop;
  list->Caption = kUserSectionListCaption;
  int index = 0;
  for (const TUserSectionInfo* section : shown) {
    auto made = std::make_unique<ui::TSection_Browser>(core::Format("UserSection%d", {++index}));
    made->Caption = section->Title();
    made->TableName = section->SectionTableName();
    made->Section = section->SectionTableName();
    made->Align = ui::alTop;
    ui::TSection_Browser* placed = list->Add(std::move(made));
    if (section->Layout()) {
      new TUsLayoutApplier(*placed, *section->Layout());
    } else {
      ui::SetSectionStatus(*placed, static_cast<ui::TSectionStatus>(kUserSectionNotTunedStatus));
    }
  }
  card.Root().Add(std::move(sheet));
}

void OnCardPrepared(void*, core::TComEvent& event) {
  core::PassEvent(event);
  auto* data = event.DataAs<ui::TDataChangeFormPreparedEvent>();
  if (!data || !data->Form || !data->DataSet) return;
  const TTableUSInfo* info = nullptr;
  if (TryGetTableUSInfo(data->DataSet, info)) AddUserSections(*data->Form, *data->DataSet, *info);
}

}  // namespace

// ---- the layout

TUserSectionTableBrowserLayout::TUserSectionTableBrowserLayout(const ui::TTableBrowser& browser)
    : UserSectionTableName(browser.TableName),
      LayoutName(browser.LayoutName),
      Columns(browser.Columns),
      ColumnWidths(browser.ColumnWidths) {}

const dataschema::TComponentClass& TUserSectionTableBrowserLayout::StaticClass() {
  static const dataschema::TComponentClass cls = [] {
    using L = TUserSectionTableBrowserLayout;
    dataschema::TComponentClass c("TUserSectionTableBrowserLayout", &dataschema::TPersistentComponent::StaticClass(),
                                  &dataschema::TComponentClass::Make<L>);
    c.AddString<L>("LayoutName", &L::LayoutName);
    c.AddStringList<L>("Columns", &L::Columns);
    c.AddStringList<L>("ColumnWidths", &L::ColumnWidths);
    c.AddString<L>("UserSectionTableName", &L::UserSectionTableName);
    return c;
  }();
  return cls;
}

void TUserSectionTableBrowserLayout::Apply(ui::TTableBrowser& browser) const {
  browser.Columns = Columns;
  browser.ColumnWidths = ColumnWidths;
  browser.LayoutName = LayoutName;
}

// ---- one section

TUserSectionInfo::TUserSectionInfo(ui::TDravoConnection& connection, std::string title, const core::Bytes* layout)
    : connection_(connection), title_(std::move(title)) {
  if (!layout || layout->empty()) return;
  dataschema::TComponentReadOptions options;
  options.RootClass = &TUserSectionTableBrowserLayout::StaticClass();
  options.MaxDepth = kUserSectionLayoutMaxDepth;
  try {
    std::unique_ptr<dataschema::TPersistentComponent> read = dataschema::ReadComponentFromBytes(*layout, options);
    auto* typed = dynamic_cast<TUserSectionTableBrowserLayout*>(read.get());
    if (!typed) throw dataschema::EComponentReadError("Представление раздела не является TUserSectionTableBrowserLayout");
    read.release();
    layout_.reset(typed);
    sectionTable_ = layout_->UserSectionTableName;
  } catch (const dataschema::EComponentError& e) {
    // One damaged row must not keep the card, or its other sections, from opening.
    error_ = e.what();
    core::LogPrintLn(core::Format("Раздел пользователя \"%s\": представление не прочитано: %s", {title_, error_}));
  }
}

// ---- one table's sections

TTableUSInfo::TTableUSInfo(ui::TDravoConnection& connection, std::string tableName)
    : connection_(connection), tableName_(std::move(tableName)) {
  if (!SchemaHasUserSections(connection_)) return;
  ISelectPtr select = QuerySelect()
                          ->Column(QRName("u", "TITLE"))
                          ->Column(QRName("u", "LAYOUT"))
                          ->From(kUsTable, "u");
  select->InnerJoin(kUsTablesDirectory, "s")->On(Compare(QRName("s", "КодТаблицы"), coEqual, QRName("u", "BASE_TABLE")));
  select->Where(Compare(QRName("s", "Таблица"), coEqual, Parameter("P1", Value(core::Variant(tableName_), "STRING"), ptInput)));
  std::unique_ptr<ui::TDataSet> rows =
      OpenRows(connection_, Cursor()->SetSelect(select)->OrderBy(OrderItem(QRName("u", "ID_Раздела"), odAsc)));
  for (; !rows->Eof(); rows->Next()) {
    const ui::TField& layout = rows->FieldByName("LAYOUT");
    const core::Bytes bytes = layout.IsNull() ? core::Bytes() : layout.AsBytes();
    sections_.push_back(
        std::make_unique<TUserSectionInfo>(connection_, rows->FieldByName("TITLE").AsString(), &bytes));
  }
}

// ---- the cache

TUserSectionsLayoutCache::TUserSectionsLayoutCache(ui::TDravoConnection& connection) : connection_(connection) {
  if (!SchemaHasUserSections(connection_)) return;
  ISelectPtr select = QuerySelect()->Column(QRName("s", "Таблица"))->From(kUsTablesDirectory, "s");
  select->InnerJoin(kUsTable, "u")->On(Compare(QRName("u", "BASE_TABLE"), coEqual, QRName("s", "КодТаблицы")));
  select->GroupBy(QRName("s", "Таблица"));
  std::unique_ptr<ui::TDataSet> rows = OpenRows(connection_, Cursor()->SetSelect(select));
  for (; !rows->Eof(); rows->Next()) tables_.emplace(rows->FieldByName("Таблица").AsString(), nullptr);
}

const TTableUSInfo* TUserSectionsLayoutCache::Find(const std::string& tableName) {
  auto found = tables_.find(tableName);
  if (found == tables_.end()) return nullptr;
  if (!found->second) found->second = std::make_unique<TTableUSInfo>(connection_, found->first);
  return found->second.get();
}

bool TryGetTableUSInfo(ui::TDataSet* dataSet, const TTableUSInfo*& info) {
  info = nullptr;
  if (!dataSet) return false;
  ui::TDravoConnection* connection = dataSet->GetDBConnection();
  core::Contract(connection != nullptr, "Разделы пользователя: набор данных без соединения");
  ui::TDBSession* session = connection->DBSession();
  core::Contract(session != nullptr, "Разделы пользователя: соединение без сеанса базы данных");
  auto* cache = dynamic_cast<TUserSectionsLayoutCache*>(session->get_AttrObject(kUserSectionsCacheAttr));
  if (!cache) {
    cache = new TUserSectionsLayoutCache(*connection);
    session->set_Attr(kUserSectionsCacheAttr, cache, true);
  }
  info = cache->Find(CardTableName(*dataSet));
  return info != nullptr;
}

void InstallUserSections(bool install) {
  if (install)
    dataschema::RegisterComponentClass(TUserSectionTableBrowserLayout::StaticClass());
  else
    dataschema::UnregisterComponentClass(TUserSectionTableBrowserLayout::StaticClass());
  core::SetupAppEventHandler(ui::evDataChangeFormPrepared, core::ProcToEventHandler(&OnCardPrepared), install);
}

}  // namespace qel
