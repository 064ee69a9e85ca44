// The registry of row-command checkers: the checkers of the domain core and those of the
// areas and subsystems that come later are made by class name, so the binding of checkers
// to tables names them without depending on where they are built. A name nobody
// registered adds nothing. Besides the named factories:
// - the event rows' checkers (AddRowCommandAccessCheckers_Event), filled by the incidents
//   area;
// - the context checker: a default verdict (TFormContextRule) with context rules
//   (TObjectsContextRule), made by the audit area's factory;
// - what the checkers ask of later areas: the card whose search section shows a dataset,
//   and whether a protocol may be changed.
//
//   qel::RegisterRowCommandCheckerFactory("TRCAC_ADM_ADM", [] { return std::make_unique<TRCAC_ADM_ADM>(); });
//   qel::AddRowCommandAccessChecker(list, "TRCAC_ADM_MED");   // false when nobody registered it
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/rowcommand.h"

namespace ui {
class TDataSet;
class tCommonViewEditForm;
}  // namespace ui

namespace qel {

using TRowCommandCheckerFactory = std::function<std::unique_ptr<ui::TRowCommandAccessChecker>()>;

// An empty factory removes the name; names compare without regard to case.
void RegisterRowCommandCheckerFactory(const std::string& className, TRowCommandCheckerFactory factory);
// Appends a checker of the class; false (list unchanged) when the name is not registered.
bool AddRowCommandAccessChecker(ui::TRowCommandAccessCheckerList& list, const std::string& className);
// Registers (true) or removes (false) the twenty checkers of the domain core.
void RegisterCoreRowCommandCheckers(bool install);

// ---- the event rows' checkers
using TEventCheckersSource = std::function<void(ui::TRowCommandAccessCheckerList&)>;
void SetEventRowCommandCheckersSource(TEventCheckersSource source);
// Appends the checkers of event rows; nothing while the source is empty.
void AddRowCommandAccessCheckers_Event(ui::TRowCommandAccessCheckerList& list);

// ---- the context checker
enum TFormContextRule : std::uint8_t { FormContextRule_AllowExclusiveChange, FormContextRule_DenyChange };
// Bit 0: rows handled outside a choice; bit 1: rows handled inside one.
enum TForm_Context : std::uint8_t { FormContext_EntityDetail = 1, FormContext_EntityRelation = 2 };

struct TObjectsContextRule {
  std::vector<std::string> Tables;
  std::uint8_t Contexts = 0;  // TForm_Context bits
  static TObjectsContextRule Create(std::vector<std::string> tables, std::uint8_t contexts) {
    return {std::move(tables), contexts};
  }
  bool operator==(const TObjectsContextRule&) const = default;
};

// A default of allowed gives FormContextRule_DenyChange, one of denied
// FormContextRule_AllowExclusiveChange.
TFormContextRule FormContextRuleOfDefault(bool allowed);

using TContextCheckerFactory = std::function<std::unique_ptr<ui::TRowCommandAccessChecker>(
    TFormContextRule rule, const std::vector<TObjectsContextRule>& rules)>;
void SetContextRowCommandCheckerFactory(TContextCheckerFactory factory);
// Appends the factory's checker. While no factory is set, a rule of a table denied by
// default (FormContextRule_AllowExclusiveChange) gets a checker that refuses every command
// but view, and any other rule nothing (false).
bool AddContextRowCommandAccessChecker(ui::TRowCommandAccessCheckerList& list, TFormContextRule rule,
                                       const std::vector<TObjectsContextRule>& rules);

// ---- what the checkers ask of later areas
// The card whose object search section shows the dataset (the dataset or one of its
// master chain carries the card); nothing while the source is empty.
using TObjectSearchFormSource = std::function<ui::tCommonViewEditForm*(ui::TDataSet&)>;
void SetObjectSearchFormSource(TObjectSearchFormSource source);
ui::tCommonViewEditForm* TryGetObjectForm(ui::TDataSet& dataSet);
// Whether the protocol on the dataset may be changed; allowed while the test is empty.
void SetProtocolEditEnabledTest(std::function<bool(ui::TDataSet&)> test);
bool IsProtocolEditEnabledByTest(ui::TDataSet& dataSet);

// Empties every factory, source and test.
void ClearRowCommandCheckerRegistry();

}  // namespace qel
