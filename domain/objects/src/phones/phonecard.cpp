#include "qel/objects/phonecard.h"

#include <algorithm>
#include <memory>
#include <string>

#include "core/strutils.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qelprepareform.h"
#include "qel/core/selectfirst.h"
#include "ui/card.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/fieldnotifier.h"
#include "ui/interaction.h"

namespace qel {

const char* const kPhoneTownFrame = "DBEditFrame_Town";
const char* const SPhoneTownCodeAdded = "В номер телефона добавлен межрегиональный код.";

namespace {

constexpr const char* kNumberField = "N телефона";
constexpr std::size_t kNationalNumberLength = 10;

bool AllDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

class TFHTown : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHTown(ui::tCommonViewEditForm& form) : TCommonViewEditFormHandler(form) {
    if (ui::TDataSet* data = form.DataSet(); data && data->FindField("КодНасПунк"))
      new ui::TFHDataSetFieldValueChangeNotifier(
          *this, *data, "КодНасПунк", ui::FieldChangeKinds({ui::fvcEdited}),
          [](ui::TField& town, const core::Variant&, ui::TFieldValueChangeKind) { OnTown(town); });
  }
  const char* ClassName() const override { return "TFHTown"; }

 private:
  static void OnTown(ui::TField& town) {
    ui::TDataSet& data = town.DataSet();
    ui::TDravoConnection* connection = data.GetDBConnection();
    ui::TField* number = data.FindField(kNumberField);
    if (!connection || !number || ui::SFieldIsNull(town)) return;
    const dataschema::TFieldValue code =
        detail::SelectFirstValue(*connection, snSO_NASPN, "ТелефКод", "КодНасПунк", town.get_Value());
    if (!code.HasData()) return;
    // A code written with a hyphen or a blank inside is no plain prefix.
    const std::string prefix = core::Trim(code.AsVariant().AsString());
    if (!AllDigits(prefix)) return;
    const std::string national = prefix + number->AsString();
    if (core::Utf8Length(national) != kNationalNumberLength) return;
    number->set_Value(core::Variant(national));
    ui::HintMessage(kPhoneTownFrame, SPhoneTownCodeAdded, 0, true, 300);
  }
};

}  // namespace

void InstallFormHandlers_Phone(ui::tCommonViewEditForm& form) { form.AddHandler(std::make_unique<TFHTown>(form)); }

void InstallPhoneCard() {
  SetFormHandlersInstaller("OBJECT_PHONE",
                           [](ui::tCommonViewEditForm& form, ui::TRowCommand) { InstallFormHandlers_Phone(form); });
}

}  // namespace qel
