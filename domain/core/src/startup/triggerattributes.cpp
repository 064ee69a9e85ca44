/*
 * Lists the known trigger attribute ids with the kind of value each carries, and reads attributes
 * from an object by kind. A typed getter goes through Present, which compares the requested kind
 * with the list and then looks for a value; the getter itself checks the type of the value found.
 * A missing attribute comes back as nullopt, while a value of the wrong type raises
 * ETriggerAttributeError.
 */
#include "qel/core/triggerattributes.h"

#include "core/exceptions.h"
#include "core/format.h"
#include "core/wbase.h"

namespace qel {

namespace {
const char* const kWrongAttributeKind = "Атрибут набора данных \"%s\" имеет значение недопустимого вида";

using TriggerAttributeKind = TTriggerAttributeKind;
}  // namespace

const std::vector<TTriggerAttribute>& TriggerAttributes() {
  // Built on the first call and kept for the rest of the program, so the returned reference and
  // the entries behind it stay valid between calls.
  static const std::vector<TTriggerAttribute> list = {
      // relations, events and their details
      {"K08TMQNJ1", TriggerAttributeKind::Flag},
      {"1GC5TNTFW", TriggerAttributeKind::Flag},
      {"5H1V820TP", TriggerAttributeKind::Flag},
      {"FDL72RJTP", TriggerAttributeKind::Flag},
      {"39JPQFIML", TriggerAttributeKind::Flag},
      {"K216W4G6N", TriggerAttributeKind::Text},
      {"GO1KL3SA7", TriggerAttributeKind::Boolean},
      {"ADNSCDRHQ", TriggerAttributeKind::Flag},
      {"1JJ2BFQJ1", TriggerAttributeKind::Flag},
      {"18XY19R5U", TriggerAttributeKind::Text},
      {"H7ORHYIIK", TriggerAttributeKind::Any},
      {"6HERY3GF8", TriggerAttributeKind::Flag},
      {"FFMP32NR0", TriggerAttributeKind::Flag},
      {"7K2X50O6M", TriggerAttributeKind::Flag},
      {"CTPII68M6", TriggerAttributeKind::Boolean},
      // the protocol (SU_ADM): payment identifier, acceptance, colouring flags
      {"64WWA3WPA", TriggerAttributeKind::Boolean},
      {"9LPOAIS0E", TriggerAttributeKind::Text},
      {"FECPG5A8F", TriggerAttributeKind::Flag},
      {"D468051JK", TriggerAttributeKind::Flag},
      {"78Z2A7FKW", TriggerAttributeKind::Integer},
      {"170RI59UO", TriggerAttributeKind::Flag},
      {"66KM6F1ZH", TriggerAttributeKind::Boolean},
      {"7YDL1BLCD", TriggerAttributeKind::Boolean},
      {"ASGQERNIL", TriggerAttributeKind::Boolean},
      {"3CZK6YGDA", TriggerAttributeKind::Boolean},
      {"54SJ1UZQ6", TriggerAttributeKind::Boolean},
      {"W2FANDEL5", TriggerAttributeKind::Flag},
      {"3NYS6GU0F65616CMEM", TriggerAttributeKind::Any},
      {"F9956A5IN", TriggerAttributeKind::Text},
      {"1V0QQS0HC", TriggerAttributeKind::Flag},
      {"1LYFKWVRH", TriggerAttributeKind::Flag},
  };
  return list;
}

// Searches from the top, so the first entry would win if an id were listed twice. An unlisted id
// gives nullopt, which Present accepts.
std::optional<TTriggerAttributeKind> FindTriggerAttributeKind(std::string_view id) {
  for (const TTriggerAttribute& a : TriggerAttributes())
    if (a.Id == id) return a.Kind;
  return std::nullopt;
}

// An attribute that exists but holds an empty or null value counts as absent. The kind is not
// looked at, so this works for ids of the Flag and Any kinds too, which have no typed getter here.
bool HasTriggerAttribute(const core::TWBaseClass& object, std::string_view id) {
  const std::string key(id);
  return object.HasAttr(key) && !object.get_Attr(key).IsEmptyOrNull();
}

namespace {

// A reader of one kind for an id the list gives another kind is a programming error.
std::optional<core::Variant> Present(const core::TWBaseClass& object, std::string_view id, TTriggerAttributeKind kind) {
  const std::optional<TTriggerAttributeKind> listed = FindTriggerAttributeKind(id);
  // Reading K216W4G6N, listed as Text, through the Boolean getter breaks this contract even when
  // the object has no such attribute, because the check comes before the search for a value. An id
  // outside the list passes with whichever kind the getter asks for.
  core::Contract(!listed || *listed == kind, "Атрибут \"" + std::string(id) + "\" читается не как свой вид");
  if (!HasTriggerAttribute(object, id)) return std::nullopt;
  return object.get_Attr(std::string(id));
}

// Being noreturn, it lets the getters go straight on to the conversion after their type check.
[[noreturn]] void WrongKind(std::string_view id) {
  throw ETriggerAttributeError(core::Format(kWrongAttributeKind, {std::string(id)}));
}

}  // namespace

// There are three outcomes: nullopt for no value, the value itself, or an exception for a wrong
// type. An optional holding false is not the same as nullopt, so callers have to test for presence
// before they use the value.
std::optional<bool> GetTriggerBoolAttribute(const core::TWBaseClass& object, std::string_view id) {
  std::optional<core::Variant> value = Present(object, id, TriggerAttributeKind::Boolean);
  if (!value) return std::nullopt;
  // The type must match exactly and nothing is converted: an integer 1 is refused here and is not
  // read as true.
  if (value->Type() != core::VarType::Boolean) WrongKind(id);
  return value->AsBool();
}

std::optional<std::string> GetTriggerTextAttribute(const core::TWBaseClass& object, std::string_view id) {
  std::optional<core::Variant> value = Present(object, id, TriggerAttributeKind::Text);
  if (!value) return std::nullopt;
  if (value->Type() != core::VarType::String) WrongKind(id);
  return value->AsString();
}

std::optional<std::int64_t> GetTriggerIntegerAttribute(const core::TWBaseClass& object, std::string_view id) {
  std::optional<core::Variant> value = Present(object, id, TriggerAttributeKind::Integer);
  if (!value) return std::nullopt;
  // A number stored as text, such as "5", is refused and not parsed.
  if (value->Type() != core::VarType::Int) WrongKind(id);
  return value->AsInt64();
}

}  // namespace qel
