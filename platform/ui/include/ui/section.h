// What a card section announces on itself (TSection_Browser, tablebrowser.h): the form
// it opens is being prepared ("1HVH5HZPN", payload the TForm*) and the dataset it shows
// is being prepared ("HWTWOAVZX", payload the TDataSet*), so that handlers add their
// columns, requests and presets there; and that it is about to show its records
// ("B216M3NU6", no payload, sent by SectionShowRecords before the section's dataset is
// read), so that handlers store what the records depend on first.
#pragma once

namespace ui {

class TDataSet;
class TForm;
class TSection_Browser;

extern const char* const evSectionPrepareForm;     // "1HVH5HZPN"
extern const char* const evSectionPrepareDataSet;  // "HWTWOAVZX"
extern const char* const evSectionShowRecords;     // "B216M3NU6"

void SectionPrepareForm(TSection_Browser& section, TForm& form);
void SectionPrepareDataSet(TSection_Browser& section, TDataSet& dataSet);
// Sends "B216M3NU6" on the section, then reads the section's dataset: opens it, or reads
// an open one again. A section without a dataset only sends the event.
void SectionShowRecords(TSection_Browser& section);

}  // namespace ui
