/*
 * Hooks the dataset of a record controller before each post and marks the person as dead when the
 * death date is believable. The state is set inside the event, so it is saved by the same post.
 * The handler is closed with the controller, which keeps the stored reference valid.
 */
#include "cardfields/persondeathstate.h"

#include "core/clock.h"
#include "core/datetime.h"
#include "core/events.h"
#include "ui/dataset.h"
#include "ui/interaction.h"
#include "ui/recordcontroller.h"

namespace qel {

namespace {

constexpr const char* kDeathDate = "ДатаСмерт";
constexpr const char* kBirthDate = "ДатаРожден";
constexpr const char* kCurrentState = "ТекущПреб.";

}  // namespace

TDSHPersonDeathState::TDSHPersonDeathState(ui::TDataSetRecordController& controller) : controller_(controller) {
  core::CloseSelf(this, &controller);
  core::InstallEventHandler(&controller.DataSet(), ui::evDataSetBeforePost,
                            core::EventMethod(this, &TDSHPersonDeathState::OnBeforePost));
}

TDSHPersonDeathState::~TDSHPersonDeathState() = default;

void TDSHPersonDeathState::OnBeforePost(core::TComEvent&) {
  ui::TDataSet& data = controller_.DataSet();
  ui::TField* death = data.FindField(kDeathDate);
  ui::TField* state = data.FindField(kCurrentState);
  if (!death || !state || death->IsNull()) return;
  // The time of day is cut off, so a death at 02:00 and a birth at 05:00 of the same day compare
  // as equal and pass.
  const core::TDateTime deathDate = core::DateOf(death->AsDateTime());
  ui::TField* birth = data.FindField(kBirthDate);
  const core::TDateTime birthDate = birth && !birth->IsNull() ? core::DateOf(birth->AsDateTime()) : 0.0;
  // The 0.0 put in for a missing birth date is never compared, as the null tests come first. Today
  // passes the upper bound and tomorrow does not.
  const bool plausible = (!birth || birth->IsNull() || deathDate >= birthDate) && deathDate < core::Today() + 1;
  // A state already set stops here, so the warning does not come up again at later posts.
  if (!plausible || (!state->IsNull() && state->AsInteger() == kPersonDeadState)) return;
  state->set_Value(core::Variant(kPersonDeadState));
  ui::MessageDlg(ui::mtWarning, kPersonDeadWarning);
}

}  // namespace qel
