// Who works and where: the signed-in user's department, employee and territorial organ
// and the region's settings row, kept per database session of a connection and read
// through the getters below.
//
//   qel::FillCurrentUserParams(connection, userRecord, true);  // when the session opens
//   dataschema::TFieldValue depart = qel::GetCurrentUserDepartCode(connection);
//
// TUserParams hangs on the connection's DB session as the owned attribute "EQD1ROR64"
// and dies with it. The region row (REK_REG) and the region's traffic-police code are
// read on first use and kept until the next fill. A getter called for a connection whose
// session was never filled breaks a contract (EContractFailed, no message of its own).
//
// The configuration defaults of the signed-in user (SetupUserConfig after login,
// ClearUserConfig after logout) are written to the current configuration-defaults store.
#pragma once

#include <string>

#include "core/datetime.h"
#include "core/variant.h"
#include "core/wbase.h"
#include "dataschema/codevalue.h"
#include "dataschema/fieldvalue.h"

namespace ui {
class TDravoConnection;
class TDataSet;
}  // namespace ui

namespace qel {

// The session attribute that holds the TUserParams.
extern const char* const kUserParamsAttr;  // "EQD1ROR64"
// The OKATO code of a department whose own is unknown.
extern const char* const kUnknownOKATO;  // "00000000000"
// The message shown when the territorial organ's address object cannot be set; "%s" the
// configuration default's name.
extern const char* const SCannotSetOptionByTerrOrganRequisites;

// The names of the configuration defaults this unit publishes.
extern const char* const kCfgUser;             // "Пользоват."
extern const char* const kCfgDepart;           // "КодОМ"
extern const char* const kCfgEmployee;         // "Сотрудник"
extern const char* const kCfgTerrOrgan;        // "Терр.Орган"
extern const char* const kCfgOKATO;            // "ОКАТО"
extern const char* const kCfgSubdivision;      // "Подразд-ие"
extern const char* const kCfgActivityLine;     // "НаправДеят"
extern const char* const kCfgFIAS;             // "ФИАС"
extern const char* const kCfgRegionTerrOrgan;  // "РегТерОрган"

class TUserParams : public core::TWBaseClass {
 public:
  explicit TUserParams(ui::TDravoConnection& connection) : connection_(connection) { Reset(); }
  const char* ClassName() const override { return "TUserParams"; }
  ui::TDravoConnection& Connection() const { return connection_; }
  void Reset();

  dataschema::TFieldValue DepartCode;
  dataschema::TFieldValue EmployeeCode;
  dataschema::TFieldValue TerritorialDepartCode;
  dataschema::TFieldValue OKATO;
  dataschema::TFieldValue DepartNetAddress;
  dataschema::TFieldValue RegionGIBDDCode;
  std::string RegionGIBDDCodeString;
  core::Variant IsNeedCommitPlace;
  bool DoesRegionInputEventVerifying = false;
  int TimeIntervalForAcceptKUSPByTerritoriality = 3;
  dataschema::TFieldValue UnifiedOffenseReportNumberStartDate;
  dataschema::TFieldValue NewUINAlgorithmStartDate;
  bool RegionRowLoaded = false;

 private:
  ui::TDravoConnection& connection_;
};

// Finds or makes the session's parameters, resets them and fills them from the user
// record's current row and the department tables. The flag says whether the connection is
// a client's (true) or a server-side one (false); the filling is the same.
void FillCurrentUserParams(ui::TDravoConnection& connection, ui::TDataSet* userRecord, bool clientConnection);
// Resets the session's parameters when there are any.
void ClearCurrentUserParams(ui::TDravoConnection& connection);

dataschema::TFieldValue GetCurrentUserDepartCode(ui::TDravoConnection& connection);
dataschema::TFieldValue GetCurrentEmployeeCode(ui::TDravoConnection& connection);
dataschema::TFieldValue GetCurrentUserTerritorialDepartCode(ui::TDravoConnection& connection);
dataschema::TFieldValue GetCurrentUserDepartNetAddress(ui::TDravoConnection& connection);

// The configuration default "РегТерОрган" as a code (no connection needed).
dataschema::TCodeValue GetRegionTerrCode();

// The region row's values (REK_REG of the region's territorial organ), read on first use.
bool TryGetIsNeedCommitPlace(ui::TDravoConnection& connection, bool& value);
bool GetDoesRegionInputEventVerifying(ui::TDravoConnection& connection);
int GetTimeIntervalForAcceptKUSPByTerritoriality(ui::TDravoConnection& connection);
dataschema::TFieldValue GetUnifiedOffenseReportNumberStartDate(ui::TDravoConnection& connection);
// False (date untouched) when the region row gives no start date.
bool TryGetNewUINAlgorithmStartDate(ui::TDravoConnection& connection, core::TDateTime& date);

// The region's traffic-police code (SLOVO3 of the region's address object); a result
// without data is looked up again on the next call.
dataschema::TFieldValue GetRegionGIBDDCode(ui::TDravoConnection& connection);
// That code with at least three digits ("007"), built once per fill; "" while the code is
// unknown.
std::string GetRegionGIBDDCodeString(ui::TDravoConnection& connection);

// Publishes the user's codes as configuration defaults (after login).
void SetupUserConfig(ui::TDravoConnection& connection, ui::TDataSet* userRecord);
// Sets the user's defaults to Null (after logout); "ФИАС" is kept.
void ClearUserConfig(ui::TDravoConnection& connection);

}  // namespace qel
