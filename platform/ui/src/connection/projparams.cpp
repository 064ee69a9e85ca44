/*
 * Stores project parameters as setting texts, using the parameter key as the setting key and
 * converting between text and typed value on the way. The source does not own its connection and
 * asks for it on every call: when it is gone, reading reports no value while writing raises.
 */
#include "ui/projparams.h"

#include "ui/connection.h"
#include "ui/settings.h"

namespace ui {

TSettingsProjParamSource::TSettingsProjParamSource(TDravoConnection& connection) : connection_(&connection) {}

bool TSettingsProjParamSource::TryReadValue(const dataschema::TProjParameter& param, core::Variant& value) {
  TDravoConnection* connection = connection_.Get();
  if (!connection) return false;
  std::string text;
  if (!TryReadSettingText(*connection, param.Key(), text)) return false;
  value = dataschema::ProjParamValueFromText(param, text);
  return true;
}

void TSettingsProjParamSource::WriteValue(const dataschema::TProjParameter& param, const core::Variant& value) {
  TDravoConnection* connection = connection_.Get();
  if (!connection) throw EConnectionError("Нет соединения с базой данных для записи параметра \"" + param.Key() + "\"");
  WriteSettingText(*connection, param.Key(), dataschema::ProjParamValueToText(param, value));
}

std::shared_ptr<dataschema::TProjParamsStorage> LoadProjParams(TDravoConnection& connection) {
  std::shared_ptr<dataschema::TProjParamsStorage> storage =
      dataschema::CreateProjParamsStorage(std::make_shared<TSettingsProjParamSource>(connection));
  // Values are read here, so the caller gets a storage that is already filled.
  storage->LoadValues();
  return storage;
}

}  // namespace ui
