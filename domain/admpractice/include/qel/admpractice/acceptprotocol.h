// Movements of protocols sent by territoriality (ADM_TRANS rows whose "КодАдмКуда" and
// "ДатаВозвр" are empty), as the receiving department closes them: it registers the
// protocol anew in its journal, links the movement with a protocol of the same case it
// has registered already, or returns the protocol to the sender.
//
//   qel::RegisterNewProtocol(*browser.DataSet());  // the browser's row is the sent protocol
//
// Register new opens the protocol card on the protocol; its save (the SU_ADM trigger) adds
// the new registration and closes the movement. The link's writes and the return's save
// run on the server-side connection as the server functions kLinkProtocolTransferFunc and
// kReturnProtocolTransferFunc, which check there that the movement is open and goes to the
// session user's territorial department, and write it with that condition in the WHERE.
// While an acceptance runs (the process-wide flag), new SU_ADM browsers get no accept or
// return commands and a second acceptance cannot start.
#pragma once

#include <memory>
#include <string>

#include "ui/fieldvalidator.h"

namespace ui {
class TDataSet;
class TDravoConnection;
}  // namespace ui

namespace qel {

extern const char* const SAcceptNoLastRegistration;     // 65196
extern const char* const SAcceptNoOpenTransfer;         // 65197, "%s": the department's name
extern const char* const SAcceptChooseTransfer;         // 65198, "%s": the department's name
extern const char* const SAcceptTransferCompleted;      // a chosen movement closed meanwhile
extern const char* const SAcceptDuplicatesWarning;      // 65172, "%s": the department's name
extern const char* const SAcceptCancelQuestion;         // 65171
extern const char* const SAcceptDateBeforeSent;         // 65170
extern const char* const SAcceptSaveTransferCompleted;  // the save found the movement closed
extern const char* const SLinkNoCandidates;             // 65199, "%s": the department's name
extern const char* const SLinkChooseProtocol;           // 65168
extern const char* const SLinkTransferCompleted;        // the movement closed before the link
extern const char* const SLinkBadChosenProtocol;        // 65169
extern const char* const SReturnNoOpenTransfer;         // "%s": the department's name
extern const char* const SReturnChooseTransfer;         // "%s": the department's name
extern const char* const SReturnTransferCompleted;
extern const char* const SReturnDateBeforeTransfer;

// The server functions: [id_ADMTRANS, id_ADMREG of the chosen registration] and
// [id_ADMTRANS, "ДатаВозвр", "Исход. N", "Причина"]; both answer true.
extern const char* const kLinkProtocolTransferFunc;    // "adm_link_protocol_transfer"
extern const char* const kReturnProtocolTransferFunc;  // "adm_return_protocol_transfer"

// The engine procedures that make the movement writes (no client changes a movement under
// the department lock): each takes the user's department from the engine's session and
// answers a TMovementStatus. Inputs: [id_ADMTRANS, id_ADMREG of the chosen registration]
// (link); [id_ADMTRANS, "ДатаВозвр" as 'YYYY-MM-DD', "Исход. N", "Причина"] (return);
// [id_ADMTRANS, id_ADMREG of the new registration, of the protocol the movement sent]
// (registration anew); [id_ADMTRANS of a movement the user's department just sent] (the
// case's other movement groups join its group).
extern const char* const kLinkProtocolTransferProcedure;    // "NAX_LINK_PROTOCOL_TRANSFER"
extern const char* const kReturnProtocolTransferProcedure;  // "NAX_RETURN_PROTOCOL_TRANSFER"
extern const char* const kAcceptProtocolTransferProcedure;  // "NAX_ACCEPT_PROTOCOL_TRANSFER"
extern const char* const kJoinMovementGroupsProcedure;      // "NAX_JOIN_MOVEMENT_GROUPS"
enum class TMovementStatus {
  Done = 0,
  Completed = 1,       // the movement is not open (or there is none): nothing changed
  NotTheUsers = 2,     // the movement or the registration is another department's
  NoRegistration = 3,  // the registration is missing, or of another protocol
  ReturnFieldsEmpty = 4,
  ReturnBeforeTransfer = 5,
};
// Adds (true) or removes (false) the four procedures for every server of the process.
void InstallMovementProcedures(bool install);

// The process-wide flag of a running acceptance.
bool IsTransferingProtocolStarted();
// Contract: no acceptance runs.
void StartTransfering();
void EndTransfering();

void RegisterNewProtocol(ui::TDataSet& dataSet);
void LinkToRegisteredProtocol(ui::TDataSet& dataSet);
void ReturnProtocol(ui::TDataSet& dataSet);

// Refuses a registration date of the accepted protocol before the sent protocol's.
class TFVAcceptProtocol_RegisterNew : public ui::TFieldValidator {
 public:
  TFVAcceptProtocol_RegisterNew(ui::TDataSetRecordController& controller, double sentRegistrationDate)
      : ui::TFieldValidator(controller), sentRegistrationDate_(sentRegistrationDate) {}
  const char* ClassName() const override { return "TFVAcceptProtocol_RegisterNew"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;

 private:
  double sentRegistrationDate_;
};

// Refuses a return date before the date of the ruling that made the movement.
class TFVReturnProtocol_ReturnDate : public ui::TFieldValidator {
 public:
  using ui::TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TFVReturnProtocol_ReturnDate"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;
};

// Adds (true) or removes (false) the two server functions.
void InstallProtocolTransferServerFunctions(bool install);
// The fill command's notice when the protocol has both its budget code and identifier (65177).
extern const char* const SFillKbkAndUinBothFilled;
// Registers (true) or removes (false) the four SU_ADM browser plug-ins by class name.
void RegisterProtocolBrowserPlugIns(bool install);

}  // namespace qel
