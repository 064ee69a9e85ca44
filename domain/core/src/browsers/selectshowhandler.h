// The display rules every choice list obeys, read from marker fields of the list's table:
// rows whose "НеПоказыв." is true are not listed, and a row whose "НеВыбирать" is true may
// be seen but not chosen (the hint "Эта запись не может быть выбрана", and the choice does
// not happen). A table with neither field gets no request and no guard.
//
//   qel::InstallSelectShowHandler(browser, &dialog);
#pragma once

#include <string>

#include "core/events.h"
#include "core/saferef.h"
#include "core/wbase.h"

namespace core {
struct TComEvent;
}

namespace ui {
class TDataSet;
class TForm;
class TTableBrowser;
}  // namespace ui

namespace qel {

inline constexpr const char* kNotShownField = "НеПоказыв.";
inline constexpr const char* kNotChoosableField = "НеВыбирать";
inline constexpr const char* kSelectShowRequestName = "Request_SelectShowHandler";
inline constexpr const char* kNotChoosableHint = "Эта запись не может быть выбрана";

// Applies the rules to the browser's grid and dataset. The guard checks on the grid's own
// confirmation when the grid confirms choices itself, otherwise on the close query of form
// (not when it closes with mrCancel); with neither, it guards nothing.
void InstallSelectShowHandler(ui::TTableBrowser& browser, ui::TForm* form = nullptr);

// The guard of "НеВыбирать"; freed with the form it checks on, or with the browser.
class ThSelectShowHandler : public core::TWBaseClass {
 public:
  ThSelectShowHandler(ui::TTableBrowser& browser, ui::TForm* form);
  ~ThSelectShowHandler() override;
  const char* ClassName() const override { return "ThSelectShowHandler"; }
  // True when the current row may be chosen; otherwise the hint is shown.
  bool CheckCurrentRow();

 private:
  void OnGridChoice(core::TComEvent& event);
  void OnCloseQuery(core::TComEvent& event);
  void OnCollectFields(core::TComEvent& event);
  core::TEventHandler CollectHandler();
  ui::TTableBrowser& browser_;
  // The browser's dataset when the guard was made; it may go before the guard.
  core::TSafeRef<ui::TDataSet> rows_;
};

}  // namespace qel
