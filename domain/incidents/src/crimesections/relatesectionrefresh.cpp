/*
 * Answers a section list's question whether each category section of a card has rows, using one
 * pass over the relations instead of a check per section. Scrolling the main data source opens an
 * answering window, the first question inside it fills the status of all category sections, and
 * the end of a refresh closes the window. Outside the window, and for a record still being
 * inserted, the question goes on to the other handlers. The handlers share two flags, one for the
 * window and one telling whether the statuses are already computed for the current record.
 */
#include "qel/incidents/relatesectionrefresh.h"

#include <set>
#include <vector>

#include "core/events.h"
#include "core/log.h"
#include "qel/core/accobjectcategories.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qeldbo.h"
#include "qel/core/relations.h"
#include "qel/core/sectionhandlers.h"
#include "sqlmodel/fluent.h"
#include "ui/card.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/sectionlist.h"
#include "ui/tablebrowser.h"

namespace qel {

using namespace stmtree;

namespace {

// Walks the component tree depth first and keeps the browser sections that carry a category
// attribute. It also descends into the sections it takes, so nested ones are found too, and the
// result is in tree order, which the constructor relies on when it uses the first entry.
void CollectCategorySections(ui::TComponent& component, std::vector<ui::TSection_Browser*>& out) {
  if (auto* section = dynamic_cast<ui::TSection_Browser*>(&component))
    if (!section->get_Attr(kSectionCategoryAttr).IsEmptyOrNull()) out.push_back(section);
  for (ui::TComponent* child : component.Children()) CollectCategorySections(*child, out);
}

}  // namespace

tfhRelateSectionRefreshHandler::tfhRelateSectionRefreshHandler(ui::tCommonViewEditForm& form) : form_(form) {
  core::CloseSelf(this, &form);
  std::vector<ui::TSection_Browser*> sections;
  CollectCategorySections(form.Root(), sections);
  // A form without category sections gets no handlers at all, so its section list works as if this
  // object did not exist.
  if (sections.empty() || !sections.front()->Parent()) return;
  // The parent of the first category section is taken as the list, and FillData later searches
  // only below it.
  ui::TComponent* list = sections.front()->Parent();
  list_ = list;
  ui::TDataSet* data = form.DataSet();
  ui::TDravoConnection* connection = data ? data->GetDBConnection() : nullptr;
  std::string table;
  // The category of the form's own table lets FillData tell which end of a relation kind is the
  // other object.
  if (connection && TryGetTableNameByDBObjectName(ui::GetTableName(*data), table))
    category_ = AccObjectCategory(*connection, table);
  core::InstallEventHandler(list, ui::evSectionCheckDataExists,
                            core::EventMethod(this, &tfhRelateSectionRefreshHandler::OnCheckDataExists));
  core::InstallEventHandler(list, ui::evEndRefreshSections,
                            core::EventMethod(this, &tfhRelateSectionRefreshHandler::OnEndRefreshSections));
  if (ui::TDataSourceComponent* main = form.MainDataSource()) {
    ui::AnnounceDataSourceScrolls(*main);
    core::InstallEventHandler(main, ui::evDataSourceScrolled,
                              core::EventMethod(this, &tfhRelateSectionRefreshHandler::OnDataSourceScrolled));
  }
}

void tfhRelateSectionRefreshHandler::OnCheckDataExists(core::TComEvent& event) {
  ui::TDataSet* data = form_.DataSet();
  // A record in insert state is not stored yet, so the relation query is not tried for it.
  if (!answering_ || !data || data->State() == ui::dsInsert) {
    core::PassEvent(event);
    return;
  }
  // Only the first question after a scroll pays for the queries; the later ones read the status
  // that FillData has left on the section.
  if (!computed_) FillData();
  auto* ask = event.DataAs<ui::TSectionDataExistsEvent>();
  ask->Status = ui::SectionStatus(*ask->Section);
  event.Handled = true;
}

// Dropping the computed flag here as well as on a scroll makes the next answered question read the
// database again.
void tfhRelateSectionRefreshHandler::OnEndRefreshSections(core::TComEvent& event) {
  core::PassEvent(event);
  computed_ = false;
  answering_ = false;  // the list asks once per refresh
}

void tfhRelateSectionRefreshHandler::OnDataSourceScrolled(core::TComEvent& event) {
  core::PassEvent(event);
  computed_ = false;
  answering_ = true;
}

// Reads which categories the current object is related to and writes a status on every category
// section of the list. A missing connection, an inactive dataset, a null code or a failed query
// leaves the set empty, so all sections get the no-data status.
void tfhRelateSectionRefreshHandler::FillData() {
  std::set<int> related;
  ui::TDataSet* data = form_.DataSet();
  ui::TDravoConnection* connection = data ? data->GetDBConnection() : nullptr;
  ui::TField* code = data && data->Active() ? data->FindField("КодОбъекта") : nullptr;
  if (connection && code && !code->IsNull()) {
    try {
      // The object may stand at either end of a relation, so both link fields are compared with
      // its code; only the relation types are needed, not the related objects.
      ISelectPtr types = QuerySelect()
                             ->Column(QRName("r", "ТипСвязи"))
                             ->From(std::string(snA_RELAT), "r")
                             ->Where(Or({Compare(QRName("r", kRelFieldFrom), coEqual,
                                                 Parameter("p_main_obj_code", Value(code->get_Value(), "LARGEINT"))),
                                         Compare(QRName("r", kRelFieldTo), coEqual,
                                                 Parameter("p_main_obj_code", Value(code->get_Value(), "LARGEINT")))}));
      ISelectPtr select = QuerySelect()
                              ->Column(SAsterisk("t"))
                              ->From(std::string(snSPR045), "t")
                              ->Where(QRName("t", "ТипСвязи")->In(types));
      std::unique_ptr<ui::TDataSet> rows = connection->CreateDataSet();
      rows->SetRequest(Cursor()->SetSelect(select));
      rows->Open();
      for (rows->First(); !rows->Eof(); rows->Next()) {
        const int to = static_cast<int>(rows->FieldByName(kRelCategoryFieldTo).AsInteger());
        const int from = static_cast<int>(rows->FieldByName(kRelCategoryFieldFrom).AsInteger());
        // The end that is not the form's own category is kept. With an own category of 3, the
        // pairs to 3 from 7 and to 7 from 3 both add 7, while a pair 3 to 3 adds 3 itself.
        related.insert(to == category_ ? from : to);
      }
    } catch (const std::exception& e) {
      // The sections then show that they have nothing; opening one reads its rows anew.
      core::LogPrintLn(std::string("Состояние разделов связей не получено: ") + e.what());
    }
  }
  if (ui::TComponent* list = list_.Get()) {
    // The sections are collected afresh instead of being kept from the constructor, so no pointer
    // to a section removed meanwhile is used.
    std::vector<ui::TSection_Browser*> sections;
    CollectCategorySections(*list, sections);
    for (ui::TSection_Browser* section : sections) {
      const int category = static_cast<int>(section->get_Attr(kSectionCategoryAttr).AsInt64());
      ui::SetSectionStatus(*section, related.count(category) ? ui::ssHasData : ui::ssNoData);
    }
  }
  // Set after a failure too, otherwise every further section of the same refresh would repeat the
  // failing query.
  computed_ = true;
}

}  // namespace qel
