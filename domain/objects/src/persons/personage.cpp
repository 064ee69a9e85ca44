/*
 * Derives facts from a person's dates, whereabouts and sex and hands them to other parts of the
 * card. TFHPerson_CheckAge and TFHExterior_PresetSex each attach a preparer to one section: the
 * first marks the section's dataset as belonging to a dead or under-age person, the second
 * subscribes to its presets so that new rows start with the person's sex. TFHFullYearsAge follows
 * the birth date and writes the full years into a separate dataset of the card. The age arithmetic
 * works on calendar days, without the time.
 */
#include "qel/objects/personage.h"

#include "core/clock.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "qel/core/rowcommandaccesscheckers.h"
#include "qel/core/sectionhandlers.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/fieldnotifier.h"
#include "ui/recordcontroller.h"
#include "ui/tablebrowser.h"

namespace qel {

namespace {

constexpr const char* kAdmProtocolsSection = "AdmProtocols";
constexpr const char* kExteriorSection = "Vneshnost";
constexpr const char* kAgeSex = "КодПола";
constexpr const char* kAgeDataSource = "DataSource_Age";
constexpr const char* kAgeBirthDate = "ДатаРожден";
constexpr const char* kAgeDeathDate = "ДатаСмерт";
constexpr const char* kAgeWhereabouts = "ТекущПреб.";
constexpr const char* kAgeFullYears = "ПолныхЛет";
constexpr int kWhereaboutsDeceased = 9;

// The same day years later (years < 0: earlier); 29 February becomes 28 February.
core::TDateTime ShiftDateYears(core::TDateTime date, int years) {
  const core::DateParts parts = core::DecodeDateTime(date);
  const int year = parts.year + years;
  int day = parts.day;
  // EncodeDate must not be given 29 February in a common year. From 29 February 2024, 24 years
  // back is 2000, divisible by 400, and the day stays; 124 years back is 1900, divisible by 100
  // but not by 400, and the day becomes 28.
  if (parts.month == 2 && day == 29 && !(year % 4 == 0 && (year % 100 != 0 || year % 400 == 0))) day = 28;
  return core::EncodeDate(year, parts.month, day);
}

}  // namespace

std::optional<int> FullYears(core::TDateTime birth, core::TDateTime today) {
  birth = core::DateOf(birth);
  today = core::DateOf(today);
  // A birth date after today gives no age at all instead of a negative one.
  if (birth > today) return std::nullopt;
  const core::DateParts b = core::DecodeDateTime(birth), t = core::DecodeDateTime(today);
  int years = t.year - b.year;
  // The year difference is one too high until the birthday: born 15 June 2000, on 14 June 2020 the
  // result is 20 - 1 = 19, a day later 20.
  if (b.month > t.month || (b.month == t.month && b.day > t.day)) --years;
  return years;
}

bool IsUnderSixteen(core::TDateTime birth, core::TDateTime today) {
  // The comparison is strict: on the birthday itself the two dates are equal and the person no
  // longer counts as under age.
  return core::DateOf(birth) > ShiftDateYears(core::DateOf(today), -kAdmProtocolMinimumAge);
}

TFHPerson_CheckAge::TFHPerson_CheckAge(ui::tCommonViewEditForm& form) : TCommonViewEditFormHandler(form) {
  core::CloseSelf(this, &form);
  if (auto* section = form.FindComponentAs<ui::TSection_Browser>(kAdmProtocolsSection))
    new TFHPrepareSectionDataSet(*section, [guard = core::TSafeRef<TFHPerson_CheckAge>(this)](ui::TDataSet& data) {
      if (TFHPerson_CheckAge* self = guard.Get()) self->MarkSectionDataSet(data);
    });
}

void TFHPerson_CheckAge::MarkSectionDataSet(ui::TDataSet& dataSet) {
  ui::TDataSet* person = GetDataSet();
  if (!person || !person->Active() || person->IsEmpty()) return;
  // Either a death date or the whereabouts code for the deceased is enough. This test comes first
  // and returns, so a dead child gets the mark for death and not the one for age.
  if (!person->FieldByName(kAgeDeathDate).IsNull() ||
      (!person->FieldByName(kAgeWhereabouts).IsNull() && person->FieldByName(kAgeWhereabouts).AsInteger() == kWhereaboutsDeceased)) {
    dataSet.set_Attr(kAttrPersonDead, core::Variant(true));
    return;
  }
  const ui::TField& birth = person->FieldByName(kAgeBirthDate);
  // With an unknown birth date no mark is set, so the person is not treated as under age.
  if (!birth.IsNull() && IsUnderSixteen(birth.AsDateTime(), core::Today()))
    dataSet.set_Attr(kAttrPersonUnderSixteen, core::Variant(true));
}

TFHExterior_PresetSex::TFHExterior_PresetSex(ui::tCommonViewEditForm& form) : TCommonViewEditFormHandler(form) {
  core::CloseSelf(this, &form);
  if (auto* section = form.FindComponentAs<ui::TSection_Browser>(kExteriorSection))
    new TFHPrepareSectionDataSet(*section, [guard = core::TSafeRef<TFHExterior_PresetSex>(this)](ui::TDataSet& data) {
      if (TFHExterior_PresetSex* self = guard.Get()) self->WatchSectionDataSet(data);
    });
}

void TFHExterior_PresetSex::WatchSectionDataSet(ui::TDataSet& dataSet) {
  core::InstallEventHandler(&dataSet, ui::evDataSetGetFieldPresets,
                            core::EventMethod(this, &TFHExterior_PresetSex::OnGetPresets));
}

void TFHExterior_PresetSex::OnGetPresets(core::TComEvent& event) {
  // Other handlers go first, so this preset is appended after theirs.
  core::PassEvent(event);
  auto* asked = event.DataAs<ui::TNewObjectDefaultsData>();
  ui::TDataSet* person = GetDataSet();
  if (!asked || !asked->Presets || !person || !person->Active() || person->IsEmpty()) return;
  const ui::TField& sex = person->FieldByName(kAgeSex);
  if (sex.IsNull()) return;
  ui::TFieldPreset preset;
  preset.FieldName = kAgeSex;
  preset.Value = sex.get_Value();
  // Applies to an inserted row whose field is still empty. A copied row is left out and keeps the
  // value of its source.
  preset.Kind = ui::fpkIfEmpty;
  preset.OnCopy = false;
  preset.OnInsert = true;
  asked->Presets->push_back(std::move(preset));
}

TFHFullYearsAge::TFHFullYearsAge(ui::tCommonViewEditForm& form) : TCommonViewEditFormHandler(form) {
  // The data source must already have its dataset when the handler is created; otherwise the card
  // fails here instead of showing no age.
  if (!form.DataSetOfSource(kAgeDataSource)) throw core::EError("Источник данных DataSource_Age не найден на карточке");
  core::CloseSelf(this, &form);
  ui::TDataSet* person = GetDataSet();
  if (!person) return;
  // Replacement of the record is watched besides edits, as the age would otherwise stay that of
  // the previous person.
  new ui::TFHDataSetFieldValueChangeNotifier(
      *this, *person, kAgeBirthDate, ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced}),
      [this](ui::TField& birth, const core::Variant&, ui::TFieldValueChangeKind) { Update(birth); });
  if (person->Active() && !person->IsEmpty()) Update(person->FieldByName(kAgeBirthDate));
}

void TFHFullYearsAge::Update(const ui::TField& birth) {
  ui::TDataSet* age = Form().DataSetOfSource(kAgeDataSource);
  if (!age) return;
  // The memory dataset of the card lives on the card's connection.
  if (!age->GetDBConnection() && GetConnection()) age->SetDBConnection(GetConnection());
  if (!age->Active()) age->Open();
  // The row is never posted here, so after the first call it normally stays in insert state and
  // later calls overwrite its one value.
  if (age->State() != ui::dsEdit && age->State() != ui::dsInsert) age->Insert();
  // A null birth date and one in the future both end in a cleared field.
  const std::optional<int> years = birth.IsNull() ? std::nullopt : FullYears(birth.AsDateTime(), core::Today());
  ui::TField& field = age->FieldByName(kAgeFullYears);
  if (years)
    field.set_Value(core::Variant(*years));
  else
    field.Clear();
}

}  // namespace qel
