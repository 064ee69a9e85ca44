/*
 * Shows a modal box with the program's name, version and purpose in answer to the show-about
 * event, for as long as InstallAboutBox keeps the handler installed.
 */
#include "adminutil/prjabout.h"

#include "core/events.h"
#include "ui/components.h"
#include "ui/interaction.h"
#include "ui/stdmainform.h"

#ifndef NAX_PROGRAM_VERSION
// Used when the build defines no version. Any definition must be a string literal, since the
// version label joins it to "Версия " at compile time.
#define NAX_PROGRAM_VERSION "0.0.0"
#endif

namespace adminutil {

namespace {

void ShowAboutBox(core::TComEvent& event) {
  event.Handled = true;
  TNaxAboutForm form;
  ui::InteractionPort().ShowModal(form);
}

const core::TEventHandler& AboutHandler() {
  static const core::TEventHandler handler(ShowAboutBox);
  return handler;
}

}  // namespace

TNaxAboutForm::TNaxAboutForm() : ui::TForm("NaxAboutForm") {
  Caption = "О программе";
  for (const auto& [name, text] : {std::pair{"Label_ProjectName", "nax_adm"},
                                   std::pair{"Label_Version", "Версия " NAX_PROGRAM_VERSION},
                                   std::pair{"Label_Copyright", "Администрирование информационной системы"}}) {
    auto* label = Root().Add(std::make_unique<ui::TLabel>(name));
    label->Caption = text;
  }
}

void InstallAboutBox(bool install) { core::SetupAppEventHandler(ui::evShowAbout, AboutHandler(), install); }

}  // namespace adminutil
