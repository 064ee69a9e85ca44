#include "qel/objects/wantedrecordcard.h"

#include <cstdint>
#include <memory>
#include <utility>

#include "cardutils/preparedrecordfollower.h"
#include "core/events.h"
#include "qel/core/accobjectcategories.h"
#include "qel/core/cardsavechecks.h"
#include "qel/core/employeefields.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qelprepareform.h"
#include "sqlmodel/fluent.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/recordcontroller.h"

namespace qel {

const char* const kWantedPlotFrame = "DBEditFrame_SearchPlot";
const char* const kWantedCategoryFrame = "DBEditFrame_MatterCategory";
const char* const kWantedCategoryRequest = "58VBNWT8";
const char* const SWantedPlotRequired = "Необходимо заполнить фабулу розыска.";

using namespace stmtree;

namespace {

// The accounting-object categories of documents and of things.
constexpr std::uint8_t kDocumentCategory = 10;
constexpr std::uint8_t kThingCategory = 11;

// The registration categories offered fit the kind of the wanted object.
class TFHMatterCategoryRequest : public TFHPreparedRecordFollower {
 public:
  explicit TFHMatterCategoryRequest(ui::tCommonViewEditForm& form) : TFHPreparedRecordFollower(form) {
    Apply();
    Follow(false);
  }
  const char* ClassName() const override { return "TFHMatterCategoryRequest"; }

 protected:
  void Apply() override {
    ui::TDataSet* data = GetDataSet();
    ui::TDravoConnection* connection = GetConnection();
    ui::TField* object = data ? data->FindField("КодОбъекта") : nullptr;
    if (!object || !connection) return;
    const std::uint8_t category =
        ui::SFieldIsNull(*object) ? 0 : AccObjectCategoryByObjectCode(*connection, object->get_Value());
    if (category == lastCategory_) return;
    lastCategory_ = category;
    auto* choice = Form().FindComponentAs<ui::TDBObjectChoice>(kWantedCategoryFrame);
    if (!choice) return;
    const char* mark = category == kDocumentCategory ? "РозДокум" : category == kThingCategory ? "РозВещи" : nullptr;
    if (!mark) {
      choice->RemoveRequest(kWantedCategoryRequest);
      return;
    }
    choice->SetRequest(kWantedCategoryRequest,
                       Compare(QRName("t", mark), coEqual, Value(core::Variant(true), "BOOLEAN")));
  }

 private:
  std::uint8_t lastCategory_ = 0;
};

}  // namespace

void InstallFormHandlers_Search(ui::tCommonViewEditForm& form) {
  ui::TDataSet* data = form.DataSet();
  if (!data) return;
  for (const auto& [employee, subdivision] :
       {std::pair{"КодСотрудн", "КодПодразд"}, std::pair{"СотрСнятУч", "ПодрСнятУч"}})
    if (data->FindField(employee) && data->FindField(subdivision)) new TFHSubdivByEmployee(form, employee, subdivision);
  if (auto* plot = form.FindComponentAs<ui::TEditFrame>(kWantedPlotFrame))
    form.AddHandler(std::make_unique<TFH_CheckIsExternalFieldEmptyOnSave>(form, *plot, SWantedPlotRequired));
}

void InstallFormHandlers_Search_Thing(ui::tCommonViewEditForm& form) {
  form.AddHandler(std::make_unique<TFHMatterCategoryRequest>(form));
}

void InstallFormHandlers_Search_Document(ui::tCommonViewEditForm& form) {
  form.AddHandler(std::make_unique<TFHMatterCategoryRequest>(form));
}

void InstallWantedRecordCard() {
  SetFormHandlersInstaller(snOB_P_ROZ, [](ui::tCommonViewEditForm& form, ui::TRowCommand) {
    InstallFormHandlers_Search(form);
    InstallFormHandlers_Search_Thing(form);
    InstallFormHandlers_Search_Document(form);
  });
}

}  // namespace qel
