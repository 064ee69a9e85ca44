/*
 * Finds the parent of an OKATO code and cuts off its unused tail. The level is judged by the last
 * character that is not '0', with level boundaries at 2, 5, 8 and 11 characters.
 */
#include "qel/objects/okatoutils.h"

#include "core/exceptions.h"

namespace qel {

namespace {

// The position of the last character that is not '0'.
std::size_t SignificantLength(const std::string& code) {
  const std::size_t last = code.find_last_not_of('0');
  return last == std::string::npos ? 0 : last + 1;
}

// A length between two boundaries counts as the longer one: "10000000000" has one significant
// character but is level 1, so TrimOKATO gives "10".
int LevelOfLength(std::size_t length) {
  if (length == 0) return 0;
  if (length <= 2) return 1;
  if (length <= 5) return 2;
  if (length <= 8) return 3;
  return 4;
}

std::size_t LengthOfLevel(int level) {
  static const std::size_t kLengths[] = {0, 2, 5, 8, 11};
  core::Contract(level >= 0 && level <= 4, "OKATO level out of range");
  return kLengths[level];
}

}  // namespace

// For "45286585000" the significant length is 8, level 3, so everything from the sixth character
// on becomes '0' and the result is "45286000000". A code of zeros alone, or an empty one, comes
// back unchanged.
std::string GetParentOKATO(const std::string& code) {
  const int level = LevelOfLength(SignificantLength(code));
  if (level == 0) return code;
  std::string parent = code;
  for (std::size_t i = LengthOfLevel(level - 1); i < parent.size(); ++i) parent[i] = '0';
  return parent;
}

std::string TrimOKATO(const std::string& code) {
  return code.substr(0, LengthOfLevel(LevelOfLength(SignificantLength(code))));
}

}  // namespace qel
