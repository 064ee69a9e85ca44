// The link of a card's browser (a section or a frame's table browser) to the card's record:
// its rows are those whose DetailFields equal the MasterFields of the card's current record
// (ui/masterdetail.h), and a new row takes the card record's values of the linked fields
// as fixed presets. For each, "4ZFWLG5YL" (evSectionFieldFromMaster, ui/section.h) goes out
// on the rows first: a handler answering false leaves that field to the row's other presets.
#pragma once

namespace ui {

class TDataSet;
class TTableBrowser;

// Links rows (the browser's dataset, not yet open) to master by the browser's field lists.
// Field lists the link refuses fail as AttachMasterDetail does.
void LinkBrowserRowsToCard(const TTableBrowser& browser, TDataSet& rows, TDataSet& master);

}  // namespace ui
