// TDravokbmMWJavaSrvPrjConfigHandler: the configuration record of the program-parameters
// form (ui::EnterValuesForConfigParameters with ui::kProgramParametersFrame) for a
// middleware connection. Made, it fills the form's dataset "kbmMWParamDS" with one row
// holding the server's response wait time ("ВрОжОтвСрв", empty when the server has none)
// and hooks the form's close: closed with OK while the row is being edited, the row is
// posted and the value written back to the server ("-1" for a cleared field). Any other
// close writes nothing.
//
//   ui::EnterValuesForConfigParameters(connection, caption, ui::kProgramParametersFrame,
//                                      mwclient::MakeJavaSrvPrjConfigHandler);
//
// The record lives as long as the form's showing (the caller owns it).
#pragma once

#include <memory>

#include "ui/configrecord.h"

namespace ui {
class TDataSet;
}

namespace mwclient {

class TDravoDBkbmMW_Connection;

extern const char* const SWrongConnectionKind;  // "Неверный тип соединения с базой данных"
extern const char* const SNoParamDataSet;       // the form has no "kbmMWParamDS"

class TDravokbmMWJavaSrvPrjConfigHandler : public ui::TEnterConfigRecord {
 public:
  // Raises core::EError with SWrongConnectionKind for a connection of another kind and
  // with SNoParamDataSet for a form without the dataset; errors of the server reach the
  // caller.
  TDravokbmMWJavaSrvPrjConfigHandler(ui::TDravoConnection& connection, ui::TForm& form);
  const char* ClassName() const override { return "TDravokbmMWJavaSrvPrjConfigHandler"; }

  TDravoDBkbmMW_Connection& GetkbmMW_Connection() const;
  ui::TDataSet& ParamDataSet() const { return *paramDataSet_; }
  // Posts the edited row and writes its value; nothing unless the row is being edited.
  void SaveSettings();

 private:
  void OnFormClose(ui::TForm& form);
  ui::TDataSet* paramDataSet_ = nullptr;
};

std::unique_ptr<ui::TEnterConfigRecord> MakeJavaSrvPrjConfigHandler(ui::TDravoConnection& connection, ui::TForm& form);

}  // namespace mwclient
