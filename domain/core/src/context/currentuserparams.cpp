/*
 * Keeps, per database session, what is known of the current user and the region.
 * FillCurrentUserParams has to run first for a session: it reads the user record and the
 * department's tables, and the getters that need the session's object break a contract without it.
 * The region's settings are read by the first getter that asks for one and stay until the next
 * Reset. SetupUserConfig then publishes the user's values as config defaults, so it must follow
 * the filling.
 */
#include "qel/core/currentuserparams.h"

#include <cstdint>
#include <cstdio>

#include "core/exceptions.h"
#include "core/format.h"
#include "dataschema/configdefaults.h"
#include "qel/core/qeldbc.h"
#include "qel/core/regiondatacache.h"
#include "qel/core/selectfirst.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/interaction.h"

namespace qel {

const char* const kUserParamsAttr = "EQD1ROR64";
const char* const kUnknownOKATO = "00000000000";
const char* const SCannotSetOptionByTerrOrganRequisites =
    "Невозможно установить опцию \"%s\" из-за некорректного\r\nзаполнения \"Реквизитов тер.органа Tamrel "
    "России\".\r\nОбратитесь к региональному администратору.";

// Names of config defaults. Those from kCfgUser to kCfgFIAS also stand as keys in kParams of
// qelconfig.cpp, so a renamed key has to change in both places.
const char* const kCfgUser = "Пользоват.";
const char* const kCfgDepart = "КодОМ";
const char* const kCfgEmployee = "Сотрудник";
const char* const kCfgTerrOrgan = "Терр.Орган";
const char* const kCfgOKATO = "ОКАТО";
const char* const kCfgSubdivision = "Подразд-ие";
const char* const kCfgActivityLine = "НаправДеят";
const char* const kCfgFIAS = "ФИАС";
const char* const kCfgRegionTerrOrgan = "РегТерОрган";

namespace {

// Field names of the tables, not config names, even where they look alike: fTerrOrgan is spelled
// "Терр.орган", kCfgTerrOrgan "Терр.Орган".
const char* const fDepartCode = "КодОМ";
const char* const fEmployeeCode = "КодСотрудн";
const char* const fPersonalCode = "ЛичныйКод";
const char* const fTerrOrgan = "Терр.орган";
const char* const fNetAddress = "СетевАдрес";
const char* const fOKATO = "ОКАТО";
const char* const fAOID = "AOID";
const char* const fGIBDDCode = "КодГИБДД";
const char* const fSubdivision = "КодОтдПодр";
const char* const fActivityLine = "КодПодразд";
const char* const fCommitPlace = "МестоСовер";
const char* const fInputVerifying = "ВводПровер";
const char* const fInterval = "Интервал";
const char* const fUnifiedNumberStart = "НачЕдинНом";
const char* const fNewUINStart = "НачНовУИН";

// Gives nullptr both for a connection without a session and for a session that holds no parameters
// yet; the caller decides whether that is an error.
TUserParams* FindUserParams(ui::TDravoConnection& connection) {
  ui::TDBSession* session = connection.DBSession();
  return session ? dynamic_cast<TUserParams*>(session->get_AttrObject(kUserParamsAttr)) : nullptr;
}

// The session's parameters; a session never filled breaks the contract.
TUserParams& FilledUserParams(ui::TDravoConnection& connection) {
  TUserParams* params = FindUserParams(connection);
  core::Contract(params != nullptr);
  return *params;
}

// An empty record or a null field gives a Null that still carries the column's type.
dataschema::TFieldValue RecordValue(ui::TDataSet& record, const char* field) {
  const ui::TField& column = record.FieldByName(field);
  const bool none = record.IsEmpty() || column.IsNull();
  return dataschema::TFieldValue(column.DataType(), none ? core::Variant::Null() : column.get_Value());
}

// Reads the region's row once and takes its values by position, so the field list in the query and
// the indexes below must change together.
void LoadRegionRow(TUserParams& params) {
  if (params.RegionRowLoaded) return;
  const dataschema::TCodeValue region = GetRegionTerrCode();
  const std::vector<dataschema::TFieldValue> row = detail::SelectFirstRow(
      params.Connection(), snREK_REG, {fCommitPlace, fInputVerifying, fInterval, fUnifiedNumberStart, fNewUINStart},
      fDepartCode, region.AsVariant());
  // Null is kept apart from false here, because TryGetIsNeedCommitPlace reports it as "not set".
  params.IsNeedCommitPlace = row[0].HasData() ? row[0].AsVariant() : core::Variant::Null();
  params.DoesRegionInputEventVerifying = row[1].HasData() && row[1].AsVariant().AsBool();
  // The fallback of 3 is the same value that Reset stores.
  params.TimeIntervalForAcceptKUSPByTerritoriality = row[2].HasData() ? row[2].AsVariant().AsInt() : 3;
  params.UnifiedOffenseReportNumberStartDate = row[3];
  params.NewUINAlgorithmStartDate = row[4];
  // Set last: when the query throws, the flag stays false and the next getter reads the row again.
  params.RegionRowLoaded = true;
}

}  // namespace

// RegionRowLoaded has to fall together with the values, or the getters would serve these blanks as
// the region's settings.
void TUserParams::Reset() {
  DepartCode = {};
  EmployeeCode = {};
  TerritorialDepartCode = {};
  OKATO = {};
  DepartNetAddress = {};
  RegionGIBDDCode = {};
  RegionGIBDDCodeString.clear();
  IsNeedCommitPlace = core::Variant::Null();
  DoesRegionInputEventVerifying = false;
  TimeIntervalForAcceptKUSPByTerritoriality = 3;
  UnifiedOffenseReportNumberStartDate = {};
  NewUINAlgorithmStartDate = {};
  RegionRowLoaded = false;
}

// The first call for a session creates the parameters and hangs them on it; later calls refill the
// same object.
void FillCurrentUserParams(ui::TDravoConnection& connection, ui::TDataSet* userRecord, bool /*clientConnection*/) {
  ui::TDBSession* session = connection.DBSession();
  core::Contract(session != nullptr, "Соединение без сеанса базы данных");
  core::Contract(userRecord != nullptr, "Нет записи пользователя");
  TUserParams* params = FindUserParams(connection);
  if (!params) {
    params = new TUserParams(connection);
    session->set_Attr(kUserParamsAttr, params, true);
  }
  // Comes before the queries, so that if one of them throws, nothing of the previous user is left
  // beside the new codes.
  params->Reset();
  params->DepartCode = RecordValue(*userRecord, fDepartCode);
  params->EmployeeCode = RecordValue(*userRecord, fEmployeeCode);
  const core::Variant depart = params->DepartCode.AsVariant();
  const std::vector<dataschema::TFieldValue> ovd =
      detail::SelectFirstRow(connection, snS_OVD, {fTerrOrgan, fNetAddress}, fDepartCode, depart);
  params->TerritorialDepartCode = ovd[0];
  params->DepartNetAddress = ovd[1];
  // The department's OKATO counts only when the classifier knows it.
  const dataschema::TFieldValue okato = detail::SelectFirstValue(connection, snREKV_OVD, fOKATO, fDepartCode, depart);
  // The classifier is asked only when the department has a code to look up. A missing code and one
  // the classifier lacks both end as kUnknownOKATO, under the type of the value that was read.
  const bool known =
      okato.HasData() && detail::SelectFirstValue(connection, snS_OKATO, fOKATO, fOKATO, okato.AsVariant()).HasData();
  params->OKATO = known ? okato : dataschema::TFieldValue(okato.TypeId(), core::Variant(kUnknownOKATO));
}

// Empties the object but leaves it on the session, so the getters return blanks afterwards instead
// of breaking the contract, and the region's row is read anew on demand.
void ClearCurrentUserParams(ui::TDravoConnection& connection) {
  if (TUserParams* params = FindUserParams(connection)) params->Reset();
}

dataschema::TFieldValue GetCurrentUserDepartCode(ui::TDravoConnection& connection) {
  return FilledUserParams(connection).DepartCode;
}

dataschema::TFieldValue GetCurrentEmployeeCode(ui::TDravoConnection& connection) {
  return FilledUserParams(connection).EmployeeCode;
}

dataschema::TFieldValue GetCurrentUserTerritorialDepartCode(ui::TDravoConnection& connection) {
  return FilledUserParams(connection).TerritorialDepartCode;
}

dataschema::TFieldValue GetCurrentUserDepartNetAddress(ui::TDravoConnection& connection) {
  return FilledUserParams(connection).DepartNetAddress;
}

// Comes from a config default and not from the session, so it needs no filled parameters.
// LoadRegionRow uses it as the key of the region's row.
dataschema::TCodeValue GetRegionTerrCode() { return dataschema::ReadCodeDefault(kCfgRegionTerrOrgan); }

// On false, value is left untouched, so the caller's own default survives.
bool TryGetIsNeedCommitPlace(ui::TDravoConnection& connection, bool& value) {
  TUserParams& params = FilledUserParams(connection);
  LoadRegionRow(params);
  if (params.IsNeedCommitPlace.IsEmptyOrNull()) return false;
  value = params.IsNeedCommitPlace.AsBool();
  return true;
}

bool GetDoesRegionInputEventVerifying(ui::TDravoConnection& connection) {
  TUserParams& params = FilledUserParams(connection);
  LoadRegionRow(params);
  return params.DoesRegionInputEventVerifying;
}

int GetTimeIntervalForAcceptKUSPByTerritoriality(ui::TDravoConnection& connection) {
  TUserParams& params = FilledUserParams(connection);
  LoadRegionRow(params);
  return params.TimeIntervalForAcceptKUSPByTerritoriality;
}

dataschema::TFieldValue GetUnifiedOffenseReportNumberStartDate(ui::TDravoConnection& connection) {
  TUserParams& params = FilledUserParams(connection);
  LoadRegionRow(params);
  return params.UnifiedOffenseReportNumberStartDate;
}

// Writes date only when it returns true.
bool TryGetNewUINAlgorithmStartDate(ui::TDravoConnection& connection, core::TDateTime& date) {
  TUserParams& params = FilledUserParams(connection);
  LoadRegionRow(params);
  if (!params.NewUINAlgorithmStartDate.HasData()) return false;
  date = params.NewUINAlgorithmStartDate.AsVariant().AsDateTime();
  return true;
}

// A code that was found is kept for later calls. A lookup without a result leaves HasData false,
// so the next call queries again.
dataschema::TFieldValue GetRegionGIBDDCode(ui::TDravoConnection& connection) {
  TUserParams& params = FilledUserParams(connection);
  if (!params.RegionGIBDDCode.HasData())
    params.RegionGIBDDCode =
        detail::SelectFirstValue(connection, snSLOVO3, fGIBDDCode, fAOID, GetRegionAddrObj(connection).AsVariant());
  return params.RegionGIBDDCode;
}

// Pads the code with zeros to three digits: 7 gives "007", 77 gives "077" and 116 stays "116".
// Without a code the result is empty and nothing is kept.
std::string GetRegionGIBDDCodeString(ui::TDravoConnection& connection) {
  TUserParams& params = FilledUserParams(connection);
  if (params.RegionGIBDDCodeString.empty()) {
    const dataschema::TFieldValue code = GetRegionGIBDDCode(connection);
    if (!code.HasData()) return {};
    // A 32-bit number has at most ten digits, so it fits with its terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%03u", static_cast<std::uint32_t>(code.AsInt64()));
    params.RegionGIBDDCodeString = text;
  }
  return params.RegionGIBDDCodeString;
}

// Takes the department, the territorial organ and the OKATO from the filled parameters, and the
// personal and employee codes from the record itself.
void SetupUserConfig(ui::TDravoConnection& connection, ui::TDataSet* userRecord) {
  TUserParams& params = FilledUserParams(connection);
  core::Contract(userRecord != nullptr, "Нет записи пользователя");
  const dataschema::TFieldValue employee = RecordValue(*userRecord, fEmployeeCode);
  dataschema::SetConfigDefault(kCfgUser, RecordValue(*userRecord, fPersonalCode).AsVariant());
  dataschema::SetConfigDefault(kCfgDepart, params.DepartCode.AsVariant());
  dataschema::SetConfigDefault(kCfgEmployee, employee.AsVariant());
  dataschema::SetConfigDefault(kCfgTerrOrgan, params.TerritorialDepartCode.AsVariant());
  dataschema::SetConfigDefault(kCfgOKATO, params.OKATO.AsVariant());
  // The staff table is read through the record's own connection when it has one, otherwise through
  // the given one.
  ui::TDravoConnection* recordConnection = userRecord->GetDBConnection();
  bool staffRow = false;
  const std::vector<dataschema::TFieldValue> staff =
      detail::SelectFirstRow(recordConnection ? *recordConnection : connection, snSO_OPER,
                             {fSubdivision, fActivityLine}, fEmployeeCode, employee.AsVariant(), &staffRow);
  // Without a staff row these two defaults keep the values they had.
  if (staffRow) {
    dataschema::SetConfigDefault(kCfgSubdivision, staff[0].AsVariant());
    dataschema::SetConfigDefault(kCfgActivityLine, staff[1].AsVariant());
  }
  // The territorial organ's address object must exist in the address list.
  core::Variant terrOrgan;
  // Read back from the defaults, so the search uses the value as the configuration holds it.
  dataschema::TryGetDefaults(kCfgTerrOrgan, terrOrgan);
  const dataschema::TFieldValue aoid = detail::SelectFirstValue(connection, snREKV_OVD, fAOID, fDepartCode, terrOrgan);
  bool addrObjFound = false;
  // Only the found flag matters, since the field read is the very one searched by.
  if (aoid.HasData()) detail::SelectFirstRow(connection, snADDROBJ, {fAOID}, fAOID, aoid.AsVariant(), &addrObjFound);
  if (addrObjFound) {
    dataschema::SetConfigDefault(kCfgFIAS, aoid.AsVariant());
  } else {
    // An address object missing from the list is handled like none at all: the default becomes
    // Null and the user is told which option could not be set.
    dataschema::SetConfigDefault(kCfgFIAS, core::Variant::Null());
    ui::MessageDlg(ui::mtCustom, core::Format(SCannotSetOptionByTerrOrganRequisites, {kCfgFIAS}));
  }
}

void ClearUserConfig(ui::TDravoConnection& /*connection*/) {
  for (const char* name :
       {kCfgUser, kCfgDepart, kCfgOKATO, kCfgTerrOrgan, kCfgEmployee, kCfgSubdivision, kCfgActivityLine})
    dataschema::SetConfigDefault(name, core::Variant::Null());
}

}  // namespace qel
