// The handler groups of the protocol card, each made by the installer at its place in the
// card's order (admprotocolcardinstaller.cpp). The classes live in namespace
// qel::protocolcard: the bringing-in card has handlers of the same names.
#pragma once

#include <string>

#include "ui/card.h"
#include "ui/form.h"
#include "ui/rowcommand.h"

namespace qel::protocolcard {

// A component of the card by name; a frame without it raises ui::EFormError naming it.
template <class C>
C& Require(ui::tCommonViewEditForm& card, const std::string& name) {
  if (auto* component = card.FindComponentAs<C>(name)) return *component;
  throw ui::EFormError("В форме адмпротокола нет компонента \"" + name + "\"");
}

void InstallViolationType(ui::tCommonViewEditForm& card);
void InstallPresets(ui::tCommonViewEditForm& card);
void InstallGivePlacement(ui::tCommonViewEditForm& card);
void InstallRegistrationNumber(ui::tCommonViewEditForm& card);
void InstallPunishment(ui::tCommonViewEditForm& card);
void InstallComingIntoEffectByHandingDate(ui::tCommonViewEditForm& card);
void InstallPenaltyAllowing(ui::tCommonViewEditForm& card);
void InstallNonExecution(ui::tCommonViewEditForm& card);
void InstallNotExecutedResolutionRequest(ui::tCommonViewEditForm& card);
void InstallKbkAndUin(ui::tCommonViewEditForm& card);
void InstallCheckViolatorPhoto(ui::tCommonViewEditForm& card);
void InstallDeleteFan(ui::tCommonViewEditForm& card);
void InstallFanButton(ui::tCommonViewEditForm& card);
void InstallPrintQuittanceButton(ui::tCommonViewEditForm& card);
void InstallResolutionNumberPreset(ui::tCommonViewEditForm& card);
void InstallPunishmentForCriminalResp(ui::tCommonViewEditForm& card);
void InstallPostHandler(ui::tCommonViewEditForm& card);
void InstallMadeDecision(ui::tCommonViewEditForm& card);
// "dependent" is editable only while "leading" holds a value.
void InstallDependentFieldEnable(ui::tCommonViewEditForm& card, const std::string& leading,
                                 const std::string& dependent);

}  // namespace qel::protocolcard
