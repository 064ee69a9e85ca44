/*
 * Builds a row of controls in the card's bottom area by nesting panels: each control is docked
 * right in the current container, and a borderless panel filling the rest becomes the container
 * for the next one. One TButtonsPanel is kept as an attribute of the card, so separate callers
 * extend the same row. TFHBottomButton adds one button to that row and routes its click and the
 * record preparation event to its own methods.
 */
#include "qel/core/buttonspanel.h"

#include "core/events.h"
#include "core/exceptions.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/frameresource.h"
#include "ui/recordcontroller.h"
#include "ui/textmetric.h"

namespace qel {

namespace {

std::unique_ptr<ui::TPanel> BorderlessPanel(const std::string& name) {
  auto panel = std::make_unique<ui::TPanel>(name);
  panel->Bevel = false;
  panel->Align = ui::alClient;
  return panel;
}

// Places the aligned children of the component and, in turn, theirs.
void RealignTree(ui::TComponent& component) {
  // The parent is placed first, because the places of its children depend on the size it gets
  // here.
  component.Realign();
  for (ui::TComponent* child : component.Children()) RealignTree(*child);
}

}  // namespace

TButtonsPanel::TButtonsPanel(ui::tCommonViewEditForm& card) : card_(card) {
  ui::TComponent* area = card.FindComponent(kCardBottomArea);
  core::ContractFmt(area != nullptr, "У карточки нет панели кнопок %s", {std::string(kCardBottomArea)});
  // The standard buttons keep a little room on their left.
  for (ui::TComponent* child : area->Children())
    if (child->Align == ui::alRight) child->MarginLeft = 3;
  root_ = container_ = area->Add(BorderlessPanel("Panel_BottomButtons"));
  RealignTree(*area);
}

TButtonsPanel& TButtonsPanel::GetButtonsPanel(ui::tCommonViewEditForm& card) {
  if (auto* panel = dynamic_cast<TButtonsPanel*>(card.get_AttrObject(kButtonsPanelAttr))) return *panel;
  std::unique_ptr<TButtonsPanel> made(new TButtonsPanel(card));
  TButtonsPanel* raw = made.get();
  // The unique_ptr gives up the object here, so raw is taken beforehand; later calls find the
  // panel through this attribute.
  card.set_Attr(kButtonsPanelAttr, made.release(), true);
  return *raw;
}

ui::TWActionsButton& TButtonsPanel::AddButton(const std::string& caption) {
  // AddControl raises made_ afterwards, hence the + 1: with made_ at 0 the button is
  // Button_Bottom1 and the panel left beside it Panel_BottomButtons1.
  auto button = std::make_unique<ui::TWActionsButton>("Button_Bottom" + std::to_string(made_ + 1));
  button->Caption = caption;
  button->Width = ui::TextWidth(caption) + kButtonCaptionRoom;
  return static_cast<ui::TWActionsButton&>(AddControl(std::move(button)));
}

ui::TComponent& TButtonsPanel::AddFromResource(const std::string& resourceId) {
  return AddControl(ui::ReadFrameResource(resourceId));
}

ui::TComponent& TButtonsPanel::AddControl(std::unique_ptr<ui::TComponent> control) {
  // Controls read from a resource count too, so a caption button added after one resource control
  // is Button_Bottom2.
  ++made_;
  control->Align = ui::alRight;
  control->MarginLeft = 3;
  control->MarginTop = 0;
  control->MarginRight = 3;
  control->MarginBottom = 0;
  control->TabOrder = 1;
  ui::TComponent& added = *container_->Add(std::move(control));
  // What is left of the container becomes the place of the next control.
  std::unique_ptr<ui::TPanel> rest = BorderlessPanel("Panel_BottomButtons" + std::to_string(made_));
  rest->TabOrder = 0;
  // Each later control lands further left: the second one docks right inside the panel that the
  // first one left free.
  container_ = container_->Add(std::move(rest));
  if (ui::TComponent* area = card_.FindComponent(kCardBottomArea)) RealignTree(*area);
  return added;
}

TFHBottomButton::TFHBottomButton(ui::tCommonViewEditForm& card, const std::string& caption)
    : ui::TCommonViewEditFormHandler(card), button_(&TButtonsPanel::GetButtonsPanel(card).AddButton(caption)) {
  core::InstallEventHandler(button_, ui::evControlClick, core::EventMethod(this, &TFHBottomButton::OnClick));
  // A card without a record controller still gets clicks, but nothing here then triggers
  // UpdateButtonState.
  if (ui::TDataSetRecordController* controller = GetRecordController())
    core::InstallEventHandler(controller, ui::evPrepareRecord,
                              core::EventMethod(this, &TFHBottomButton::OnPrepareRecord));
}

TFHBottomButton::~TFHBottomButton() = default;

void TFHBottomButton::OnClick(core::TComEvent& event) {
  event.Handled = true;
  DoClick();
}

void TFHBottomButton::OnPrepareRecord(core::TComEvent& event) {
  // The event is passed on first, so the button state is worked out after the handlers it is
  // passed to.
  core::PassEvent(event);
  UpdateButtonState();
}

}  // namespace qel
