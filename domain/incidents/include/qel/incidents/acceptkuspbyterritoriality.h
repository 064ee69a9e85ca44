// Acceptance of an event (КУСП) sent by territoriality: the receiving department registers
// a new event filled from the sent one, or links the sent event with one it has registered
// already, or undoes such a link. The movement (SB_TRANS) the sender's decision made becomes
// accepted when its receiving event КодСобКуда is written.
//
//   qel::AcceptKUSPByTerritory_RegisterNew(*browser.DataSet());  // the row is the sent event
//
// The contested write, the movement's receiving event, is made by the engine procedure
// kAcceptEventMovementProcedure in the session's transaction: it changes the movement only
// while it is still unaccepted and goes to the session user's territorial department, so
// two users accepting one movement cannot both link it. Every other write of a step (the
// relation of type 700, the acceptance data, the group merge and split) runs in the same
// transaction and is rolled back with it.
#pragma once

#include <string>

#include "core/datetime.h"
#include "ui/fieldvalidator.h"

namespace ui {
class TDataSet;
}  // namespace ui

namespace qel {

extern const char* const SKuspNoOpenMovement;          // "%s": the department's name
extern const char* const SKuspChooseMovement;          // "%s": the department's name
extern const char* const SKuspMovementRegistered;      // the chosen movement is accepted
extern const char* const SKuspSameDeclarer;            // "%s": department, "%s": declarer
extern const char* const SKuspSameDeclarerFooter;
extern const char* const SKuspCreatingNewEvent;        // the progress window's text
extern const char* const SKuspAbandonNewEvent;         // the question before deleting the new event
extern const char* const SKuspRegistrationBeforeSent;  // the validator's refusal
extern const char* const SKuspNoLinkCandidates;        // "%s": department, "%s": window start
extern const char* const SKuspChooseLinkCandidate;
extern const char* const SKuspAlreadyRegisteredHeader;
extern const char* const SKuspAlreadyRegisteredFooter;
extern const char* const SKuspMovementTakenMeanwhile;  // the engine found the movement accepted
extern const char* const SKuspNotLinked;
extern const char* const SKuspChooseUnlink;
extern const char* const SKuspWorkDone;

// The relation from a sent event to the event that accepted it.
inline constexpr int kAcceptedByTerritoryRelationType = 700;
// The stored request of the relations copied from the sent event to the new one
// (parameters СтароеСоб and НовоеСобыт).
inline constexpr const char* kCopiedRelationsRequest = "{EC15828C-83BB-4315-AFBB-41EB9FF9E272}";
// The layout of the same-declarer list.
inline constexpr const char* kSameDeclarerListFrame = "{B073F29F-D29E-473B-849F-CE7257B960A0}";
// The mark of the new event's dataset while an acceptance fills it.
inline constexpr const char* kAttrNewEventByTerritory = "VERDYQFY";

// The engine procedure of the movement write: [SB_TRANS id, receiving КодСобытия or "" to
// release the movement] answers a TEventMovementStatus. Accepting needs the movement
// unaccepted; releasing needs it accepted by that event (the second input of the release is
// the receiving event, the third empty).
extern const char* const kAcceptEventMovementProcedure;  // "NAX_ACCEPT_EVENT_MOVEMENT"
enum class TEventMovementStatus { Done = 0, Taken = 1, NotTheUsers = 2 };

// True while an acceptance runs (its acceptor or the new event's filler lives).
bool IsPerformedAcceptKUSPByTerritoryAlg();
// False while an acceptance runs or when the event was added to another КУСП (decision 26).
bool CanEventBeAcceptedByTerritoriality(ui::TDataSet& dataSet);

void AcceptKUSPByTerritory_RegisterNew(ui::TDataSet& dataSet);
void AcceptKUSPByTerritory_LinkToExisting(ui::TDataSet& dataSet);
// The dataset stands on a receiving event.
void UnlinkKUSPByTerritory(ui::TDataSet& dataSet);

// Refuses a registration date-time of the new event before the sent event's.
class TFVNewEventRegistrationDateTime : public ui::TFieldValidator {
 public:
  TFVNewEventRegistrationDateTime(ui::TDataSetRecordController& controller, core::TDateTime sentDate,
                                  core::TDateTime sentTime)
      : ui::TFieldValidator(controller), sentDate_(sentDate), sentTime_(sentTime) {}
  const char* ClassName() const override { return "TFVNewEventRegistrationDateTime"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override;

 private:
  core::TDateTime sentDate_;
  core::TDateTime sentTime_;
};

// Registers (true) or removes (false) the events browser plug-in
// "TAcceptKUSPByTerritorialityPlugIn", the stored request and the engine procedure.
void RegisterKUSPAcceptanceByTerritory(bool install);

}  // namespace qel
