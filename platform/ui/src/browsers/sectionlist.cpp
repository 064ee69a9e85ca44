#include "ui/sectionlist.h"

#include <vector>

#include "core/events.h"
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

void CollectSections(TComponent& component, std::vector<TSection_Browser*>& out) {
  if (auto* section = dynamic_cast<TSection_Browser*>(&component)) out.push_back(section);
  for (TComponent* child : component.Children()) CollectSections(*child, out);
}

// Follows the source's dataset and sends "2A2JY10EF" on the source after each scroll.
class TDataSourceScrollAnnouncer : public core::TWBaseClass {
 public:
  explicit TDataSourceScrollAnnouncer(TDataSourceComponent& source) : source_(source) {
    core::InstallEventHandler(&source, evDataSourceDataSetChange, core::TEventHandler([this](core::TComEvent& e) {
                                core::PassEvent(e);
                                Follow();
                              }));
    Follow();
  }
  const char* ClassName() const override { return "TDataSourceScrollAnnouncer"; }

 private:
  void Follow() {
    TDataSet* data = source_.DataSet();
    if (data == followed_.Get()) return;
    followed_ = data;
    if (data)
      core::InstallEventHandler(data, evDataSetAfterScroll, core::TEventHandler([this, data](core::TComEvent& e) {
                                  core::PassEvent(e);
                                  if (followed_.Get() == data) core::SendEvent(&source_, evDataSourceScrolled, nullptr);
                                }));
  }
  TDataSourceComponent& source_;
  core::TSafeRef<TDataSet> followed_;
};

}  // namespace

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
  for (TSection_Browser* section : sections) {
    TSectionDataExistsEvent ask{section, SectionStatus(*section)};
    if (core::SendEvent(&list, evSectionCheckDataExists, &ask)) SetSectionStatus(*section, ask.Status);
  }
  core::SendEvent(&list, evEndRefreshSections, nullptr);
}

void AnnounceDataSourceScrolls(TDataSourceComponent& source) {
  if (source.get_AttrObject(kScrollAnnouncerAttr)) return;
  source.set_Attr(kScrollAnnouncerAttr, new TDataSourceScrollAnnouncer(source), true);
}

}  // namespace ui
