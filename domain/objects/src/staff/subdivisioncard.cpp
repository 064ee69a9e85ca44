// The subdivision card (SO_OTDEL): a subdivision being modified cannot choose itself as
// its parent.
#include <memory>

#include "cardutils/preparedrecordfollower.h"
#include "qel/core/qeldbc.h"
#include "qel/objects/staffcards.h"
#include "sqlmodel/fluent.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/recordcontroller.h"

namespace qel {

using namespace stmtree;

namespace {

class TFHLimitParentSubDivCode : public TFHPreparedRecordFollower {
 public:
  explicit TFHLimitParentSubDivCode(ui::tCommonViewEditForm& form) : TFHPreparedRecordFollower(form) {
    Apply();
    Follow(false);
  }
  const char* ClassName() const override { return "TFHLimitParentSubDivCode"; }

 protected:
  void Apply() override {
    auto* choice = Form().FindComponentAs<ui::TDBObjectChoice>(kParentSubDivFrame);
    ui::TDataSet* data = GetDataSet();
    if (!choice || !data) return;
    ui::TField* own = data->FindField("КодОтдПодр");
    if (!own || ui::SFieldIsNull(*own)) {
      choice->RemoveRequest(kParentSubDivRequest);
      return;
    }
    choice->SetRequest(kParentSubDivRequest,
                       Compare(QRName("t", "КодОтдПодр"), coNotEqual, Value(own->get_Value(), own->DataType())));
  }
};

}  // namespace

void InstallFormHandlers_SO_OTDEL(ui::tCommonViewEditForm& form, ui::TRowCommand command) {
  if (command == ui::rcModify) form.AddHandler(std::make_unique<TFHLimitParentSubDivCode>(form));
}

}  // namespace qel
