/*
 * Switches browsers and controls to read-only, greyed or disabled by reason. Each function hands
 * SetReasonedState a state key, the reason and a callback that does the visible change.
 */
#include "forms/reasonedcontrols.h"

#include "controller/reasons.h"
#include "ui/components.h"
#include "ui/tablebrowser.h"

namespace ui {

namespace {

// The labels naming component on its form (the top of its owner chain).
void EnableLabelsOf(TComponent& component, bool enabled) {
  TComponent* root = &component;
  while (root->Parent()) root = root->Parent();
  std::vector<TComponent*> pending{root};
  // The whole tree is walked with a stack of its own, and each matching label is set, not just the
  // first.
  while (!pending.empty()) {
    TComponent* c = pending.back();
    pending.pop_back();
    if (auto* label = dynamic_cast<TLabel*>(c); label && label->FocusControl == component.Name())
      label->Enabled = enabled;
    for (TComponent* child : c->Children()) pending.push_back(child);
  }
}

}  // namespace

void SafeSetBrowserReadOnly(TTableBrowser* browser, bool readOnly, const std::string& reason) {
  if (!browser) return;
  SetReasonedState(*browser, kReasonReadOnly, readOnly, reason, nullptr, [browser](bool on) {
    browser->ReadOnly = on;
    // Labels get the opposite of the state: read-only on means label disabled.
    EnableLabelsOf(*browser, !on);
  });
}

void SafeSetControlGrayed(TComponent* component, bool grayed, const std::string& reason) {
  if (!component) return;
  SetReasonedState(*component, kReasonGrayed, grayed, reason, nullptr, [component](bool on) {
    if (auto* panel = dynamic_cast<TCaptionedPanel*>(component))
      panel->FontColor = on ? kGrayedFontColor : kWindowTextColor;
  });
}

void SafeSetControlDisabled(TComponent* control, bool disabled, const std::string& reason) {
  if (!control) return;
  // Leaving the state sets Enabled to true whatever it was before, so a control disabled by direct
  // assignment would come back enabled.
  SetReasonedState(*control, kReasonDisabled, disabled, reason, nullptr,
                   [control](bool on) { control->Enabled = !on; });
}

}  // namespace ui
