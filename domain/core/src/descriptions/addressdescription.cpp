/*
 * Composes the one-line text of an address from its stored record. TryGetAddressDescription runs
 * one query that joins the address to its dictionaries, reads the row through TAddressRow and
 * appends the pieces from country down to flat. Pieces that go without saying are left out: the
 * home country, the connection's own region, and the district of a settlement that has actual
 * intra-town districts. The query and the reader both pass column names through Col, so a column
 * must be named from the same source text in both places.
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

// Addresses with this country code are described without the country's name.
constexpr int kHomeCountry = 143;
constexpr int kIntraTownDistrictLevel = 5;

const char* const kCountryCode = "КодГос-ва";
const char* const kCountryName = "Гос-во";
const char* const kRegionName = "НазвОбласт";
// The settlement and the region tables both supply a column called AOID, so each gets a result
// name of its own.
const char* const kSettlementAOID = "SO_NASPNAOID";
const char* const kRegionAOID = "SLOVO3AOID";
const char* const kAbbreviation = "СокрНорм.";

std::string Alias(std::string_view table) { return std::string(table); }

// A column's name in the query: its source's name with the characters a plain name may
// not hold (blank, hyphen, point) written as "_", since the server refuses other names.
std::string Col(const std::string& name) {
  // "N дома" becomes "N_дома" and "КодГос-ва" becomes "КодГос_ва". Replacing byte by byte does not
  // damage Cyrillic text in UTF-8, where these three characters never occur inside a multi-byte
  // letter.
  std::string plain = name;
  for (char& c : plain)
    if (c == ' ' || c == '-' || c == '.') c = '_';
  return plain;
}

// The address-description query: one row per address record, the joined names under the
// names of their sources.
ISelectPtr AddressDescriptionSelect(const core::Variant& addressId) {
  const std::string a = Alias(snO_ADRESS);
  // The abbreviation table is joined four times in one query, so each use needs its own alias,
  // made of the owning table's name and the abbreviation table's name.
  const std::string districtAbbr = Alias(snSLOVO1) + Alias(snS_SOKR);
  const std::string settlementAbbr = Alias(snSO_NASPN) + Alias(snS_SOKR);
  const std::string localityAbbr = Alias(snSO_POS) + Alias(snS_SOKR);
  const std::string streetAbbr = Alias(snSO_UL) + Alias(snS_SOKR);
  // Left joins keep the address row when a code is Null or has no dictionary row; the missing
  // names then read as Null. An inner join would lose the whole address because of one unfilled
  // code.
  const auto joinOn = [](ISelectPtr select, std::string_view table, const std::string& alias, const std::string& left,
                         const std::string& leftField, const std::string& rightField) {
    return select->LeftJoin(std::string(table), alias)
        ->On(Compare(QRName(left, leftField), coEqual, QRName(alias, rightField)));
  };
  ISelectPtr select = QuerySelect()
                          ->Column(QRName(a, kCountryCode), Col(kCountryCode))
                          ->Column(QRName(Alias(snSLOVO2), kCountryName), Col(kCountryName))
                          ->Column(QRName(Alias(snSLOVO3), "НазвГИЦ"), Col(kRegionName))
                          ->Column(QRName(Alias(snSLOVO3), "AOID"), Col(kRegionAOID))
                          ->Column(QRName(districtAbbr, kAbbreviation), Col(districtAbbr + kAbbreviation))
                          ->Column(QRName(Alias(snSLOVO1), "НазвРайона"), Col("НазвРайона"))
                          ->Column(QRName(a, "КодНасПунк"), Col("КодНасПунк"))
                          ->Column(QRName(settlementAbbr, kAbbreviation), Col(settlementAbbr + kAbbreviation))
                          ->Column(QRName(Alias(snSO_NASPN), "НазвПункта"), Col("НазвПункта"))
                          ->Column(QRName(Alias(snSO_NASPN), "AOID"), Col(kSettlementAOID))
                          ->Column(QRName(localityAbbr, kAbbreviation), Col(localityAbbr + kAbbreviation))
                          ->Column(QRName(Alias(snSO_POS), "Название"), Col(Alias(snSO_POS) + "Название"))
                          ->Column(QRName(streetAbbr, kAbbreviation), Col(streetAbbr + kAbbreviation))
                          ->Column(QRName(Alias(snSO_UL), "НазвУлицы"), Col("НазвУлицы"))
                          ->Column(QRName(a, "N дома"), Col("N дома"))
                          ->Column(QRName(a, "ЛитераДома"), Col("ЛитераДома"))
                          ->Column(QRName(a, "Корп."), Col("Корп."))
                          ->Column(QRName(a, "Квартира"), Col("Квартира"))
                          ->Column(QRName(a, "Литера"), Col("Литера"))
                          ->From(a, a);
  // Order matters in this chain: a dictionary has to be joined before its abbreviations, because
  // the condition of the second join refers to the alias of the first.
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
  // The key carries the field's own data type along with its value, as the condition builder takes
  // a typed value.
  const dataschema::TFieldValue key(settlementAOID.DataType(), settlementAOID.get_Value());
  // Only the existence of a row matters, so the query selects a constant and fetches at most one
  // row. It needs the condition set by SetAddrObjSubordinatesCondition; without it the call ends
  // in a contract error.
  ISelectPtr select =
      QuerySelect()
          ->Column(Expression("1"))
          ->From(std::string(snADDROBJ), "")
          ->Where(And({GetAddrObjSubordinatesCondition(connection, key, true),
                       Compare(QRName("КодУровИер"), coEqual,
                               Value(core::Variant(kIntraTownDistrictLevel), dataschema::kFieldTypeInteger))}));
  std::unique_ptr<ui::TDataSet> rows = connection.CreateDataSet();
  rows->SetRequest(Cursor()->SetSelect(select)->FetchFirst(1));
  rows->Open();
  return !rows->IsEmpty();
}

// Reads the result row by source column names. It keeps a reference, so the dataset must outlive
// it and stay on the row being described.
class TAddressRow {
 public:
  explicit TAddressRow(const ui::TDataSet& row) : row_(row) {}
  const ui::TField& Field(const std::string& column) const { return row_.FieldByName(Col(column)); }
  bool IsNull(const std::string& column) const { return Field(column).IsNull(); }
  // The column's display text; "" for Null.
  std::string Text(const std::string& column) const {
    const ui::TField& field = Field(column);
    return field.IsNull() ? std::string() : field.AsString();
  }
  // The texts of an abbreviation and a name joined by a blank.
  std::string Part(const std::string& abbreviation, const std::string& name) const {
    // Join leaves out empty pieces, so a name without an abbreviation gets no leading blank.
    return core::Join({Text(abbreviation), Text(name)}, " ");
  }

 private:
  const ui::TDataSet& row_;
};

}  // namespace

// Returns false with an empty text when the address id matches no record. True means that the
// record exists; the text may still be empty if none of its parts is filled.
bool TryGetAddressDescription(ui::TDravoConnection& connection, const core::Variant& addressId, std::string& text) {
  text.clear();
  std::unique_ptr<ui::TDataSet> rows = connection.CreateDataSet();
  rows->SetRequest(Cursor()->SetSelect(AddressDescriptionSelect(addressId)));
  rows->Open();
  if (rows->IsEmpty()) return false;
  const TAddressRow row(*rows);
  const std::string districtAbbr = Alias(snSLOVO1) + Alias(snS_SOKR) + kAbbreviation;

  // A Null country code is treated like the home country, and a foreign code without a dictionary
  // name adds nothing.
  if (!row.IsNull(kCountryCode) && row.Field(kCountryCode).AsInteger() != kHomeCountry && !row.IsNull(kCountryName))
    text = core::Join({text, row.Text(kCountryName)}, ", ");

  // The region is dropped only when its AOID equals that of the connection's region. A region
  // without an AOID cannot be compared, so its name is shown.
  if (row.IsNull(kRegionAOID) ||
      !core::dbIsVariantsEqual(row.Field(kRegionAOID).get_Value(), GetRegionAddrObj(connection).AsVariant())) {
    if (!row.IsNull(kRegionName)) text = core::Join({text, row.Text(kRegionName)}, ", ");
  }

  // The Null test must stay first: it spares the extra query and keeps a Null key out of it. An
  // address without a settlement AOID therefore shows its district.
  if (row.IsNull(kSettlementAOID) || !HasActualIntraTownDistricts(connection, row.Field(kSettlementAOID)))
    text = core::Join({text, row.Part(districtAbbr, "НазвРайона")}, ", ");

  // The house: "д. " and the number with its letter (left out when both are empty), then
  // the building modifiers after a blank.
  const std::string number = row.Text("N дома") + row.Text("ЛитераДома");
  // Number "12", letter "А" and modifiers "корп. 2" give "д. 12А корп. 2". With no number or
  // letter, "корп. 2" stands alone, without "д. ".
  const std::string house = core::Join({number.empty() ? std::string() : "д. " + number, row.Text("Корп.")}, " ");
  // The text so far is the first piece of the list. Parts that are empty, such as a missing
  // locality or street, drop out together with their comma.
  text = core::Join({text, row.Part(Alias(snSO_NASPN) + Alias(snS_SOKR) + kAbbreviation, "НазвПункта"),
                     row.Part(Alias(snSO_POS) + Alias(snS_SOKR) + kAbbreviation, Alias(snSO_POS) + "Название"),
                     row.Part(Alias(snSO_UL) + Alias(snS_SOKR) + kAbbreviation, "НазвУлицы"), house},
                    ", ");

  // The flat's letter is looked at only when there is a flat, and is joined by a blank instead of
  // a comma: flat 5 with letter "Б" ends the text with "кв. 5 лит. Б".
  if (!row.IsNull("Квартира")) {
    text = core::Join({text, "кв. " + row.Text("Квартира")}, ", ");
    if (!row.IsNull("Литера")) text = core::Join({text, "лит. " + row.Text("Литера")}, " ");
  }
  return true;
}

}  // namespace qel
