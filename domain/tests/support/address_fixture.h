// A small synthetic federal address hierarchy for the address tests (region 16):
//
//   Region (1, not a town) ── Town (4, CITYCODE 001; positions 2 and 3 empty)
//   │                          ├── Street (7), its extra element (9) and sub-element (10)
//   │                          ├── Street2 (7)          ├── Plan (11, no streets)
//   │                          └── PlanWithStreet (11) ── PlanStreet (7)
//   └── Area (3) ── Village (6) ── VillageStreet (7)   (no town above the village street)
//   plus a row of level 8 (no chain) and GR_LV_AD putting level 4 in the town group 220.
//
// Street has OKATO 92401370000 with one S_DISTR district (4); Street2 92401380000 with two
// (5 and 6), so its district is not known. AOGUID is the key with "g" in front of it.
#pragma once

#include <string>
#include <vector>

#include "qel_fixture.h"

namespace address_fixture {

// Builds the SQL text of a small address tree and exposes the row keys as constants, so a test can
// seed the rows and then look them up by the same names. Nothing here touches a database: the
// caller runs the returned statements. Each address row gets its place twice, once as position
// codes handed to AddrObjRow and once as a parent link made by Guid, and the two have to agree
// when a row is added or moved.
inline const std::string kRegion = "a0000000-0000-4000-8000-000000000001";
inline const std::string kTown = "a0000000-0000-4000-8000-000000000002";
inline const std::string kStreet = "a0000000-0000-4000-8000-000000000003";
inline const std::string kStreet2 = "a0000000-0000-4000-8000-000000000004";
inline const std::string kExtra = "a0000000-0000-4000-8000-000000000005";
inline const std::string kSubExtra = "a0000000-0000-4000-8000-000000000006";
inline const std::string kPlan = "a0000000-0000-4000-8000-000000000007";
inline const std::string kPlanWithStreet = "a0000000-0000-4000-8000-000000000008";
inline const std::string kPlanStreet = "a0000000-0000-4000-8000-000000000009";
inline const std::string kArea = "a0000000-0000-4000-8000-000000000010";
inline const std::string kVillage = "a0000000-0000-4000-8000-000000000011";
inline const std::string kVillageStreet = "a0000000-0000-4000-8000-000000000012";
inline const std::string kLevel8 = "a0000000-0000-4000-8000-000000000013";

// Swaps the first character, so "a0000000-…-02" becomes "g0000000-…-02" and a key can't be
// mistaken for its GUID. An empty key makes substr(1) throw std::out_of_range.
inline std::string Guid(const std::string& aoid) { return "g" + aoid.substr(1); }

inline std::vector<std::string> AddressHierarchyRows() {
  using qel_test::AddrObjRow;
  using qel_test::InsertSql;
  using qel_test::SqlText;
  using qel_test::TFixtureValues;
  // The value is quoted as text, which keeps leading zeros: "001" becomes '001'. AddrObjRow only
  // overwrites code fields it already lists, so a misspelt field name is dropped silently and the
  // zero code stays.
  const auto code = [](const char* field, const char* value) { return std::make_pair(std::string(field), SqlText(value)); };
  // These fields are appended to the row, not merged into it, so none may repeat a field
  // AddrObjRow sets itself; the INSERT would then name that column twice.
  const auto more = [](const std::string& aoid, const std::string& parent, const char* name, const char* okato = "",
                       int type = 1) {
    TFixtureValues values = {{"AOGUID", SqlText(Guid(aoid))},
                             {"FORMALNAME", SqlText(name)},
                             {"КодТипАдр", qel_test::SqlInt(type)}};
    // The link holds the parent's AOGUID, not its AOID. The region passes "" and gets no
    // PARENTGUID column at all; the test also keeps Guid from an empty key.
    if (!parent.empty()) values.emplace_back("PARENTGUID", SqlText(Guid(parent)));
    // An empty string starts with its terminator, so the column is left out and not written as ''.
    if (*okato) values.emplace_back("ОКАТО", SqlText(okato));
    return values;
  };
  // Codes accumulate down the tree: the sub-element carries CITYCODE 001, STREETCODE 0001,
  // EXTRCODE 0001 and SEXTCODE 001. The village branch leaves this pair out, so its CITYCODE stays
  // 000.
  const auto town = code("CITYCODE", "001");
  // Parents come before their children. STREETCODE 0001 occurs under both the town and the
  // village, so it identifies a street only together with the codes above it.
  return {
      AddrObjRow(kRegion, 1, 1, {}, more(kRegion, "", "Регион")),
      AddrObjRow(kTown, 4, 1, {town}, more(kTown, kRegion, "Город", "92401000000")),
      AddrObjRow(kStreet, 7, 1, {town, code("STREETCODE", "0001")}, more(kStreet, kTown, "Ленина", "92401370000")),
      AddrObjRow(kStreet2, 7, 1, {town, code("STREETCODE", "0002")}, more(kStreet2, kTown, "Мира", "92401380000")),
      AddrObjRow(kExtra, 9, 1, {town, code("STREETCODE", "0001"), code("EXTRCODE", "0001")},
                 more(kExtra, kStreet, "Гаражи")),
      AddrObjRow(kSubExtra, 10, 1,
                 {town, code("STREETCODE", "0001"), code("EXTRCODE", "0001"), code("SEXTCODE", "001")},
                 more(kSubExtra, kExtra, "Ряд 1")),
      AddrObjRow(kPlan, 11, 1, {town, code("PLANCODE", "0001")}, more(kPlan, kTown, "Микрорайон")),
      AddrObjRow(kPlanWithStreet, 11, 1, {town, code("PLANCODE", "0002")},
                 more(kPlanWithStreet, kTown, "Квартал")),
      AddrObjRow(kPlanStreet, 7, 1, {town, code("PLANCODE", "0002"), code("STREETCODE", "0003")},
                 more(kPlanStreet, kPlanWithStreet, "Садовая")),
      AddrObjRow(kArea, 3, 1, {code("AREACODE", "002")}, more(kArea, kRegion, "Район")),
      AddrObjRow(kVillage, 6, 1, {code("AREACODE", "002"), code("PLACECODE", "001")},
                 more(kVillage, kArea, "Село")),
      AddrObjRow(kVillageStreet, 7, 1, {code("AREACODE", "002"), code("PLACECODE", "001"), code("STREETCODE", "0001")},
                 more(kVillageStreet, kVillage, "Полевая")),
      AddrObjRow(kLevel8, 8, 1, {town, code("STREETCODE", "0009")}, more(kLevel8, kTown, "Неверный")),
      InsertSql("GR_LV_AD", {{"КодУровИер", "4"}, {"ГруппаЗап", "220"}}),
      InsertSql("S_DISTR", {{"КодГрРайон", "4"}, {"AOID", SqlText(kTown)}, {"ОКАТО", SqlText("92401370000")}}),
      InsertSql("S_DISTR", {{"КодГрРайон", "5"}, {"AOID", SqlText(kTown)}, {"ОКАТО", SqlText("92401380000")}}),
      InsertSql("S_DISTR", {{"КодГрРайон", "6"}, {"AOID", SqlText(kTown)}, {"ОКАТО", SqlText("92401380000")}}),
  };
}

}  // namespace address_fixture
