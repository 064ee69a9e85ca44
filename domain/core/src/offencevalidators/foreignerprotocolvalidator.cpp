/*
 * Refuses foreign-citizen data when the offender of the protocol is an organisation. The record
 * check first finds the offender's category, from an open protocol card or through the protocol
 * key in the database, then has the category mapped to a table name and compares that with the
 * organisations' table. When no category can be found the rule doesn't apply, and the base class's
 * check follows.
 */
#include "offencevalidators/foreignerprotocolvalidator.h"

#include "core/casefold.h"
#include "qel/core/accobjectcategories.h"
#include "qel/core/qeldbc.h"
#include "sqlmodel/fluent.h"
#include "ui/card.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"

namespace qel {

using namespace stmtree;

namespace {

const char* const kObjectCode = "КодОбъекта";
const char* const kProtocolKey = "КодАдмНар.";
const char* const kCategory = "КатгОбъект";

// The newest open protocol card other than the record's own.
ui::tCommonViewEditForm* OpenProtocolCard(const ui::TDataSet& record) {
  // Walked from the end, so the card listed last wins when several protocols are open. The
  // record's own data set is skipped, as are cards without data or of another table.
  const std::vector<ui::tCommonViewEditForm*> cards = ui::OpenCards();
  for (auto it = cards.rbegin(); it != cards.rend(); ++it) {
    ui::TDataSet* data = (*it)->DataSet();
    std::string table;
    if (data && data != &record && ui::TryGetTableName(data, table) && core::SameText(table, snSU_ADM)) return *it;
  }
  return nullptr;
}

// The offender's category ("КатгОбъект" of its A_OBJEKT row): of the object code
// (fromProtocol false) or of the protocol's offender (fromProtocol true). Null when there
// is none. Whether S_KT_OBJ knows the category is the categories' info's answer.
core::Variant OffenderCategory(ui::TDravoConnection& connection, const core::Variant& key, bool fromProtocol) {
  if (key.IsEmptyOrNull()) return core::Variant::Null();
  ISelectPtr select = QuerySelect()->Column(QRName("o", kCategory))->From(std::string(snA_OBJEKT), "o");
  // The protocol key isn't a column of the object table, so this case joins the protocol to its
  // object and filters on the protocol side.
  if (fromProtocol) {
    select->InnerJoin(std::string(snSU_ADM), "p")
        ->On(Compare(QRName("p", kObjectCode), coEqual, QRName("o", kObjectCode)));
    select->Where(Compare(QRName("p", kProtocolKey), coEqual, Parameter("KEY", Value(key, "LARGEINT"), ptInput)));
  } else {
    select->Where(Compare(QRName("o", kObjectCode), coEqual, Parameter("KEY", Value(key, "LARGEINT"), ptInput)));
  }
  std::unique_ptr<ui::TDataSet> rows = connection.CreateDataSet();
  rows->SetRequest(Cursor()->SetSelect(select)->FetchFirst(1));
  rows->Open();
  if (rows->IsEmpty()) return core::Variant::Null();
  return rows->Fields(0).get_Value();
}

}  // namespace

void TForeignerAdmProtocolFieldsValidator::DoValidateRecord(ui::TDataSet& dataSet) {
  ui::TDravoConnection* connection = dataSet.GetDBConnection();
  if (connection) {
    core::Variant category;
    // The open card is read directly, so an offender chosen there counts without a query for the
    // protocol. If its object code is empty the category is null; the protocol key isn't tried
    // instead.
    if (ui::tCommonViewEditForm* card = OpenProtocolCard(dataSet))
      category = OffenderCategory(*connection, card->DataSet()->FieldByName(kObjectCode).get_Value(), false);
    else
      category = OffenderCategory(*connection, dataSet.FieldByName(kProtocolKey).get_Value(), true);
    // The null test must come first, because the category is converted to a number for the table
    // lookup.
    if (!category.IsEmptyOrNull() &&
        core::SameText(AccObjectTableNameByCategory(*connection, static_cast<std::uint8_t>(category.AsInt64())),
                       snO_ORGANZ))
      throw ui::EAbortValidation(
          "Данные ИГ в адмпротоколе не должны быть заполнены в случае, если нарушитель - юридическое лицо.");
  }
  TFieldValidator::DoValidateRecord(dataSet);
}

}  // namespace qel
