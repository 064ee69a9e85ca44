/*
 * Adds sections to the cards of accounting objects, but only on connections where the criminal
 * police edition is found. Two application events drive it: one collects link sections and gets
 * three more tables, the other collects property sections and gets the covers section for certain
 * object tables. The covers section is filled by TSHCoverRequest, which builds its query from the
 * current record of the card.
 */
#include "qel/incidents/crimeaccobjectsections.h"

#include <memory>

#include "core/casefold.h"
#include "core/events.h"
#include "qel/core/accobjectsections.h"
#include "qel/core/sectionhandlers.h"
#include "qel/incidents/criminalpoliceedition.h"
#include "sqlmodel/fluent.h"
#include "ui/card.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/tablebrowser.h"

namespace qel {

namespace {

// A missing form, dataset or connection counts as not being the edition, so callers may pass a
// null form. After a true result the form and its dataset are known to exist, which
// OnCollectPropertySections relies on.
bool IsEditionCard(ui::tCommonViewEditForm* form) {
  ui::TDravoConnection* connection = form && form->DataSet() ? form->DataSet()->GetDBConnection() : nullptr;
  return connection && FindDBSpecificityHandler(*connection, kCriminalPoliceEdition);
}

void OnCollectLinkSections(void*, core::TComEvent& event) {
  core::PassEvent(event);  // the standard sections first
  auto* data = event.DataAs<TEvent_CollectLinkSections>();
  const auto& build = AccObjectSectionSlots().BuildAccObjectRelationSection;
  // The builder is a slot that may be empty; then no link sections are added here.
  if (!build || !data->List || !IsEditionCard(data->Form)) return;
  struct TCrimeSection {
    const char* Table;
    const char* Caption;
  };
  // The sections are built in the order of this list, after the standard ones.
  for (const TCrimeSection& s : {TCrimeSection{"O_INFO", "Оперинформация"}, TCrimeSection{"O_OPF", "ОПФ"},
                                 TCrimeSection{"O_DELO", "ДОУ"}})
    build(*data->List, data->Form->MainDataSource(), data->Category, s.Table, s.Caption);
}

const core::TEventHandler& CollectLinkSectionsHandler() {
  // One static handler serves both installing and removing, so the removal is given the same
  // handler that was installed.
  static const core::TEventHandler handler = core::ProcToEventHandler(&OnCollectLinkSections);
  return handler;
}

// The covers of the card's object.
class TSHCoverRequest : public TSectHAddRequest {
 public:
  using TSectHAddRequest::TSectHAddRequest;
  const char* ClassName() const override { return "TSHCoverRequest"; }
  stmtree::ICursorSpecificationPtr GetRequest() override {
    using namespace stmtree;
    ui::TDataSet* card = DataSource() ? DataSource()->DataSet() : nullptr;
    // With no open card or no such field, the code stays NULL. The request is still valid, but an
    // equality with NULL matches nothing, so the section comes out empty instead of failing.
    ui::TField* code = card && card->Active() ? card->FindField("КодОбъекта") : nullptr;
    const core::Variant object = code ? code->get_Value() : core::Variant::Null();
    ISelectPtr select = QuerySelect()->Column(SAsterisk("c"))->From("PSVD_COV", "c");
    // The object code goes in as a named parameter and not as fixed text in the condition.
    select->Where(
        Compare(QRName("c", "КодОбъекта"), coEqual, Parameter(kCoverSectionLinkParam, Value(object, "LARGEINT"))));
    return Cursor()->SetSelect(select);
  }
};

void OnCollectPropertySections(void*, core::TComEvent& event) {
  auto* data = event.DataAs<TEvent_CollectPropertySections>();
  if (!data->List || !IsEditionCard(data->Form)) return;
  const std::string object = data->Form->DataSet()->GetTableName();
  bool covered = false;
  // The table name is compared without regard to case, and one match is enough. Cards of other
  // tables get no covers section.
  for (const char* name : {"OBJECT_PERSON", "OBJECT_ORGANIZATION", "OBJECT_ADDRESS", "OBJECT_OPF"})
    covered = covered || core::SameText(object, name);
  if (!covered) return;
  auto made = std::make_unique<ui::TSection_Browser>("Section_PSVD_COV");
  made->Caption = "Прикрытие";
  made->TableName = "PSVD_COV";
  made->Section = "PSVD_COV";
  made->set_Attr(ui::kLayoutKindAttr, core::Variant(kCoverSectionLayoutKind));
  // Add takes ownership of the section and returns the placed one, which the request handler on
  // the next line needs.
  ui::TSection_Browser* placed = data->List->Add(std::move(made));
  new TSHCoverRequest(*placed, data->Form->MainDataSource());
}

const core::TEventHandler& CollectPropertySectionsHandler() {
  static const core::TEventHandler handler = core::ProcToEventHandler(&OnCollectPropertySections);
  return handler;
}

}  // namespace

void InstallEventHandler_BuildAccObjectSections(bool install) {
  core::SetupAppEventHandler(evCollectLinkSections, CollectLinkSectionsHandler(), install);
  core::SetupAppEventHandler(evCollectPropertySections, CollectPropertySectionsHandler(), install);
}

}  // namespace qel
