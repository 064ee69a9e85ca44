/*
 * Finds the latest opened card that has one of the wanted contexts among the direct children of
 * its root, and returns the id as the component spells it, or an empty string when no card
 * matches.
 */
#include "qel/core/applicationcontext.h"

#include "core/casefold.h"
#include "ui/card.h"
#include "ui/components.h"

namespace qel {

std::string GetLastApplicationContextId(const std::vector<std::string>& contextIds) {
  const std::vector<ui::tCommonViewEditForm*> cards = ui::OpenCards();  // oldest first
  for (auto card = cards.rbegin(); card != cards.rend(); ++card) {
    for (ui::TComponent* child : (*card)->Root().Children()) {
      const auto* context = dynamic_cast<const ui::TContextComponent*>(child);
      if (!context) continue;
      for (const std::string& id : contextIds)
        if (core::SameText(context->ContextId, id)) return context->ContextId;
    }
  }
  return {};
}

}  // namespace qel
