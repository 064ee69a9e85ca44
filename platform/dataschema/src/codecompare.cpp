/*
 * Relates two hierarchical codes by comparing their shared leading bytes, then uses the difference
 * in levels to tell equal, child and deeper descendant apart.
 */
#include "dataschema/codecompare.h"

#include <algorithm>

namespace dataschema {

int CompareCodeValues(const TCodeValue& first, const TCodeValue& second) {
  if (first.IsNull() || second.IsNull()) return kCodesUnrelated;
  const int firstLevel = first.Level();
  const int secondLevel = second.Level();
  const int common = std::min(firstLevel, secondLevel);
  // 01 02 00 (level 2) and 01 02 05 (level 3) agree on 2 bytes, so the second is a child.
  if (!std::equal(first.Raw().begin(), first.Raw().begin() + common, second.Raw().begin())) return kCodesUnrelated;
  if (firstLevel == secondLevel) return kCodesEqual;
  if (secondLevel > firstLevel) return secondLevel == firstLevel + 1 ? kSecondIsChild : kSecondIsDescendant;
  return firstLevel == secondLevel + 1 ? kFirstIsChild : kFirstIsDescendant;
}

}  // namespace dataschema
