/*
 * Stores the reasons for a state as one text attribute on the carrier and reports when the list
 * becomes non-empty or empty again. The public functions check the reason, build the attribute
 * name and hand over to AddTo and RemoveFrom, which read the attribute afresh on each call, so the
 * text is the only record of what is held. A reason with an owner also gets a thClearAttrOnClose,
 * which takes the same removal path when the owner is destroyed.
 */
#include "controller/reasons.h"

#include <algorithm>

#include "core/events.h"
#include "core/format.h"
#include "core/strutils.h"

namespace ui {

const char* const kReasonAttrPrefix = "1J56PTQO8";
const char* const kReasonReadOnly = "ReadOnly";
const char* const kReasonGrayed = "Grayed";
const char* const kReasonDisabled = "Disabled";

namespace {

void CheckReason(const std::string& reason) {
  if (reason.empty() || reason.find(';') != std::string::npos)
    throw EReasonError(core::Format(
        "Недопустимая причина состояния \"%s\": причина не может быть пустой и содержать \";\".", {reason}));
}

std::vector<std::string> Words(const core::TWBaseClass& carrier, const std::string& attr) {
  const core::Variant value = carrier.get_Attr(attr);
  if (value.IsNull() || value.IsEmpty()) return {};
  std::vector<std::string> words = core::Split(value.AsString(), ";");
  // Empty pieces are dropped, so a text emptied by the last removal yields no words rather than
  // one empty word.
  std::erase(words, std::string());
  return words;
}

bool Held(const core::TWBaseClass& carrier, const std::string& attr) {
  if (!carrier.HasAttr(attr)) return false;
  const core::Variant value = carrier.get_Attr(attr);
  return !value.IsNull() && !value.IsEmpty() && !value.AsString().empty();
}

bool AddTo(core::TWBaseClass& carrier, const std::string& attr, const std::string& reason, core::TWBaseClass* owner,
           std::function<void(bool)> apply) {
  std::vector<std::string> words = Words(carrier, attr);
  // A repeated reason ends here, before any clearer is made: the owner given with the first call,
  // or the lack of one, stays in force.
  if (std::find(words.begin(), words.end(), reason) != words.end()) return false;
  const bool wasHeld = !words.empty();
  if (owner) {
    // Freed with whichever of the two closes first.
    auto* clearer = new thClearAttrOnClose(carrier, attr, reason, *owner, std::move(apply));
    core::CloseSelf(clearer, owner);
    core::CloseSelf(clearer, &carrier);
  }
  words.push_back(reason);
  carrier.set_Attr(attr, core::Variant(core::Join(words, ";")));
  // True only for the first reason: adding "B" to a list holding "A" writes "A;B" and answers
  // false.
  return !wasHeld;
}

bool RemoveFrom(core::TWBaseClass& carrier, const std::string& attr, const std::string& reason) {
  std::vector<std::string> words = Words(carrier, attr);
  const auto it = std::find(words.begin(), words.end(), reason);
  // A reason that is not in the list answers false even when the list is already empty, so
  // releasing twice does not report a second release.
  if (it == words.end()) return false;
  words.erase(it);
  // Removing the last reason leaves the attribute in place with an empty text, which is why Held
  // tests the text and not just the attribute's presence.
  carrier.set_Attr(attr, core::Variant(core::Join(words, ";")));
  return words.empty();
}

}  // namespace

std::string ReasonAttrName(std::string_view kind) { return std::string(kReasonAttrPrefix) + std::string(kind); }

bool AddReason(core::TWBaseClass& carrier, std::string_view kind, const std::string& reason, core::TWBaseClass* owner) {
  CheckReason(reason);
  return AddTo(carrier, ReasonAttrName(kind), reason, owner, {});
}

bool RemoveReason(core::TWBaseClass& carrier, std::string_view kind, const std::string& reason) {
  CheckReason(reason);
  return RemoveFrom(carrier, ReasonAttrName(kind), reason);
}

bool IsReasonHeld(const core::TWBaseClass& carrier, std::string_view kind) {
  return Held(carrier, ReasonAttrName(kind));
}

std::vector<std::string> HeldReasons(const core::TWBaseClass& carrier, std::string_view kind) {
  return Words(carrier, ReasonAttrName(kind));
}

bool SetReasonedState(core::TWBaseClass& carrier, std::string_view kind, bool on, const std::string& reason,
                      core::TWBaseClass* owner, std::function<void(bool)> apply) {
  CheckReason(reason);
  const std::string attr = ReasonAttrName(kind);
  if (on) {
    // Runs before the reason is stored: if apply throws, the list is unchanged and the state still
    // reads as not held.
    if (!Held(carrier, attr) && apply) apply(true);
    // The clearer keeps its own copy of apply and may run it long after this call, so whatever
    // apply captures must live until the owner or the carrier closes.
    AddTo(carrier, attr, reason, owner, apply);
  } else if (RemoveFrom(carrier, attr, reason) && apply) {
    apply(false);
  }
  return Held(carrier, attr);
}

thClearAttrOnClose::thClearAttrOnClose(core::TWBaseClass& carrier, std::string attrName, std::string reason,
                                       core::TWBaseClass& owner, std::function<void(bool)> apply)
    : carrier_(&carrier),
      owner_(&owner),
      attrName_(std::move(attrName)),
      reason_(std::move(reason)),
      apply_(std::move(apply)) {
  core::InstallEventHandler(&owner, core::evObjectDestroying,
                            core::EventMethod(this, &thClearAttrOnClose::OwnerClosing));
}

thClearAttrOnClose::~thClearAttrOnClose() {
  // Gone with its carrier: the owner, still there, keeps no hook of it.
  if (core::TWBaseClass* owner = owner_.Get())
    core::RemoveEventHandler(owner, core::evObjectDestroying,
                             core::EventMethod(this, &thClearAttrOnClose::OwnerClosing));
}

void thClearAttrOnClose::OwnerClosing(core::TComEvent& event) {
  core::PassEvent(event);
  core::TWBaseClass* carrier = carrier_.Get();
  // The reason may have been removed by hand already; RemoveFrom then answers false and apply_ is
  // not run again.
  if (carrier && RemoveFrom(*carrier, attrName_, reason_) && apply_) apply_(false);
}

}  // namespace ui
