// The row-command checker of a dataset by the card it is shown in: whether a dataset may
// be changed depends on the table of the card that shows it and on how it is shown there.
// A card shows a dataset as a detail (a section of the card) or as related records (a
// section whose dataset carries the relation mark "13PD2EVRG"); a dataset that no card
// shows in a section has no context. View (4) always passes.
//
// Rule FormContextRule_AllowExclusiveChange: a change is allowed only in a context that a
// table's entry names; FormContextRule_DenyChange: refused in such a context, allowed
// otherwise (outside any card as well).
//
//   new qel::TDatasetAtDataChangeFormRowCommandAccessChecker(
//       qel::FormContextRule_DenyChange, {qel::TObjectsContextRule::Create({"SO_KLCHK"},
//       qel::FormContext_EntityDetail)});
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "qel/core/rowcommandcheckers.h"
#include "ui/rowcommand.h"

namespace qel {

class TDatasetAtDataChangeFormRowCommandAccessChecker : public ui::TRowCommandAccessChecker {
 public:
  TDatasetAtDataChangeFormRowCommandAccessChecker(TFormContextRule rule, const std::vector<TObjectsContextRule>& rules);
  const char* ClassName() const override { return "TDatasetAtDataChangeFormRowCommandAccessChecker"; }

  // A table named twice fails the core framework's contract.
  void PutControlContext(const std::string& table, std::uint8_t contexts);
  bool TryGetControlContext(const std::string& table, std::uint8_t& contexts) const;
  void CheckAccess(ui::TDataSet& dataSet, ui::TRowCommand command, bool flag) override;

 private:
  TFormContextRule rule_;
  std::map<std::string, std::uint8_t> contexts_;  // by the folded table name
};

// The factory of the domain core's context checkers.
void InstallContextRowCommandCheckers(bool install);

}  // namespace qel
