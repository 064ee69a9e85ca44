// The code chain of a federal address object read by its key, and the condition that
// selects the objects below it, run against ADDROBJ on a logged-in connection.
#include "qel/objects/addrobjcodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "qel/core/addrobjconditions.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "sqlmodel/fluent.h"
#include "ui/connection.h"
#include "ui/dataset.h"

namespace {

using qel_test::AddrObjRow;
using qel_test::SqlText;

// Region 16 with a city (C) and its parts, a second city (C2) and a row of level 8.
const char* const R = "d0000000-0000-4000-8000-000000000001";
const char* const C = "d0000000-0000-4000-8000-000000000002";
const char* const D = "d0000000-0000-4000-8000-000000000003";     // intra-town district of C
const char* const DOld = "d0000000-0000-4000-8000-000000000004";  // its old version
const char* const P = "d0000000-0000-4000-8000-000000000005";     // planning structure in C
const char* const S = "d0000000-0000-4000-8000-000000000006";     // street of C
const char* const SP = "d0000000-0000-4000-8000-000000000007";    // street of P
const char* const E = "d0000000-0000-4000-8000-000000000008";     // extra element of S
const char* const X = "d0000000-0000-4000-8000-000000000009";     // sub-element of E
const char* const C2 = "d0000000-0000-4000-8000-000000000010";
const char* const S2 = "d0000000-0000-4000-8000-000000000011";   // street of C2
const char* const Bad = "d0000000-0000-4000-8000-000000000012";  // level 8

// Each row repeats the codes of the objects above it and adds its own: the level 10 row carries
// city 001, street 0001, extra element 0001 and its own 001. The streets S and S2 share street
// code 0001 and differ only in the city, so a condition that left out the city code would select
// both.
std::vector<std::string> AddrObjRows() {
  // The values are quoted as text, which keeps the leading zeros that belong to the codes.
  const auto code = [](const char* field, const char* value) {
    return std::make_pair(std::string(field), SqlText(value));
  };
  return {
      AddrObjRow(R, 1, 1, {}),
      AddrObjRow(C, 4, 1, {code("CITYCODE", "001")}),
      AddrObjRow(D, 5, 1, {code("CITYCODE", "001"), code("CTARCODE", "001")}),
      AddrObjRow(DOld, 5, 0, {code("CITYCODE", "001"), code("CTARCODE", "002")}),
      AddrObjRow(P, 11, 1, {code("CITYCODE", "001"), code("PLANCODE", "0001")}),
      AddrObjRow(S, 7, 1, {code("CITYCODE", "001"), code("STREETCODE", "0001")}),
      AddrObjRow(SP, 7, 1, {code("CITYCODE", "001"), code("PLANCODE", "0001"), code("STREETCODE", "0002")}),
      AddrObjRow(E, 9, 1, {code("CITYCODE", "001"), code("STREETCODE", "0001"), code("EXTRCODE", "0001")}),
      AddrObjRow(
          X, 10, 1,
          {code("CITYCODE", "001"), code("STREETCODE", "0001"), code("EXTRCODE", "0001"), code("SEXTCODE", "001")}),
      AddrObjRow(C2, 4, 1, {code("CITYCODE", "002")}),
      AddrObjRow(S2, 7, 1, {code("CITYCODE", "002"), code("STREETCODE", "0001")}),
      AddrObjRow(Bad, 8, 1, {code("CITYCODE", "001"), code("STREETCODE", "0009")}),
  };
}

// Reads chains by key and runs the predicates they produce against the seeded ADDROBJ rows,
// comparing sorted keys.
class AddrObjCodes : public qel_test::QelSession {
 protected:
  void SeedDatabase() override {
    for (const std::string& sql : AddrObjRows()) Exec(sql);
  }
  // Raises EAddrObjCodesError when the key has no row or the row's level has no place in the
  // chain; the last test relies on both.
  qel::IAddrObjCodesPtr Codes(const std::string& aoid) {
    return qel::GetAddrObjCodesByKey(Connection(), dataschema::TFieldValue("STRING", core::Variant(aoid)));
  }
  // The keys of the ADDROBJ rows the condition selects, sorted.
  std::vector<std::string> Selected(const stmtree::IPredicatePtr& condition) {
    using namespace stmtree;
    auto rows = Connection().CreateDataSet();
    // The predicate is the whole WHERE clause, so whatever it fails to exclude appears in the
    // result. No further filter hides a condition that is too wide.
    rows->SetRequest(Cursor()->SetSelect(QuerySelect()->Column(QRName("AOID"))->From("ADDROBJ", "")->Where(condition)));
    rows->Open();
    std::vector<std::string> keys;
    for (; !rows->Eof(); rows->Next()) keys.push_back(rows->Fields(0).AsString());
    std::sort(keys.begin(), keys.end());
    return keys;
  }
  // Lets the expected lists stay in the order of the hierarchy; only membership is compared.
  static std::vector<std::string> Sorted(std::vector<std::string> keys) {
    std::sort(keys.begin(), keys.end());
    return keys;
  }
};

TEST_F(AddrObjCodes, SubordinatesRepeatTheObjectsCodesAtLowerLevels) {
  struct Case {
    const char* Title;
    const char* Object;
    int Level;
    bool ActualOnly;
    std::vector<std::string> Expected;
  };
  // Lower means further along the code positions, not a smaller or larger level number: the
  // planning structure of level 11 contains a street of level 7. The city with actual rows only
  // loses DOld, the one row seeded with 0 as its third argument. The row of level 8 is left out
  // even though it repeats the region's and the city's codes.
  const Case cases[] = {
      {"region: everything below it but level 8", R, 1, false, {C, D, DOld, P, S, SP, E, X, C2, S2}},
      {"city", C, 4, false, {D, DOld, P, S, SP, E, X}},
      {"city, actual only", C, 4, true, {D, P, S, SP, E, X}},
      {"planning structure: only its own street", P, 11, false, {SP}},
      {"street: its extra elements", S, 7, false, {E, X}},
      {"lowest position: nothing", X, 10, false, {}},
  };
  for (const Case& c : cases) {
    const qel::IAddrObjCodesPtr codes = Codes(c.Object);
    // The level is read back from the chain, so 11 must survive for a planning structure although
    // its code position is a different number.
    EXPECT_EQ(codes->GetLevel(), c.Level) << c.Title;
    EXPECT_EQ(Selected(codes->GetSubordinatesConditions(c.ActualOnly)), Sorted(c.Expected)) << c.Title;
  }
}

TEST_F(AddrObjCodes, TheCoreReachesTheConditionThroughItsSlot) {
  // Goes through the function declared in the core header instead of the chain object. The
  // expected keys are those of the "city, actual only" case, so both routes must build an
  // equivalent condition.
  const auto condition = qel::GetAddrObjSubordinatesCondition(
      Connection(), dataschema::TFieldValue("STRING", core::Variant(std::string(C))), true);
  EXPECT_EQ(Selected(condition), Sorted({D, P, S, SP, E, X}));
}

TEST_F(AddrObjCodes, RowsThatGiveNoChainRaise) {
  struct Case {
    std::string Key;
    std::string Message;
  };
  // Two different failures share one exception type: a row that exists but has the unusable level
  // 8, and a key without a row. The message carries the level in the first case and the key in the
  // second.
  const Case cases[] = {
      {Bad, "Ошибка получения кода адресного объекта: неверный уровень иерархии - 8."},
      {"ffffffff-0000-4000-8000-000000000000",
       "Запись адресного объекта не найдена. Идентификатор объекта - \"ffffffff-0000-4000-8000-000000000000\"."},
  };
  for (const Case& c : cases) {
    // A try block is used instead of EXPECT_THROW because the text is compared as well. The
    // failure line is reached only if nothing was thrown, and an exception of another type passes
    // the handler and fails the test.
    try {
      Codes(c.Key);
      ADD_FAILURE() << "no error for " << c.Key;
    } catch (const qel::EAddrObjCodesError& e) {
      EXPECT_EQ(std::string(e.what()), c.Message);
    }
  }
}

}  // namespace
