// What the protocol card (SU_ADM) calls in other units: the offender, identity-document and
// address handlers, the non-execution choice and the criminal-responsibility check, the
// relation control and the participants' column of later subsystems, the background report
// run and the operator's full name. The card's installer calls each slot at its place in the
// installation order; an empty slot is skipped (its handler is not installed).
//
//   qel::AdmProtocolCardSlots().DisturberAndCategory = [](ui::tCommonViewEditForm& card) {
//     card.AddHandler(std::make_unique<TFHDisturberAndCategory>(card));
//   };
#pragma once

#include <functional>
#include <string>

#include "core/variant.h"
#include "core/wbase.h"
#include "ui/card.h"
#include "ui/rowcommand.h"

namespace ui {
class TDataSet;
class TDBObjectChoice;
class TDravoConnection;
}  // namespace ui

namespace qel {

// The three calls the card makes on the base handler of a non-execution choice (it keeps
// the source protocol's data and restricts the choice by them).
struct TNonExecutionChoiceCalls {
  std::function<void(ui::TDataSet* protocol)> UpdateRequest;
  std::function<void(const core::Variant& punishment)> UpdatePunishment;
  std::function<void(const core::Variant& commitDate)> UpdateCommitDate;
};

struct TAdmProtocolCardSlots {
  // ---- offender, identity document and address
  // Restricts the offender categories when the card was opened from a person's or an
  // organisation's section; called first.
  std::function<void(ui::tCommonViewEditForm& card)> DisturberCategoryRestriction;
  // The offender frames by category and the bringing-in check.
  std::function<void(ui::tCommonViewEditForm& card)> DisturberAndCategory;
  // The offender's description and address.
  std::function<void(ui::tCommonViewEditForm& card, ui::TRowCommand command)> AdmProtocolDisturberInfo;
  // The identity-document choice of "DBEditFrame_IdentityCard".
  std::function<void(ui::tCommonViewEditForm& card, ui::TDBObjectChoice& choice)> IdentityCardChoice;
  // The address frame "DBEditFrame_DisturberAddress" and its choice; relationControl is what
  // ObjChoiceRelations made for the choice (null while that slot is empty).
  std::function<void(ui::tCommonViewEditForm& card, ui::TDBObjectChoice& choice, core::TWBaseClass* relationControl)>
      DisturberAddress;

  // The accounting-object category of the card's dataset when the card was opened from a
  // section of a person's or an organisation's card: answers true and sets category.
  std::function<bool(ui::TDataSet& dataSet, int& category)> SectionObjectCategory;

  // ---- non-execution and criminal responsibility
  // Makes the non-execution choice handler on the card's edit frame of that name (the card
  // owns it) and answers its three calls.
  std::function<TNonExecutionChoiceCalls(ui::tCommonViewEditForm& card, const std::string& editFrameName)>
      NonExecutionChoice;
  // Puts the criminal-responsibility confirmation on a punishment choice: isCheckNeeded
  // tells whether the protocol served for criminal responsibility, makeQuestion turns the
  // punishment test's reason into the question asked.
  std::function<void(ui::TDBObjectChoice& choice, std::function<bool()> isCheckNeeded,
                     std::function<std::string(const std::string& reason)> makeQuestion)>
      PunishmentForCriminalRespChoice;
  // Whether an appeal to court for criminal responsibility rests on the protocol.
  std::function<bool(ui::TDataSet& protocol)> IsAdmProtocolUsedForCriminalResp;

  // ---- later subsystems
  // The relation-control handler of a record choice for a table ("" none); null when none.
  std::function<core::TWBaseClass*(ui::TDBObjectChoice& choice, const std::string& tableName)> ObjChoiceRelations;
  // The column describing each row's object ("КодОбъекта"), of that text size and width, on
  // the browser of a card section.
  std::function<void(ui::tCommonViewEditForm& card, const std::string& sectionName, const std::string& caption,
                     int size, int width)>
      AddSHAlgKeyDescrField;
  // Orders the background report run of the receipt; empty: the receipt button stays disabled.
  std::function<void(ui::TDravoConnection& connection, ui::TDataSet& protocol, const std::string& storageId,
                     const std::string& title)>
      BkgRWFReportExecution;
  // The fine's payment status handler of the card.
  std::function<void(ui::tCommonViewEditForm& card)> CheckPenaltyStatus;
  // The full name of an operator ("КодСотрудн" of SO_OPER): answers false and leaves
  // fullName unchanged when there is no such operator.
  std::function<bool(ui::TDravoConnection& connection, const core::Variant& employee, std::string& fullName)>
      GetFIOByOper;
};

TAdmProtocolCardSlots& AdmProtocolCardSlots();
void ClearAdmProtocolCardSlots();

}  // namespace qel
