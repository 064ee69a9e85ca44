/*
 * Turns an address record into one line of text, from the country down to the flat. A single query
 * fetches the record with its joined names, TAddressRow reads the columns with nulls as empty
 * text, and TryGetAddressDescription appends the parts from the largest to the smallest. Parts
 * that go without saying are dropped: the home country, the connection's own region, and the
 * district of a settlement that has actual districts of its own. The assembly relies on core::Join
 * leaving out empty parts, since the text may still be empty when a part is added.
 */
#include "qel/core/addressdescription.h"

#include <memory>
#include <vector>

#include "core/strutils.h"
#include "dataschema/fieldtypes.h"
#include "dataschema/fieldvalue.h"
#include "qel/core/addrobjconditions.h"
#include "qel/core/qeldbc.h"
#include "qel/core/regiondatacache.h"
#include "sqlmodel/fluent.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"

namespace qel {

using namespace stmtree;

namespace {

constexpr int kHomeCountry = 143;
constexpr int kIntraTownDistrictLevel = 5;

const char* const kCountryCode = "КодГос-ва";
const char* const kCountryName = "Гос-во";
const char* const kRegionName = "НазвОбласт";
// The region and the settlement both supply a column called AOID, so each gets its own name in the
// result.
const char* const kSettlementAOID = "SO_NASPNAOID";
const char* const kRegionAOID = "SLOVO3AOID";
const char* const kAbbreviation = "СокрНорм.";

std::string Alias(std::string_view table) { return std::string(table); }

// The address-description query: one row per address record, the joined names under the
// names of their sources.
ISelectPtr AddressDescriptionSelect(const core::Variant& addressId) {
  const std::string a = Alias(snO_ADRESS);
  // S_SOKR is joined four times, once for each kind of name, so each join needs its own alias. The
  // abbreviation columns are named alias plus kAbbreviation, and TryGetAddressDescription rebuilds
  // the same strings to read them; the two places must change together.
  const std::string districtAbbr = Alias(snSLOVO1) + Alias(snS_SOKR);
  const std::string settlementAbbr = Alias(snSO_NASPN) + Alias(snS_SOKR);
  const std::string localityAbbr = Alias(snSO_POS) + Alias(snS_SOKR);
  const std::string streetAbbr = Alias(snSO_UL) + Alias(snS_SOKR);
  const auto joinOn = [](ISelectPtr select, std::string_view table, const std::string& alias,
                         const std::string& left, const std::string& leftField, const std::string& rightField) {
    // Left joins keep the address row when a reference is empty or unknown. With inner joins, an
    // address without a street would disappear and be reported as not found.
    return select->LeftJoin(std::string(table), alias)
        ->On(Compare(QRName(left, leftField), coEqual, QRName(alias, rightField)));
  };
  ISelectPtr select = QuerySelect()
                          ->Column(QRName(a, kCountryCode), kCountryCode)
                          ->Column(QRName(Alias(snSLOVO2), kCountryName), kCountryName)
                          ->Column(QRName(Alias(snSLOVO3), "НазвГИЦ"), kRegionName)
                          ->Column(QRName(Alias(snSLOVO3), "AOID"), kRegionAOID)
                          ->Column(QRName(districtAbbr, kAbbreviation), districtAbbr + kAbbreviation)
                          ->Column(QRName(Alias(snSLOVO1), "НазвРайона"), "НазвРайона")
                          ->Column(QRName(a, "КодНасПунк"), "КодНасПунк")
                          ->Column(QRName(settlementAbbr, kAbbreviation), settlementAbbr + kAbbreviation)
                          ->Column(QRName(Alias(snSO_NASPN), "НазвПункта"), "НазвПункта")
                          ->Column(QRName(Alias(snSO_NASPN), "AOID"), kSettlementAOID)
                          ->Column(QRName(localityAbbr, kAbbreviation), localityAbbr + kAbbreviation)
                          ->Column(QRName(Alias(snSO_POS), "Название"), Alias(snSO_POS) + "Название")
                          ->Column(QRName(streetAbbr, kAbbreviation), streetAbbr + kAbbreviation)
                          ->Column(QRName(Alias(snSO_UL), "НазвУлицы"), "НазвУлицы")
                          ->Column(QRName(a, "N дома"), "N дома")
                          ->Column(QRName(a, "ЛитераДома"), "ЛитераДома")
                          ->Column(QRName(a, "Корп."), "Корп.")
                          ->Column(QRName(a, "Квартира"), "Квартира")
                          ->Column(QRName(a, "Литера"), "Литера")
                          ->From(a, a);
  // The order matters: each S_SOKR join refers to the alias of the name table joined just before
  // it.
  select = joinOn(select, snSLOVO2, Alias(snSLOVO2), a, kCountryCode, kCountryCode);
  select = joinOn(select, snSLOVO3, Alias(snSLOVO3), a, "КодОбласти", "КодОбласти");
  select = joinOn(select, snSLOVO1, Alias(snSLOVO1), a, "КодРайона", "КодРайона");
  select = joinOn(select, snS_SOKR, districtAbbr, Alias(snSLOVO1), "КодСокращ", "КодСокращ");
  select = joinOn(select, snSO_NASPN, Alias(snSO_NASPN), a, "КодНасПунк", "КодНасПунк");
  select = joinOn(select, snS_SOKR, settlementAbbr, Alias(snSO_NASPN), "КодСокращ", "КодСокращ");
  select = joinOn(select, snSO_POS, Alias(snSO_POS), a, "ПунктВ_Гор", "ПунктВ_Гор");
  select = joinOn(select, snS_SOKR, localityAbbr, Alias(snSO_POS), "КодСокращ", "КодСокращ");
  select = joinOn(select, snSO_UL, Alias(snSO_UL), a, "КодУлицы", "КодУлицы");
  select = joinOn(select, snS_SOKR, streetAbbr, Alias(snSO_UL), "КодСокращ", "КодСокращ");
  return select->Where(
      Compare(QRName(a, "КодАдреса"), coEqual, Parameter("P", Value(addressId, dataschema::kFieldTypeLargeInt))));
}

// Whether ADDROBJ holds an actual intra-town district below the settlement's object.
bool HasActualIntraTownDistricts(ui::TDravoConnection& connection, const ui::TField& settlementAOID) {
  const dataschema::TFieldValue key(settlementAOID.DataType(), settlementAOID.get_Value());
  ISelectPtr select =
      QuerySelect()
          ->Column(Expression("1"))
          ->From(std::string(snADDROBJ), "")
          ->Where(And({GetAddrObjSubordinatesCondition(connection, key, true),
                       Compare(QRName("КодУровИер"), coEqual,
                               Value(core::Variant(kIntraTownDistrictLevel), dataschema::kFieldTypeInteger))}));
  std::unique_ptr<ui::TDataSet> rows = connection.CreateDataSet();
  // One matching row answers the question, so no more are fetched.
  rows->SetRequest(Cursor()->SetSelect(select)->FetchFirst(1));
  rows->Open();
  return !rows->IsEmpty();
}

// Holds a reference and no copy, so the dataset must outlive this object and stay on the address
// row.
class TAddressRow {
 public:
  explicit TAddressRow(const ui::TDataSet& row) : row_(row) {}
  bool IsNull(const std::string& column) const { return row_.FieldByName(column).IsNull(); }
  // The column's display text; "" for Null.
  std::string Text(const std::string& column) const {
    const ui::TField& field = row_.FieldByName(column);
    return field.IsNull() ? std::string() : field.AsString();
  }
  // The texts of an abbreviation and a name joined by a blank.
  std::string Part(const std::string& abbreviation, const std::string& name) const {
    // "ул." and "Садовая" give "ул. Садовая"; when one of them is empty, the other stands without
    // the blank.
    return core::Join({Text(abbreviation), Text(name)}, " ");
  }

 private:
  const ui::TDataSet& row_;
};

}  // namespace

// Returns false with an empty text when there is no such address. True means that the record
// exists, though its text may still be empty if nothing in it is filled.
bool TryGetAddressDescription(ui::TDravoConnection& connection, const core::Variant& addressId, std::string& text) {
  text.clear();
  std::unique_ptr<ui::TDataSet> rows = connection.CreateDataSet();
  rows->SetRequest(Cursor()->SetSelect(AddressDescriptionSelect(addressId)));
  rows->Open();
  if (rows->IsEmpty()) return false;
  const TAddressRow row(*rows);
  const std::string districtAbbr = Alias(snSLOVO1) + Alias(snS_SOKR) + kAbbreviation;

  // The country is named only if it is known, differs from code 143 and has a name in the
  // dictionary.
  if (!row.IsNull(kCountryCode) && rows->FieldByName(kCountryCode).AsInteger() != kHomeCountry &&
      !row.IsNull(kCountryName))
    text = core::Join({text, row.Text(kCountryName)}, ", ");

  // The region is left out when its AOID equals that of the connection's own region. A region
  // without an AOID cannot be compared, so it is named.
  if (row.IsNull(kRegionAOID) ||
      !core::dbIsVariantsEqual(rows->FieldByName(kRegionAOID).get_Value(), GetRegionAddrObj(connection).AsVariant())) {
    if (!row.IsNull(kRegionName)) text = core::Join({text, row.Text(kRegionName)}, ", ");
  }

  // The null test comes first, so no query is made for a settlement without an AOID, and the
  // district is then kept. If the query finds actual districts below the settlement, the district
  // is omitted.
  if (row.IsNull(kSettlementAOID) ||
      !HasActualIntraTownDistricts(connection, rows->FieldByName(kSettlementAOID)))
    text = core::Join({text, row.Part(districtAbbr, "НазвРайона")}, ", ");

  // The house: "д. " and the number with its letter (left out when both are empty), then
  // the building modifiers after a blank.
  const std::string number = row.Text("N дома") + row.Text("ЛитераДома");
  // Number "12", letter "А" and modifier "стр. 2" give "д. 12А стр. 2". The modifier alone gives
  // "стр. 2", without the "д. ".
  const std::string house = core::Join({number.empty() ? std::string() : "д. " + number, row.Text("Корп.")}, " ");
  text = core::Join({text, row.Part(Alias(snSO_NASPN) + Alias(snS_SOKR) + kAbbreviation, "НазвПункта"),
                     row.Part(Alias(snSO_POS) + Alias(snS_SOKR) + kAbbreviation, Alias(snSO_POS) + "Название"),
                     row.Part(Alias(snSO_UL) + Alias(snS_SOKR) + kAbbreviation, "НазвУлицы"), house},
                    ", ");

  // The letter belongs to the flat, so it is considered only when a flat is given and follows it
  // after a blank: "кв. 5 лит. Б".
  if (!row.IsNull("Квартира")) {
    text = core::Join({text, "кв. " + row.Text("Квартира")}, ", ");
    if (!row.IsNull("Литера")) text = core::Join({text, "лит. " + row.Text("Литера")}, " ");
  }
  return true;
}

}  // namespace qel
