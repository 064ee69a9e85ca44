#include "qel/incidents/crimeaccobjectsections.h"

#include "core/events.h"
#include "qel/core/accobjectsections.h"
#include "qel/incidents/criminalpoliceedition.h"
#include "ui/card.h"
#include "ui/dataset.h"

namespace qel {

namespace {

void OnCollectLinkSections(void*, core::TComEvent& event) {
  core::PassEvent(event);  // the standard sections first
  auto* data = event.DataAs<TEvent_CollectLinkSections>();
  const auto& build = AccObjectSectionSlots().BuildAccObjectRelationSection;
  if (!build || !data->Form || !data->List || !data->Form->DataSet()) return;
  ui::TDravoConnection* connection = data->Form->DataSet()->GetDBConnection();
  if (!connection || !FindDBSpecificityHandler(*connection, kCriminalPoliceEdition)) return;
  struct TCrimeSection {
    const char* Table;
    const char* Caption;
  };
  for (const TCrimeSection& s : {TCrimeSection{"O_INFO", "Оперинформация"}, TCrimeSection{"O_OPF", "ОПФ"},
                                 TCrimeSection{"O_DELO", "ДОУ"}})
    build(*data->List, data->Form->MainDataSource(), data->Category, s.Table, s.Caption);
}

const core::TEventHandler& CollectLinkSectionsHandler() {
  static const core::TEventHandler handler = core::ProcToEventHandler(&OnCollectLinkSections);
  return handler;
}

}  // namespace

void InstallEventHandler_BuildAccObjectSections(bool install) {
  core::SetupAppEventHandler(evCollectLinkSections, CollectLinkSectionsHandler(), install);
}

}  // namespace qel
