// The contexts the open cards put on the application (a person card "A3YI823CC", an
// address card "9R741VL2K", ...): a card's context lives as long as the card, and the
// application's list of contexts runs from the card opened last to the one opened first.
//
//   if (qel::GetLastApplicationContextId({"9R741VL2K", "A3YI823CC"}) == "9R741VL2K") ...
#pragma once

#include <string>
#include <vector>

namespace ui {
class tCommonViewEditForm;
}

namespace qel {

// The id of the first context in the application's list whose id is one of contextIds
// (without regard to case), as the card spelt it; "" when none is.
std::string GetLastApplicationContextId(const std::vector<std::string>& contextIds);
// The card holding that context (its id into id when given); nullptr when none is open.
ui::tCommonViewEditForm* GetLastApplicationContextCard(const std::vector<std::string>& contextIds,
                                                       std::string* id = nullptr);

}  // namespace qel
