// Reasoned states of browsers and controls (the scheme of controller/reasons.h): a browser held
// read-only, a control greyed or disabled, each for as long as any rule still gives a
// reason. The first reason applies the state, the last one leaving clears it.
//
//   ui::SafeSetControlDisabled(&button, true, "NoRights");   // disabled
//   ui::SafeSetControlDisabled(&button, true, "Posting");
//   ui::SafeSetControlDisabled(&button, false, "NoRights");  // still disabled: "Posting"
//
// Read-only browsers also disable their label (the TLabel of the browser's form whose
// FocusControl names the browser). Greying sets the font colour of a component that has
// one (a captioned panel) to kGrayedFontColor and back to kWindowTextColor; other
// components only keep their reasons. A null browser or control is passed over.
#pragma once

#include <cstdint>
#include <string>

namespace ui {

class TComponent;
class TTableBrowser;

constexpr std::uint32_t kGrayedFontColor = 0x808080;  // RGB 128, 128, 128
constexpr std::uint32_t kWindowTextColor = 0;         // the window text, black

void SafeSetBrowserReadOnly(TTableBrowser* browser, bool readOnly, const std::string& reason);
void SafeSetControlGrayed(TComponent* component, bool grayed, const std::string& reason);
void SafeSetControlDisabled(TComponent* control, bool disabled, const std::string& reason);

}  // namespace ui
