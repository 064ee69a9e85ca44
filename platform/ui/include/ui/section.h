// What a card section announces on itself (TSection_Browser, tablebrowser.h): the form
// it opens is being prepared ("1HVH5HZPN", payload the TForm*) and the dataset it shows
// is being prepared ("HWTWOAVZX", payload the TDataSet*), so that handlers add their
// columns, requests and presets there.
#pragma once

namespace ui {

class TDataSet;
class TForm;
class TSection_Browser;

extern const char* const evSectionPrepareForm;     // "1HVH5HZPN"
extern const char* const evSectionPrepareDataSet;  // "HWTWOAVZX"

void SectionPrepareForm(TSection_Browser& section, TForm& form);
void SectionPrepareDataSet(TSection_Browser& section, TDataSet& dataSet);

}  // namespace ui
