#include "ui/section.h"

#include <memory>
#include <string>
#include <vector>

#include "core/events.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "core/saferef.h"
#include "ui/browserlayout.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/masterdetail.h"
#include "ui/recordcontroller.h"
#include "ui/tablebrowser.h"
#include "ui/tablebrowserform.h"
#include "cards/browserlink.h"
#include "messages.h"

namespace ui {

const char* const evSectionPrepareForm = "1HVH5HZPN";
const char* const evSectionPrepareDataSet = "HWTWOAVZX";
const char* const evSectionShowRecords = "B216M3NU6";
const char* const evSectionLayoutKind = "KR1DC9QJ4";
const char* const evSectionFieldFromMaster = "4ZFWLG5YL";

namespace {

// The form of a section with a card layout: the stored frame over the dataset it edits,
// under the data source name a card's edit frames use.
std::unique_ptr<TForm> MakeCardLayoutForm(TSection_Browser& section, TDataSet& edited) {
  auto form = std::make_unique<TForm>("SectionCard_" + section.Name());
  form->Caption = section.Caption;
  form->Root().Add(std::make_unique<TDataSourceComponent>("DataSource_Main"))->LinkedDataSet = &edited;
  if (!LoadFrameResource(section.CardLayout, form->Root()))
    throw EFormError(core::Format(kFrameResourceNotFound, {section.CardLayout}));
  return form;
}

}  // namespace

void SectionPrepareForm(TSection_Browser& section, TForm& form) {
  core::SendEvent(&section, evSectionPrepareForm, &form);
}

void SectionPrepareDataSet(TSection_Browser& section, TDataSet& dataSet) {
  core::SendEvent(&section, evSectionPrepareDataSet, &dataSet);
}

void SectionShowRecords(TSection_Browser& section) {
  core::SendEvent(&section, evSectionShowRecords);
  TDataSet* dataSet = section.DataSet();
  if (!dataSet) return;
  if (dataSet->Active())
    dataSet->Requery();
  else
    dataSet->Open();
}

std::string SectionLayoutKind(TSection_Browser& section) {
  TSectionLayoutKindEvent ask{&section, {}};
  core::SendEventEx(&section, evSectionLayoutKind, &ask,
                    [&ask, &section](core::TComEvent&) { ask.LayoutKind = section.LayoutKind(); });
  return ask.LayoutKind;
}

}  // namespace ui

namespace ui {

TForm& OpenSection(TSection_Browser& section) {
  tCommonViewEditForm* card = FindCardOf(&section);
  TDataSet* master = card ? card->DataSet() : nullptr;
  TDravoConnection* connection = master ? master->GetDBConnection() : nullptr;
  core::Contract(connection != nullptr, "Раздел \"" + section.Name() + "\" открыт вне карточки с набором данных");
  if (section.IsRequestLimited() && section.PostNewMaster && master->State() == dsInsert) master->Post();

  // A card layout without a table of its own edits the card's record itself.
  const bool ownRows = !section.HasCardLayout() || !section.TableName.empty();
  if (ownRows && !section.DataSet()) {
    std::unique_ptr<TDataSet> rows = CreateDataSet(*connection, section.TableName);
    if (section.IsRequestLimited()) LinkBrowserRowsToCard(section, *rows, *master);
    // Its new rows take presets: the dataset gets its record controller before handlers see it.
    CreateRecordController(*rows);
    TDataSet& prepared = *rows;
    section.SetDataSet(std::move(rows));
    SectionPrepareDataSet(section, prepared);
  }

  if (!section.SectionForm() && section.HasCardLayout()) {
    TDataSet& edited = section.DataSet() ? *section.DataSet() : *master;
    std::unique_ptr<TForm> form = MakeCardLayoutForm(section, edited);
    TForm& made = *form;
    section.SetSectionForm(std::move(form));
    // Handlers rename or add to the layout's edit frames before the frames bind.
    SectionPrepareForm(section, made);
    // The layout's edit frames are the card's too: a card that only shows its record shows
    // them read-only, and they are announced as the card's own are, with their final names.
    for (TEditFrame* frame : made.EditFrames()) {
      if (auto* edit = dynamic_cast<TDBEditFrame*>(frame); edit && card->ReadOnly()) edit->ReadOnly = true;
      TEditFramePreparedEvent prepared{frame, card};
      core::SendEvent(nullptr, evEditFramePrepared, &prepared);
    }
    CreateRecordController(edited);
    for (TEditFrame* frame : made.EditFrames())
      if (auto* edit = dynamic_cast<TDBEditFrame*>(frame)) edit->ResetControl();
  }

  if (!section.SectionForm()) {
    auto form = std::make_unique<TTableBrowserForm>(false);
    form->SetBrowser(&section);
    form->Caption = section.Caption;
    if (!section.Grid()) section.SetGrid(std::make_unique<TBrowserGrid>("Grid"));
    if (section.LayoutName.empty()) ApplyLayout(section, kViewMode);
    section.Announce();
    TForm& made = *form;
    section.SetSectionForm(std::move(form));
    SectionPrepareForm(section, made);
  }

  SectionShowRecords(section);
  return *section.SectionForm();
}

}  // namespace ui
