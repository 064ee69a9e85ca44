/*
 * Turns the events of whichever dataset a data source currently shows into events of the data
 * source itself, so listeners need not move their handlers when the dataset is swapped. Follow
 * installs the dataset handlers and Leave removes them; OnDataSetChange runs the two in that
 * order. The On... methods pass the incoming event on first and then send the matching
 * evDataLink... event to the source. AttachDataLink keeps one wrapper per source, stored as an
 * attribute of it.
 */
#include "ui/datalink.h"

#include "core/events.h"
#include "ui/dataset.h"
#include "ui/form.h"

namespace ui {

const char* const evDataLinkScrolled = "B4C0J1ZNR";
const char* const evDataLinkLayoutChanged = "CXSM5P18N";
const char* const evDataLinkRecordChanged = "9CEGAEQX3";
const char* const evDataLinkEditingChanged = "JXP02B3C8";

namespace {
const char* const kDataLinkAttr = "J2DTLNKW1";
}

tDataLinkEventWraper::tDataLinkEventWraper(TDataSourceComponent& source) : source_(&source) {
  core::InstallEventHandler(&source, evDataSourceDataSetChange,
                            core::EventMethod(this, &tDataLinkEventWraper::OnDataSetChange));
  Follow();
}

tDataLinkEventWraper::~tDataLinkEventWraper() {
  Leave();
  if (TDataSourceComponent* source = source_.Get())
    core::RemoveEventHandler(source, evDataSourceDataSetChange,
                             core::EventMethod(this, &tDataLinkEventWraper::OnDataSetChange));
}

// Starts listening to the source's present dataset. With no source or no dataset nothing is
// installed and dataSet_ stays empty, which makes the next Leave a no-op.
void tDataLinkEventWraper::Follow() {
  TDataSourceComponent* source = source_.Get();
  TDataSet* dataSet = source ? source->DataSet() : nullptr;
  dataSet_ = dataSet;
  if (!dataSet) return;
  // The starting point for OnScroll's distance; a closed dataset counts as record 0.
  lastRecNo_ = dataSet->Active() ? dataSet->RecNo() : 0;
  core::InstallEventHandler(dataSet, evDataSetAfterScroll, core::EventMethod(this, &tDataLinkEventWraper::OnScroll));
  core::InstallEventHandler(dataSet, evDataSetAfterOpen, core::EventMethod(this, &tDataLinkEventWraper::OnOpen));
  core::InstallEventHandler(dataSet, evDataSetFieldChange,
                            core::EventMethod(this, &tDataLinkEventWraper::OnFieldChange));
  core::InstallEventHandler(dataSet, evDataSetStateChange,
                            core::EventMethod(this, &tDataLinkEventWraper::OnStateChange));
}

// Works on the remembered dataSet_, not on source->DataSet(): by the time the source reports a
// change it may already show the new dataset, and the old one would keep its handlers.
void tDataLinkEventWraper::Leave() {
  TDataSet* dataSet = dataSet_.Get();
  dataSet_.Clear();
  if (!dataSet) return;
  core::RemoveEventHandler(dataSet, evDataSetAfterScroll, core::EventMethod(this, &tDataLinkEventWraper::OnScroll));
  core::RemoveEventHandler(dataSet, evDataSetAfterOpen, core::EventMethod(this, &tDataLinkEventWraper::OnOpen));
  core::RemoveEventHandler(dataSet, evDataSetFieldChange,
                           core::EventMethod(this, &tDataLinkEventWraper::OnFieldChange));
  core::RemoveEventHandler(dataSet, evDataSetStateChange,
                           core::EventMethod(this, &tDataLinkEventWraper::OnStateChange));
}

void tDataLinkEventWraper::OnDataSetChange(core::TComEvent& event) {
  core::PassEvent(event);
  Leave();
  Follow();
  // The new dataset's record is the one the source now shows.
  if (TDataSourceComponent* source = source_.Get()) core::SendEvent(source, evDataLinkRecordChanged, nullptr);
}

void tDataLinkEventWraper::OnScroll(core::TComEvent& event) {
  core::PassEvent(event);
  TDataSet* dataSet = dataSet_.Get();
  TDataSourceComponent* source = source_.Get();
  if (!dataSet || !source) return;
  const int recNo = dataSet->RecNo();
  // Signed number of records moved: from record 5 to 8 gives 3, from 8 back to 5 gives -3.
  // lastRecNo_ is updated before sending, so a scroll caused by a listener is measured from here.
  int distance = recNo - lastRecNo_;
  lastRecNo_ = recNo;
  core::SendEventEx(source, evDataLinkScrolled, &distance,
                    [source](core::TComEvent&) { core::SendEvent(source, evDataLinkRecordChanged, nullptr); });
}

void tDataLinkEventWraper::OnOpen(core::TComEvent& event) {
  core::PassEvent(event);
  // The first scroll after opening is measured from 0, so landing on record 1 reports a distance
  // of 1.
  lastRecNo_ = 0;
  if (TDataSourceComponent* source = source_.Get()) core::SendEvent(source, evDataLinkLayoutChanged);
}

void tDataLinkEventWraper::OnFieldChange(core::TComEvent& event) {
  core::PassEvent(event);
  // Hands on the event's data, so a listener can tell which field changed; the senders above pass
  // null to mean the record as a whole.
  if (TDataSourceComponent* source = source_.Get()) core::SendEvent(source, evDataLinkRecordChanged, event.Data);
}

void tDataLinkEventWraper::OnStateChange(core::TComEvent& event) {
  core::PassEvent(event);
  if (TDataSourceComponent* source = source_.Get()) core::SendEvent(source, evDataLinkEditingChanged);
}

// Can be called repeatedly for one source: later calls return the wrapper made by the first, so
// events are not sent twice.
tDataLinkEventWraper& AttachDataLink(TDataSourceComponent& source) {
  if (auto* existing = dynamic_cast<tDataLinkEventWraper*>(source.get_AttrObject(kDataLinkAttr))) return *existing;
  auto* wrapper = new tDataLinkEventWraper(source);
  source.set_Attr(kDataLinkAttr, wrapper, true);
  return *wrapper;
}

}  // namespace ui
