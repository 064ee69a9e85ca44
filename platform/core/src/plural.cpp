#include "core/plural.h"

#include <memory>

#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include "core/exceptions.h"

namespace core {

namespace {

const icu::PluralRules* RussianRules() {
  static const std::unique_ptr<icu::PluralRules> rules = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::PluralRules> made(icu::PluralRules::forLocale(icu::Locale("ru"), status));
    return U_FAILURE(status) ? nullptr : std::move(made);
  }();
  return rules.get();
}

}  // namespace

TPluralForm RussianPluralForm(std::int64_t count) {
  // The rules read only the last two digits: keep them (and whether there were more) so
  // that every 64-bit count fits the rules' integer argument.
  const std::uint64_t n = count < 0 ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
  const auto reduced = static_cast<std::int32_t>(n % 100 + (n >= 100 ? 100 : 0));
  const icu::PluralRules* rules = RussianRules();
  Contract(rules != nullptr, "ICU has no plural rules for Russian");
  const icu::UnicodeString keyword = rules->select(reduced);
  if (keyword == u"one") return TPluralForm::One;
  if (keyword == u"few") return TPluralForm::Few;
  return TPluralForm::Many;
}

std::string RussianPlural(std::int64_t count, const std::string& one, const std::string& few,
                          const std::string& many) {
  switch (RussianPluralForm(count)) {
    case TPluralForm::One: return one;
    case TPluralForm::Few: return few;
    case TPluralForm::Many: break;
  }
  return many;
}

}  // namespace core
