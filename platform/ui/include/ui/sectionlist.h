// Section lists of a card (a component holding browser sections, TSection_Browser) and
// the status each section shows before it is opened: 0 unknown, 1 no data of its kind,
// 2 data. RefreshSectionStatuses asks, for every section of the list, "EN1FA01RC" on the
// list (payload TSectionDataExistsEvent): a handler that knows sets Status and marks the
// event handled; an unanswered section keeps its status. Then "UN077OAX" goes out on the
// list: the refresh is over (no payload).
//
// A data source announces that its dataset moved to another record with "2A2JY10EF" on
// the source (no payload), once AnnounceDataSourceScrolls is called for it; the source's
// later datasets are followed too.
//
//   ui::RefreshSectionStatuses(*card.FindComponent("SectionListLinks"));
//   int status = ui::SectionStatus(*section);
#pragma once

#include <cstdint>

namespace ui {

class TComponent;
class TDataSourceComponent;
class TSection_Browser;

extern const char* const evSectionCheckDataExists;  // "EN1FA01RC" (on the list; TSectionDataExistsEvent)
extern const char* const evEndRefreshSections;      // "UN077OAX" (on the list)
extern const char* const evDataSourceScrolled;      // "2A2JY10EF" (on the data source)

enum TSectionStatus : std::uint8_t { ssUnknown = 0, ssNoData = 1, ssHasData = 2 };

struct TSectionDataExistsEvent {
  TSection_Browser* Section = nullptr;
  TSectionStatus Status = ssUnknown;
};

TSectionStatus SectionStatus(const TSection_Browser& section);
void SetSectionStatus(TSection_Browser& section, TSectionStatus status);

// Asks every section of the list (depth first) and ends with "UN077OAX".
void RefreshSectionStatuses(TComponent& list);

// Makes the source send "2A2JY10EF" after each scroll of its dataset; once per source.
void AnnounceDataSourceScrolls(TDataSourceComponent& source);

}  // namespace ui
