// The parameter storage of a report run: the declared parameters with their current values,
// and its JSON form that travels to the background executor ({"NAME": value, ...}; dates as
// "YYYY-MM-DD"). Restoring checks the shape and every value's kind and changes nothing on a
// refusal.
#pragma once

#include <string>
#include <vector>

#include "core/variant.h"
#include "report/reportcontainer.h"

namespace report {

extern const char* const SReportBadParamsJson;   // "Параметры отчета повреждены: %s"
extern const char* const SReportBadParamValue;   // "Неверное значение параметра \"%s\" отчета"

class TRWFParamsStorage {
 public:
  struct TParam {
    TReportParamDecl Decl;
    core::Variant Value;  // Null when unset
  };

  TRWFParamsStorage() = default;
  // The declared parameters, each at its default.
  explicit TRWFParamsStorage(const std::vector<TReportParamDecl>& decls);

  const std::vector<TParam>& Params() const { return params_; }
  // Null when there is no such parameter (names without regard to case).
  const TParam* Find(const std::string& name) const;
  void SetValue(const std::string& name, const core::Variant& value);

  std::string ToJson() const;
  // Takes the values of a JSON object; a name that is not declared is refused, unless
  // createMissing adds it (as a "string" parameter when the value is text, etc.).
  void RestoreFromJson(const std::string& json, bool createMissing);

 private:
  std::vector<TParam> params_;
};

// The value of a JSON scalar as a parameter of that kind; EReportError SReportBadParamValue.
core::Variant ParamValueFromJson(const std::string& name, const std::string& kind, const std::string& json);

}  // namespace report
