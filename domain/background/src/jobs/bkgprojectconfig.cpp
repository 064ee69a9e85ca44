/*
 * Copies project parameters to JSON text and back, each as name, type and value, all three as
 * strings. Values pass through the text conversion of the parameter they belong to, so a parameter
 * must exist before its value can be read back.
 */
#include "qel/background/bkgprojectconfig.h"

#include <nlohmann/json.hpp>

#include "core/exceptions.h"
#include "core/variant.h"
#include "dataschema/projparams.h"

namespace qel {

std::string ConvertParamsStorageToJsonStr(const dataschema::TProjParamsStorage* storage) {
  // A missing storage gives empty text, which RestoreParamsInStorage takes as nothing to restore.
  if (storage == nullptr) return "";
  nlohmann::json items = nlohmann::json::array();
  for (const dataschema::TProjParameter* param : storage->Params())
    items.push_back({{"ParamName", param->Key()},
                     {"ParamType", param->TypeName()},
                     {"ParamValue", dataschema::ProjParamValueToText(*param, param->get_Value())}});
  // The last argument escapes non-ASCII characters, so the text is plain ASCII.
  return items.dump(-1, ' ', true);
}

void RestoreParamsInStorage(const std::string& jsonText, dataschema::TProjParamsStorage& storage, bool createMissing) {
  if (jsonText.empty()) return;
  // With exceptions off, broken JSON gives a discarded value that is not an array, and so ends in
  // the same error as a wrong structure.
  const nlohmann::json items = nlohmann::json::parse(jsonText, nullptr, false);
  bool wellFormed = items.is_array();
  // All items are checked before the first parameter is touched, so a malformed copy changes
  // nothing.
  for (const nlohmann::json& item : wellFormed ? items : nlohmann::json::array())
    wellFormed = wellFormed && item.is_object() && item.contains("ParamName") && item["ParamName"].is_string() &&
                 item.contains("ParamType") && item["ParamType"].is_string() && item.contains("ParamValue") &&
                 item["ParamValue"].is_string();
  if (!wellFormed) throw core::EError("Неверная копия проектной конфигурации");
  for (const nlohmann::json& item : items) {
    const std::string name = item["ParamName"];
    const std::string type = item["ParamType"];
    const std::string text = item["ParamValue"];
    // With createMissing an unknown name gives null and is declared below with the type from the
    // copy; without it the lookup is left to Get.
    dataschema::TProjParameter* param = createMissing ? storage.Find(name) : &storage.Get(name);
    if (param == nullptr) {
      dataschema::TProjParameter& made = storage.Tuner().Declare(name, "", type, 0);
      made.set_Value(dataschema::ProjParamValueFromText(made, text));
      continue;
    }
    core::ContractFmt(param->TypeName() == type, "Тип параметра \"%s\" не совпадает: %s вместо %s",
                      {name, type, param->TypeName()});
    param->set_Value(dataschema::ProjParamValueFromText(*param, text));
  }
}

}  // namespace qel
