// Reasoned states: reasons added and removed as whole words, the state applied and
// released once, bad reasons refused with nothing changed, an owner's reason leaving
// with its owner.
#include <gtest/gtest.h>

#include <memory>

#include "controller/reasons.h"
#include "core/events.h"
#include "test_main_env.h"

using namespace ui;
using namespace ui_test;

namespace {

using Strings = std::vector<std::string>;

// Reads the stored text itself, so the tests can check the order and separators that HeldReasons
// would hide.
std::string AttrText(const core::TWBaseClass& carrier, const std::string& kind) {
  return carrier.get_Attr(ReasonAttrName(kind)).AsString();
}

TEST(Reasons, AddAndRemoveKeepTheListOfWholeWords) {
  struct Step {
    bool add;
    std::string reason;
    std::string text;  // the attribute afterwards
    bool held;
    bool answer;  // AddReason: the state became held; RemoveReason: it was released
  };
  // The answer reports a change of state, not of the list: adding "B" to "A" gives "A;B" but
  // answers false, because the state was already held. New reasons go to the end. The "ab" rows
  // guard against substring matching: "a" is added although "ab" contains it, and removing "b"
  // from "ab;d" finds nothing.
  const Step steps[] = {
      {true, "A", "A", true, true},      {true, "B", "A;B", true, false},    {true, "A", "A;B", true, false},
      {false, "A", "B", true, false},    {false, "A", "B", true, false},     {false, "B", "", false, true},
      {true, "ab", "ab", true, true},    {true, "a", "ab;a", true, false},   {false, "a", "ab", true, false},
      {true, "c", "ab;c", true, false},  {true, "d", "ab;c;d", true, false}, {false, "c", "ab;d", true, false},
      {false, "b", "ab;d", true, false},
  };
  core::TWBaseClass carrier;
  for (const Step& s : steps) {
    SCOPED_TRACE((s.add ? "add " : "remove ") + s.reason);
    const bool answer =
        s.add ? AddReason(carrier, kReasonDisabled, s.reason) : RemoveReason(carrier, kReasonDisabled, s.reason);
    EXPECT_EQ(answer, s.answer);
    EXPECT_EQ(AttrText(carrier, kReasonDisabled), s.text);
    EXPECT_EQ(IsReasonHeld(carrier, kReasonDisabled), s.held);
  }
  EXPECT_EQ(HeldReasons(carrier, kReasonDisabled), (Strings{"ab", "d"}));
  // Kinds are separate lists on the same object.
  EXPECT_FALSE(IsReasonHeld(carrier, kReasonGrayed));
  // The attribute name is spelled out instead of taken from ReasonAttrName, so a change to the
  // naming shows up here.
  EXPECT_TRUE(carrier.HasAttr("1J56PTQO8Disabled"));
}

TEST(Reasons, RemovingEveryReasonLeavesAnEmptyAttributeThatHoldsNothing) {
  core::TWBaseClass carrier;
  AddReason(carrier, kReasonReadOnly, "A");
  AddReason(carrier, kReasonReadOnly, "B");
  RemoveReason(carrier, kReasonReadOnly, "A");
  RemoveReason(carrier, kReasonReadOnly, "B");
  // Presence of the attribute does not mean the state is held; its text has to be looked at. The
  // next reason added to the empty text gives "C" with no leading separator, and counts as a first
  // reason again.
  EXPECT_TRUE(carrier.HasAttr("1J56PTQO8ReadOnly"));
  EXPECT_FALSE(IsReasonHeld(carrier, kReasonReadOnly));
  EXPECT_TRUE(AddReason(carrier, kReasonReadOnly, "C"));
  EXPECT_EQ(AttrText(carrier, kReasonReadOnly), "C");
}

TEST(Reasons, TheStateIsAppliedByTheFirstReasonAndReleasedByTheLast) {
  core::TWBaseClass carrier;
  Strings applied;
  auto apply = [&](bool on) { applied.push_back(on ? "on" : "off"); };
  // SetReasonedState answers whether the state is held after the call, unlike AddReason and
  // RemoveReason, which answer whether this call changed it. Hence true for the second and the
  // repeated reason, and true when "A" goes while "B" remains.
  EXPECT_TRUE(SetReasonedState(carrier, kReasonGrayed, true, "A", nullptr, apply));
  EXPECT_TRUE(SetReasonedState(carrier, kReasonGrayed, true, "B", nullptr, apply));
  EXPECT_TRUE(SetReasonedState(carrier, kReasonGrayed, true, "A", nullptr, apply));
  EXPECT_TRUE(SetReasonedState(carrier, kReasonGrayed, false, "A", nullptr, apply));
  EXPECT_EQ(applied, Strings{"on"});
  EXPECT_FALSE(SetReasonedState(carrier, kReasonGrayed, false, "B", nullptr, apply));
  // Nothing is held any more, so the callback must not run a second time.
  EXPECT_FALSE(SetReasonedState(carrier, kReasonGrayed, false, "A", nullptr, apply));
  EXPECT_EQ(applied, (Strings{"on", "off"}));
}

TEST(Reasons, AnEmptyReasonOrOneHoldingASeparatorIsRefusedAndChangesNothing) {
  core::TWBaseClass carrier;
  AddReason(carrier, kReasonDisabled, "A");
  int applied = 0;
  // "A;" is the telling case: it must not be trimmed to the held reason "A" and remove it.
  for (const std::string bad : {"", ";", "B;C", "A;"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(AddReason(carrier, kReasonDisabled, bad), EReasonError);
    EXPECT_THROW(RemoveReason(carrier, kReasonDisabled, bad), EReasonError);
    EXPECT_THROW(SetReasonedState(carrier, kReasonDisabled, false, bad, nullptr, [&](bool) { ++applied; }),
                 EReasonError);
    // Nothing is held under this kind, so the refusal has to come before the attribute is created
    // and before the callback runs.
    EXPECT_THROW(SetReasonedState(carrier, kReasonGrayed, true, bad, nullptr, [&](bool) { ++applied; }), EReasonError);
    EXPECT_EQ(AttrText(carrier, kReasonDisabled), "A");
    EXPECT_FALSE(carrier.HasAttr(ReasonAttrName(kReasonGrayed)));
  }
  EXPECT_EQ(applied, 0);
  EXPECT_EQ(MessageOf<EReasonError>([&] { AddReason(carrier, kReasonDisabled, "B;C"); }),
            "Недопустимая причина состояния \"B;C\": причина не может быть пустой и содержать \";\".");
}

TEST(Reasons, AnOwnersReasonGoesWhenTheOwnerCloses) {
  core::TWBaseClass carrier;
  auto first = std::make_unique<core::TWBaseClass>();
  auto second = std::make_unique<core::TWBaseClass>();
  Strings applied;
  auto apply = [&](bool on) { applied.push_back(on ? "on" : "off"); };
  // The owner ties a reason to an object's lifetime. "C" has no owner and stays until it is
  // removed explicitly.
  SetReasonedState(carrier, kReasonDisabled, true, "A", first.get(), apply);
  SetReasonedState(carrier, kReasonDisabled, true, "B", second.get(), apply);
  SetReasonedState(carrier, kReasonDisabled, true, "C", nullptr, apply);

  first.reset();  // only its own reason goes
  EXPECT_EQ(HeldReasons(carrier, kReasonDisabled), (Strings{"B", "C"}));
  SetReasonedState(carrier, kReasonDisabled, false, "C", nullptr, apply);
  EXPECT_EQ(applied, Strings{"on"});
  // "B" is now the only reason left, so destroying its owner runs the callback with false, just as
  // an explicit removal would.
  second.reset();  // the last reason: the state is released
  EXPECT_FALSE(IsReasonHeld(carrier, kReasonDisabled));
  EXPECT_EQ(applied, (Strings{"on", "off"}));
}

TEST(Reasons, AnOwnerClosingAfterItsCarrierTouchesNothing) {
  auto owner = std::make_unique<core::TWBaseClass>();
  int applied = 0;
  {
    core::TWBaseClass carrier;
    SetReasonedState(carrier, kReasonReadOnly, true, "A", owner.get(), [&](bool) { ++applied; });
    // The link to the owner is a handler for its destruction event. The carrier has to take it
    // away when it dies first, or the owner's end would reach a destroyed carrier.
    EXPECT_TRUE(core::HasEventHandlers(owner.get(), core::evObjectDestroying));
  }
  EXPECT_FALSE(core::HasEventHandlers(owner.get(), core::evObjectDestroying));  // no hook left behind
  owner.reset();
  // The single call is the one that switched the state on; neither the carrier's end nor the
  // owner's adds a release.
  EXPECT_EQ(applied, 1);
}

}  // namespace
