/*
 * Searches the open cards, newest first, for a child context component whose id is among the
 * wanted ones.
 */
#include "cards/applicationcontext.h"

#include "core/casefold.h"
#include "ui/card.h"
#include "ui/components.h"

namespace qel {

std::string GetLastApplicationContextId(const std::vector<std::string>& contextIds) {
  std::string id;
  GetLastApplicationContextCard(contextIds, &id);
  return id;
}

ui::tCommonViewEditForm* GetLastApplicationContextCard(const std::vector<std::string>& contextIds, std::string* id) {
  const std::vector<ui::tCommonViewEditForm*> cards = ui::OpenCards();  // oldest first
  // The walk goes by card first, so a match on the newest card wins whatever its place in
  // contextIds; for instance, the last wanted id on the newest card beats the first one on an
  // older card.
  for (auto card = cards.rbegin(); card != cards.rend(); ++card) {
    for (ui::TComponent* child : (*card)->Root().Children()) {
      const auto* context = dynamic_cast<const ui::TContextComponent*>(child);
      if (!context) continue;
      for (const std::string& wanted : contextIds)
        if (core::SameText(context->ContextId, wanted)) {
          if (id) *id = context->ContextId;
          return *card;
        }
    }
  }
  return nullptr;
}

}  // namespace qel
