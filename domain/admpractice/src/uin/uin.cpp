/*
 * Connects the identifier computation to a database: protocol fields are read from the current row
 * of a dataset, and questions about dictionaries are answered with lookups. Each calculation
 * checks the dataset, wraps it in a TDataSetUinSources, copies the needed fields into a
 * TUinProtocol and hands both to the functions of the uin namespace, which hold the rules. Empty
 * database values are turned into nullopt, Null or an empty text on the way, so the rules need not
 * know how the database stores them.
 */
#include "uin/uin.h"

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/variant.h"
#include "dataschema/configdefaults.h"
#include "qel/core/currentuserparams.h"
#include "qel/core/qeldbc.h"
#include "qel/core/selectfirst.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "uin/uincompute.h"

namespace qel {

namespace {

// The region's new-scheme start date; nullopt when it has none.
std::optional<core::TDateTime> NewSchemeStartDate(ui::TDravoConnection& connection) {
  core::TDateTime date = 0;
  if (!TryGetNewUINAlgorithmStartDate(connection, date)) return std::nullopt;
  return date;
}

// An assigned dataset standing on a record (a new record being inserted counts).
ui::TDataSet& CheckedDataSet(ui::TDataSet* dataSet) {
  core::Contract(dataSet != nullptr, "Набор данных адмпротокола не задан");
  // A record being inserted or edited is accepted at once; in other states the dataset must be
  // open and hold a row.
  core::Contract(
      dataSet->State() == ui::dsInsert || dataSet->State() == ui::dsEdit || (dataSet->Active() && !dataSet->IsEmpty()),
      "Набор данных адмпротокола пуст");
  return *dataSet;
}

ui::TDravoConnection& UinConnectionOf(ui::TDataSet& dataSet) {
  ui::TDravoConnection* connection = dataSet.GetDBConnection();
  core::Contract(connection != nullptr, "Набор данных адмпротокола не связан с базой данных");
  return *connection;
}

// The field's value; Null when it is empty (the database's empty values included).
core::Variant UinValueOf(const ui::TField& field) {
  return ui::SFieldIsNull(field) ? core::Variant::Null() : field.get_Value();
}

std::optional<core::TDateTime> DateField(ui::TDataSet& dataSet, std::string_view name) {
  const ui::TField& field = dataSet.FieldByName(name);
  if (ui::SFieldIsNull(field)) return std::nullopt;
  return field.AsDateTime();
}

std::optional<std::int64_t> IntegerField(ui::TDataSet& dataSet, std::string_view name) {
  const ui::TField& field = dataSet.FieldByName(name);
  if (ui::SFieldIsNull(field)) return std::nullopt;
  return field.AsInteger();
}

// The fields the identifier is built from.
uin::TUinProtocol ReadIdentifierFields(ui::TDataSet& dataSet) {
  uin::TUinProtocol protocol;
  protocol.DrawUpDate = DateField(dataSet, "ДатаСостав");
  protocol.RegistrationDate = DateField(dataSet, "ДатаРегист");
  // The number and the record key are both read, as the scheme and the draw-up date decide later
  // which of them goes into the identifier.
  protocol.ProtocolNumber = IntegerField(dataSet, "N протокол");
  protocol.RecordKey = IntegerField(dataSet, "КодАдмНар.");
  protocol.RulingKind = IntegerField(dataSet, "Определен.");
  return protocol;
}

// The fields that decide whether the protocol needs an identifier.
uin::TUinProtocol ReadNeedFields(ui::TDataSet& dataSet) {
  uin::TUinProtocol protocol;
  protocol.HasUin = !ui::SFieldIsNull(dataSet.FieldByName("УИН"));
  protocol.Punishment = IntegerField(dataSet, "Наказание");
  protocol.RulingKind = IntegerField(dataSet, "Определен.");
  return protocol;
}

// The value of field in the row of table whose keyField equals key; Null when the key is
// empty, there is no such row or the value is empty.
core::Variant LookUp(ui::TDravoConnection& connection, std::string_view table, const std::string& field,
                     const std::string& keyField, const core::Variant& key) {
  const dataschema::TFieldValue value = detail::SelectFirstValue(connection, table, field, keyField, key);
  return value.HasData() ? value.AsVariant() : core::Variant::Null();
}

std::string TextOf(const core::Variant& value) { return value.IsNull() ? std::string() : value.AsString(); }

// The dictionaries of the protocol's connection, read for the protocol's current row.
class TDataSetUinSources : public uin::IUinSources {
 public:
  explicit TDataSetUinSources(ui::TDataSet& dataSet) : dataSet_(dataSet), connection_(UinConnectionOf(dataSet)) {}

  // The qualifier reaches the function outside the class; the unqualified name would find this
  // method itself.
  std::optional<core::TDateTime> NewSchemeStartDate() override { return qel::NewSchemeStartDate(connection_); }
  std::string RegionCode() override {
    // The region comes from the configuration rather than from the protocol, and without it no
    // lookup is made.
    const dataschema::TCodeValue region = dataschema::ReadCodeDefault("РегТерОрган");
    if (region.IsNull()) return {};
    return TextOf(LookUp(connection_, snREK_REG, "ГМП_Регион", "КодОМ", region.AsVariant()));
  }
  std::string TerritorialBodyCode() override {
    return TextOf(LookUp(connection_, snREK_OVDR, "УИН_ТерОрг", "КодОМ", ProtocolValue("КодОМ")));
  }
  std::string SubdivisionCode() override {
    return TextOf(LookUp(connection_, snSPR038, "УИН_Подр", "КодПодразд", ProtocolValue("КодПодразд")));
  }
  dataschema::TCodeValue DecidingBodyCode() override {
    return dataschema::TCodeValue::FromVariant(
        LookUp(connection_, snS_ORGDCS, "КодифОрг", "КодОргРеш.", ProtocolValue("КодОргРеш.")));
  }
  std::optional<std::int64_t> RulingGroup() override {
    const core::Variant group = LookUp(connection_, snGRSPR043, "ГруппаЗап", "Наказание", ProtocolValue("Определен."));
    if (group.IsNull()) return std::nullopt;
    return group.AsInt64();
  }

 private:
  core::Variant ProtocolValue(std::string_view field) const { return UinValueOf(dataSet_.FieldByName(field)); }

  // Both references are borrowed: the dataset must outlive this object, which the functions below
  // create for one call each.
  ui::TDataSet& dataSet_;
  ui::TDravoConnection& connection_;
};

}  // namespace

// The sources are queried as the rules ask, so the territorial body and subdivision codes are not
// read when the new scheme applies.
std::string CalcUINFirstPart(ui::TDataSet* dataSet) {
  ui::TDataSet& protocol = CheckedDataSet(dataSet);
  TDataSetUinSources sources(protocol);
  return uin::FirstPart(ReadIdentifierFields(protocol), sources);
}

// The first part is not recomputed, so it must come from the same row and scheme; otherwise the
// number part has the wrong width for it.
std::string CalcUIN(ui::TDataSet* dataSet, const std::string& firstPart) {
  ui::TDataSet& protocol = CheckedDataSet(dataSet);
  TDataSetUinSources sources(protocol);
  return uin::WholeUin(ReadIdentifierFields(protocol), sources, firstPart);
}

bool ShouldCalculateUIN(ui::TDataSet* dataSet, bool force) {
  ui::TDataSet& protocol = CheckedDataSet(dataSet);
  TDataSetUinSources sources(protocol);
  return uin::NeedsUin(ReadNeedFields(protocol), sources, force);
}

// Besides the fields read by ReadIdentifierFields the list names "КодОМ" and "КодПодразд", the
// keys of the old scheme's dictionary codes. A new input of the computation has to be added here
// too. "КодОргРеш." and "Наказание" are left out because they affect only whether an identifier is
// needed.
std::vector<std::string> GetFieldForCalcUINNames() {
  return {"ДатаСостав", "ДатаРегист", "КодОМ", "КодПодразд", "N протокол", "Определен.", "КодАдмНар."};
}

bool IsNewUINScheme(ui::TDravoConnection& connection, core::TDateTime registrationDate) {
  return uin::IsNewScheme(NewSchemeStartDate(connection), registrationDate);
}

}  // namespace qel
