/*
 * Decides whether an administrative protocol can serve as the ground for criminal responsibility,
 * by testing its punishment against punishment groups. The same decision serves two moments:
 * choosing a protocol in a choice control, and leaving the guarded field of a card. Both base
 * classes leave it to their descendants to say when the check applies. When the punishment is not
 * allowed, both ask the user to confirm and throw an abort exception unless the answer is Yes. A
 * separate query tells whether a protocol is already used for such a purpose in a court appeal.
 */
#include "qel/admpractice/criminalrespchecks.h"

#include "core/events.h"
#include "qel/core/groupingcache.h"
#include "qel/core/qeldbc.h"
#include "qel/core/selectfirst.h"
#include "sqlmodel/fluent.h"
#include "triggers/triggerkit.h"
#include "ui/application.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/interaction.h"
#include "ui/objectchoice.h"
#include "ui/recordcontroller.h"

namespace qel {

using namespace stmtree;

const char* const SPunishmentMeansCrime =
    "Производство по адмпротоколу, используемому в качестве основания для привлечения к уголовной "
    "ответственности, должно быть прекращено ввиду отсутствия состава административного правонарушения, так как в "
    "данном случае имеет место преступление, а не административное правонарушение.";
const char* const SPunishmentAlreadyImposed =
    "В качестве основания для привлечения к уголовной ответственности нельзя использовать административный "
    "протокол, по которому вынесено решение о наказании, так как нельзя наказывать дважды за одно и то же деяние.";
const char* const SContinueSavingQuestion = "\rПродолжить сохранение записи?";

namespace {

constexpr int kGroupPunishmentAllowed = 274;
constexpr int kGroupPunishmentMeansCrime = 227;
constexpr int kGroupPurposeCriminalResp = 276;

}  // namespace

// Fills reason only when the result is false; on true the caller's string stays as it was. The
// allowed group is tested first, so a punishment in both 274 and 227 is allowed. One only in 227
// gives the "this is a crime" text, and one in neither group gives the "already punished" text.
bool IsPunishmentAllowedForCriminalResp(ui::TDravoConnection& connection, const core::Variant& punishment,
                                        std::string& reason) {
  const std::string groups(snGRSPR043);
  if (IsInGroup(connection, punishment, kGroupPunishmentAllowed, groups, "Наказание")) return true;
  reason = IsInGroup(connection, punishment, kGroupPunishmentMeansCrime, groups, "Наказание")
               ? SPunishmentMeansCrime
               : SPunishmentAlreadyImposed;
  return false;
}

// A card without a protocol returns false before any query is sent. Otherwise the appeal is joined
// to the groups of its purpose, because the appeal row holds only the purpose code and group 276
// is found through the join.
bool IsAdmProtocolUsedForCriminalResp(const ui::TDataSet& dataSet) {
  const ui::TField& protocol = dataSet.FieldByName("КодАдмНар.");
  if (!detail::HasData(protocol)) return false;
  ui::TDravoConnection& connection = detail::ConnectionOf(dataSet);
  std::unique_ptr<ui::TDataSet> rows = connection.CreateDataSet();
  // One row is enough to answer yes or no, so the fetch stops at the first match.
  rows->SetRequest(
      Cursor()
          ->SetSelect(QuerySelect()
                          ->Column(QRName("a", "КодАдмНар."))
                          ->From(std::string(snAPPEAL_SUD), "a")
                          ->InnerJoin(std::string(snGR_CELSUD), "g")
                          ->On(Compare(QRName("g", "КодЦелиОбрВСуд"), coEqual, QRName("a", "КодЦелиОбрВСуд")))
                          ->Where(And({Compare(QRName("a", "КодАдмНар."), coEqual, Value(protocol.Value(), "LARGEINT")),
                                       Compare(QRName("g", "ГруппаЗап"), coEqual,
                                               Value(core::Variant(kGroupPurposeCriminalResp), "INTEGER"))})))
          ->FetchFirst(1));
  rows->Open();
  return !rows->IsEmpty();
}

// ---- the record-choice base

TObjChHAdmProtocolForCriminalResp_Base::TObjChHAdmProtocolForCriminalResp_Base(ui::TDBObjectChoice& choice)
    : choice_(&choice) {
  core::CloseSelf(this, &choice);
  core::InstallEventHandler(&choice, ui::evChoiceValidateKeyValue,
                            core::EventMethod(this, &TObjChHAdmProtocolForCriminalResp_Base::OnValidateKeyValue));
}

TObjChHAdmProtocolForCriminalResp_Base::~TObjChHAdmProtocolForCriminalResp_Base() {
  // The control may be gone before this object; the handler is removed only while the reference
  // still yields it.
  if (ui::TDBObjectChoice* choice = choice_.Get())
    core::RemoveEventHandler(choice, ui::evChoiceValidateKeyValue,
                             core::EventMethod(this, &TObjChHAdmProtocolForCriminalResp_Base::OnValidateKeyValue));
}

void TObjChHAdmProtocolForCriminalResp_Base::OnValidateKeyValue(core::TComEvent& event) {
  // Passing the event on first lets the other handlers act on the key before this question is
  // asked.
  core::PassEvent(event);
  ui::TDBObjectChoice* choice = choice_.Get();
  auto* data = event.DataAs<ui::TChoiceKeyValueEvent>();
  if (!choice || !data || !IsCheckNeeded()) return;
  ui::TDataSet* card = ui::EditFrameDataSet(*choice);
  if (!card) return;
  ui::TDravoConnection& connection = detail::ConnectionOf(*card);
  // The punishment is read from the choice's own table by the key being validated, not from the
  // card, whose fields may still describe the previous choice.
  const core::Variant punishment =
      detail::SelectFirstValue(connection, choice->TableName, "Наказание", choice->KeyField, data->KeyValue)
          .AsVariant();
  std::string reason;
  if (IsPunishmentAllowedForCriminalResp(connection, punishment, reason)) return;
  if (ui::MessageDlg(ui::mtConfirmation, GetQuestion(reason), {ui::mrYes, ui::mrNo}, ui::mrNo) != ui::mrYes)
    throw ui::EAbort();
}

// ---- the field-validator base

void TFVAdmProtocolForCriminalResp_Base::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  // The inherited validation runs at each call, but the question is asked only on leaving the
  // guarded field, so it does not appear at other validation moments.
  ui::TFieldValidator::DoValidateField(field, inserting, onLeave);
  if (!onLeave || field.FieldName() != GetGuardedFieldName()) return;
  if (!IsCheckNeeded(Controller().DataSet())) return;
  DoValidateTargetField(field);
}

std::string TFVAdmProtocolForCriminalResp_Base::GetConfirmationMessage(const std::string& reason) {
  return reason + SContinueSavingQuestion;
}

void TFVAdmProtocolForCriminalResp_Base::DoValidateTargetField(ui::TField& field) {
  ui::TDravoConnection& connection = detail::ConnectionOf(Controller().DataSet());
  std::string reason;
  if (IsPunishmentAllowedForCriminalResp(connection, GetGuardedValue(field), reason)) return;
  // No is the default button, and any answer except Yes stops the validation.
  if (ui::MessageDlg(ui::mtConfirmation, GetConfirmationMessage(reason), {ui::mrYes, ui::mrNo}, ui::mrNo) != ui::mrYes)
    throw ui::EAbortValidation("");
}

}  // namespace qel
