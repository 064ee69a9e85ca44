/*
 * Works out a person's sex from the ending of the patronymic and fills the sex field when the user
 * leaves the patronymic frame. Only an empty sex field is filled, so a value entered by hand
 * stays.
 */
#include "qel/core/personsex.h"

#include "cardfields/cardfieldkit.h"
#include "core/casefold.h"
#include "core/strutils.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/objectchoice.h"
#include "ui/shellsurface.h"

namespace qel {

namespace {
bool EndsWith(const std::string& text, const std::string& tail) {
  // The length test must come first: for a text shorter than the tail the subtraction would wrap
  // around.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}
}  // namespace

// Returns 1 or 2 by the ending and 0 when it tells nothing. " Иванович" is trimmed and raised to
// "ИВАНОВИЧ", which ends in "ИЧ" and gives 1; "Ивановна" ends in "НА" and gives 2; an empty text
// gives 0.
int SexByPatronymic(const std::string& patronymic) {
  const std::string text = core::UpperCase(core::Trim(patronymic));
  if (EndsWith(text, "ИЧ") || EndsWith(text, "ЕВ") || EndsWith(text, "ИН")) return 1;
  if (EndsWith(text, "НА")) return 2;
  return 0;
}

TFHSexByPatronymic::TFHSexByPatronymic(ui::TDBEditFrame& patronymicFrame, ui::TDBEditFrame& sexFrame)
    : patronymicFrame_(&patronymicFrame), sexFrame_(&sexFrame) {
  // The handler is tied to both frames because it keeps plain pointers to both and must not
  // outlive either.
  core::CloseSelf(this, &patronymicFrame);
  core::CloseSelf(this, &sexFrame);
  core::InstallEventHandler(&patronymicFrame, ui::evEditExit,
                            core::EventMethod(this, &TFHSexByPatronymic::OnPatronymicExit));
}

TFHSexByPatronymic::~TFHSexByPatronymic() = default;

void TFHSexByPatronymic::OnPatronymicExit(core::TComEvent& event) {
  core::PassEvent(event);
  ui::TDataSet* sexData = ui::EditFrameDataSet(*sexFrame_);
  ui::TDataSet* patronymicData = ui::EditFrameDataSet(*patronymicFrame_);
  if (!sexData || !patronymicData || !sexData->Active() || !patronymicData->Active()) return;
  ui::TField& sex = sexData->FieldByName(sexFrame_->FieldName);
  if (detail::FieldHasData(sex)) return;
  const int value = SexByPatronymic(patronymicData->FieldByName(patronymicFrame_->FieldName).AsString());
  if (value == 0) return;
  // Editing starts only once there is a value to write, so leaving an unrecognised patronymic does
  // not change the state of the record.
  detail::EnsureEditing(*sexData);
  sex.set_Value(core::Variant(value));
}

}  // namespace qel
