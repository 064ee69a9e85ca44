/*
 * Fills the group's leader name before the record is posted and sets up the card's date checks.
 * The name is not typed from here but looked up: the relation table gives the person linked to the
 * group as leader, and the person table gives the name parts. THFOCG_SetLeader does this from the
 * data set's before-post event, so the text is saved by the same post.
 */
#include <memory>
#include <string>
#include <vector>

#include "core/events.h"
#include "qel/core/datefieldchecks.h"
#include "qel/core/datetimesequence.h"
#include "qel/core/objectnames.h"
#include "qel/core/qeldbc.h"
#include "qel/core/relations.h"
#include "qel/incidents/crimepolicecards.h"
#include "qel/incidents/crimepolicetriggers.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/recordcontroller.h"

namespace qel {

namespace {

using namespace stmtree;

constexpr std::string_view kOcgTable = "O_OPF";
constexpr const char* fOcgKey = "КодОПФ";

}  // namespace

THFOCG_SetLeader::THFOCG_SetLeader(ui::tCommonViewEditForm& form)
    : ui::TCommonViewEditFormHandler(form), dataSet_(form.DataSet()) {
  if (ui::TDataSet* data = dataSet_.Get())
    core::InstallEventHandler(data, ui::evDataSetBeforePost, core::EventMethod(this, &THFOCG_SetLeader::OnBeforePost));
}

// The data set may be gone before the form's handler; then there is nothing to unsubscribe from.
THFOCG_SetLeader::~THFOCG_SetLeader() {
  if (ui::TDataSet* data = dataSet_.Get())
    core::RemoveEventHandler(data, ui::evDataSetBeforePost, core::EventMethod(this, &THFOCG_SetLeader::OnBeforePost));
}

// The leader is the person of the group's leader relation (the relation's direction between
// persons and groups decides which of its fields holds which).
void THFOCG_SetLeader::OnBeforePost(core::TComEvent& event) {
  // The other handlers run first, so the lookup sees the record as they left it.
  core::PassEvent(event);
  ui::TDataSet* data = dataSet_.Get();
  ui::TDravoConnection* connection = data ? data->GetDBConnection() : nullptr;
  // Relations are found by the group's key, so a record without one is left unchanged.
  if (!connection || data->FieldByName(fOcgKey).IsNull()) return;
  // Both calls take the tables in the same order, person then group; swapping them in one call
  // would make both names refer to the same side.
  const std::string personField = GetRelFieldFrom(*connection, snO_LICO, kOcgTable);
  const std::string groupField = GetRelFieldTo(*connection, snO_LICO, kOcgTable);
  std::unique_ptr<ui::TDataSet> persons = connection->CreateDataSet();
  // The inner query picks person keys from relations of the leader type for this group, and the
  // outer one reads those persons' names.
  persons->SetRequest(Cursor()->SetSelect(
      QuerySelect()
          ->Column(QRName("p", "Фамилия"))
          ->Column(QRName("p", "Имя"))
          ->Column(QRName("p", "Отчество"))
          ->From(std::string(snO_LICO), "p")
          ->Where(QRName("p", "КодЛица")
                      ->In(QuerySelect()
                               ->Column(QRName("r", personField))
                               ->From(std::string(snA_RELAT), "r")
                               ->Where(And({Compare(QRName("r", groupField), coEqual,
                                                    Value(data->FieldByName(fOcgKey).get_Value(), "LARGEINT")),
                                            Compare(QRName("r", "ТипСвязи"), coEqual,
                                                    Value(core::Variant(std::int64_t{kRelTypeGroupLeader}), "INTEGER"))}))))));
  persons->Open();
  // With no leader relation, the present value of Лидер stays.
  if (persons->IsEmpty()) return;
  persons->First();
  // If several leaders are linked, the first row returned supplies the name.
  data->FieldByName("Лидер").set_Value(core::Variant(GetPersonFullName(*persons)));
}

void InstallFormHandlers_OCG(ui::tCommonViewEditForm& form, ui::TRowCommand) {
  if (form.DataSet()) form.AddHandler(std::make_unique<THFOCG_SetLeader>(form));
}

void CreateFieldValidators_OCG(ui::TDataSetRecordController& controller) {
  ui::CreateValidator<TDateTimeSequenceValidator>(
      controller, std::vector<TDateTimeFieldsRec>{{"ДатаРегист", "регистрации"}, {"ДатаПрекр.", "прекращения"}}, false,
      false);
  ui::CreateValidator<TFVDateRelationToCurrentDate>(controller, "ДатаРегист", "Дата регистрации", cdtmLessEqual, true);
  ui::CreateValidator<TFVDateRelationToCurrentDate>(controller, "ДатаПрекр.", "Дата прекращения", cdtmLessEqual, true);
}

}  // namespace qel
