/*
 * Shows the relation rows of a card section or a choice as a list of the related objects.
 * THRelationControl listens application-wide for layout requests, takes those for relation rows
 * whose layout kind names an object table, and builds columns and joins from that table's own
 * layout. Its descendants differ only in how they learn of a new browser, either from a section
 * form or from a choice; both pass it to PrepareBrowser, which attaches TBrwHRelations to mark the
 * rows with the owner and related tables. That mark is what the relation card and the redirected
 * row commands read later.
 */
#include "qel/objects/relationcontrol.h"

#include <string>
#include <vector>

#include "core/events.h"
#include "core/casefold.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "qel/core/accobjectcategories.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qeldbo.h"
#include "qel/core/relations.h"
#include "qel/core/sectionhandlers.h"
#include "qel/objects/relationcard.h"
#include "ui/browserlayout.h"
#include "ui/card.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/layout.h"
#include "ui/layoutevent.h"
#include "ui/objectchoice.h"
#include "ui/rowcommand.h"
#include "ui/section.h"
#include "ui/tablebrowser.h"
#include "ui/table.h"
#include "ui/tablebrowser.h"
#include "ui/tablebrowserform.h"

namespace qel {

namespace {

// Walks the tree depth first and appends each match, a parent before its children, so sections
// nested at any level are found.
template <class C>
void RelationControlCollect(ui::TComponent& component, std::vector<C*>& out) {
  if (auto* c = dynamic_cast<C*>(&component)) out.push_back(c);
  for (ui::TComponent* child : component.Children()) RelationControlCollect(*child, out);
}

std::string OwnerTableOfCard(ui::tCommonViewEditForm& form) {
  ui::TDataSet* data = form.DataSet();
  core::Contract(data != nullptr, "Карточка объекта учёта без набора данных");
  return GetTableNameByDBObjectName(ui::GetTableName(*data));
}

}  // namespace

THRelationControl::THRelationControl(core::TWBaseClass& host, std::string ownerTable)
    : ownerTable_(std::move(ownerTable)), layoutHandler_(core::EventMethod(this, &THRelationControl::OnApplyLayout)) {
  core::CloseSelf(this, &host);
  // The event belongs to the application, not to the host, so the handler sees the layout requests
  // of unrelated browsers too and must filter them itself.
  core::InstallAppEventHandler(ui::evTableBrowserApplyLayout, layoutHandler_);
}

// Closing with the host does not undo an application-wide subscription. Left in place, it would
// call into a destroyed object; layoutHandler_ is kept as a member so that the same handler can be
// removed.
THRelationControl::~THRelationControl() { core::RemoveAppEventHandler(ui::evTableBrowserApplyLayout, layoutHandler_); }

void THRelationControl::OnApplyLayout(core::TComEvent& event) {
  auto* apply = event.DataAs<ui::TApplyLayoutEvent>();
  ui::TTableBrowser* browser = apply ? apply->Browser : nullptr;
  if (!browser || !browser->DataSet() || !core::SameText(ui::GetTableName(*browser->DataSet()), snA_RELAT)) return;
  const std::string related = browser->LayoutKind();
  ui::TDravoConnection* connection = browser->GetConnection();
  std::uint8_t category = 0;
  // Only the success of the lookup matters, the category itself is not used: a kind that is no
  // object table leaves the event unhandled for others.
  if (related.empty() || !connection || !TryGetAccObjectCategory(*connection, related, category)) return;
  dataschema::ITableSpecPtr spec;
  core::Contract(connection->SchemaSpec() && connection->SchemaSpec()->TryGetTableSpec(related, spec),
                 core::Format("Таблица %s не найдена в описании базы данных", {related}));
  ui::TBrowserLayout layout = ui::BrowserLayoutFor(*spec, "Choice");
  auto* rows = static_cast<ui::ILayoutDataSet*>(browser->DataSet()->GetInterface(ui::ILayoutDataSet::kIID));
  // The related table is joined under its name plus "1", so a table T has the alias T1 and its
  // columns read T1.Field. The dataset layout may be null, and then only the grid columns are
  // prepared.
  TEvent_PrepareRelationsLayout prepare{connection, &layout, rows ? &rows->Layout() : nullptr, related, related + "1"};
  PrepareRelationsLayout(prepare);
  // Has to follow the event, so that columns set by its handlers are selected as well, and precede
  // ApplyLayout, which shows them.
  SelectJoinedColumns(prepare);
  ui::ApplyLayout(*browser, layout);
  event.Handled = true;
}

// Lets handlers such as THEventRelationControlSorter take part, with DefaultPrepareRelationsLayout
// as the default action of the event.
void THRelationControl::PrepareRelationsLayout(TEvent_PrepareRelationsLayout& prepare) {
  core::SendEventEx(this, evPrepareRelationsLayout, &prepare,
                    [this, &prepare](core::TComEvent&) { DefaultPrepareRelationsLayout(prepare); });
}

void THRelationControl::DefaultPrepareRelationsLayout(TEvent_PrepareRelationsLayout& prepare) const {
  core::Contract(prepare.Layout != nullptr && prepare.Connection != nullptr, "Раскладка связей не задана");
  std::vector<ui::TBrowserColumn> columns{{std::string(snSPR045) + ".НазвСвязи", 200}};
  // The related table's stored columns are its own fields (names may end in a dot).
  for (const ui::TBrowserColumn& column : prepare.Layout->Columns)
    columns.push_back({prepare.Alias + "." + column.FieldName, column.Width});
  // The old columns are replaced only now because the loop above still reads them. The type name
  // comes first, then the related table's columns in their own order and widths.
  prepare.Layout->Columns = std::move(columns);
  if (!prepare.DataSetLayout) return;
  // Brings in the type table, without which the НазвСвязи column above would have no source.
  prepare.DataSetLayout->SetJoin({"ТипСвязи", std::string(snSPR045) + ".ТипСвязи", std::string(snSPR045)});
  // The related object sits in the field the categories give it; a choice made for no
  // owner table knows no such field.
  if (!ownerTable_.empty())
    prepare.DataSetLayout->SetJoin({GetRelFieldTo(*prepare.Connection, ownerTable_, prepare.RelatedTable),
                                    prepare.RelatedTable + ".КодОбъекта", prepare.Alias});
}

void THRelationControl::SelectJoinedColumns(const TEvent_PrepareRelationsLayout& prepare) {
  if (!prepare.Layout || !prepare.DataSetLayout) return;
  // Each column on a joined table becomes a field of the rows, so the grid has its value.
  prepare.DataSetLayout->ClearJoinedFields();
  // Passes on the names of all columns, those of the type table and those under the alias alike.
  std::vector<std::string> columns;
  for (const ui::TBrowserColumn& column : prepare.Layout->Columns) columns.push_back(column.FieldName);
  prepare.DataSetLayout->AddJoinedColumns(columns);
}

THEventRelationControlSorter::THEventRelationControlSorter(THRelationControl& control) {
  core::CloseSelf(this, &control);
  core::InstallEventHandler(&control, evPrepareRelationsLayout,
                            core::EventMethod(this, &THEventRelationControlSorter::OnPrepareRelationsLayout));
}

// Puts the registration date first in the sort of related events and leaves other related tables
// alone.
void THEventRelationControlSorter::OnPrepareRelationsLayout(core::TComEvent& event) {
  auto* prepare = event.DataAs<TEvent_PrepareRelationsLayout>();
  if (!prepare || !core::SameText(prepare->RelatedTable, snO_SOBIT)) return;
  // The default preparation and other handlers run first, so the sort is changed on a finished
  // layout.
  core::PassEvent(event);
  if (!prepare->DataSetLayout) return;
  const std::string registered = prepare->Alias + ".ДатаРегист";
  std::vector<ui::TLayoutSortItem> sort{{registered, true}};
  // An earlier entry for the same field is dropped, so it is not sorted on twice: A,
  // T1.ДатаРегист, B becomes T1.ДатаРегист, A, B.
  for (const ui::TLayoutSortItem& item : prepare->DataSetLayout->Sort())
    if (item.FieldName != registered) sort.push_back(item);
  prepare->DataSetLayout->SetSort(std::move(sort));
}

// Applies the same test as OnApplyLayout: relation rows whose layout kind names an object table.
// Any other browser stays as it is, without an error.
void THRelationControl::PrepareBrowser(ui::TTableBrowser* browser) {
  if (!browser || !browser->DataSet()) return;
  const std::string kind = browser->LayoutKind();
  if (kind.empty() || !core::SameText(ui::GetTableName(*browser->DataSet()), snA_RELAT)) return;
  ui::TDravoConnection* connection = browser->GetConnection();
  std::uint8_t category = 0;
  if (!connection || !TryGetAccObjectCategory(*connection, kind, category)) return;
  // The handler closes itself with the browser, so no pointer is kept.
  new TBrwHRelations(*browser, ownerTable_, kind);
}

TFHRelateSectionCustomHandler::TFHRelateSectionCustomHandler(ui::tCommonViewEditForm& form, std::string ownerTable,
                                                             const std::string& sectionListName)
    : THRelationControl(form, std::move(ownerTable)) {
  ui::TComponent* list = form.FindComponent(sectionListName);
  // A card without the section list still has the layout handling of the base class.
  if (!list) return;
  std::vector<ui::TSection_Browser*> sections;
  RelationControlCollect(*list, sections);
  for (ui::TSection_Browser* section : sections)
    core::InstallEventHandler(section, ui::evSectionPrepareForm,
                              core::EventMethod(this, &TFHRelateSectionCustomHandler::OnSectionPrepareForm));
}

void TFHRelateSectionCustomHandler::OnSectionPrepareForm(core::TComEvent& event) {
  // The other handlers go first, so a layout kind they give the browser is seen below and not
  // overwritten.
  core::PassEvent(event);
  auto* form = dynamic_cast<ui::TTableBrowserForm*>(event.DataAs<ui::TForm>());
  core::Contract(form != nullptr && form->Browser() != nullptr, "Форма раздела связей без списка");
  ui::TTableBrowser& browser = *form->Browser();
  // The section's layout kind names the related table when the browser has none of its own.
  if (browser.LayoutKind().empty())
    if (auto* section = dynamic_cast<ui::TSection_Browser*>(event.EventObject)) {
      const std::string kind = ui::SectionLayoutKind(*section);
      // Must be set before PrepareBrowser, which turns away a browser without a layout kind.
      if (!kind.empty()) browser.set_Attr(ui::kLayoutKindAttr, core::Variant(kind));
    }
  PrepareBrowser(&browser);
}

// Takes the owner table from the card's dataset; a card without one fails in OwnerTableOfCard
// before any handler is installed.
TFHRelateSectionHandler::TFHRelateSectionHandler(ui::tCommonViewEditForm& form)
    : TFHRelateSectionCustomHandler(form, OwnerTableOfCard(form), kRelationSectionList) {}

TObjChoiceH_Relations::TObjChoiceH_Relations(ui::TDBObjectChoice& choice, std::string ownerTable)
    : THRelationControl(choice, std::move(ownerTable)) {
  core::InstallEventHandler(&choice, ui::evChoicePrepareChoiceBrowser,
                            core::EventMethod(this, &TObjChoiceH_Relations::OnPrepareChoiceBrowser));
}

void TObjChoiceH_Relations::OnPrepareChoiceBrowser(core::TComEvent& event) {
  core::PassEvent(event);
  if (auto* prepare = event.DataAs<ui::TPrepareChoiceBrowserEvent>()) PrepareBrowser(prepare->Browser);
}

TBrwHRelations::TBrwHRelations(ui::TTableBrowser& browser, std::string ownerTable, std::string relatedTable)
    : browser_(&browser), ownerTable_(std::move(ownerTable)), relatedTable_(std::move(relatedTable)) {
  core::CloseSelf(this, &browser);
  // PrepareBrowser has checked that the dataset exists; any other caller must do the same.
  ui::TDataSet& rows = *browser.DataSet();
  // With both attributes set, IsRelationDataSetInObjectContext can recognise the rows, and the
  // related object's side is known when a card opens from them.
  rows.set_Attr(kRelationOwnerTableAttr, core::Variant(ownerTable_));
  rows.set_Attr(kRelationRelatedTableAttr, core::Variant(relatedTable_));
  // Lets modify and view commands on a row be answered with a dataset of the related object
  // instead of the relation.
  core::InstallEventHandler(&rows, ui::evCreateRowCommandDataSet,
                            core::EventMethod(this, &TBrwHRelations::OnCreateRowCommandDataSet));
}

}  // namespace qel
