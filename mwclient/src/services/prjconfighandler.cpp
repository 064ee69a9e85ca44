/*
 * Ties a configuration form to the application server's wait timeout. The constructor loads the
 * server's value into the form's parameter dataset and hooks the closing of the form; closing with
 * OK posts a pending edit and writes the value back over the same connection.
 */
#include "mwclient/prjconfighandler.h"

#include "core/exceptions.h"
#include "mwclient/connection.h"
#include "mwclient/javasrvsettings.h"
#include "ui/dataset.h"
#include "ui/form.h"
#include "ui/interaction.h"

namespace mwclient {

const char* const SWrongConnectionKind = "Неверный тип соединения с базой данных";
const char* const SNoParamDataSet = "Некорректная форма проектной конфигурации, kbmMWParamDS не найден";

namespace {
const char* const kParamDataSetName = "kbmMWParamDS";
const char* const kWaitTimeField = "ВрОжОтвСрв";
}  // namespace

TDravokbmMWJavaSrvPrjConfigHandler::TDravokbmMWJavaSrvPrjConfigHandler(ui::TDravoConnection& connection,
                                                                       ui::TForm& form)
    : ui::TEnterConfigRecord(connection, form) {
  // Tested first, because GetkbmMW_Connection later dereferences the same conversion without a
  // check.
  if (!AsMiddlewareConnection(&connection)) throw core::EError(SWrongConnectionKind);
  auto* component = form.FindComponentAs<ui::TDataSetComponent>(kParamDataSetName);
  if (!component || !component->DataSet()) throw core::EError(SNoParamDataSet);
  paramDataSet_ = component->DataSet();
  // The record is inserted and posted right here, so a dataset found in edit or insert state at
  // closing was changed afterwards.
  paramDataSet_->Insert();
  const std::int32_t waitTime = ReadJavaSrvWaitTimeout(GetkbmMW_Connection());
  if (waitTime != -1) paramDataSet_->FieldByName(kWaitTimeField).set_Value(core::Variant(waitTime));
  paramDataSet_->Post();
  // The lambda captures this, so the handler must still exist when the form closes.
  form.OnClose = [this](ui::TForm& f) { OnFormClose(f); };
}

TDravoDBkbmMW_Connection& TDravokbmMWJavaSrvPrjConfigHandler::GetkbmMW_Connection() const {
  return *AsMiddlewareConnection(&Connection());
}

void TDravokbmMWJavaSrvPrjConfigHandler::OnFormClose(ui::TForm& form) {
  if (form.ModalResult == ui::mrOk) SaveSettings();
}

void TDravokbmMWJavaSrvPrjConfigHandler::SaveSettings() {
  const ui::TDataSetState state = paramDataSet_->State();
  // With no edit pending nothing is sent, and the server's setting stays as it was.
  if (state != ui::dsEdit && state != ui::dsInsert) return;
  paramDataSet_->Post();
  const ui::TField& field = paramDataSet_->FieldByName(kWaitTimeField);
  // An emptied field is sent as -1, the same number the constructor takes to mean that there is no
  // value to show.
  const std::int32_t value = field.IsNull() ? -1 : static_cast<std::int32_t>(field.AsInteger());
  SetJavaSrvWaitTimeout(GetkbmMW_Connection(), value);
}

std::unique_ptr<ui::TEnterConfigRecord> MakeJavaSrvPrjConfigHandler(ui::TDravoConnection& connection, ui::TForm& form) {
  return std::make_unique<TDravokbmMWJavaSrvPrjConfigHandler>(connection, form);
}

}  // namespace mwclient
