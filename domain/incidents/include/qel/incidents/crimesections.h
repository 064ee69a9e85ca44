// The crime-section handlers of accounting-object cards, reached through the domain
// core's card-preparation slots: the link-section statuses of every accounting-object
// card, the wanted-list section of searchable objects and the kind panels of thing cards. Called once from the library's start-up.
#pragma once

namespace qel {

void RegisterCrimeSectionHandlers();

}  // namespace qel
