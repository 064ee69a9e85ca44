/*
 * Fills the name fields of a protocol card from the record of the chosen person or organisation,
 * and finds and words that object's address. Start runs Setup, which hooks the person's edits of
 * the disturber field and the record controller's prepare event; both end in SetDisturberInfo. The
 * address side stands apart from that path: FindDisturberAddress gives an address code, and
 * SetAddressInfo turns a code into text through DisturberAddressText. The results are kept in the
 * fields of the card's dataset.
 */
#include "qel/admpractice/disturberinfo.h"

#include <memory>
#include <string>
#include <vector>

#include "core/casefold.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "qel/core/qeldbc.h"
#include "qel/core/relations.h"
#include "sqlmodel/fluent.h"
#include "triggers/triggerdatasets.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/fieldnotifier.h"
#include "ui/recordcontroller.h"
#include "ui/selector.h"

namespace qel {

using namespace stmtree;

const char* const SDisturberAddressMissing =
    "Не удалось получить данные Адреса из записи связи. Запись связи некорректна.";

namespace {

// The address relation types of a person and of an organisation, the preferred one first.
constexpr int kPersonAddressTypes[] = {501, 502};
// FindDisturberAddress sorts by type code in ascending order, so the preferred type must also be
// the smaller number, as 501 before 502 and 1401 before 5351. It reads exactly two entries from
// either array.
constexpr int kOrganisationAddressTypes[] = {1401, 5351};

// A null column becomes an empty string, which Append then skips together with its prefix and
// suffix.
std::string Text(const ui::TDataSet& row, const char* column) {
  const ui::TField& field = row.FieldByName(column);
  return field.IsNull() ? std::string() : field.AsString();
}

// Appends prefix, text and suffix for a text that is not empty; answers whether it did.
bool Append(std::string& line, const std::string& text, const char* prefix, const char* suffix = "") {
  if (text.empty()) return false;
  line += prefix + text + suffix;
  return true;
}

}  // namespace

// Reads one address row with its lookup names and joins the parts that are filled. House 5, letter
// А, building 2, flat 7 and flat letter Б end the line as " д.5А 2 кв.7-Б".
std::string DisturberAddressText(ui::TDravoConnection& connection, const core::Variant& addressCode) {
  // Left joins keep the address row when a lookup code is null or has no match; that part is then
  // simply left out of the text. The callers ignore the returned select and go on with the same
  // object.
  const auto join = [](ISelectPtr select, std::string_view table, const std::string& alias, const std::string& left,
                       const char* leftField, const char* rightField) {
    return select->LeftJoin(std::string(table), alias)
        ->On(Compare(QRName(left, leftField), coEqual, QRName(alias, rightField)));
  };
  ISelectPtr select = QuerySelect()
                          ->Column(QRName("SLOVO3", "НазвОбласт"), "REGION")
                          ->Column(QRName("SLOVO1", "НазвРайона"), "DISTRICT")
                          ->Column(QRName("SO_NASPNS_SOKR", "КорНазв"), "LOCALITY_ABBR")
                          ->Column(QRName("SO_NASPN", "НазвПункта"), "LOCALITY")
                          ->Column(QRName("SO_POS", "Название"), "CITY_PART")
                          ->Column(QRName("SO_ULS_SOKR", "КорНазв"), "STREET_ABBR")
                          ->Column(QRName("SO_UL", "НазвУлицы"), "STREET")
                          ->Column(QRName("a", "N дома"), "HOUSE")
                          ->Column(QRName("a", "ЛитераДома"), "HOUSE_LETTER")
                          ->Column(QRName("a", "Корп."), "BUILDING")
                          ->Column(QRName("a", "Квартира"), "FLAT")
                          ->Column(QRName("a", "Литера"), "FLAT_LETTER")
                          ->From(std::string(snO_ADRESS), "a");
  join(select, snSLOVO3, "SLOVO3", "a", "КодОбласти", "КодОбласти");
  join(select, snSLOVO1, "SLOVO1", "a", "КодРайона", "КодРайона");
  join(select, snSO_NASPN, "SO_NASPN", "a", "КодНасПунк", "КодНасПунк");
  // S_SOKR is joined twice under two aliases, here for the locality's abbreviation and below for
  // the street's. Each hangs on the lookup joined just before it, not on the address, so that
  // lookup has to come first.
  join(select, snS_SOKR, "SO_NASPNS_SOKR", "SO_NASPN", "КодСокращ", "КодСокращ");
  join(select, snSO_POS, "SO_POS", "a", "ПунктВ_Гор", "ПунктВ_Гор");
  join(select, snSO_UL, "SO_UL", "a", "КодУлицы", "КодУлицы");
  join(select, snS_SOKR, "SO_ULS_SOKR", "SO_UL", "КодСокращ", "КодСокращ");
  select->Where(detail::FieldEquals(connection, snO_ADRESS, "a", "КодАдреса", addressCode));
  std::unique_ptr<ui::TDataSet> row = connection.CreateDataSet();
  row->SetRequest(Cursor()->SetSelect(select));
  row->Open();
  // A code without an address row is an error for the caller to handle, not an empty text.
  if (row->IsEmpty()) throw core::EError(SDisturberAddressMissing);

  std::string line;
  Append(line, Text(*row, "REGION"), "");
  Append(line, Text(*row, "DISTRICT"), ", ");
  Append(line, Text(*row, "LOCALITY_ABBR"), ", ", ". ");
  Append(line, Text(*row, "LOCALITY"), " ");
  Append(line, Text(*row, "CITY_PART"), ", ");
  Append(line, Text(*row, "STREET_ABBR"), ", ", ". ");
  Append(line, Text(*row, "STREET"), " ");
  // The house letter is added only after a house number, and the flat letter only after a flat
  // number, since neither means anything alone.
  if (Append(line, Text(*row, "HOUSE"), " д.")) Append(line, Text(*row, "HOUSE_LETTER"), "");
  Append(line, Text(*row, "BUILDING"), " ");
  if (Append(line, Text(*row, "FLAT"), " кв.")) Append(line, Text(*row, "FLAT_LETTER"), "-");
  return line;
}

// ---- TFHAdmProtocolBring_DisturberInfo

ui::TDravoConnection& TFHAdmProtocolBring_DisturberInfo::Connection() const {
  ui::TDravoConnection* connection = GetConnection();
  core::Contract(connection != nullptr, "Карточка не связана с соединением");
  return *connection;
}

// The hooks are set for any command, but the name fields are filled at once only for commands
// whose numeric value is below 2. Reordering TRowCommand would change which ones these are.
void TFHAdmProtocolBring_DisturberInfo::Start(ui::TRowCommand command) {
  Setup();
  if (static_cast<int>(command) < 2) SetDisturberInfo();
}

void TFHAdmProtocolBring_DisturberInfo::Setup() {
  // Only the person's own edits are listened to, so a move to another record does not by itself
  // rewrite the name stored in it.
  new ui::TFHDataSetFieldValueChangeNotifier(
      *this, *Form().MainDataSource(), GetDisturberFieldName(), ui::FieldChangeKinds({ui::fvcEdited}),
      [this](ui::TField& field, const core::Variant&, ui::TFieldValueChangeKind) { SetDisturberInfo(field); });
  if (ui::TDataSetRecordController* controller = GetRecordController())
    core::InstallEventHandler(controller, ui::evPrepareRecord,
                              core::EventMethod(this, &TFHAdmProtocolBring_DisturberInfo::OnPrepareRecord));
}

void TFHAdmProtocolBring_DisturberInfo::OnPrepareRecord(core::TComEvent& event) {
  // The event is passed on before the fill, so the disturber field is read after the rest of the
  // handling has run. Records that are not being inserted keep their stored values.
  core::PassEvent(event);
  if (GetDataSet() && GetDataSet()->State() == ui::dsInsert) SetDisturberInfo();
}

void TFHAdmProtocolBring_DisturberInfo::SetDisturberInfo() {
  if (ui::TDataSet* data = GetDataSet()) SetDisturberInfo(data->FieldByName(GetDisturberFieldName()));
}

// Copies the object's name into the protocol. With a null code, an empty table name or no matching
// object row it returns early and leaves the earlier values in place.
void TFHAdmProtocolBring_DisturberInfo::SetDisturberInfo(ui::TField& field) {
  if (field.IsNull()) return;
  const std::string table = GetDisturberTableName();
  if (table.empty()) return;
  const bool person = core::SameText(table, snO_LICO);
  const std::vector<std::string> columns = person ? std::vector<std::string>{"Фамилия", "Имя", "Отчество", "ДатаРожден"}
                                                  : std::vector<std::string>{"НазвОрганз"};
  auto row = ui::CreateDataSetSelector(Connection(), table, columns, {{"КодОбъекта", field.get_Value()}});
  if (row->IsEmpty()) return;
  ui::TDataSet& data = field.DataSet();
  ui::TField& name = data.FieldByName(GetDisturberNameFieldName());
  if (person) {
    name.set_Value(row->FieldByName("Фамилия").get_Value());
    for (const char* f : {"Имя", "Отчество", "ДатаРожден"})
      data.FieldByName(f).set_Value(row->FieldByName(f).get_Value());
  } else {
    name.set_Value(row->FieldByName("НазвОрганз").get_Value());
    // These fields do not apply to an organisation and may still hold the values of a person
    // chosen before.
    for (const char* f : {"Имя", "Отчество", "ДатаРожден"}) data.FieldByName(f).Clear();
  }
}

// Gives the code of the object's preferred address, or nothing when the object code has no value
// or no suitable relation exists.
std::optional<core::Variant> TFHAdmProtocolBring_DisturberInfo::FindDisturberAddress(
    const core::Variant& objectCode) const {
  if (!detail::HasValue(objectCode, "LARGEINT")) return std::nullopt;
  const std::string table = GetDisturberTableName();
  const int* types = nullptr;
  if (core::SameText(table, snO_LICO))
    types = kPersonAddressTypes;
  else if (core::SameText(table, snO_ORGANZ))
    types = kOrganisationAddressTypes;
  // A table other than the two above leaves types null, and the contract stops the call before
  // types is read.
  core::Contract(types != nullptr, "Адрес ищется только у лица или организации: " + table);
  ui::TDravoConnection& connection = Connection();
  const std::string objectField = GetRelFieldFrom(connection, table, snO_ADRESS);
  const std::string addressField = GetRelFieldTo(connection, table, snO_ADRESS);
  // The Exists part drops relations whose address row is gone, so a dangling preferred relation
  // does not hide a usable one of the second type.
  ISelectPtr select =
      QuerySelect()
          ->Column(QRName("r", addressField), "ADDRESS")
          ->From(std::string(snA_RELAT), "r")
          ->Where(And({detail::FieldEquals(connection, snA_RELAT, "r", objectField, objectCode),
                       Or({detail::FieldEquals(connection, snA_RELAT, "r", "ТипСвязи", core::Variant(types[0])),
                           detail::FieldEquals(connection, snA_RELAT, "r", "ТипСвязи", core::Variant(types[1]))}),
                       Exists(QuerySelect()
                                  ->Column(QRName("a", "КодАдреса"))
                                  ->From(std::string(snO_ADRESS), "a")
                                  ->Where(Compare(QRName("a", "КодАдреса"), coEqual, QRName("r", addressField))))}));
  std::unique_ptr<ui::TDataSet> found = connection.CreateDataSet();
  // The lowest type code wins: a person with relations of types 501 and 502 gets the address of
  // the 501 one.
  found->SetRequest(Cursor()->SetSelect(select)->OrderBy(OrderItem(QRName("r", "ТипСвязи"), odAsc))->FetchFirst(1));
  found->Open();
  if (found->IsEmpty()) return std::nullopt;
  return found->Fields(0).get_Value();
}

// The card must have a dataset, as it is used here unchecked. A code without a value clears the
// line, while a code without an address row raises the error from DisturberAddressText.
void TFHAdmProtocolBring_DisturberInfo::SetAddressInfo(const core::Variant& addressCode) {
  ui::TField& line = GetDataSet()->FieldByName("Адр.СоСлов");
  if (!detail::HasValue(addressCode, "LARGEINT"))
    line.Clear();
  else
    line.set_Value(core::Variant(DisturberAddressText(Connection(), addressCode)));
}

}  // namespace qel
