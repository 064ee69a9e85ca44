/*
 * Compares dotted version strings part by part, and checks one list of named versions against
 * another using that comparison.
 */
#include "ui/versions.h"

#include <algorithm>
#include <cstdlib>

#include "core/strutils.h"

namespace ui {

namespace {

// Empty parts are kept, so "1..2" gives three parts and later ones hold their position;
// CompareVersions reads an empty part as 0.
std::vector<std::string> Parts(const std::string& version) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = version.find('.', start);
    parts.push_back(core::Trim(version.substr(start, dot - start)));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts;
}

bool IsNumber(const std::string& part) {
  return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Two numbers are compared as digit strings: "010" against "9" becomes "10" against "9", and the
// longer wins. If either side is not a number, plain string order decides.
int ComparePart(const std::string& a, const std::string& b) {
  if (IsNumber(a) && IsNumber(b)) {
    // Without leading zeros the longer number is the greater one (no overflow).
    const std::string x = a.substr(std::min(a.find_first_not_of('0'), a.size()));
    const std::string y = b.substr(std::min(b.find_first_not_of('0'), b.size()));
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    const int c = x.compare(y);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

// A blank version on either side counts as equal. Missing parts count as 0, so "1.2" equals
// "1.2.0", and "1.10" is greater than "1.9".
int CompareVersions(const std::string& a, const std::string& b) {
  if (core::Trim(a).empty() || core::Trim(b).empty()) return 0;
  const std::vector<std::string> x = Parts(a), y = Parts(b);
  for (std::size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
    const std::string& p = i < x.size() ? x[i] : std::string("0");
    const std::string& q = i < y.size() ? y[i] : std::string("0");
    if (const int c = ComparePart(p.empty() ? "0" : p, q.empty() ? "0" : q); c != 0) return c;
  }
  return 0;
}

// False as soon as one pair compares to kind: with -1, true means no version is lower than its
// counterpart. A name absent from others compares as 0.
bool CompareVersionList(const TVersionList& versions, const TVersionList& others, int kind) {
  for (const auto& [name, version] : versions) {
    const auto it = std::find_if(others.begin(), others.end(), [&](const auto& o) { return o.first == name; });
    if (CompareVersions(version, it == others.end() ? std::string() : it->second) == kind) return false;
  }
  return true;
}

}  // namespace ui
