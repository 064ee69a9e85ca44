// Operations whose SQL or server functions depend on the kind of database behind the
// connection. Each sends its application event with a payload record and returns what an
// installed unit answered; when no unit answers, it raises core::EWException with a text
// that names the operation and says it is not supported (never a default answer).
//
//   std::int64_t next = qel::GetNextEventRegNumber(connection, journal, department, date);
#pragma once

#include <cstdint>
#include <memory>

#include "core/datetime.h"
#include "core/variant.h"
#include "dataschema/fieldvalue.h"
#include "sqlmodel/fluent.h"

namespace ui {
class TDravoConnection;
class TDataSet;
}  // namespace ui

namespace qel {

extern const char* const evQelDBMSSpec_GetActualPersonReq;                    // "2HQ1RR8NF"
extern const char* const evQelDBMSSpec_TryGetRelatedSamePersons;              // "4A1NY3FDN"
extern const char* const evQelDBMSSpec_IsMainDataBase;                        // "B70EC4X23"
extern const char* const evQelDBMSSpec_BuildSearchTreeCycleReq;               // "9PJKPE0SC"
extern const char* const evQelDBMSSpec_GetOldAddrObjCodesByFIASAddrObjCodes;  // "39SWBYDMK"
extern const char* const evQelDBMSSpec_GetTownCodeByFIASTownCode;             // "7ZILWTXXO"
extern const char* const evQelDBMSSpec_GetNextEventRegNumber;                 // "IZ467SB31"

// The address codes of the old address dictionary that match federal ones: region
// (SLOVO3), district (SLOVO1), settlement (SO_NASPN), locality inside a town (SO_POS) and
// street (SO_UL).
struct TOldAddrObjCodes {
  core::Variant RegionCode;
  core::Variant DistrictCode;
  core::Variant TownCode;
  core::Variant TownPartCode;
  core::Variant StreetCode;
};

struct TEvent_QelDBMSSpec_GetActualPersonReq {
  ui::TDravoConnection* Connection = nullptr;
  dataschema::TFieldValue PersonCode;
  stmtree::ISqlQueryPtr Request;  // empty until answered
};

struct TEvent_QelDBMSSpec_TryGetRelatedSamePersons {
  ui::TDataSet* DataSet = nullptr;
  std::unique_ptr<ui::TDataSet> OutDataSet;
  bool Result = false;
  bool Answered = false;
};

struct TEvent_QelDBMSSpec_IsMainDataBase {
  ui::TDravoConnection* Connection = nullptr;
  bool Result = false;
  bool Answered = false;
};

struct TEvent_QelDBMSSpec_BuildSearchTreeCycleReq {
  ui::TDravoConnection* Connection = nullptr;
  std::string ResultFieldName;
  dataschema::TFieldValue StartValue;
  dataschema::TFieldValue NodeValue;
  std::string ParentFieldName;
  std::string KeyFieldName;
  std::string TableName;
  stmtree::ISqlQueryPtr Request;  // empty until answered
  bool Answered = false;
};

struct TEvent_QelDBMSSpec_GetOldAddrObjCodesByFIASAddrObjCodes {
  ui::TDravoConnection* Connection = nullptr;
  core::Variant TownCode;
  core::Variant TownDistrictCode;
  core::Variant StreetCode;
  TOldAddrObjCodes OldCodes;
  bool Answered = false;
};

struct TEvent_QelDBMSSpec_GetTownCodeByFIASTownCode {
  ui::TDravoConnection* Connection = nullptr;
  core::Variant FIASTownCode;
  core::Variant TownCode;
  bool Answered = false;
};

struct TEvent_QelDBMSSpec_GetNextEventRegNumber {
  ui::TDravoConnection* Connection = nullptr;
  dataschema::TFieldValue JournalCode;
  dataschema::TFieldValue DepartmentCode;
  core::TDateTime Date = 0;
  std::int64_t Number = 0;
  bool Answered = false;
};

// The query tree of the person's current record (the caller owns it).
stmtree::ISqlQueryPtr GetActualPersonReq(ui::TDravoConnection& connection, const dataschema::TFieldValue& personCode);
// The answering unit's flag; outDataSet receives its dataset (the caller owns it).
bool TryGetRelatedSamePersons(ui::TDataSet& dataSet, std::unique_ptr<ui::TDataSet>& outDataSet);
bool IsMainDataBase(ui::TDravoConnection& connection);
stmtree::ISqlQueryPtr BuildSearchTreeCycleReq(ui::TDravoConnection& connection, const std::string& resultFieldName,
                                              const dataschema::TFieldValue& startValue,
                                              const dataschema::TFieldValue& nodeValue,
                                              const std::string& parentFieldName, const std::string& keyFieldName,
                                              const std::string& tableName);
TOldAddrObjCodes GetOldAddrObjCodesByFIASAddrObjCodes(ui::TDravoConnection& connection, const core::Variant& townCode,
                                                      const core::Variant& townDistrictCode,
                                                      const core::Variant& streetCode);
core::Variant GetTownCodeByFIASTownCode(ui::TDravoConnection& connection, const core::Variant& fiasTownCode);
std::int64_t GetNextEventRegNumber(ui::TDravoConnection& connection, const dataschema::TFieldValue& journalCode,
                                   const dataschema::TFieldValue& departmentCode, core::TDateTime date);

}  // namespace qel
