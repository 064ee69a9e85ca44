/*
 * Attaches the person card's handlers and supplies the dataset in which the full years are shown.
 * Most handlers are installed for any command; the one that leads to the actual record is left out
 * when the card is opened for viewing.
 */
#include "qel/objects/personcard.h"

#include "qel/core/personsex.h"
#include "qel/objects/objectfilecards.h"
#include "qel/objects/personage.h"
#include "ui/form.h"
#include "ui/objectchoice.h"

namespace qel {

namespace {

constexpr const char* kPersonAgeData = "DataSet_Age";

// A stored frame names the memory dataset of the full years but cannot hold one.
void GiveAgeDataSet(ui::tCommonViewEditForm& form) {
  auto* age = form.FindComponentAs<ui::TDataSetComponent>(kPersonAgeData);
  // A dataset that is already in place is kept; a form without the component is left alone.
  if (!age || age->DataSet()) return;
  ui::TFieldInfo years;
  years.Name = "ПолныхЛет";
  years.TypeId = "INTEGER";
  age->SetDataSet(ui::MakeMemoryDataSet({years}));
}

}  // namespace

void InstallFormHandlers_Person(ui::tCommonViewEditForm& form, ui::TRowCommand command) {
  new TFHSexByPatronymic(CardEditFrame(form, "DBEditFrame_Patronymic"), CardEditFrame(form, "DBEditFrame_Sex"));
  new TFHPerson_BirthRegionTown(form);
  TFHBottomButton::Create<TFHPersonCheckButton>(form);
  if (command != ui::rcView) new TFHPerson_ChangedPassportData(form);
  new TFHPerson_CheckAge(form);
  new TFHExterior_PresetSex(form);
  // Must come before TFHFullYearsAge, whose constructor throws if the age source has no dataset.
  GiveAgeDataSet(form);
  new TFHFullYearsAge(form);
}

}  // namespace qel
