#include <algorithm>
#include <memory>
#include <string>

#include "core/casefold.h"
#include "core/clock.h"
#include "core/datetime.h"
#include "core/format.h"
#include "qel/audit/identrequest.h"
#include "qel/core/datasetrequests.h"
#include "ui/dataset.h"
#include "ui/interaction.h"
#include "ui/table.h"

namespace qel {

const char* const kIdentRequestName = "3P44DUTPM_43WXMX041_IdentReq";
const char* const kOsobCountParam = "OSOB_Count_Param";
const char* const kPrimCountParam = "PRIM_Count_Param";
const char* const SIdentAgeBoundsCrossed = "Нижняя граница возраста не может быть больше верхней границы возраста!";
const char* const SIdentLooksOlderQuestion =
    "Обычно лица кавказской национальности выглядят старше своего возраста. \nУменьшить нижнюю границу возраста на "
    "%d лет?";
const char* const SIdentTooManyPersons =
    "Указанным параметрам внешности соответствует %d лиц из исходной выборки.\rРекомендуем уточнить выборку лиц "
    "запросом по криминальной окраске\r(команда локального меню \"Выборки по лицам->Запрос по криминальной "
    "окраске\")";

namespace {

using namespace stmtree;

constexpr int kLooksOlderYears = 5;
constexpr std::int64_t kKindOfPhotosWithoutKind = 3;
const char* const kPersonAlias = "l";

// Every value of the request goes in as a parameter of its own.
class TIdentParamMaker {
 public:
  IParamStaticPtr operator()(const core::Variant& value, const char* type) {
    return Parameter("IDR_" + std::to_string(++count_), Value(value, type));
  }
  IParamStaticPtr Null(const char* type) { return Parameter("IDR_" + std::to_string(++count_), ValueNull(type)); }

 private:
  int count_ = 0;
};

IPredicatePtr PersonIn(ISelectPtr objects) { return QRName(kPersonAlias, "КодОбъекта")->In(std::move(objects)); }

ISelectPtr DescriptionsWhere(IPredicatePtr condition) {
  return QuerySelect()->Column(QRName("v", "КодОбъекта"))->From("OB_P_VN", "v")->Where(std::move(condition));
}

// A sign note matched anywhere in "Примечание", its wildcards taken literally.
std::string LikeAnywhere(const std::string& note) {
  std::string pattern = "%";
  for (char c : core::UpperCase(note)) {
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += c;
  }
  return pattern + "%";
}

IPredicatePtr AgeCondition(const TIdentRequestParams& p, double today, TIdentParamMaker& param) {
  const int year = core::DecodeDateTime(today).year;
  // An absent birth date is stored as the empty date, which would pass any upper bound.
  TPredicateArray birth{Compare(QRName(kPersonAlias, "ДатаРожден"), coGreat,
                                param(core::Variant::FromDateTime(core::SDateNulInDate), "DATE"))};
  if (p.AgeFrom)
    birth.push_back(Compare(QRName(kPersonAlias, "ДатаРожден"), coLessEqual,
                            param(core::Variant::FromDateTime(core::EncodeDate(year - *p.AgeFrom, 12, 31)), "DATE")));
  if (p.AgeTo)
    birth.push_back(Compare(QRName(kPersonAlias, "ДатаРожден"), coGreatEqual,
                            param(core::Variant::FromDateTime(core::EncodeDate(year - *p.AgeTo, 1, 1)), "DATE")));
  auto bound = [&](const std::optional<int>& v) -> IColumnExpressionPtr {
    return v ? param(core::Variant(*v), "INTEGER") : param.Null("INTEGER");
  };
  IColumnExpressionPtr from = bound(p.AgeFrom);
  IColumnExpressionPtr to = bound(p.AgeTo);
  IPredicatePtr noted =
      Compare(Expression(std::string(kApproximateAgeFunction) + "(??, ??, ??, ??, ??)",
                         TListArgs{QRName("v", "ПримВозр"), QRName("v", "ДатаОписан"), from, to,
                                   param(core::Variant::FromDateTime(core::DateOf(today)), "DATE")}),
              coEqual, param(core::Variant(1), "INTEGER"));
  IPredicatePtr byNote = PersonIn(DescriptionsWhere(And({Not(IsNull(QRName("v", "ПримВозр"))), noted})));
  IPredicatePtr byBirth = And(birth);
  return Or({byBirth, byNote});
}

IPredicatePtr PeculiarityCondition(const TIdentRequestParams& p, int threshold, TIdentParamMaker& param) {
  TColumnExpressionArray values;
  for (std::int64_t v : p.Peculiarities) values.push_back(param(core::Variant(v), "INTEGER"));
  return PersonIn(QuerySelect()
                      ->Column(QRName("v", "КодОбъекта"))
                      ->From("OB_P_VN", "v")
                      ->InnerJoin("VN_OSOB", "o")
                      ->On(Compare(QRName("o", "КодВнешн"), coEqual, QRName("v", "КодВнешн")))
                      ->Where(QRName("o", "Особен-сть")->In(values))
                      ->GroupBy(QRName("v", "КодОбъекта"))
                      ->Having(Compare(Expression("COUNT(*)"), coGreatEqual,
                                       Parameter(kOsobCountParam, Value(core::Variant(threshold), "INTEGER")))));
}

IPredicatePtr SignCondition(const TIdentRequestParams& p, int threshold, TIdentParamMaker& param) {
  TPredicateArray rows;
  for (const TIdentSignRow& row : p.Signs) {
    TPredicateArray parts;
    if (row.Location)
      parts.push_back(Compare(QRName("s", "Распол."), coEqual, param(core::Variant(*row.Location), "INTEGER")));
    if (row.Sign) parts.push_back(Compare(QRName("s", "Примета"), coEqual, param(core::Variant(*row.Sign), "INTEGER")));
    if (!row.Note.empty())
      parts.push_back(Like(Expression("UPPER(??)", TListArgs{QRName("s", "Примечание")}),
                           param(core::Variant(LikeAnywhere(row.Note)), "STRING"), "\\"));
    if (parts.empty()) continue;
    rows.push_back(parts.size() == 1 ? parts.front() : IPredicatePtr(And(parts)));
  }
  if (rows.empty()) return nullptr;
  return PersonIn(QuerySelect()
                      ->Column(QRName("v", "КодОбъекта"))
                      ->From("OB_P_VN", "v")
                      ->InnerJoin("VN_PRIM", "s")
                      ->On(Compare(QRName("s", "КодВнешн"), coEqual, QRName("v", "КодВнешн")))
                      ->Where(rows.size() == 1 ? rows.front() : IPredicatePtr(Or(rows)))
                      ->GroupBy(QRName("v", "КодОбъекта"))
                      ->Having(Compare(Expression("COUNT(*)"), coGreatEqual,
                                       Parameter(kPrimCountParam, Value(core::Variant(threshold), "INTEGER")))));
}

std::uint32_t CountedRows(ui::TDataSet& persons) {
  persons.Close();
  persons.Open();
  auto* table = dynamic_cast<ui::IDBTable*>(&persons);
  if (!table) return static_cast<std::uint32_t>(persons.RecordCount());
  table->CalcTotalRecordCount();
  return table->GetTotalRecordCount();
}

}  // namespace

ICursorSpecificationPtr CreateLicoIdentRequest(const TIdentRequestParams& p, double today,
                                               const TIdentThresholds& thresholds) {
  TIdentParamMaker param;
  TPredicateArray conditions;
  if (p.OnlyWithPhoto)
    conditions.push_back(Exists(QuerySelect()
                                    ->Column(Expression("1"))
                                    ->From("OB_PHOTO", "ph")
                                    ->Where(Compare(QRName("ph", "КодОбъекта"), coEqual,
                                                    QRName(kPersonAlias, "КодОбъекта")))));
  if (p.Sex)
    conditions.push_back(Compare(QRName(kPersonAlias, "КодПола"), coEqual, param(core::Variant(*p.Sex), "INTEGER")));
  const std::pair<const char*, const std::optional<std::int64_t>*> looks[] = {
      {"Похож на", &p.LooksLike}, {"Телослож.", &p.Build}, {"Рост", &p.Height}};
  for (const auto& [field, value] : looks)
    if (*value)
      conditions.push_back(PersonIn(DescriptionsWhere(
          Compare(QRName("v", field), coEqual, param(core::Variant(**value), "INTEGER")))));
  if (p.AgeFrom || p.AgeTo) conditions.push_back(AgeCondition(p, today, param));
  if (!p.Peculiarities.empty()) conditions.push_back(PeculiarityCondition(p, thresholds.Peculiarities, param));
  if (IPredicatePtr signs = SignCondition(p, thresholds.Signs, param)) conditions.push_back(signs);
  if (conditions.empty()) return nullptr;
  return Cursor()->SetSelect(QuerySelect()
                                 ->Column(QRName(kPersonAlias, "КодОбъекта"), "КодОбъекта")
                                 ->Column(QRName(kPersonAlias, "КодЛица"), "КодЛица")
                                 ->From("O_LICO", kPersonAlias)
                                 ->Where(conditions.size() == 1 ? conditions.front() : IPredicatePtr(And(conditions))));
}

TIdentThresholds ApplyIdentRequest(ui::TDataSet& persons, const TIdentRequestParams& params) {
  const double today = core::Today();
  TIdentThresholds thresholds;
  auto apply = [&] {
    RemoveDataSetRequest(persons, kIdentRequestName);
    if (ICursorSpecificationPtr request = CreateLicoIdentRequest(params, today, thresholds))
      AddDataSetRequest(persons, kIdentRequestName, request);
  };
  apply();
  if (params.MaxCount <= 0) {
    persons.Close();
    persons.Open();
    return thresholds;
  }
  const int peculiarities = static_cast<int>(params.Peculiarities.size());
  const int signs = static_cast<int>(params.Signs.size());
  const auto limit = static_cast<std::uint32_t>(params.MaxCount);
  std::uint32_t total = CountedRows(persons);
  while (total > limit && (thresholds.Peculiarities < peculiarities || thresholds.Signs < signs)) {
    if (thresholds.Peculiarities < peculiarities) ++thresholds.Peculiarities;
    if (thresholds.Signs < signs) ++thresholds.Signs;
    apply();
    total = CountedRows(persons);
  }
  if (total > limit)
    ui::MessageDlg(ui::mtWarning, core::Format(SIdentTooManyPersons, {static_cast<int>(total)}), {ui::mrOk}, ui::mrOk);
  return thresholds;
}

std::string CheckIdentAgeBounds(const std::optional<int>& from, const std::optional<int>& to) {
  return from && to && *to < *from ? SIdentAgeBoundsCrossed : "";
}

void ApplyLooksOlderRule(TIdentRequestParams& params) {
  if (params.LooksLike != kLooksOlderType || !params.AgeFrom || *params.AgeFrom <= 1) return;
  if (ui::MessageDlg(ui::mtConfirmation, core::Format(SIdentLooksOlderQuestion, {kLooksOlderYears}),
                     {ui::mrYes, ui::mrNo}, ui::mrYes) == ui::mrYes)
    *params.AgeFrom -= std::min(*params.AgeFrom - 1, kLooksOlderYears);
}

IPredicatePtr PhotoKindsCondition(const std::vector<std::int64_t>& kinds, const std::string& photoAlias) {
  if (kinds.empty()) return nullptr;
  TColumnExpressionArray values;
  for (std::int64_t kind : kinds) values.push_back(Value(core::Variant(kind), "INTEGER"));
  IPredicatePtr chosen = QRName(photoAlias, "Вид фото")->In(values);
  if (std::find(kinds.begin(), kinds.end(), kKindOfPhotosWithoutKind) == kinds.end()) return chosen;
  return Or({chosen, IsNull(QRName(photoAlias, "Вид фото"))});
}

}  // namespace qel
