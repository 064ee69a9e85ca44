// What a card section announces on itself (TSection_Browser, tablebrowser.h): the form
// it opens is being prepared ("1HVH5HZPN", payload the TForm*) and the dataset it shows
// is being prepared ("HWTWOAVZX", payload the TDataSet*), so that handlers add their
// columns, requests and presets there; and that it is about to show its records
// ("B216M3NU6", no payload, sent by SectionShowRecords before the section's dataset is
// read), so that handlers store what the records depend on first.
// Opening a section (OpenSection, what the card does when its user opens one):
//  1. a request-limited section (tablebrowser.h) with PostNewMaster posts the card's new
//     record first (what the post raises reaches the caller; the section stays closed);
//  2. at the first opening the section gets a dataset of its table on the card's
//     connection, for a request-limited section linked to the card's record
//     (ui/masterdetail.h), with its record controller, and "HWTWOAVZX" goes out with it;
//  3. at the first opening the section's form is made (a table-browser form around the
//     section's own browser, laid out "View" and announced) and "1HVH5HZPN" goes out
//     with it; the section keeps it (SectionForm);
//  4. the records are shown (SectionShowRecords), at every opening.
// A section with a card layout (TSection_Browser::CardLayout) gets, in step 3, a form of
// that stored frame instead: its "DataSource_Main" is the section's dataset (the linked
// record, shown as a card) or, for a section naming no table, the card's own record (no
// dataset of its own is made). "1HVH5HZPN" goes out before the frame's edit frames bind,
// so that handlers may rename their fields; then, as a card's own edit frames are, each
// is made read-only when the card only shows its record, announced with "860UMJB6K"
// (payload the card) and makes its input controller. A frame
// the store does not hold raises EFormError naming it.
// A new row of a request-limited section's dataset takes, as fixed presets, the card
// record's values of the link's fields. For each, "4ZFWLG5YL" goes out on the dataset
// first (payload TFieldQuestion, Answer true on entry): a handler answering false leaves
// that field to the row's other presets, editable.
// A section is also asked for its layout kind ("KR1DC9QJ4", payload TSectionLayoutKindEvent):
// the kind of layout its browser takes, for a link section the related table. A handler
// writes LayoutKind and marks the event handled; unanswered, the section's "LayoutKind"
// attribute is the answer.
#pragma once

#include <string>

namespace ui {

class TDataSet;
class TForm;
class TSection_Browser;

extern const char* const evSectionPrepareForm;     // "1HVH5HZPN"
extern const char* const evSectionPrepareDataSet;  // "HWTWOAVZX"
extern const char* const evSectionShowRecords;     // "B216M3NU6"
extern const char* const evSectionLayoutKind;      // "KR1DC9QJ4"
extern const char* const evSectionFieldFromMaster;  // "4ZFWLG5YL" (on the section's dataset; TFieldQuestion)

struct TSectionLayoutKindEvent {
  TSection_Browser* Section = nullptr;
  std::string LayoutKind;
};

void SectionPrepareForm(TSection_Browser& section, TForm& form);
void SectionPrepareDataSet(TSection_Browser& section, TDataSet& dataSet);
// Sends "B216M3NU6" on the section, then reads the section's dataset: opens it, or reads
// an open one again. A section without a dataset only sends the event.
void SectionShowRecords(TSection_Browser& section);
// See the header's note. A section outside a card, or whose card has no dataset or
// connection, fails the core framework's contract.
TForm& OpenSection(TSection_Browser& section);
// Sends "KR1DC9QJ4" on the section (see the header's note); "" when it has none.
std::string SectionLayoutKind(TSection_Browser& section);

}  // namespace ui
