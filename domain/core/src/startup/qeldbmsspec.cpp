/*
 * Passes operations that depend on the database system to whichever handler answers for them. Each
 * function fills a data structure on the stack, sends it as an event and reads the answer from the
 * same structure, so a handler must write its result before it returns and must not keep the
 * pointer. An operation nobody answered ends in an exception instead of a default value, because a
 * false or a zero could be taken for a real result.
 */
#include "qel/core/qeldbmsspec.h"

#include "core/events.h"
#include "core/exceptions.h"
#include "ui/dataset.h"

namespace qel {

// Handlers have to be installed under these same ids; under another id the request stays
// unanswered and the call ends in RaiseUnsupported.
const char* const evQelDBMSSpec_GetActualPersonReq = "2HQ1RR8NF";
const char* const evQelDBMSSpec_TryGetRelatedSamePersons = "4A1NY3FDN";
const char* const evQelDBMSSpec_IsMainDataBase = "B70EC4X23";
const char* const evQelDBMSSpec_BuildSearchTreeCycleReq = "9PJKPE0SC";
const char* const evQelDBMSSpec_GetOldAddrObjCodesByFIASAddrObjCodes = "39SWBYDMK";
const char* const evQelDBMSSpec_GetTownCodeByFIASTownCode = "7ZILWTXXO";
const char* const evQelDBMSSpec_GetNextEventRegNumber = "IZ467SB31";

namespace {

// Throws on every call: the functions below rely on that and go on to use the answer without
// another check.
void RaiseUnsupported(const char* operation) {
  throw core::EWException(std::string(operation) + " Функция не поддерживается.");
}

}  // namespace

stmtree::ISqlQueryPtr GetActualPersonReq(ui::TDravoConnection& connection, const dataschema::TFieldValue& personCode) {
  TEvent_QelDBMSSpec_GetActualPersonReq data{&connection, personCode, nullptr};
  core::SendEvent(nullptr, evQelDBMSSpec_GetActualPersonReq, &data);
  // A query pointer needs no Answered flag: null already means that no handler replied.
  if (!data.Request) RaiseUnsupported("Получение актуальной записи для лица, изменившего паспортные данные.");
  return data.Request;
}

bool TryGetRelatedSamePersons(ui::TDataSet& dataSet, std::unique_ptr<ui::TDataSet>& outDataSet) {
  TEvent_QelDBMSSpec_TryGetRelatedSamePersons data;
  data.DataSet = &dataSet;
  core::SendEvent(nullptr, evQelDBMSSpec_TryGetRelatedSamePersons, &data);
  // Result may rightly be false, so Answered is what tells a no from silence.
  if (!data.Answered) RaiseUnsupported("Получение списка лиц, связанных с данным связью \"ОН ЖЕ\".");
  // Ownership of the data set goes to the caller, and whatever outDataSet held before is
  // destroyed, also when the result is false.
  outDataSet = std::move(data.OutDataSet);
  return data.Result;
}

bool IsMainDataBase(ui::TDravoConnection& connection) {
  TEvent_QelDBMSSpec_IsMainDataBase data;
  data.Connection = &connection;
  core::SendEvent(nullptr, evQelDBMSSpec_IsMainDataBase, &data);
  // Silence must not pass for the answer that this is not the main database.
  if (!data.Answered) RaiseUnsupported("Определение, является ли данная БД основной.");
  return data.Result;
}

stmtree::ISqlQueryPtr BuildSearchTreeCycleReq(ui::TDravoConnection& connection, const std::string& resultFieldName,
                                              const dataschema::TFieldValue& startValue,
                                              const dataschema::TFieldValue& nodeValue,
                                              const std::string& parentFieldName, const std::string& keyFieldName,
                                              const std::string& tableName) {
  TEvent_QelDBMSSpec_BuildSearchTreeCycleReq data;
  data.Connection = &connection;
  data.ResultFieldName = resultFieldName;
  data.StartValue = startValue;
  data.NodeValue = nodeValue;
  data.ParentFieldName = parentFieldName;
  data.KeyFieldName = keyFieldName;
  data.TableName = tableName;
  core::SendEvent(nullptr, evQelDBMSSpec_BuildSearchTreeCycleReq, &data);
  // Here too a null Request stands for no answer, so the caller never receives a null query.
  if (!data.Request) RaiseUnsupported("Построение запроса, осуществляющего поиск петель в родителях узла.");
  return data.Request;
}

TOldAddrObjCodes GetOldAddrObjCodesByFIASAddrObjCodes(ui::TDravoConnection& connection, const core::Variant& townCode,
                                                      const core::Variant& townDistrictCode,
                                                      const core::Variant& streetCode) {
  TEvent_QelDBMSSpec_GetOldAddrObjCodesByFIASAddrObjCodes data;
  data.Connection = &connection;
  data.TownCode = townCode;
  data.TownDistrictCode = townDistrictCode;
  data.StreetCode = streetCode;
  core::SendEvent(nullptr, evQelDBMSSpec_GetOldAddrObjCodesByFIASAddrObjCodes, &data);
  // Answered is the only sign of a reply: codes left empty by a handler that did answer are
  // returned as they are.
  if (!data.Answered) RaiseUnsupported("Получение старых адресных объектов по адресным объектам ФИАС.");
  return data.OldCodes;
}

core::Variant GetTownCodeByFIASTownCode(ui::TDravoConnection& connection, const core::Variant& fiasTownCode) {
  TEvent_QelDBMSSpec_GetTownCodeByFIASTownCode data;
  data.Connection = &connection;
  data.FIASTownCode = fiasTownCode;
  core::SendEvent(nullptr, evQelDBMSSpec_GetTownCodeByFIASTownCode, &data);
  // An empty TownCode with Answered set is returned to the caller, not treated as an error.
  if (!data.Answered) RaiseUnsupported("Получение записи списка населённых пунктов по населённому пункту ФИАС.");
  return data.TownCode;
}

std::int64_t GetNextEventRegNumber(ui::TDravoConnection& connection, const dataschema::TFieldValue& journalCode,
                                   const dataschema::TFieldValue& departmentCode, core::TDateTime date) {
  TEvent_QelDBMSSpec_GetNextEventRegNumber data;
  data.Connection = &connection;
  data.JournalCode = journalCode;
  data.DepartmentCode = departmentCode;
  data.Date = date;
  core::SendEvent(nullptr, evQelDBMSSpec_GetNextEventRegNumber, &data);
  // Number is read only after this check, so a handler has to set both Number and Answered.
  if (!data.Answered)
    RaiseUnsupported(
        "Получение следующего номера регистрации события для заданного журнала в заданном КодОМ на заданную дату.");
  return data.Number;
}

}  // namespace qel
