/*
 * Tracks whether section browsers have data and reports the scrolling of a data source. A refresh
 * collects the section browsers under a component, asks about each by event, stores the answers as
 * attributes and finishes with a closing event. Separately, an announcer object attached to a data
 * source follows whichever data set the source currently has and turns that data set's scrolls
 * into events on the source.
 */
#include "ui/sectionlist.h"

#include <vector>

#include "core/events.h"
#include "core/saferef.h"
#include "ui/dataset.h"
#include "ui/form.h"
#include "ui/tablebrowser.h"

namespace ui {

const char* const evSectionCheckDataExists = "EN1FA01RC";
const char* const evEndRefreshSections = "UN077OAX";
const char* const evDataSourceScrolled = "2A2JY10EF";

namespace {

constexpr const char* kSectionStatusAttr = "SectionStatus";
constexpr const char* kScrollAnnouncerAttr = "DataSourceScrollAnnouncer";

// Depth first, with the starting component included. The walk goes on below a section it has
// found, so nested sections are collected too.
void CollectSections(TComponent& component, std::vector<TSection_Browser*>& out) {
  if (auto* section = dynamic_cast<TSection_Browser*>(&component)) out.push_back(section);
  for (TComponent* child : component.Children()) CollectSections(*child, out);
}

// Follows the source's dataset and sends "2A2JY10EF" on the source after each scroll. It
// belongs to the source; the handlers it installs are skipped once it is gone.
class TDataSourceScrollAnnouncer : public core::TWBaseClass {
 public:
  explicit TDataSourceScrollAnnouncer(TDataSourceComponent& source) : source_(source) {
    core::InstallEventHandler(&source, evDataSourceDataSetChange,
                              core::EventMethod(this, &TDataSourceScrollAnnouncer::OnDataSetChange));
    // The data set the source already has is picked up here, as only later changes reach
    // OnDataSetChange.
    Follow();
  }
  const char* ClassName() const override { return "TDataSourceScrollAnnouncer"; }

 private:
  void OnDataSetChange(core::TComEvent& event) {
    core::PassEvent(event);
    Follow();
  }
  void OnScroll(core::TComEvent& event) {
    core::PassEvent(event);
    // Only scrolls of the data set being followed are announced; an event with another object is
    // passed on and otherwise ignored.
    if (event.EventObject && event.EventObject == followed_.Get())
      core::SendEvent(&source_, evDataSourceScrolled, nullptr);
  }
  // Moves the scroll handler from the old data set to the new one. The early return for an
  // unchanged data set prevents a second handler, which would announce each scroll twice. Either
  // side may be null.
  void Follow() {
    TDataSet* data = source_.DataSet();
    if (data == followed_.Get()) return;
    if (TDataSet* left = followed_.Get())
      core::RemoveEventHandler(left, evDataSetAfterScroll, core::EventMethod(this, &TDataSourceScrollAnnouncer::OnScroll));
    followed_ = data;
    if (data)
      core::InstallEventHandler(data, evDataSetAfterScroll, core::EventMethod(this, &TDataSourceScrollAnnouncer::OnScroll));
  }
  TDataSourceComponent& source_;
  core::TSafeRef<TDataSet> followed_;
};

}  // namespace

// A section that was never given a status reads as ssUnknown.
TSectionStatus SectionStatus(const TSection_Browser& section) {
  const core::Variant value = section.get_Attr(kSectionStatusAttr);
  return value.IsEmptyOrNull() ? ssUnknown : static_cast<TSectionStatus>(value.AsInt64());
}

void SetSectionStatus(TSection_Browser& section, TSectionStatus status) {
  section.set_Attr(kSectionStatusAttr, core::Variant(int(status)));
}

void RefreshSectionStatuses(TComponent& list) {
  std::vector<TSection_Browser*> sections;
  CollectSections(list, sections);
  // The pointers were collected beforehand, so the handlers called here must not destroy a section
  // that is still to come.
  for (TSection_Browser* section : sections) {
    // The question starts out with the current status, so a handler that does not set one leaves
    // it as it was. When the send returns false nothing is stored.
    TSectionDataExistsEvent ask{section, SectionStatus(*section)};
    if (core::SendEvent(&list, evSectionCheckDataExists, &ask)) SetSectionStatus(*section, ask.Status);
  }
  core::SendEvent(&list, evEndRefreshSections, nullptr);
}

void AnnounceDataSourceScrolls(TDataSourceComponent& source) {
  // The attribute also marks the source as announced, so repeated calls do not add a second
  // announcer.
  if (source.get_AttrObject(kScrollAnnouncerAttr)) return;
  source.set_Attr(kScrollAnnouncerAttr, new TDataSourceScrollAnnouncer(source), true);
}

}  // namespace ui
