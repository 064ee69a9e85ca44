// Help texts of cards. Every card whose database offers help texts (TAB_HELP) gets a help
// button (TFHUserHelp): it shows the help stored for the card's table, an RTF text in a
// window of its own or a PDF file opened through the opener hook; and the card of TAB_HELP
// itself (frame kTabHelpFrameId) accepts only RTF and PDF files (TFHTabHelp).
//
//   qel::InstallFormUserHelp(true);                         // the library's start-up
//   qel::SetHelpFileOpener([](const std::string& path) { ... });
//
// The PDF goes to the process's private temporary folder under a safe base name made from
// the window title, created exclusively (never over an existing file or a link), and is
// deleted when the handler goes with its card.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/events.h"
#include "core/saferef.h"
#include "ui/card.h"

namespace ui {
class TActionComponent;
class TDBEditFrame;
}  // namespace ui

namespace qel {

inline constexpr const char* kTabHelpFrameId = "{A25D54A1-9784-48C3-9E70-09C9A0B75F45}";
inline constexpr const char* kHelpImage = "im_Help";

extern const char* const SHelpCaption;          // "Подсказка"
extern const char* const SNoHelpForTable;       // no TAB_HELP row for the table
extern const char* const SNoTableName;          // the card's dataset has no table name
extern const char* const SUnsupportedHelpExt;   // "... %s."
extern const char* const SHelpFileFormatsOnly;  // "... %s или %s."

// Opens a written help file ("open" of the desktop); raises on failure. Empty: the
// system's opener (xdg-open, run without a shell).
using THelpFileOpener = std::function<void(const std::string& path)>;
THelpFileOpener SetHelpFileOpener(THelpFileOpener opener);

// Installs (true) or removes (false) the handlers of "KBLJZL3XK" and "EQHSE45L7".
void InstallFormUserHelp(bool install);

// A name fit to be one file name: path separators, control characters and a leading
// point replaced by "_"; never "", "." or "..".
std::string SafeFileBaseName(const std::string& text);

class TFHUserHelp : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHUserHelp(ui::tCommonViewEditForm& form);
  ~TFHUserHelp() override;
  const char* ClassName() const override { return "TFHUserHelp"; }

  ui::TActionComponent* HelpAction() const { return action_; }
  // The help button's work (see the header's note).
  void ShowHelp();
  ui::TForm* HelpWindow() const { return window_.get(); }
  const std::string& PdfFileName() const { return pdf_; }

 private:
  std::string HelpTitle(const std::string& tableName);
  void OpenPdf(const std::string& title, const core::Bytes& data);

  ui::TActionComponent* action_ = nullptr;
  std::unique_ptr<ui::TForm> window_;
  std::string pdf_;
};

class TFHTabHelp : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHTabHelp(ui::tCommonViewEditForm& form);
  ~TFHTabHelp() override;
  const char* ClassName() const override { return "TFHTabHelp"; }

 private:
  void AttachController(core::TComEvent& event);
  void Attach();
  void OnFilter(core::TComEvent& event);
  void OnFileChosen(core::TComEvent& event);

  core::TSafeRef<ui::TDBEditFrame> frame_;
  core::TSafeRef<core::TWBaseClass> controller_;
};

}  // namespace qel
