/*
 * Limits the act choice on a card operation's form to the act types that the operation's template
 * allows. Installing the card registers an installer for snKAR_OPR, which adds one handler to a
 * form. That handler listens to an application-wide event, picks out the events of its own act
 * frame, reads the allowed types from snS_ACTOPR and puts a condition on the choice browser's
 * dataset. The template is read at each event, so a template changed on the open form counts at
 * the next choice.
 */
#include "qel/objects/cardoperationcard.h"

#include <memory>
#include <vector>

#include "core/events.h"
#include "qel/core/datasetrequests.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qelprepareform.h"
#include "sqlmodel/fluent.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/objectchoice.h"
#include "ui/recordcontroller.h"
#include "ui/tablebrowser.h"

namespace qel {

const char* const kOperationActFrame = "DBEditFrame_Act";
const char* const kOperationActRequest = "ActTypesOfTemplate";

using namespace stmtree;

namespace {

constexpr const char* kActTypeField = "КодТипАкт";
constexpr const char* kCardOperationTemplateField = "КодШаблона";

// The act choice of the card offers the acts of the types the operation's template allows.
// The handler answers an application event, so it leaves it when the card closes.
class TFHActChoiceBrowser : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHActChoiceBrowser(ui::tCommonViewEditForm& form) : TCommonViewEditFormHandler(form) {
    core::InstallAppEventHandler(ui::evPrepareChoiceBrowser, prepareChoice_);
  }
  ~TFHActChoiceBrowser() override { core::RemoveAppEventHandler(ui::evPrepareChoiceBrowser, prepareChoice_); }
  const char* ClassName() const override { return "TFHActChoiceBrowser"; }

 private:
  // Initialised before the constructor body runs, and kept so that installing and removing use the
  // same handler value.
  const core::TEventHandler prepareChoice_ = core::EventMethod(this, &TFHActChoiceBrowser::OnPrepareChoice);

  void OnPrepareChoice(core::TComEvent& event) {
    core::PassEvent(event);
    auto* prepared = event.DataAs<ui::TPrepareChoiceBrowserEvent>();
    if (!prepared || !prepared->Choice || !prepared->Browser) return;
    // Choices on other forms raise this event too; only this form's own act frame goes further.
    if (prepared->Choice != Form().FindComponentAs<ui::TDBObjectChoice>(kOperationActFrame)) return;
    ui::TDataSet* acts = prepared->Browser->DataSet();
    ui::TDataSet* data = GetDataSet();
    ui::TDravoConnection* connection = GetConnection();
    ui::TField* operationTemplate = data ? data->FindField(kCardOperationTemplateField) : nullptr;
    if (!acts || !connection || !operationTemplate || ui::SFieldIsNull(*operationTemplate)) return;
    const std::vector<core::Variant> types = AllowedTypes(*connection, *operationTemplate);
    // A template with no types listed leaves the choice unrestricted instead of producing an empty
    // IN list.
    if (types.empty()) return;
    TColumnExpressionArray values;
    for (const core::Variant& type : types) values.push_back(Value(type, "INTEGER"));
    AddDataSetCondition(*acts, kOperationActRequest, QRName("t", kActTypeField)->In(values));
    // A single allowed type is also preset on new acts. Types {7} give IN (7) and the preset 7;
    // types {7, 9} give only the condition, as neither value can be preferred.
    if (types.size() == 1)
      ui::CreateRecordController(*acts).AddPreset({kActTypeField, types.front(), ui::fpkAlways, false, true});
  }

  // Queries the database on every call. Rows with a null type are skipped, so the result is also
  // empty when null types are all there is.
  static std::vector<core::Variant> AllowedTypes(ui::TDravoConnection& connection,
                                                 const ui::TField& operationTemplate) {
    ISelectPtr select = QuerySelect()
                            ->Column(QRName("t", kActTypeField), kActTypeField)
                            ->From(std::string(snS_ACTOPR), "t")
                            ->Where(Compare(QRName("t", kCardOperationTemplateField), coEqual,
                                            Value(operationTemplate.get_Value(), operationTemplate.DataType())));
    std::unique_ptr<ui::TDataSet> rows = connection.CreateDataSet();
    rows->SetRequest(Cursor()->SetSelect(select));
    rows->Open();
    std::vector<core::Variant> types;
    for (rows->First(); !rows->Eof(); rows->Next())
      if (!rows->FieldByName(kActTypeField).IsNull()) types.push_back(rows->FieldByName(kActTypeField).get_Value());
    return types;
  }
};

}  // namespace

void InstallFormHandlers_KAR_OPR(ui::tCommonViewEditForm& form) {
  form.AddHandler(std::make_unique<TFHActChoiceBrowser>(form));
}

// The row command is ignored: the handler is added whichever command opened the form.
void InstallCardOperationCard() {
  SetFormHandlersInstaller(snKAR_OPR,
                           [](ui::tCommonViewEditForm& form, ui::TRowCommand) { InstallFormHandlers_KAR_OPR(form); });
}

}  // namespace qel
