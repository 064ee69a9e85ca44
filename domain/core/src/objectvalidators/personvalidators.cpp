/*
 * Checks the cards of a person and of an organisation, field by field and, for the person, once
 * more as a whole record. The field check picks a rule by the field's name and then hands over to
 * the inherited check, so a refusal here comes before the general ones. Rules on the place of
 * birth read reference tables through selectors on the card's own connection, and a configuration
 * default decides whether an empty region or settlement is tolerated. Questions that depend on two
 * fields being filled in together are left to the record check.
 */
#include "objectvalidators/personvalidators.h"

#include <cmath>
#include <memory>
#include <string>

#include "core/clock.h"
#include "core/datetime.h"
#include "core/strutils.h"
#include "dataschema/configdefaults.h"
#include "qel/core/datefieldchecks.h"
#include "qel/core/qeldbc.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/interaction.h"
#include "ui/selector.h"
#include "validators/checkinn.h"

namespace qel {

namespace {

// The abbreviation group of towns: a settlement whose abbreviation is in it needs no
// district.
constexpr int kTownAbbreviationGroup = 64;

// The default is read anew at each call, and counts as off when it is not set.
bool BirthPlaceControlled() { return dataschema::ReadBooleanDefault("КонтРегРож", false); }

std::unique_ptr<ui::TDataSet> ReadRow(const ui::TDataSet& dataSet, std::string_view table,
                                      const std::vector<std::string>& fields,
                                      const std::vector<ui::TSelectorCondition>& conditions) {
  return ui::CreateDataSetSelector(*dataSet.GetDBConnection(), std::string(table), fields, conditions);
}

// The row must exist, so callers test IsEmpty first. A null flag reads as not set.
bool FlagSet(const ui::TDataSet& row, const char* field) {
  const ui::TField& f = row.FieldByName(field);
  return !f.IsNull() && f.AsBoolean();
}

// The S_REGBRN row of the region is a regional centre.
bool RegionIsRegionalCentre(const ui::TDataSet& dataSet, const ui::TField& region) {
  // An empty region is no regional centre. With the birth place control on, an empty settlement is
  // therefore refused for it as well.
  if (region.IsNull()) return false;
  auto row = ReadRow(dataSet, snS_REGBRN, {"ОблЦентр"}, {{"КодРегиона", region.get_Value()}});
  return !row->IsEmpty() && FlagSet(*row, "ОблЦентр");
}

// Names take blanks, apostrophes, hyphens and Latin or Cyrillic letters, of one alphabet.
void CheckNameLetters(const ui::TField& field) {
  if (field.IsNull()) return;
  const std::string text = core::Trim(field.AsString());
  bool latin = false;
  bool cyrillic = false;
  // The step has no increment because NextUtf8 itself moves pos past the character it returns.
  // Working on whole characters matters, since a Cyrillic letter takes two bytes in UTF-8.
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = core::NextUtf8(text, pos);
    if (c == ' ' || c == '\'' || c == '-') continue;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      latin = true;
      continue;
    }
    // Ё and ё lie outside the continuous range from А to я in Unicode and have to be named
    // separately.
    if ((c >= U'А' && c <= U'я') || c == U'Ё' || c == U'ё') {
      cyrillic = true;
      continue;
    }
    if (c >= '0' && c <= '9') throw ui::EAbortValidation("В фамилии, имени, отчестве  не должно быть цифр.");
    // Whatever is neither an accepted letter or sign nor a digit ends up here, including letters
    // of other alphabets.
    throw ui::EAbortValidation("В фамилии, имени, отчестве  не должно быть знаков препинания.");
  }
  // The mixture is judged over the whole text, after the loop: "Анна-Maria" sets both flags and is
  // refused, although the hyphen itself is allowed. A digit or a wrong sign is reported first.
  if (latin && cyrillic)
    throw ui::EAbortValidation("В фамилии, имени, отчестве  недопустимо смешение русского и латинского алфавитов.");
}

void CheckDeathDate(const ui::TField& death) {
  if (death.IsNull()) return;
  const ui::TField& birth = death.DataSet().FieldByName("ДатаРожден");
  const double day = core::DateOf(death.AsDateTime());
  // Both comparisons work on whole days, so a death today or on the day of birth passes. The
  // record check asks about the latter.
  const bool afterToday = day > core::Today();
  const bool beforeBirth = !birth.IsNull() && day < core::DateOf(birth.AsDateTime());
  if (afterToday || beforeBirth)
    throw ui::EAbortValidation(
        "Проверьте заполнение даты смерти лица. Необходимо, чтобы она была не меньше даты рождения и не больше "
        "текущей даты.");
}

void CheckBirthSettlement(const ui::TField& settlement) {
  const ui::TDataSet& dataSet = settlement.DataSet();
  if (settlement.IsNull()) {
    // An empty settlement is refused only while the control is on and the region is not itself a
    // regional centre, where no settlement may be given.
    if (BirthPlaceControlled() && !RegionIsRegionalCentre(dataSet, dataSet.FieldByName("КодРегиона")))
      throw ui::EAbortValidation("Необходимо указать населённый пункт рождения.");
    return;
  }
  auto place = ReadRow(dataSet, snSO_NASPN, {"ОблЦентр", "РайЦентр", "КодСокращ", "КодРайона"},
                       {{"КодНасПунк", settlement.get_Value()}});
  // From here on the tests run from the cheapest excuse to the strictest demand: a centre, then a
  // town, then a settlement that must have a district. A code without a row in the settlement
  // table is accepted.
  if (place->IsEmpty() || FlagSet(*place, "ОблЦентр") || FlagSet(*place, "РайЦентр")) return;
  // The row is found only if the settlement's abbreviation belongs to the town group, so its mere
  // presence answers the question and its content is not read.
  auto town = ReadRow(dataSet, snGR_SOKR, {"КодСокращ"},
                      {{"КодСокращ", place->FieldByName("КодСокращ").get_Value()},
                       {"ГрСокращ", core::Variant(kTownAbbreviationGroup)}});
  if (!town->IsEmpty()) return;
  const ui::TField& district = place->FieldByName("КодРайона");
  if (district.IsNull())
    throw ui::EAbortValidation(
        "Необходимо указать район, т. к. населённый пункт не является районным центром или городом.");
  // The district's name must also exist in the genitive, so a missing row and an empty column are
  // refused alike.
  auto names = ReadRow(dataSet, snSLOVO1, {"РодПадеж"}, {{"КодРайона", district.get_Value()}});
  if (names->IsEmpty() || names->FieldByName("РодПадеж").IsNull())
    throw ui::EAbortValidation("Необходимо указать родительный падеж названия района.");
}

}  // namespace

void TPersonFieldsValidator::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  const std::string name = field.FieldName();
  if (name == "ДатаРожден") {
    CheckDateIsNotGreaterThanCurrent(field, "рождения");
  } else if (name == "ДатаСмерт") {
    CheckDeathDate(field);
  } else if (name == "Фамилия" || name == "Имя" || name == "Отчество") {
    CheckNameLetters(field);
  } else if (name == "КодНасПунк") {
    CheckBirthSettlement(field);
  } else if (name == "КодРегиона") {
    if (field.IsNull() && BirthPlaceControlled()) throw ui::EAbortValidation("Необходимо указать регион рождения.");
  } else if (name == "ИНН") {
    CheckINNField(field, innPerson);
  }
  TFieldValidator::DoValidateField(field, inserting, onLeave);
}

void TPersonFieldsValidator::DoValidateRecord(ui::TDataSet& dataSet) {
  TFieldValidator::DoValidateRecord(dataSet);
  // The settlement is tested first, so the region is looked up only when there is something to
  // refuse. This is the counterpart of the field check, which lets the settlement stay empty for
  // such a region.
  if (!dataSet.FieldByName("КодНасПунк").IsNull() && RegionIsRegionalCentre(dataSet, dataSet.FieldByName("КодРегиона")))
    throw ui::EAbortValidation(
        "В качестве региона рождения указан региональный центр. В этом случае не должен быть указан населённый "
        "пункт рождения.");
  const ui::TField& birth = dataSet.FieldByName("ДатаРожден");
  const ui::TField& death = dataSet.FieldByName("ДатаСмерт");
  // Equal days are possible but unusual, hence a question and not a refusal. Times of day are
  // ignored.
  if (birth.IsNull() || death.IsNull() || core::DateOf(birth.AsDateTime()) != core::DateOf(death.AsDateTime())) return;
  if (ui::MessageDlg(ui::mtWarning, "Вы уверены, что у лица дата смерти равна дате рождения?", {ui::mrYes, ui::mrNo},
                     ui::mrYes) != ui::mrYes)
    throw ui::EAbortValidation("Откорректируйте дату смерти.");
}

void TOrganizationFieldsValidator::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  const std::string name = field.FieldName();
  if (name == "ДатаРегист") {
    CheckDateIsNotGreaterThanCurrent(field, "регистрации");
    const ui::TField& excluded = field.DataSet().FieldByName("ДатаДейст");
    // The comparison needs both dates and works on whole days, so a registration and an exclusion
    // on the same day pass.
    if (!field.IsNull() && !excluded.IsNull() && core::DateOf(excluded.AsDateTime()) < core::DateOf(field.AsDateTime()))
      throw ui::EAbortValidation("Дата регистрации должна быть не более даты исключения из ЕГРЮЛ.");
  } else if (name == "ДатаДейст") {
    CheckDateIsNotGreaterThanCurrent(field, "исключения из ЕГРЮЛ");
  } else if (name == "ИНН") {
    CheckINNField(field, innCompany);
  }
  TFieldValidator::DoValidateField(field, inserting, onLeave);
}

}  // namespace qel
