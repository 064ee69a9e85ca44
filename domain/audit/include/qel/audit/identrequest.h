// The person identification request: persons of O_LICO narrowed by their appearance
// (sex, looks-like type, apparent age, build, height, peculiarities, special signs) before
// their photographs are shown to a witness.
//
//   qel::TIdentRequestParams params;
//   params.AgeFrom = 30;
//   params.Peculiarities = {4, 7};
//   qel::ApplyIdentRequest(*browser.DataSet(), params);   // sets the request, narrows
//
// The apparent-age condition calls the engine function
// identification_toolkit.ApproximateAgeBetween(note, description date, from, to, today);
// InstallIdentificationEngineFunctions adds it to every SQLite connection the process opens.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/variant.h"
#include "sqlmodel/fluent.h"

namespace ui {
class TDataSet;
}

namespace qel {

extern const char* const kIdentRequestName;        // "3P44DUTPM_43WXMX041_IdentReq"
extern const char* const kOsobCountParam;          // "OSOB_Count_Param"
extern const char* const kPrimCountParam;          // "PRIM_Count_Param"
extern const char* const SIdentAgeBoundsCrossed;   // "Нижняя граница возраста не может быть ..."
extern const char* const SIdentLooksOlderQuestion;  // "Обычно лица кавказской национальности ..."
extern const char* const SIdentTooManyPersons;     // "Указанным параметрам внешности соответствует %d лиц ..."
extern const char* const kApproximateAgeFunction;  // "identification_toolkit.ApproximateAgeBetween"

// The "Похож на" value whose persons usually look older than they are.
inline constexpr int kLooksOlderType = 5;

// One special-sign row: any of location, sign and note may be left empty.
struct TIdentSignRow {
  std::optional<std::int64_t> Location;  // "Распол."
  std::optional<std::int64_t> Sign;      // "Примета"
  std::string Note;                      // "Примечание": matched anywhere, without regard to case
};

// The operator's request parameters.
struct TIdentRequestParams {
  std::optional<std::int64_t> Sex;        // КодПола
  std::optional<std::int64_t> LooksLike;  // "Похож на"
  std::optional<int> AgeFrom;             // ЛетОт
  std::optional<int> AgeTo;               // ЛетДо
  std::optional<std::int64_t> Build;      // "Телослож."
  std::optional<std::int64_t> Height;     // "Рост"
  bool OnlyWithPhoto = true;              // ИскатьТолькоСФото
  int MaxCount = 250;                     // МаксКолво; 0 or less: no narrowing
  std::vector<std::int64_t> Peculiarities;  // "Особен-сть" of VN_OSOB
  std::vector<TIdentSignRow> Signs;
};

// The least numbers of matching peculiarities and special signs a person must show.
struct TIdentThresholds {
  int Peculiarities = 1;  // "OSOB_Count_Param"
  int Signs = 1;          // "PRIM_Count_Param"
};

// The identification query: SELECT O_LICO.КодОбъекта, O_LICO.КодЛица FROM O_LICO WHERE the
// conditions the parameters give, every value a bound parameter; nullptr when they give no
// condition. today: the date the ages are counted from.
stmtree::ICursorSpecificationPtr CreateLicoIdentRequest(const TIdentRequestParams& params, double today,
                                                        const TIdentThresholds& thresholds = {});

// Sets the request on a person dataset (O_LICO) under kIdentRequestName, replacing the
// earlier one (no condition: the earlier one is only removed), and, when MaxCount > 0,
// re-queries raising both thresholds one step at a time (each up to the number of rows
// entered) while more than MaxCount persons remain; still too many: the warning
// SIdentTooManyPersons with the total. Answers the thresholds left in the request.
TIdentThresholds ApplyIdentRequest(ui::TDataSet& persons, const TIdentRequestParams& params);

// The age validator: the message SIdentAgeBoundsCrossed when both bounds are given and the
// upper one is below the lower one; "" otherwise.
std::string CheckIdentAgeBounds(const std::optional<int>& from, const std::optional<int>& to);

// The looks-like rule, run once when the age-to editor is left or the parameter row posted
// after "Похож на" took kLooksOlderType: while it still holds that type and AgeFrom > 1,
// asks SIdentLooksOlderQuestion (Yes/No); Yes lowers AgeFrom by up to 5 years, never below 1.
void ApplyLooksOlderRule(TIdentRequestParams& params);

// The photo-kind condition on OB_PHOTO (alias photoAlias) for the chosen kinds; kind 3 also
// takes photos without a kind. nullptr when no kind was chosen.
stmtree::IPredicatePtr PhotoKindsCondition(const std::vector<std::int64_t>& kinds,
                                           const std::string& photoAlias = "OB_PHOTO");

// The approximate-age notes of appearance descriptions, as the engine function reads them:
// "30" (that age), "25-30" (that range), "около 30" (27 to 33). Any other note: nullopt.
struct TAgeRange {
  int From = 0;
  int To = 0;
};
std::optional<TAgeRange> ParseApproximateAge(const std::string& note);
// 1 when the note's range, moved on by the whole years from describedOn to today, meets
// [from, to] (an absent bound is open); 0 otherwise, and for a note of unknown form.
int ApproximateAgeBetween(const std::string& note, double describedOn, const std::optional<int>& from,
                          const std::optional<int>& to, double today);

// Registers the engine function on every SQLite connection opened from now on (and its
// package name for the "sqlite" writer); false removes the registration.
void InstallIdentificationEngineFunctions(bool install);

}  // namespace qel
