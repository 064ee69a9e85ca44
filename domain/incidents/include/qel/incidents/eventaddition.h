// The event card's "Дополнительно" button ("btnDop"): opens the "Дополнение к событию"
// window over the event: its additions (SB_DOP, with the plot of each from SB_D_TXT), its
// short plot (SB_M_FAB.ФабулаКрат) and its remark (SB_PRIM."ПримСобыт."). "Сохранить"
// or Enter saves what was changed there, Escape or closing the window drops it.
//
//   form.AddHandler(std::make_unique<qel::TFHEvent_Addition>(form));
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/saferef.h"
#include "ui/browseralgfield.h"
#include "ui/card.h"
#include "ui/form.h"

namespace core {
struct TComEvent;
}
namespace ui {
class TDataSet;
class TTableBrowser;
class TWActionsButton;
}  // namespace ui

namespace qel {

inline constexpr const char* kAdditionButton = "btnDop";
inline constexpr const char* kEventExtraForm = "{5F6F3133-A0C7-4683-919A-6CA457A39115}";
inline constexpr const char* kEventExtraCaption = "Дополнение к событию";
inline constexpr const char* kAdditionsBrowser = "TableBrowser_Additions";
inline constexpr const char* kShortPlotSource = "DataSource_SB_M_FAB";
inline constexpr const char* kEventRemarkSource = "DataSource_SB_PRIM";
inline constexpr const char* kEventExtraSaveButton = "Button_Save";
inline constexpr const char* kAdditionPlotColumn = "Фабула";
inline constexpr int kAdditionPlotColumnSize = 255;

// An addition's plot as its column shows it: every run of tabs, line breaks, blanks and
// 0xFF bytes made one blank, a leading run dropped, cut at 255 characters.
std::string AdditionPlotColumnText(std::string_view plot);

// The plot column of the additions browser: the browser's rows carry the SB_D_TXT plot of
// each addition under the key field's name.
class THBrwAlgEventExtraPlotField : public ui::TAHBrwAlgField {
 public:
  explicit THBrwAlgEventExtraPlotField(std::string keyField) : keyField_(std::move(keyField)) {}
  const char* ClassName() const override { return "THBrwAlgEventExtraPlotField"; }
  ui::TFieldInfo CreateColumnField() override;
  int ColumnWidth() const override { return 400; }
  core::Variant ComputeValue(ui::TDataSet& rows) override;
  const std::string& KeyField() const { return keyField_; }

 private:
  std::string keyField_;
};

// Gives the browser the rows of its table that belong to the event's object, each with
// its plot, and the plot column.
void AddEventExtraPlotField(ui::TTableBrowser& browser, const ui::TDataSet& event);

// The "Дополнение к событию" window over the card's record; lives while it is shown.
class TForm_EventExtra : public ui::TForm {
 public:
  // Builds the window from its resource and binds its data to the card's record; a
  // component missing from the resource is a programming fault (raises).
  explicit TForm_EventExtra(ui::tCommonViewEditForm& card);
  ~TForm_EventExtra() override;
  const char* ClassName() const override { return "TForm_EventExtra"; }
  ui::tCommonViewEditForm& Card() const { return card_; }
  ui::TTableBrowser& Additions() const { return *additions_; }
  ui::TDataSet& ShortPlot() const { return *shortPlot_; }
  ui::TDataSet& Remark() const { return *remark_; }

 private:
  // mrOk posts both records when they are being edited, any other result cancels them.
  void PostOrCancelOnClose(int modalResult);
  void OnSaveClick(core::TComEvent& event);
  void OnNewDetail(core::TComEvent& event);
  ui::tCommonViewEditForm& card_;
  ui::TTableBrowser* additions_ = nullptr;
  ui::TWActionsButton* save_ = nullptr;
  std::unique_ptr<ui::TDataSet> shortPlot_;
  std::unique_ptr<ui::TDataSet> remark_;
};

class TFHEvent_Addition : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHEvent_Addition(ui::tCommonViewEditForm& form);
  ~TFHEvent_Addition() override;
  const char* ClassName() const override { return "TFHEvent_Addition"; }
  // Shows the window modally; answers its modal result.
  int ShowEventExtra();

 private:
  void OnClick(core::TComEvent& event);
  core::TSafeRef<ui::TWActionsButton> button_;
};

}  // namespace qel
