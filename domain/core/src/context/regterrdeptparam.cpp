/*
 * Keeps the department code of the region as a project parameter and computes it from the region
 * id and the S_OVD table. ReGetPublicRegionTerrDepartParam finds the declared parameter and has it
 * computed again, and an event then tells listeners to reread it.
 */
#include "context/regterrdeptparam.h"

#include "core/events.h"
#include "qel/core/qeldbc.h"
#include "qel/core/regiondatacache.h"
#include "qel/core/selectfirst.h"
#include "ui/connection.h"

namespace qel {

const char* const evRegionTerrDepartParamChanged = "8J1NNBJVZ";
const char* const kProjParamRegionTerrDepart = "РегТерОрган";

namespace {
constexpr int kCodeLevels = 6;
constexpr int kLevelWidth = 2;
}  // namespace

// One zero byte per level; a level of two digits fits in one byte.
dataschema::TCodeValue EmptyRegionTerrDepartCode() { return dataschema::TCodeValue(core::Bytes(kCodeLevels, 0)); }

TRegionTerrDepartParam::TRegionTerrDepartParam()
    : dataschema::TProjParameter(kProjParamRegionTerrDepart, kProjParamRegionTerrDepart, "CODE", kCodeLevels) {
  set_CodeLayout(kCodeLevels, kLevelWidth);
  set_SourceLocation(dataschema::kProjParamSourceSettings);
  set_Default(EmptyRegionTerrDepartCode().AsVariant());
}

dataschema::TCodeValue TRegionTerrDepartParam::get_CodeValue() const {
  return dataschema::TCodeValue::FromVariant(get_Value());
}

void TRegionTerrDepartParam::set_CodeValue(const dataschema::TCodeValue& code) { set_Value(code.AsVariant()); }

bool TRegionTerrDepartParam::ReGetValueFromDBConnection(ui::TDravoConnection& connection) {
  // The destructor sends the event on every way out, so listeners run after the last set_Value
  // below.
  struct TNotify {
    ~TNotify() { core::SendEvent(nullptr, evRegionTerrDepartParamChanged); }
  } notify;
  // Cleared first, so a value from an earlier connection does not survive a failed read or a
  // department that is not found.
  set_Value(core::Variant::Null());
  core::Variant regionId;
  if (!TryGetRegionId(connection, regionId)) return false;
  if (regionId.AsInt64() == 0) {
    set_CodeValue(EmptyRegionTerrDepartCode());
    return false;
  }
  bool found = false;
  const std::vector<dataschema::TFieldValue> row =
      detail::SelectFirstRow(connection, snS_OVD, {"КодОМ"}, "СетевАдрес", regionId.AsInt64(), &found);
  if (found) set_Value(row[0].AsVariant());
  return found;
}

bool ReGetPublicRegionTerrDepartParam(ui::TDravoConnection& connection) {
  std::shared_ptr<dataschema::TProjParameter> param = dataschema::FindPublicProjParam(kProjParamRegionTerrDepart);
  // The cast gives null both for an undeclared parameter and for one of another class under this
  // key.
  auto* region = dynamic_cast<TRegionTerrDepartParam*>(param.get());
  if (!region) return false;
  // The result is dropped: true from this function means the parameter is declared, not that a
  // department was found.
  region->ReGetValueFromDBConnection(connection);
  return true;
}

}  // namespace qel
