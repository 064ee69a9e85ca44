// The card of an administrative-offence protocol (SU_ADM): its installer, the journal
// numbering and the ruling on placement. The card's frame is the resource kProtocolCardFrame;
// the installer looks its components up by name and refuses a frame that lacks one
// (ui::EFormError naming it).
//
//   qel::RegisterAdmProtocolCard(true);  // fills the SU_ADM entry of the card dispatcher
#pragma once

#include <cstdint>

#include "core/variant.h"
#include "ui/card.h"
#include "ui/rowcommand.h"

namespace ui {
class TDataSet;
class TDravoConnection;
}  // namespace ui

namespace qel {

inline constexpr const char* kProtocolCardFrame = "{B83AEDE0-BDC7-48DF-8CA7-BC9C393446E2}";
// The window of clashing registrations ("Контроль дублирования") and what it shows.
inline constexpr const char* kDuplicateRegistrationForm = "{75D439F3-8E76-4474-80DD-9EB5FE4DAE4B}";
inline constexpr const char* kDuplicateRegistrationText =
    "Запись о регистрации адмнарушения с указанным ОП, регистрационным номером и годом регистрации уже "
    "существует!";
// The root request of the card's choice of the protocol whose ruling was not executed, and
// its parameter: the card's "КодАдмНар." (query parameters take Latin names).
inline constexpr const char* kNotExecutedFrame = "DBEditFrame_NotExecutedAdmProtocol";
inline constexpr const char* kNotExecutedRequest = "BTUFLZ2RV";
inline constexpr const char* kNotExecutedProtocolParam = "KODADMNAR";
// The unique index of ADM_REG (department, number, registration year), as a violation names it.
inline constexpr const char* kRegistrationIndex = "BEXAZA88V";
// The attribute of the window's registrations dataset.
inline constexpr const char* kDuplicateBrowserAttr = "EPGUOU9CH";
// The ruling dataset of GivePlacement: its attribute, and the one its prepared dataset gets.
inline constexpr const char* kPlacementDataSetAttr = "GR3N6LRGW";
inline constexpr const char* kPlacementPreparedAttr = "9F2QQ18WW";
// The protocol card's save: true, the identifier is computed on this save from the first
// part prepared on the card ("9LPOAIS0E"); false, it is not computed.
inline constexpr const char* kAttrUINRequested = "KYKJPI77Z";
// The result of the budget-code fill the button ran; while present, saves keep the code.
inline constexpr const char* kAttrKbkFilled = "3LEUOE1AN";
// Flag of a protocol's save: its trigger deletes the protocol's ADM_FAN rows in the save.
inline constexpr const char* kAttrDeleteFanRecords = "W2FANDEL5";

// The stored request of the fine limits of an article ("Штраф от", "Штраф до" of STR_KOAP),
// with the parameters "ВидНаруш." and "Категория".
inline constexpr const char* kFineLimitsRequest = "{A59DE54D-3F6A-4C69-8A83-6E4405BEA5A1}";
// Registers (true) or removes (false) that stored request.
void RegisterFineLimitsRequest(bool install);

// The card's questions and notices.
extern const char* const SViolatorPhotoMissing;
extern const char* const SFanWillBeDeleted;
extern const char* const SUINNotUnique;
extern const char* const SUINMismatch;
extern const char* const SKbkNoFiasLink;
extern const char* const SKbkNoRegistrationDate;
extern const char* const SKbkNoMapping;  // "%s": the article's name
extern const char* const SChooseKbkCaption;
extern const char* const SFillKbkAndUinQuestion;
extern const char* const SFillKbkAndUinCaption;

// The largest "N протокол" of the department's ADM_REG registrations with the number
// control on in the year of date; 0 when there is none.
std::int64_t GetMaxADM_REG_ProtocolNum(ui::TDravoConnection& connection, const core::Variant& date,
                                       const core::Variant& department);

// Opens the ruling card (ADM_DIR) for a new ruling on the protocol the dataset stands on.
// A protocol its department may not change (an open transfer) raises ui::EAbort with the
// transfer text, and nothing is opened.
void GivePlacement(ui::TDataSet& protocol);

// Fills the budget code and the payment identifier of the protocol (a dataset with a card on
// it) and saves it; an open transfer raises ui::EAbort with the transfer text before
// anything changes.
void FillSU_ADMKbkAndUin(ui::TDataSet& protocol);

// Creates every handler of the protocol card, in the card's fixed order.
void InstallFormHandlers_AdmProtocol(ui::tCommonViewEditForm& form, ui::TRowCommand command);
// Fills the SU_ADM entry of the card dispatcher and registers the fine limits request
// (true); empties the card's slots and removes the request (false; the dispatcher's entries
// are cleared with all the others).
void RegisterAdmProtocolCard(bool install);

}  // namespace qel
