/*
 * Narrows the record choices on the relative card so that the kinship and the sexes of the two
 * persons agree. TFHRequestBySex holds the shared path: it watches a field, looks up the sex for
 * its value, and sets or removes a named request on a choice frame. Two derived handlers restrict
 * the kinship choice, one from each person, and the third restricts the choice of the relative
 * from the kinship. InstallRelativeCard registers all three for the cards of snLC_RODST.
 */
#include "qel/objects/relativecard.h"

#include <memory>
#include <string>
#include <vector>

#include "qel/core/qeldbc.h"
#include "qel/core/qelprepareform.h"
#include "qel/core/selectfirst.h"
#include "sqlmodel/fluent.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/form.h"
#include "ui/relatedvaluenotifier.h"

namespace qel {

using namespace stmtree;

const char* const kKinshipFrame = "DBEditFrame_Kinship";
const char* const kKinshipToFrame = "DBEditFrame_KinshipTo";
// The two kinship requests go to the same frame, so their names must differ: each handler can then
// replace or remove its own condition and leave the other in place.
const char* const kKinshipByPersonSexRequest = "3DR7X7ZMM";
const char* const kKinshipByRelativeSexRequest = "J64NQRQQM";
const char* const kRelativeByKinshipRequest = "DKRFE74TA";

namespace {

constexpr const char* kSexField = "КодПола";

// Restricts a record choice of the card by the sex of the row a watched field names.
class TFHRequestBySex : public ui::TCommonViewEditFormHandler {
 public:
  // The table, key, frame and request names are stored without copying, so they must outlive the
  // handler; the derived classes pass constants.
  TFHRequestBySex(ui::tCommonViewEditForm& form, std::string_view lookupTable, const char* lookupKey, const char* frame,
                  const char* request)
      : TCommonViewEditFormHandler(form),
        lookupTable_(lookupTable),
        lookupKey_(lookupKey),
        frame_(frame),
        request_(request) {}
  const char* ClassName() const override { return "TFHRequestBySex"; }

 protected:
  // Watches the field; the card's current record restricts the choice at once.
  void Watch(const char* watchedField) {
    ui::TDataSet* data = GetDataSet();
    // A card that lacks the watched field gets no notifier and its choice stays unrestricted.
    if (!data || !data->FindField(watchedField)) return;
    // The first callback turns the new field value into a sex, the second applies that sex to the
    // choice. Moving to another record counts as a change too, otherwise the restriction of the
    // previous record would remain.
    auto* notifier = new ui::TFHRelatedValueNotifier(
        *this, *data, watchedField, ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced}),
        [this](const core::Variant& value) { return SexOf(value); },
        [this](const core::Variant&, const core::Variant& sex, ui::TFieldValueChangeKind) { Restrict(sex); });
    Restrict(notifier->Value());
  }
  // The condition on the choice's rows (alias "t") for sex 1 or 2.
  virtual IPredicatePtr BuildRequest(int sex) const = 0;

  static IPredicatePtr NotIn(const char* field, std::initializer_list<int> codes) {
    // The parts are joined with And: codes 1, 8 and 21 give t.field <> 1 and t.field <> 8 and
    // t.field <> 21.
    TPredicateArray parts;
    for (int code : codes)
      parts.push_back(Compare(QRName("t", field), coNotEqual, Value(core::Variant(code), "INTEGER")));
    return And(parts);
  }

 private:
  core::Variant SexOf(const core::Variant& value) const {
    ui::TDataSet* data = GetDataSet();
    ui::TDravoConnection* connection = data ? data->GetDBConnection() : nullptr;
    // An empty field yields a null sex without a query, which Restrict takes as no restriction.
    if (!connection || value.IsEmptyOrNull()) return core::Variant::Null();
    return detail::SelectFirstValue(*connection, lookupTable_, kSexField, lookupKey_, value).AsVariant();
  }
  void Restrict(const core::Variant& sex) {
    auto* choice = Form().FindComponentAs<ui::TDBObjectChoice>(frame_);
    if (!choice) return;
    // A null sex becomes 0 and, like any code other than 1 or 2, removes the request, so the
    // choice is no longer limited by this handler.
    const int code = sex.IsEmptyOrNull() ? 0 : sex.AsInt();
    if (code == 1 || code == 2)
      choice->SetRequest(request_, BuildRequest(code));
    else
      choice->RemoveRequest(request_);
  }

  std::string_view lookupTable_;
  const char* lookupKey_;
  const char* frame_;
  const char* request_;
};

class TFHKinshipRequestByPersonSex : public TFHRequestBySex {
 public:
  explicit TFHKinshipRequestByPersonSex(ui::tCommonViewEditForm& form)
      : TFHRequestBySex(form, snO_LICO, "КодЛица", kKinshipFrame, kKinshipByPersonSexRequest) {
    // Watch reaches the virtual BuildRequest at once through Restrict, so it has to be called from
    // the derived constructor; in the base constructor the override would not be in effect yet.
    Watch("Родство от");
  }
  const char* ClassName() const override { return "TFHKinshipRequestByPersonSex"; }

 protected:
  IPredicatePtr BuildRequest(int sex) const override {
    // This side is expressed in kinship codes instead of the sex column: for sex 1 the codes 1, 8
    // and 21 drop out, while 2, 7 and 22 remain on offer.
    return sex == 1 ? NotIn("Родство", {1, 8, 21}) : NotIn("Родство", {2, 7, 22});
  }
};

class TFHKinshipRequestByRelativeSex : public TFHRequestBySex {
 public:
  explicit TFHKinshipRequestByRelativeSex(ui::tCommonViewEditForm& form)
      : TFHRequestBySex(form, snO_LICO, "КодЛица", kKinshipFrame, kKinshipByRelativeSexRequest) {
    Watch("Родство к");
  }
  const char* ClassName() const override { return "TFHKinshipRequestByRelativeSex"; }

 protected:
  // The opposite code is excluded instead of the same code being required, so for sex 1 a row with
  // code 2 drops out but one with a code other than 1 or 2 stays.
  IPredicatePtr BuildRequest(int sex) const override { return NotIn(kSexField, {sex == 1 ? 2 : 1}); }
};

class TFHRelativeRequestByKinship : public TFHRequestBySex {
 public:
  explicit TFHRelativeRequestByKinship(ui::tCommonViewEditForm& form)
      : TFHRequestBySex(form, snS_RODSTV, "Родство", kKinshipToFrame, kRelativeByKinshipRequest) {
    Watch("Родство");
  }
  const char* ClassName() const override { return "TFHRelativeRequestByKinship"; }

 protected:
  IPredicatePtr BuildRequest(int sex) const override { return NotIn(kSexField, {sex == 1 ? 2 : 1}); }
};

}  // namespace

void InstallFormHandlers_Relative(ui::tCommonViewEditForm& form) {
  form.AddHandler(std::make_unique<TFHKinshipRequestByPersonSex>(form));
  form.AddHandler(std::make_unique<TFHKinshipRequestByRelativeSex>(form));
  form.AddHandler(std::make_unique<TFHRelativeRequestByKinship>(form));
}

void InstallRelativeCard() {
  // The row command is ignored, so the same handlers are installed whatever command opens the
  // card.
  SetFormHandlersInstaller(snLC_RODST,
                           [](ui::tCommonViewEditForm& form, ui::TRowCommand) { InstallFormHandlers_Relative(form); });
}

}  // namespace qel
