// Reasoned states: a state (read-only, greyed, disabled, required...) that several
// independent rules hold on one object, each under a reason of its own, so that one rule
// letting go does not undo another's. The reasons live on the object concerned as the
// attribute "1J56PTQO8" + kind, a text of reasons separated by ";"; the state is held
// while that text is not empty. A reason is a non-empty text without ";".
//
//   // a rule greys a control while its condition holds:
//   ui::SetReasonedState(control, ui::kReasonGrayed, true, "A", nullptr, [&](bool on) { Grey(control, on); });
//
// A reason given with an owner object goes when that owner closes (thClearAttrOnClose),
// and the state is released then if it was the last one.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/exceptions.h"
#include "core/saferef.h"
#include "core/wbase.h"

namespace core {
struct TComEvent;
}

namespace ui {

extern const char* const kReasonAttrPrefix;  // "1J56PTQO8"
extern const char* const kReasonReadOnly;    // "ReadOnly"
extern const char* const kReasonGrayed;      // "Grayed"
extern const char* const kReasonDisabled;    // "Disabled"

// A reason that is empty or holds ";".
class EReasonError : public core::EError {
 public:
  using core::EError::EError;
  const char* ClassName() const override { return "EReasonError"; }
};

// The attribute that keeps the reasons of a kind: "1J56PTQO8" + kind.
std::string ReasonAttrName(std::string_view kind);

// Adds reason to the kind's list on carrier (kept once however often it is added).
// With an owner, the reason is removed again when the owner closes. Answers true when
// the state became held. An empty reason or one holding ";" raises EReasonError and
// changes nothing.
bool AddReason(core::TWBaseClass& carrier, std::string_view kind, const std::string& reason,
               core::TWBaseClass* owner = nullptr);
// Cuts reason (a whole ";"-separated word) out of the list; answers true when that
// released the state. An invalid reason raises EReasonError and changes nothing.
bool RemoveReason(core::TWBaseClass& carrier, std::string_view kind, const std::string& reason);
bool IsReasonHeld(const core::TWBaseClass& carrier, std::string_view kind);
std::vector<std::string> HeldReasons(const core::TWBaseClass& carrier, std::string_view kind);

// The scheme every reasoned switch follows. On: when no reason was held yet, apply(true)
// runs first; then the reason is added. Off: the reason is removed; when none is left,
// apply(false) runs. An owner's reason leaving at its close also runs apply(false) when
// it was the last. Answers whether the state is held afterwards.
bool SetReasonedState(core::TWBaseClass& carrier, std::string_view kind, bool on, const std::string& reason,
                      core::TWBaseClass* owner = nullptr, std::function<void(bool)> apply = {});

// Removes one reason from a carrier's list when the owner of that reason closes; frees
// itself then, or when the carrier closes first.
class thClearAttrOnClose : public core::TWBaseClass {
 public:
  thClearAttrOnClose(core::TWBaseClass& carrier, std::string attrName, std::string reason, core::TWBaseClass& owner,
                     std::function<void(bool)> apply);
  ~thClearAttrOnClose() override;
  const char* ClassName() const override { return "thClearAttrOnClose"; }

 private:
  void OwnerClosing(core::TComEvent& event);

  core::TSafeRef<core::TWBaseClass> carrier_;
  core::TSafeRef<core::TWBaseClass> owner_;
  std::string attrName_;
  std::string reason_;
  std::function<void(bool)> apply_;
};

}  // namespace ui
