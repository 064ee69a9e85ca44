// Small yes/no questions and lookups that cards, triggers and access checkers share. Each
// is one query or one test and keeps no state.
//
//   if (!qel::IsPersonMajorAge(dataSet.FieldByName("КодЛица"))) ...
//   int status = qel::GetDchRightStatus(connection);
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/variant.h"

namespace ui {
class TDataSet;
class TDataSetContext;
class TDravoConnection;
class TField;
class tCommonViewEditForm;
}  // namespace ui

namespace qel {

// field holds a person code ("КодЛица"): true when the person's birth date lies strictly
// before today moved back 18 years, so a person is of full age from the day after the
// 18th birthday. No birth date (or no person) reads as the zero date: true.
bool IsPersonMajorAge(const ui::TField& field);

// GRDOCSTS holds ("ГруппаЗап" 155, status).
bool isDocumentStatusForbiddenForEdit(ui::TDravoConnection& connection, int status);
// GR_DOC holds (docType, "КодГрупДок" 46).
bool isDocumentNeedSubDiv(ui::TDravoConnection& connection, int docType);
// "КодАлг." of the declarer category in S_APPLIC; 0 for a Null category or no row.
int GetDeclarerCategoryAlg(ui::TDravoConnection& connection, const core::Variant& category);
// "Статус" of the DCH_RIGH row of the signed-in user's personal code ("ЛичныйКод" of
// the session's user record); 0 when there is none.
int GetDchRightStatus(ui::TDravoConnection& connection);
// GR_SP084 holds (the field's value, "ГруппаЗап" 202).
bool IsFillCauseInGroupAnonymous(const ui::TField& field);

// dataSet: an administrative protocol (not empty, else a contract fails). True only for
// a fine ("Наказание" 6) whose ruling ("Определен.") is none of 11, 144 and 145 and whose
// deciding organ ("КодОргРеш." in S_ORGDCS) lies at or below "03" or "01". A punishment
// other than a fine answers false without a query.
bool AdmProtocol_IsFineAdministratedByTerrOrganInflicted(ui::TDataSet& dataSet);

// The record's "КодРешения" is 26 (the event was added to another register record).
bool IsEventAddedToAnotherKUSP(ui::TDataSet& dataSet);

// Whether the card was reached through a record choice. Filled by the record-choice
// dialog; empty, no card counts as one.
void SetRecordChoiceCardTest(std::function<bool(ui::tCommonViewEditForm&)> test);
// The open card of dataSet shows an event (OBJECT_EVENT or O_SOBIT) that was not
// reached through a record choice, and that event was added to another register record.
bool IsDataSetInContextOfEventAddedToAnotherKUSP(ui::TDataSet& dataSet);

// The first of the dataset's contexts, in the dataset's order, whose id is one of
// contextIds (without regard to case); nullptr when none is. GetLastContextId: its id or "".
const ui::TDataSetContext* GetLastContext(const ui::TDataSet& dataSet, const std::vector<std::string>& contextIds);
std::string GetLastContextId(const ui::TDataSet& dataSet, const std::vector<std::string>& contextIds);

}  // namespace qel
