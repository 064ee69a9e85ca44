#include "qel/core/triggerattributes.h"

#include "core/exceptions.h"
#include "core/format.h"
#include "core/wbase.h"

namespace qel {

namespace {
const char* const kWrongAttributeKind = "Атрибут набора данных \"%s\" имеет значение недопустимого вида";

using K = TTriggerAttributeKind;
}  // namespace

const std::vector<TTriggerAttribute>& TriggerAttributes() {
  static const std::vector<TTriggerAttribute> list = {
      // relations, events and their details
      {"K08TMQNJ1", K::Flag},
      {"1GC5TNTFW", K::Flag},
      {"5H1V820TP", K::Flag},
      {"FDL72RJTP", K::Flag},
      {"39JPQFIML", K::Flag},
      {"K216W4G6N", K::Text},
      {"GO1KL3SA7", K::Boolean},
      {"ADNSCDRHQ", K::Flag},
      {"1JJ2BFQJ1", K::Flag},
      {"18XY19R5U", K::Text},
      {"H7ORHYIIK", K::Any},
      {"6HERY3GF8", K::Flag},
      {"FFMP32NR0", K::Flag},
      {"7K2X50O6M", K::Flag},
      {"CTPII68M6", K::Boolean},
      // the protocol (SU_ADM): payment identifier, acceptance, colouring flags
      {"64WWA3WPA", K::Boolean},
      {"9LPOAIS0E", K::Text},
      {"FECPG5A8F", K::Flag},
      {"D468051JK", K::Flag},
      {"78Z2A7FKW", K::Integer},
      {"170RI59UO", K::Flag},
      {"66KM6F1ZH", K::Boolean},
      {"7YDL1BLCD", K::Boolean},
      {"ASGQERNIL", K::Boolean},
      {"3CZK6YGDA", K::Boolean},
      {"54SJ1UZQ6", K::Boolean},
      {"W2FANDEL5", K::Flag},
      {"3NYS6GU0F65616CMEM", K::Any},
      {"F9956A5IN", K::Text},
      {"1V0QQS0HC", K::Flag},
      {"1LYFKWVRH", K::Flag},
  };
  return list;
}

std::optional<TTriggerAttributeKind> FindTriggerAttributeKind(std::string_view id) {
  for (const TTriggerAttribute& a : TriggerAttributes())
    if (a.Id == id) return a.Kind;
  return std::nullopt;
}

bool HasTriggerAttribute(const core::TWBaseClass& object, std::string_view id) {
  const std::string key(id);
  return object.HasAttr(key) && !object.get_Attr(key).IsEmptyOrNull();
}

namespace {

// A reader of one kind for an id the list gives another kind is a programming error.
std::optional<core::Variant> Present(const core::TWBaseClass& object, std::string_view id, TTriggerAttributeKind kind) {
  const std::optional<TTriggerAttributeKind> listed = FindTriggerAttributeKind(id);
  core::Contract(!listed || *listed == kind, "Атрибут \"" + std::string(id) + "\" читается не как свой вид");
  if (!HasTriggerAttribute(object, id)) return std::nullopt;
  return object.get_Attr(std::string(id));
}

[[noreturn]] void WrongKind(std::string_view id) {
  throw ETriggerAttributeError(core::Format(kWrongAttributeKind, {std::string(id)}));
}

}  // namespace

std::optional<bool> GetTriggerBoolAttribute(const core::TWBaseClass& object, std::string_view id) {
  std::optional<core::Variant> value = Present(object, id, K::Boolean);
  if (!value) return std::nullopt;
  if (value->Type() != core::VarType::Boolean) WrongKind(id);
  return value->AsBool();
}

std::optional<std::string> GetTriggerTextAttribute(const core::TWBaseClass& object, std::string_view id) {
  std::optional<core::Variant> value = Present(object, id, K::Text);
  if (!value) return std::nullopt;
  if (value->Type() != core::VarType::String) WrongKind(id);
  return value->AsString();
}

std::optional<std::int64_t> GetTriggerIntegerAttribute(const core::TWBaseClass& object, std::string_view id) {
  std::optional<core::Variant> value = Present(object, id, K::Integer);
  if (!value) return std::nullopt;
  if (value->Type() != core::VarType::Int) WrongKind(id);
  return value->AsInt64();
}

}  // namespace qel
