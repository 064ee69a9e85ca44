// The dataset attributes through which cards, tools and the application triggers talk.
// A save carries them from the client dataset to the server-side dataset whose triggers
// read them, and what the triggers set or delete comes back with the answer. Each id has
// one kind; the triggers read them through the checked readers below, so a value of the
// wrong kind refuses the save (ETriggerAttributeError) instead of being misread.
//
//   if (std::optional<bool> calc = qel::GetTriggerBoolAttribute(dataSet, qel::kAttrCalcUINId)) ...
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/exceptions.h"
#include "core/variant.h"

namespace core {
class TWBaseClass;
}

namespace qel {

enum class TTriggerAttributeKind {
  Flag,     // present or not; the value does not count
  Boolean,  // true or false
  Text,     // a text
  Integer,  // a whole number
  Any,      // a value of any kind that its reader interprets (lists of modifiers, ...)
};

struct TTriggerAttribute {
  std::string_view Id;
  TTriggerAttributeKind Kind;
};

// Every attribute of the trigger layer, in a fixed order (later work appends).
const std::vector<TTriggerAttribute>& TriggerAttributes();
// The kind of a listed id; nullopt for an id the list does not hold.
std::optional<TTriggerAttributeKind> FindTriggerAttributeKind(std::string_view id);

// A travelling attribute whose value is not of the kind the list gives it.
class ETriggerAttributeError : public core::EWException {
 public:
  using core::EWException::EWException;
  const char* ClassName() const override { return "ETriggerAttributeError"; }
};

// Present: the attribute exists and its value is not null.
bool HasTriggerAttribute(const core::TWBaseClass& object, std::string_view id);
// nullopt when absent; raise ETriggerAttributeError when present with another kind. A
// listed id read as another kind than its own fails the contract.
std::optional<bool> GetTriggerBoolAttribute(const core::TWBaseClass& object, std::string_view id);
std::optional<std::string> GetTriggerTextAttribute(const core::TWBaseClass& object, std::string_view id);
std::optional<std::int64_t> GetTriggerIntegerAttribute(const core::TWBaseClass& object, std::string_view id);

}  // namespace qel
