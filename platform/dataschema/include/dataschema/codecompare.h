// CompareCodeValues: where two hierarchical codes stand to each other.
//
//   if (dataschema::CompareCodeValues(userCode, rowCode) == dataschema::kCodesEqual) ...
//
// Codes are compared by their significant bytes (TCodeValue::Level), so trailing zero
// bytes and the size do not matter: "01" and "010000" are equal. The result:
//
//   0  kSecondIsChild        second lies directly below first (one level deeper)
//   1  kSecondIsDescendant   second lies below first, two or more levels deeper
//   2  kCodesUnrelated       neither lies below the other and they differ
//   3  kFirstIsChild         first lies directly below second
//   4  kFirstIsDescendant    first lies below second, two or more levels deeper
//   6  kCodesEqual           the same code
//
// 5 is not used. The code of level 0 (all zero bytes) is the root of every code. A Null
// code (no bytes) stands in no relation, not even to itself: the result is 2.
//
// This agrees with the SQL model's code conditions (which size the value to the field)
// for codes whose levels are all 01..FF: `ccoRootAll` (value V) selects the rows whose code
// C gives CompareCodeValues(V, C) in {0, 1, 6}, and `ccoCodeAll` those giving {0, 1}.
// (A zero byte inside a code, which no valid code has, counts as a level here.)
#pragma once

#include "dataschema/codevalue.h"

namespace dataschema {

inline constexpr int kSecondIsChild = 0;
inline constexpr int kSecondIsDescendant = 1;
inline constexpr int kCodesUnrelated = 2;
inline constexpr int kFirstIsChild = 3;
inline constexpr int kFirstIsDescendant = 4;
inline constexpr int kCodesEqual = 6;

int CompareCodeValues(const TCodeValue& first, const TCodeValue& second);

}  // namespace dataschema
