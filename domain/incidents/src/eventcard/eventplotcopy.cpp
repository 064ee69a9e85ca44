/*
 * Lets the duty officer's summary take over the event's plot at the press of a button. The
 * constructor finds the button and the two datasets on the form and enables the button by the duty
 * status of the connection. A click ends the current edit, reads the plot, puts the summary into
 * an editing state if needed and appends the text without posting it.
 */
#include "qel/incidents/eventplotcopy.h"

#include "core/events.h"
#include "qel/core/domainpredicates.h"
#include "qel/incidents/dutycontrols.h"
#include "qel/incidents/eventplot.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/form.h"

namespace qel {

namespace {

const char* const fSummaryText = "Text";
constexpr int kDutyStatusMayCopy = 7;

ui::TDataSet* DataSetOfSource(ui::tCommonViewEditForm& form, const char* name) {
  auto* source = form.FindComponentAs<ui::TDataSourceComponent>(name);
  return source ? source->DataSet() : nullptr;
}

}  // namespace

std::string SummaryWithPlot(const std::string& summary, const std::string& plot) {
  // Existing text is kept and the plot goes on a new line: "A" and "B" give "A\rB", while an empty
  // summary gives "B" with no leading break.
  return summary.empty() ? plot : summary + "\r" + plot;
}

TFHEvent_Button_CopyFabula::TFHEvent_Button_CopyFabula(ui::tCommonViewEditForm& form)
    : ui::TCommonViewEditFormHandler(form),
      button_(form.FindComponentAs<ui::TWActionsButton>(kCopyPlotButton)),
      summary_(DataSetOfSource(form, kDutySourcePlot)),
      plot_(DataSetOfSource(form, kPlotDataSource)) {
  ui::TWActionsButton* button = button_.Get();
  if (!button) return;
  // Decided once, when the card is built; without a connection the button is disabled.
  button->Enabled = GetConnection() && GetDchRightStatus(*GetConnection()) == kDutyStatusMayCopy;
  core::InstallEventHandler(button, ui::evControlClick, core::EventMethod(this, &TFHEvent_Button_CopyFabula::OnClick));
}

TFHEvent_Button_CopyFabula::~TFHEvent_Button_CopyFabula() {
  if (ui::TWActionsButton* button = button_.Get())
    core::RemoveEventHandler(button, ui::evControlClick, core::EventMethod(this, &TFHEvent_Button_CopyFabula::OnClick));
}

void TFHEvent_Button_CopyFabula::OnClick(core::TComEvent&) {
  // An edit in progress ends first, so the plot copied is the one the person sees.
  Form().FocusNextControl();
  ui::TDataSet* summary = summary_.Get();
  ui::TDataSet* plot = plot_.Get();
  if (!summary || !plot || !plot->Active()) return;
  const ui::TField* plotField = plot->FindField(kPlotField);
  // An empty plot ends the click before the summary is touched, so no blank row is appended.
  if (!plotField || ui::SFieldIsNull(*plotField)) return;
  const std::string text = plotField->AsString();
  // A summary already being edited is continued; otherwise an empty dataset gets a new row and a
  // filled one has its current row opened.
  if (summary->State() != ui::dsEdit && summary->State() != ui::dsInsert) {
    if (summary->IsEmpty())
      summary->Append();
    else
      summary->Edit();
  }
  ui::TField& target = summary->FieldByName(fSummaryText);
  target.set_Value(core::Variant(SummaryWithPlot(ui::SFieldIsNull(target) ? std::string() : target.AsString(), text)));
}

}  // namespace qel
