// The pseudonym card (SO_PSEVD).
#include <memory>
#include <string>
#include <vector>

#include "qel/core/qelprepareform.h"
#include "qel/incidents/pseudonymcards.h"
#include "sqlmodel/fluent.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/dependentfields.h"
#include "ui/field.h"
#include "ui/fieldnotifier.h"
#include "ui/recordcontroller.h"

namespace qel {

namespace {

constexpr const char* fPsvSource = "КодИсточн.";

// An empty source counts as not trusted, and is tested first so that it is never read as a number.
bool IsTrustedPersonSource(const core::Variant& source) {
  return !source.IsEmptyOrNull() && source.AsInt64() == kTrustedPersonSource;
}

}  // namespace

TFHDischrgeReasonRestrict::TFHDischrgeReasonRestrict(ui::tCommonViewEditForm& form)
    : ui::TCommonViewEditFormHandler(form) {
  ui::TDataSet* data = GetDataSet();
  if (!data) return;
  // Replaced records are watched as well as edits, because the permitted dismissal reasons depend
  // on the source of whichever record is shown.
  new ui::TFHDataSetFieldValueChangeNotifier(
      *this, *data, fPsvSource, ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced}),
      [this](ui::TField& field, const core::Variant&, ui::TFieldValueChangeKind) {
        Apply(IsTrustedPersonSource(field.get_Value()));
      });
  // Sets the restriction for a record already open, which the notifier has not reported.
  if (data->Active()) Apply(IsTrustedPersonSource(data->FieldByName(fPsvSource).get_Value()));
}

// Only a change of the answer touches the choice.
void TFHDischrgeReasonRestrict::Apply(bool trusted) {
  if (trusted == trusted_) return;
  trusted_ = trusted;
  auto* reasons = Form().FindComponentAs<ui::TDBObjectChoice>(kDismissReasonFrame);
  if (!reasons) return;
  // Setting and removing must use the same request key. For a trusted source only reasons marked
  // ДЛ remain; for another source that condition alone is lifted.
  if (trusted)
    reasons->SetRequest(kTrustedPersonReasonsRequest,
                        stmtree::Compare(stmtree::QRName("t", "ДЛ"), stmtree::coEqual,
                                         stmtree::Value(core::Variant(true), "BOOLEAN")));
  else
    reasons->RemoveRequest(kTrustedPersonReasonsRequest);
}

void InstallFormHandlers_SO_PSEVD(ui::tCommonViewEditForm& form, ui::TRowCommand) {
  if (!form.DataSet()) return;
  form.AddHandler(std::make_unique<ui::TFHDependentFieldsEnable>(form, "ДатаУвольн", std::vector<std::string>{"КодИсключ."}));
  form.AddHandler(std::make_unique<TFHDischrgeReasonRestrict>(form));
  // The slot may be empty, in which case the card simply goes without this column.
  if (const auto& column = CardPreparationSlots().AddSHAlgKeyDescrField)
    column(form, kCoverSection, "Прикрываемый объект", 255, 400);
  // This validator is created here because it needs the form as well as the controller; without a
  // controller it is left out.
  if (ui::TDataSetRecordController* controller = ui::GetRecordController(form.DataSet()))
    ui::CreateValidator<TFVDismissDate>(*controller, form);
}

}  // namespace qel
