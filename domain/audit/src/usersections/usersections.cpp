/*
 * Adds a sheet of user-defined sections to a card when its form is prepared. The sections come
 * from a database table and are read through a cache kept on the database session: the cache first
 * learns which tables have sections, then loads one table's sections when a card first asks for
 * them. Each stored layout is read into a component that may carry a request factory, from which
 * the linking request is rebuilt. For the card, that request is bound to the main data source and
 * a handler feeds it to the section browser. InstallUserSections switches the whole on and off.
 */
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
#include "qel/audit/usersectioncard.h"
#include "qel/core/datasetrequests.h"
#include "qel/core/qeldbo.h"
#include "qel/core/sectionhandlers.h"
#include "qel/core/sectionrights.h"
#include "sqlmodel/fluent.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/layout.h"
#include "ui/rowcommand.h"
#include "ui/section.h"
#include "ui/sectionlist.h"
#include "ui/tablebrowser.h"

namespace qel {

using namespace stmtree;

// Key of the session attribute that holds the cache; TryGetTableUSInfo both reads and writes it
// under this name.
const char* const kUserSectionsCacheAttr = "AG7HJ1GDC";
const char* const kUserSectionsSheetCaption = "Доп. разделы";
const char* const kUserSectionListCaption = "Разделы пользователя";
const char* const kUserSectionsSheet = "UserSectionsSheet";
const char* const kUserSectionList = "UserSectionList";

namespace {

constexpr const char* kUsTable = "USER_SECTIONS";
constexpr const char* kUsTablesDirectory = "S_TABLES";

// A database without the table is a normal case: the cache and the table info then stay empty and
// cards open with no extra sheet.
bool SchemaHasUserSections(ui::TDravoConnection& connection) {
  dataschema::IDBSchemaSpecPtr schema = connection.GetDBSchemaSpec();
  dataschema::ITableSpecPtr table;
  return schema && schema->TryGetTableSpec(kUsTable, table) && table;
}

std::unique_ptr<ui::TDataSet> UserSectionOpenRows(ui::TDravoConnection& connection, ICursorSpecificationPtr request) {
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
  // The section's form does not exist yet at this point, so the layout is kept until the section
  // reports that its form is being prepared.
  TUsLayoutApplier(ui::TSection_Browser& section, const TUserSectionTableBrowserLayout& layout)
      : layout_(layout.Clone()) {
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
  // Walks the tree breadth first, with the root itself in front. The list doubles as the queue and
  // is indexed because push_back may move its storage, which would break iterators.
  static std::vector<ui::TComponent*> AllComponents(ui::TComponent& root) {
    std::vector<ui::TComponent*> all{&root};
    for (std::size_t i = 0; i < all.size(); ++i)
      for (ui::TComponent* child : all[i]->Children()) all.push_back(child);
    return all;
  }
  // A copy: the session's cache may go before the card does.
  std::unique_ptr<TUserSectionTableBrowserLayout> layout_;
};

// Narrows the section's dataset to the rows its linking request ties to the card's record;
// owns the card's copy of the request and goes with the section.
class TUsSectionRequest : public TSectHAddRequest {
 public:
  TUsSectionRequest(ui::TSection_Browser& section, ui::TDataSourceComponent& source,
                    std::unique_ptr<TUserSectionCardRequest> request)
      : TSectHAddRequest(section, &source), request_(std::move(request)) {}
  const char* ClassName() const override { return "TUsSectionRequest"; }
  // The cursor is built anew on each call, so it carries the values the card's record has at that
  // time.
  stmtree::ICursorSpecificationPtr GetRequest() override { return request_->Build(); }

 private:
  std::unique_ptr<TUserSectionCardRequest> request_;
};

// The view right on the section table, as the row commands check it.
bool MayViewTable(ui::TDravoConnection& connection, const std::string& table) {
  // The dataset just carries the access check; it is not opened here, so no rows are read.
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
    // A section without a layout has no known table, so there is nothing to check rights on. It
    // passes and is later shown with the not-tuned status. A section with a layout needs both the
    // section right and the view right on its table.
    if (section.Layout() &&
        (!UserHasRightToSection(*connection, info.TableName(), section.SectionTableName()) ||
         !MayViewTable(*connection, section.SectionTableName())))
      continue;
    shown.push_back(&section);
  }
  // Leaving here keeps the card free of an empty sheet when the rights checks removed all
  // sections.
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
    // The index grows before use, so names run UserSection1, UserSection2 and so on over the shown
    // sections, without gaps for the hidden ones.
    auto made = std::make_unique<ui::TSection_Browser>(core::Format("UserSection%d", {++index}));
    made->Caption = section->Title();
    made->TableName = section->SectionTableName();
    made->Section = section->SectionTableName();
    made->Align = ui::alTop;
    // After the move "made" is empty, so the handlers below attach to the pointer that Add
    // returns.
    ui::TSection_Browser* placed = list->Add(std::move(made));
    if (section->Layout()) {
      new TUsLayoutApplier(*placed, *section->Layout());
      // A layout stored without a linking request gives null here. The section then keeps its
      // layout but gets no narrowing from the card's record.
      if (std::unique_ptr<TUserSectionCardRequest> request = section->GetRequestForDS(*source))
        new TUsSectionRequest(*placed, *source, std::move(request));
    } else {
      ui::SetSectionStatus(*placed, static_cast<ui::TSectionStatus>(kUserSectionNotTunedStatus));
    }
  }
  // The sheet joins the card last, when its sections already have their tables, handlers and
  // statuses.
  card.Root().Add(std::move(sheet));
}

void OnCardPrepared(void*, core::TComEvent& event) {
  core::PassEvent(event);
  auto* data = event.DataAs<ui::TDataChangeFormPreparedEvent>();
  if (!data || !data->Form || !data->DataSet) return;
  const TTableUSInfo* info = nullptr;
  // False means the table has no stored sections, and the card is left as it was.
  if (TryGetTableUSInfo(data->DataSet, info)) AddUserSections(*data->Form, *data->DataSet, *info);
}

}  // namespace

// ---- the layout

TUserSectionTableBrowserLayout::TUserSectionTableBrowserLayout(const ui::TTableBrowser& browser,
                                                               const TUserSectionRequestFactory* request)
    : UserSectionTableName(browser.TableName),
      LayoutName(browser.LayoutName),
      Columns(browser.Columns),
      ColumnWidths(browser.ColumnWidths) {
  SetUserSectionRequestFactory(request);
}

// Copies the fields one by one and rebuilds the factory as a child of the copy, so the two layouts
// share no component and either may be destroyed first.
std::unique_ptr<TUserSectionTableBrowserLayout> TUserSectionTableBrowserLayout::Clone() const {
  auto copy = std::make_unique<TUserSectionTableBrowserLayout>();
  copy->UserSectionTableName = UserSectionTableName;
  copy->LayoutName = LayoutName;
  copy->Columns = Columns;
  copy->ColumnWidths = ColumnWidths;
  copy->SetUserSectionRequestFactory(UserSectionRequestFactory());
  return copy;
}

// The stored reference is a name, so it is resolved among the children on each call. An empty or
// unmatched name gives null. The pointer stays owned by the layout and must not outlive it or a
// later SetUserSectionRequestFactory.
const TUserSectionRequestFactory* TUserSectionTableBrowserLayout::UserSectionRequestFactory() const {
  if (factoryName_.empty()) return nullptr;
  for (std::size_t i = 0; i < ComponentCount(); ++i)
    if (auto* factory = dynamic_cast<TUserSectionRequestFactory*>(Components(i)))
      if (factory->Name() == factoryName_) return factory;
  return nullptr;
}

// Replaces the request: old children go first, so the layout holds one factory at most. Null just
// clears it. The caller keeps its own object, since the text and pairs are copied.
void TUserSectionTableBrowserLayout::SetUserSectionRequestFactory(const TUserSectionRequestFactory* factory) {
  while (ComponentCount() > 0) ExtractComponent(Components(0));
  factoryName_.clear();
  if (!factory) return;
  auto copy = std::make_unique<TUserSectionRequestFactory>();
  copy->SetName("RequestFactory");
  copy->RequestText = factory->RequestText;
  copy->FieldParams = factory->FieldParams;
  // The name is taken before the move below, after which "copy" is null. It must equal the child's
  // name, or UserSectionRequestFactory would not find it.
  factoryName_ = copy->Name();
  InsertComponent(std::move(copy));
}

// Limits children to request factories.
bool TUserSectionTableBrowserLayout::CanOwn(const dataschema::TPersistentComponent& child) const {
  return dynamic_cast<const TUserSectionRequestFactory*>(&child) != nullptr;
}

void TUserSectionTableBrowserLayout::PrepareTunerBrowser(ui::TTableBrowser& browser,
                                                         ui::TDataSourceComponent* cardSource) const {
  // The table name is set separately because Apply handles just columns, widths and the layout
  // name.
  browser.TableName = UserSectionTableName;
  Apply(browser);
  const TUserSectionRequestFactory* factory = UserSectionRequestFactory();
  ui::TDataSet* rows = browser.DataSet();
  ui::TDravoConnection* connection = browser.GetConnection();
  // Without a factory, dataset or schema the browser still keeps its layout, but no condition is
  // added.
  if (!factory || !rows || !connection || !connection->GetDBSchemaSpec()) return;
  std::string error;
  std::unique_ptr<TUserSectionRequest> request =
      TUserSectionRequest::Rebuild(*factory, *connection->GetDBSchemaSpec(), error);
  if (!request) {
    core::LogPrintLn(core::Format("Раздел пользователя: запрос не восстановлен: %s", {error}));
    return;
  }
  reqkit::TBoundParamValues values;
  // Without a card source the list of values stays empty, and the condition is translated with no
  // parameter bound.
  if (cardSource) values = TUserSectionCardRequest(*request, *cardSource).CardValues();
  // The browser's query names its table by kLayoutTableAlias, so the condition is made for that
  // alias and not for the "s" of a card section's own select.
  IPredicatePtr condition = request->Condition(*connection->GetDBSchemaSpec(), ui::kLayoutTableAlias, values);
  // A request may yield no condition; 1 = 1 then stands in, so a predicate is passed under this
  // name in that case too and no row is filtered out.
  AddDataSetCondition(*rows, kUserSectionRequestName,
                      condition ? condition : Compare(Value(core::Variant(1)), coEqual, Value(core::Variant(1))));
}

const dataschema::TComponentClass& TUserSectionTableBrowserLayout::StaticClass() {
  static const dataschema::TComponentClass cls = [] {
    using L = TUserSectionTableBrowserLayout;
    dataschema::TComponentClass c("TUserSectionTableBrowserLayout", &dataschema::TPersistentComponent::StaticClass(),
                                  &dataschema::TComponentClass::Make<L>);
    c.AddString<L>("LayoutName", &L::LayoutName);
    c.AddStringList<L>("Columns", &L::Columns);
    c.AddStringList<L>("ColumnWidths", &L::ColumnWidths);
    c.AddString<L>("UserSectionTableName", &L::UserSectionTableName);
    // This property stores the child's name, not the child. The factory itself is a component of
    // the layout, found again by UserSectionRequestFactory.
    c.AddString<L>("UserSectionRequestFactory", &L::factoryName_, dataschema::TPropertyKind::ComponentRef);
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
  // No bytes means a section that has a title but was not tuned: layout, table and request stay
  // empty and no error is set.
  if (!layout || layout->empty()) return;
  dataschema::TComponentReadOptions options;
  options.RootClass = &TUserSectionTableBrowserLayout::StaticClass();
  // Bounds how deep nested components may go in the stored bytes.
  options.MaxDepth = kUserSectionLayoutMaxDepth;
  try {
    std::unique_ptr<dataschema::TPersistentComponent> read = dataschema::ReadComponentFromBytes(*layout, options);
    auto* typed = dynamic_cast<TUserSectionTableBrowserLayout*>(read.get());
    if (!typed) throw dataschema::EComponentReadError("Представление раздела не является TUserSectionTableBrowserLayout");
    // Ownership passes from the base pointer to layout_ after the type check. If the check throws,
    // "read" still owns the object and frees it.
    read.release();
    layout_.reset(typed);
    sectionTable_ = layout_->UserSectionTableName;
    if (const TUserSectionRequestFactory* factory = layout_->UserSectionRequestFactory()) {
      dataschema::IDBSchemaSpecPtr schema = connection_.GetDBSchemaSpec();
      // Rebuild fills error_ when it fails. With no schema it is not called, error_ stays empty,
      // and the text below names the cause instead.
      if (schema) request_ = TUserSectionRequest::Rebuild(*factory, *schema, error_);
      if (!request_) {
        // Without its request the section would list rows of other records: it lists none.
        if (error_.empty()) error_ = "нет описания базы данных";
        core::LogPrintLn(core::Format("Раздел пользователя \"%s\": запрос не восстановлен: %s", {title_, error_}));
        // The factory pointer points into layout_, so this comes after its last use. With the
        // layout gone, the card shows the section as not tuned.
        layout_.reset();
        sectionTable_.clear();
      }
    }
  } catch (const dataschema::EComponentError& e) {
    // One damaged row must not keep the card, or its other sections, from opening.
    error_ = e.what();
    core::LogPrintLn(core::Format("Раздел пользователя \"%s\": представление не прочитано: %s", {title_, error_}));
  }
}

std::unique_ptr<TUserSectionCardRequest> TUserSectionInfo::GetRequestForDS(ui::TDataSourceComponent& dataSource) const {
  return request_ ? request_->CopyFor(dataSource) : nullptr;
}

// ---- one table's sections

TTableUSInfo::TTableUSInfo(ui::TDravoConnection& connection, std::string tableName)
    : connection_(connection), tableName_(std::move(tableName)) {
  // Leaves sections_ empty, so SectionsCount gives 0 and no sheet is made.
  if (!SchemaHasUserSections(connection_)) return;
  ISelectPtr select = QuerySelect()
                          ->Column(QRName("u", "TITLE"))
                          ->Column(QRName("u", "LAYOUT"))
                          ->From(kUsTable, "u");
  // USER_SECTIONS refers to its base table by code, while callers know the name, so S_TABLES
  // translates between them.
  select->InnerJoin(kUsTablesDirectory, "s")->On(Compare(QRName("s", "КодТаблицы"), coEqual, QRName("u", "BASE_TABLE")));
  select->Where(Compare(QRName("s", "Таблица"), coEqual, Parameter("P1", Value(core::Variant(tableName_), "STRING"), ptInput)));
  std::unique_ptr<ui::TDataSet> rows = UserSectionOpenRows(
      connection_, Cursor()->SetSelect(select)->OrderBy(OrderItem(QRName("u", "ID_Раздела"), odAsc)));
  for (; !rows->Eof(); rows->Next()) {
    const ui::TField& layout = rows->FieldByName("LAYOUT");
    // A null LAYOUT becomes empty bytes, which the section's constructor takes as not tuned.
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
  // A table with three sections would otherwise come back three times from the join; just its name
  // is needed here.
  select->GroupBy(QRName("s", "Таблица"));
  std::unique_ptr<ui::TDataSet> rows = UserSectionOpenRows(connection_, Cursor()->SetSelect(select));
  // The null value marks a table that has sections not loaded yet; Find fills it in.
  for (; !rows->Eof(); rows->Next()) tables_.emplace(rows->FieldByName("Таблица").AsString(), nullptr);
}

// An absent key means no sections and costs no query, which is the case for most cards. A known
// table is loaded on first request and then kept, so the returned pointer belongs to the cache.
const TTableUSInfo* TUserSectionsLayoutCache::Find(const std::string& tableName) {
  auto found = tables_.find(tableName);
  if (found == tables_.end()) return nullptr;
  if (!found->second) found->second = std::make_unique<TTableUSInfo>(connection_, found->first);
  return found->second.get();
}

// Sets info to null before anything else, so it holds a usable pointer just when the result is
// true. A null dataset gives false, but a dataset without a connection or session breaks the
// contract.
bool TryGetTableUSInfo(ui::TDataSet* dataSet, const TTableUSInfo*& info) {
  info = nullptr;
  if (!dataSet) return false;
  ui::TDravoConnection* connection = dataSet->GetDBConnection();
  core::Contract(connection != nullptr, "Разделы пользователя: набор данных без соединения");
  ui::TDBSession* session = connection->DBSession();
  core::Contract(session != nullptr, "Разделы пользователя: соединение без сеанса базы данных");
  auto* cache = dynamic_cast<TUserSectionsLayoutCache*>(session->get_AttrObject(kUserSectionsCacheAttr));
  if (!cache) {
    // The first call in a session creates the cache; later calls find it under the attribute.
    cache = new TUserSectionsLayoutCache(*connection);
    session->set_Attr(kUserSectionsCacheAttr, cache, true);
  }
  // A dataset may be opened on a database object, so its name is first turned into the table name
  // under which the cache files the sections.
  info = cache->Find(CardTableName(*dataSet));
  return info != nullptr;
}

void InstallUserSections(bool install) {
  if (install) {
    // Both classes must be registered before a card opens, because reading a stored layout creates
    // the layout and its nested factory. Removal goes in reverse order.
    dataschema::RegisterComponentClass(TUserSectionTableBrowserLayout::StaticClass());
    dataschema::RegisterComponentClass(TUserSectionRequestFactory::StaticClass());
  } else {
    dataschema::UnregisterComponentClass(TUserSectionRequestFactory::StaticClass());
    dataschema::UnregisterComponentClass(TUserSectionTableBrowserLayout::StaticClass());
  }
  core::SetupAppEventHandler(ui::evDataChangeFormPrepared, core::ProcToEventHandler(&OnCardPrepared), install);
  InstallUserSectionCard(install);
}

}  // namespace qel
