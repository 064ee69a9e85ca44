// The domain's row-command access checkers: before a copy (0), insert (1), modify (2),
// delete (3) or view (4) of a row, each checker bound to the dataset's table looks at
// the commands it knows and refuses through the framework's access-denied error (an empty
// text lets the framework word it). The binding of checkers to tables is the checker
// registry's (qel/core/rowcommandcheckers.h); these classes keep no fields.
//
//   ui::TRowCommandAccessCheckerList list;
//   list.push_back(std::make_unique<qel::TRowCommand_ADM_DIR_AccessChecker>());
//
// Every checker refuses a command outside 0-4 with the framework's ERowCommandError
// before it looks at anything. Attributes marked "chain" below are also found on the
// dataset's master chain (GetDataSetAttrEx); the others only on the dataset itself.
#pragma once

#include <string>

#include "core/variant.h"
#include "ui/rowcommand.h"

namespace ui {
class TDataSet;
class tCommonViewEditForm;
}  // namespace ui

namespace qel {

// Dataset attributes the checkers read.
extern const char* const kAttrGivePlacementDir;     // "GR3N6LRGW" (true: the give-placement command, chain)
extern const char* const kAttrReturnMovement;       // "2J04P4SZ5" (true: the return command, chain)
extern const char* const kAttrPersonDead;           // "AHLVRL63G"
extern const char* const kAttrPersonUnderSixteen;   // "8XZ5HNTBG"
extern const char* const kAttrRelationsChangeable;  // "13PD2EVRG"
extern const char* const kAttrAdmSiteCutCard;       // "3NGCROQOC" (chain)
extern const char* const kAttrNoCopy;               // "79HOCCMYL" (chain)
extern const char* const kAttrBringFromProtocol;    // "FRR2MM4RH" (chain)
extern const char* const kAttrBringOffender;        // "G4IGSSN19" (chain)

// The refusal texts.
extern const char* const SAdmProtocol_CanNotCreateForDead;
extern const char* const SAdmProtocol_NeedCreateForParents;  // "%d": the age, 16
extern const char* const SAdmProtocol_TransferredNoEdit;
extern const char* const SAdmSiteCut_RunFromCard;
extern const char* const SBring_NoOffender;
extern const char* const SBring_OffenderNotPerson;
extern const char* const SObPhoto_NotForOrganization;
extern const char* const SAppealSud_OnlyFromCards;
extern const char* const SAdmSupervision_PersonMustBeMajor;
extern const char* const SVnPhoto_OnlyFromCards;
extern const char* const SXmlJobs_Loading;
extern const char* const SXmlJobs_NoDelete;
extern const char* const SSearch_TransportNumbers;  // "%s": the four field names joined by ", "
extern const char* const SSearch_Weapon;
extern const char* const SSearch_Document;
extern const char* const SSearch_Thing;
extern const char* const SSearch_AntiqueOwnership;
extern const char* const SSearch_AntiquePersonOwner;
extern const char* const SSearch_AntiqueOrganizationOwner;

// The attribute on the dataset or, failing that, on its master chain: the dataset of the
// card whose section shows it, and so on outwards. False (value untouched) when none has it.
bool GetDataSetAttrEx(const ui::TDataSet& dataSet, const std::string& id, core::Variant& value);
// The attribute is present, not Null, and reads as true; a value that reads as no Boolean
// (a text such as "abc") is not true.
bool IsAttrTrue(const core::Variant& value);
// The open card whose main dataset is dataSet, else the card opened last one of whose
// browsers shows it; nullptr when none.
ui::tCommonViewEditForm* FindDataChangeFormOf(const ui::TDataSet& dataSet);
// Relation rows may be changed on the dataset: it carries "13PD2EVRG" or is a card
// section's dataset.
bool RelationsDataSet_IsChangeAllowed(ui::TDataSet& dataSet);
// The card "Нарезка адмучастков" names its own dataset on the MDF_CUTT dataset it opens;
// the reference is weak, so a freed card reads as no attribute at all.
void SetAdmSiteCutCardDataSet(ui::TDataSet& modifiers, ui::TDataSet& cardDataSet);

// The commands' common base: checks the command's range, then asks Check.
class TQelRowCommandAccessChecker : public ui::TRowCommandAccessChecker {
 public:
  const char* ClassName() const override { return "TQelRowCommandAccessChecker"; }
  void CheckAccess(ui::TDataSet& dataSet, ui::TRowCommand command, bool flag) final;

 protected:
  virtual void Check(ui::TDataSet& dataSet, ui::TRowCommand command) = 0;
};

#define QEL_ROW_COMMAND_CHECKER(Name)                                    \
  class Name : public TQelRowCommandAccessChecker {                      \
   public:                                                               \
    const char* ClassName() const override { return #Name; }             \
                                                                         \
   protected:                                                            \
    void Check(ui::TDataSet& dataSet, ui::TRowCommand command) override; \
  };

// Copy: refused when "79HOCCMYL" is carried.
QEL_ROW_COMMAND_CHECKER(TRowCommandNoDoubleChecker)
// Modify, delete: refused for an open dataset whose "ServiceId" is filled.
QEL_ROW_COMMAND_CHECKER(TRowCommandServiceRecordsAccessChecker)
// Modify, delete: refused for a person row of "ТекущПреб." 11.
QEL_ROW_COMMAND_CHECKER(TRowCommandPersonChangedPassportDataAccessChecker)
// Modify, delete: refused for a document whose state forbids editing.
QEL_ROW_COMMAND_CHECKER(TRowCommandDocumentChangedAccessChecker)
// Insert: not on the dead, nor on those under 16; modify: not while transferred.
QEL_ROW_COMMAND_CHECKER(TRowCommandAdmProtocolAccessChecker)
// Copy to delete of relation rows: only where relations may be changed; delete also needs
// the right to delete relations.
QEL_ROW_COMMAND_CHECKER(TRowCommandRelationChangeAccessChecker)
// Copy, insert, modify of the address lists, by the cards open around them.
QEL_ROW_COMMAND_CHECKER(TRowCommandAdressListsChangeAccessChecker)
// Copy to delete of cutting modifiers: only from the cutting card, while it may change.
QEL_ROW_COMMAND_CHECKER(TModificatorsInAdmSiteCutRowCommandChecker)
// Every command of the duty-unit tables: the user's duty-unit right status must fit.
QEL_ROW_COMMAND_CHECKER(TRowCommandDchRightAccessChecker)
// Insert, modify of wanted-case rows: from an object card's search section, with the
// object's identifying data known.
QEL_ROW_COMMAND_CHECKER(TRowCommandSearchAccessChecker)
// Insert of a bringing-in from a protocol: the protocol's offender must be a person.
QEL_ROW_COMMAND_CHECKER(TRowCommandBringChecker)
// Copy, insert of photos on a protocol card: not for an organisation offender.
QEL_ROW_COMMAND_CHECKER(TRCAC_OB_PHOTO)
// Modify, delete of stored desk-menu items: only the owner, or access level 0.
QEL_ROW_COMMAND_CHECKER(TRCAC_DeskmenuStorage)
// Insert, modify of court appeals: only from the supervision cards of the user's organ.
QEL_ROW_COMMAND_CHECKER(TRCAC_APPEAL_SUD)
// Insert of a supervision on a person card: not for a minor.
QEL_ROW_COMMAND_CHECKER(TRCAC_AdmSupervision)
// Copy, insert, delete of appearance photos: only from the appearance or photo cards.
QEL_ROW_COMMAND_CHECKER(TRCAC_VN_PHOTO)
// Import jobs: no copy or delete; modify with the input-format right while status 1.
QEL_ROW_COMMAND_CHECKER(TRCAC_XML_JOBS)
// Copy to delete: not inside the card of an event added to another register record.
QEL_ROW_COMMAND_CHECKER(TRCAC_DBObjectContextDependent)
// Copy, insert of rulings: only from the protocol card's give-placement command.
QEL_ROW_COMMAND_CHECKER(TRowCommand_ADM_DIR_AccessChecker)
// Copy, insert, modify of movements: only from the return command.
QEL_ROW_COMMAND_CHECKER(TRowCommand_ADM_TRANS_AccessChecker)

#undef QEL_ROW_COMMAND_CHECKER

// The table attribute of tables from the user-defined data dictionary.
extern const char* const kUserDBDTableMark;
// The dataset's table description carries kUserDBDTableMark.
bool IsTableFromUserDBD(const ui::TDataSet& dataSet);

}  // namespace qel
