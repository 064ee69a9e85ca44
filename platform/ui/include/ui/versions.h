// Version texts: dotted numbers ("2.10.3"). CompareVersions answers -1 when the first is
// older, 0 when equal, 1 when newer; parts compare as numbers (missing parts count as
// 0), a part that is not a number compares as text. An empty text stands for "no
// version given" and compares equal to anything, so an empty minimum is met by every
// version.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace ui {

int CompareVersions(const std::string& a, const std::string& b);

// Name=version lists: true unless some name of `versions` compares to the same name of
// `others` with the answer `kind` (-1: true when none of `versions` is older than the
// other list's entry). A name absent from `others` compares with the empty text.
using TVersionList = std::vector<std::pair<std::string, std::string>>;
bool CompareVersionList(const TVersionList& versions, const TVersionList& others, int kind);

}  // namespace ui
