// Comparators of same-named query parameters, registered by parameter class. The
// parameter-list builder (exprutil_params.h) merges parameters through them.
#pragma once

#include <string>

namespace stmtree {

struct TSqlClassInfo;
class TQueryParam;

// Stateless; registered as one instance per comparator class.
class TQueryParamComparator {
 public:
  virtual ~TQueryParamComparator() = default;

  // False with an error text when the two cannot be merged (differing classes included).
  bool IsCompatibleWith(const TQueryParam* p1, const TQueryParam* p2, std::string& error) const;
  // Carries into target what it lacks and source has.
  void ReplaceValueIfNeedWith(TQueryParam* target, const TQueryParam* source) const;
  // P1's name when the names are equal without regard to case, else "P1, P2".
  static std::string get_ParamNames(const TQueryParam* p1, const TQueryParam* p2);

 protected:
  virtual bool is_CompatibleWith(const TQueryParam* p1, const TQueryParam* p2, std::string& error) const = 0;
  virtual void DoReplaceValueIfNeedWith(TQueryParam* target, const TQueryParam* source) const = 0;
};

// The comparator of TParamStatic.
class TQueryParamComparator_ParamStatic : public TQueryParamComparator {
 public:
  static const TQueryParamComparator_ParamStatic& Instance();

 protected:
  bool is_CompatibleWith(const TQueryParam* p1, const TQueryParam* p2, std::string& error) const override;
  void DoReplaceValueIfNeedWith(TQueryParam* target, const TQueryParam* source) const override;
};

// Records the comparator under the parameter class's name (the exact class; a subclass
// needs its own registration). The comparator must outlive the registration.
void Register_QueryParamComparator(const TSqlClassInfo* paramClass, const TQueryParamComparator* comparator);
// Registers TQueryParamComparator_ParamStatic for TParamStatic.
void RegisterStandartParamComparators();
// Empties the registry (library finalisation).
void ClearQueryParamComparators();

// Through the comparator registered for P1's class (contract: one is; P1 and P2 differ).
bool QueryParam_IsCompatibleWith(const TQueryParam* p1, const TQueryParam* p2, std::string& error);
void QueryParam_ReplaceValueIfNeedWith(TQueryParam* target, const TQueryParam* source);

}  // namespace stmtree
