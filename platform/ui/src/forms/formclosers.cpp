/*
 * Closes a form from the keyboard: a listener on the form's key event answers Escape with mrCancel
 * and Enter with mrOk, each only if its mode bit is set.
 */
#include "ui/formclosers.h"

#include "core/events.h"
#include "core/wbase.h"
#include "ui/form.h"
#include "ui/interaction.h"

namespace ui {

namespace {

class TFormKeyboardCloser : public core::TWBaseClass {
 public:
  TFormKeyboardCloser(TForm& form, std::uint8_t modes) : form_(form), modes_(modes) {
    core::CloseSelf(this, &form);
    core::InstallEventHandler(&form, evFormKeyDown, core::EventMethod(this, &TFormKeyboardCloser::OnKeyDown));
  }
  const char* ClassName() const override { return "TFormKeyboardCloser"; }

 private:
  void OnKeyDown(core::TComEvent& event) {
    core::PassEvent(event);
    auto* down = event.DataAs<TFormKeyDownEvent>();
    // The event was passed on first, so a key already handled is left alone, as is one pressed
    // with a shift state. Of two closers on one form, only one therefore answers.
    if (!down || down->Handled || down->Shift != 0) return;
    if (down->Key == kKeyEscape && (modes_ & fcmEscape) != 0) {
      down->Handled = true;
      form_.Close(mrCancel);
    } else if (down->Key == kKeyEnter && (modes_ & fcmEnter) != 0) {
      down->Handled = true;
      form_.Close(mrOk);
    }
  }

  TForm& form_;
  std::uint8_t modes_;
};

}  // namespace

void InstallFormKeyboardCloser(TForm& form, std::uint8_t modes) { new TFormKeyboardCloser(form, modes); }

}  // namespace ui
