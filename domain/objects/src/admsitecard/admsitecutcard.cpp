/*
 * Wires up the card of one cutting element. The card stores a single address key, "AOID", which is
 * shown as a settlement and a street in a virtual dataset and put back from there. Other handlers
 * check that pair, narrow the choices to the settlement, keep the street side in step with a
 * single house number and report after a save what was changed in the record. They work together
 * through the virtual dataset and through attributes on it and on the card's dataset.
 * InstallFormHandlers_AdmSiteCut adds them and fills the virtual fields last.
 */
#include "qel/objects/admsitecutcard.h"

#include <memory>
#include <string>
#include <vector>

#include "core/casefold.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "core/idle.h"
#include "core/saferef.h"
#include "core/strutils.h"
#include "qel/core/addrobjconditions.h"
#include "qel/core/admsitecutting.h"
#include "qel/core/groupingcache.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qelprepareform.h"
#include "qel/core/selectfirst.h"
#include "qel/objects/addresscard.h"
#include "qel/objects/addressutils.h"
#include "qel/objects/addrobjchoice.h"
#include "qel/objects/addrobjcodes.h"
#include "qel/objects/admsitecut.h"
#include "qel/objects/housenumbermodifiercard.h"
#include "dataschema/fieldtypes.h"
#include "dataschema/projparams.h"
#include "sqlmodel/fluent.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/fieldnotifier.h"
#include "ui/form.h"
#include "ui/idleblocker.h"
#include "ui/interaction.h"
#include "ui/objectchoice.h"
#include "ui/recordcontroller.h"

namespace qel {

const char* const kVirtualTownField = "НаселПункт";
const char* const kVirtualStreetField = "Улица";

const char* const SCuttingTownIncorrect = "В нарезке адмучастка некорректно указан населённый пункт.";
const char* const SRegionCentreNeedsStreet = "Населенный пункт, являющийся центром региона, не может быть указан без улицы";
const char* const SCuttingStreetMismatch = "Улица не соответствует выбранному населённому пункту";
const char* const SEvenSignChanged = "Сторона улицы изменена на \"%s\".";
const char* const SEvenSignMismatch = "Признак чётности не соответствует номеру дома.";
const char* const SCuttingChangesHeading = "При сохранении записи в ней проведены следующие изменения:\r";

namespace {

const char* const kCutAddrObjLink = "VFLink_AddrObj";
const char* const kCutTownHintAttr = "IU08EY3JH";
const char* const kCutAOID = "AOID";
const char* const kCutHouseFrom = "N дома с";
const char* const kCutHouseTo = "N дома по";
const char* const kCutEvenSign = "ПризнЧетн.";
const char* const kCutTownFrame = "DBEditFrame_Town";
const char* const kCutStreetFrame = "DBEditFrame_Street";
const char* const kCutDistrictFrame = "DBEditFrame_District";
// The choices of the street and the district follow the settlement.
const char* const kStreetsOfTownRequest = "CUTSTREETS";
const char* const kDistrictsOfTownRequest = "CUTDISTRICTS";
const char* const kCutEvenSignFrame = "DBEditFrame_EvenSign";
const char* const kCutVirtualLock = "D897X5DGT";
const char* const kCutEvenSignLock = "BESHG2JCS";
const char* const kTownChoiceRequest = "285P08R0C";
const char* const kServedRegionParam = "ФИАС";
constexpr int kCutStreetLevelGroup = 226;
constexpr std::uint32_t kEvenSignIdleMs = 1000;

ui::TDravoConnection& CuttingConnection(const ui::TDataSet& dataSet) {
  ui::TDravoConnection* connection = dataSet.GetDBConnection();
  core::Contract(connection != nullptr, "The cutting dataset has no connection");
  return *connection;
}

// Does nothing when an edit or insert is already under way, so it can be called before any write.
void EditCutIfBrowsing(ui::TDataSet& dataSet) {
  if (dataSet.State() == ui::dsBrowse) dataSet.IsEmpty() ? dataSet.Append() : dataSet.Edit();
}

bool IsCutEditing(const ui::TDataSet& dataSet) {
  return dataSet.State() == ui::dsEdit || dataSet.State() == ui::dsInsert;
}

dataschema::TFieldValue CutAddrObjKey(const core::Variant& value) { return dataschema::TFieldValue("STRING", value); }

stmtree::IValueConstPtr CutInt(std::int64_t value) {
  return stmtree::Value(core::Variant(value), dataschema::kFieldTypeInteger);
}

// The virtual dataset of the settlement and the street, both keys of ADDROBJ.
ui::TDataSet& AddrObjDataSet(ui::tCommonViewEditForm& form) {
  // Several handlers call this separately. They work on one dataset only as long as the link name
  // and the field list stay the same for all of them.
  ui::TFieldInfoList fields;
  for (const char* name : {kVirtualTownField, kVirtualStreetField}) {
    ui::TFieldInfo info;
    info.Name = name;
    info.TypeId = "STRING";
    info.Size = 36;
    fields.push_back(info);
  }
  return VirtualDataSet(form, kCutAddrObjLink, fields);
}

// The card's virtual datasets are reached through the form the handlers share.
class TAdmSitCutFormHandler : public ui::TCommonViewEditFormHandler {
 public:
  explicit TAdmSitCutFormHandler(ui::tCommonViewEditForm& form)
      : ui::TCommonViewEditFormHandler(form), addrObj_(&AddrObjDataSet(form)) {}
  const char* ClassName() const override { return "TAdmSitCutFormHandler"; }
  // The dataset is held by a safe reference, so its loss shows up as a broken contract here and
  // not as a dangling pointer.
  ui::TDataSet& AddrObj() const {
    ui::TDataSet* dataSet = addrObj_.Get();
    core::Contract(dataSet != nullptr, "The cutting card lost its settlement and street dataset");
    return *dataSet;
  }
  ui::TDataSetRecordController& AddrObjController() const { return ui::CreateRecordController(AddrObj()); }

 private:
  core::TSafeRef<ui::TDataSet> addrObj_;
};

// ---- the settlement and the street from "AOID"

class TVFHAddrObj : public ui::TVirtualFieldsHandler {
 public:
  TVFHAddrObj(ui::tCommonViewEditForm& form, ui::TDataSet& addrObj)
      : ui::TVirtualFieldsHandler(form), addrObj_(&addrObj) {
    SetVirtualDataSet(addrObj);
  }
  const char* ClassName() const override { return "TVFHAddrObj"; }

  // Settlement and street are "AOID" to a partly locked record.
  dataschema::IFieldSpecPtr PartlyDisableRecordChange_GetFieldSpec(const ui::TField& field) const override {
    ui::TDataSet* card = GetDataSet();
    // Other fields, and a card that has no "AOID" field, fall back to the answer of the base
    // class.
    if (card && (core::SameText(field.FieldName(), kVirtualTownField) || core::SameText(field.FieldName(), kVirtualStreetField)))
      if (const ui::TField* aoid = card->FindField(kCutAOID)) return aoid->Info().Spec;
    return ui::TVirtualFieldsHandler::PartlyDisableRecordChange_GetFieldSpec(field);
  }

  // Splits the card's "AOID" into settlement and street for the current record, then brings the
  // editability of both fields in line with it.
  void SetVirtualFields() override {
    ui::TDataSet* card = GetDataSet();
    ui::TDataSet* fields = addrObj_.Get();
    if (!card || !fields || !fields->Active()) return;
    // A hint left from the record shown before must not appear for this one; Fill sets a new one
    // if it is needed.
    fields->DeleteAttr(kCutTownHintAttr);
    EditCutIfBrowsing(*fields);
    ui::TField& town = fields->FieldByName(kVirtualTownField);
    ui::TField& street = fields->FieldByName(kVirtualStreetField);
    const ui::TField& aoid = card->FieldByName(kCutAOID);
    if (aoid.IsNull()) {
      town.Clear();
      street.Clear();
    } else {
      // An object the classifier does not hold is told and shown as it is: the card
      // stays open for the person to choose another.
      try {
        // Fill itself deals with a key that is not found in its first lookup. The handler below is
        // for the same kind of error coming from its later calls.
        Fill(CuttingConnection(*card), aoid.get_Value(), *fields);
      } catch (const EAddrObjCodesError& e) {
        ui::InteractionPort().ShowError(e.what());
      }
    }
    CheckVirtualFieldsEnabled();
  }

  // The reverse of SetVirtualFields: the street, when there is one, otherwise the settlement,
  // becomes "AOID". Settlement T with street S stores S, and T alone stores T.
  void SetFromVirtualFields() override {
    ui::TDataSet* card = GetDataSet();
    ui::TDataSet* fields = addrObj_.Get();
    if (!card || !fields || !fields->Active()) return;
    const ui::TField& street = fields->FieldByName(kVirtualStreetField);
    const ui::TField& town = fields->FieldByName(kVirtualTownField);
    const ui::TField& chosen = street.IsNull() ? town : street;
    ui::TField& aoid = card->FieldByName(kCutAOID);
    if (chosen.IsNull() && aoid.IsNull()) return;
    // An unchanged key leaves the card untouched, so it is not put into edit state for nothing.
    // Both sides are trimmed, so a difference in padding alone does not count as a change.
    if (!chosen.IsNull() && !aoid.IsNull() && core::Trim(chosen.AsString()) == core::Trim(aoid.AsString())) return;
    EditCutIfBrowsing(*card);
    if (chosen.IsNull())
      aoid.Clear();
    else
      aoid.set_Value(chosen.get_Value());
  }

  // Both virtual fields are editable exactly when "AOID" is.
  void CheckVirtualFieldsEnabled() {
    // Copies the state of "AOID" on the card's controller to the controller of the virtual
    // dataset, under a lock name of its own.
    ui::TDataSetRecordController* card = GetRecordController();
    ui::TDataSet* fields = addrObj_.Get();
    if (!card || !fields) return;
    const bool enabled = card->IsFieldEnabled(kCutAOID);
    ui::TDataSetRecordController& controller = ui::CreateRecordController(*fields);
    for (const char* name : {kVirtualTownField, kVirtualStreetField})
      controller.SetFieldEnabled(this, kCutVirtualLock, name, enabled);
  }

 private:
  // The settlement goes in first: its change clears the street.
  static void Fill(ui::TDravoConnection& connection, const core::Variant& aoid, ui::TDataSet& fields) {
    ui::TField& town = fields.FieldByName(kVirtualTownField);
    ui::TField& street = fields.FieldByName(kVirtualStreetField);
    // A key that is not found leaves codes null. This is not an error here: the key then goes into
    // the settlement field with a hint, so the person sees that it needs correcting.
    IAddrObjCodesPtr codes;
    try {
      codes = GetAddrObjCodesByKey(connection, CutAddrObjKey(aoid));
    } catch (const EAddrObjCodesError&) {
      codes = nullptr;
    }
    // The object is shown as a street only if its level belongs to the street group, it has no
    // actual subordinates and a settlement is found by its codes. If just the last of these fails,
    // the object goes into the settlement field without a hint.
    if (codes &&
        IsInGroup(connection, core::Variant(static_cast<std::int64_t>(codes->GetLevel())), kCutStreetLevelGroup,
                  std::string(snGR_LV_AD), "КодУровИер") &&
        !HasAddressObjectActualSubordinates(connection, CutAddrObjKey(aoid))) {
      core::Variant townAOID;
      if (GetTownByStreetCodes(connection, codes, true, townAOID)) {
        town.set_Value(townAOID);
        street.set_Value(aoid);
        return;
      }
    } else if (!codes || !IsAddressObjectTown(connection, codes)) {
      // The hint is only noted here as an attribute, because the card may not be on the screen
      // yet; TFHTownHint shows it later.
      fields.set_Attr(kCutTownHintAttr, core::Variant(std::string(SCuttingTownIncorrect)));
    }
    // The outcome for everything that was not split above: the key stands in the settlement field
    // and the street stays empty.
    town.set_Value(aoid);
    street.Clear();
  }

  core::TSafeRef<ui::TDataSet> addrObj_;
};

// ---- the hint of an element whose object is no settlement

class TFHTownHint : public TAdmSitCutFormHandler {
 public:
  // Listens in two places: the record controller of the virtual dataset tells when there may be a
  // new hint, and the form tells when there is something to show it on.
  explicit TFHTownHint(ui::tCommonViewEditForm& form)
      : TAdmSitCutFormHandler(form), idle_(std::make_unique<core::tIdleClient>([this] { OnIdle(); }, true)) {
    ui::BlockWhileAsyncRequest(*idle_, CuttingConnection(*form.DataSet()));
    core::InstallEventHandler(&AddrObjController(), ui::evPrepareRecord,
                              core::EventMethod(this, &TFHTownHint::OnPrepareRecord));
    core::InstallEventHandler(&form, ui::evFormShow, core::EventMethod(this, &TFHTownHint::OnShow));
  }
  const char* ClassName() const override { return "TFHTownHint"; }

 private:
  // Each prepared record starts the idle check again, since OnIdle switches itself off after one
  // look.
  void OnPrepareRecord(core::TComEvent& event) {
    core::PassEvent(event);
    idle_->SetEnabled(true);
  }
  void OnShow(core::TComEvent& event) {
    core::PassEvent(event);
    shown_ = true;
  }
  // Waits for the card to show; then shows a pending hint once.
  void OnIdle() {
    // Until the form is shown the idle client stays enabled and comes back, so a hint noted during
    // loading is not lost.
    if (!shown_) return;
    idle_->SetEnabled(false);
    ui::TDataSet& fields = AddrObj();
    if (!fields.HasAttr(kCutTownHintAttr)) return;
    // The text is copied before the attribute is deleted, and the attribute is deleted before the
    // hint appears, so a later idle run finds nothing to repeat.
    const std::string text = fields.get_Attr(kCutTownHintAttr).AsString();
    fields.DeleteAttr(kCutTownHintAttr);
    if (!text.empty()) ui::HintMessage(kCutTownFrame, text, 0, true, 0);
  }

  std::unique_ptr<core::tIdleClient> idle_;
  bool shown_ = false;
};

// ---- settlement and street checks

class TTownAndStreetFieldsValidator : public ui::TFieldValidator {
 public:
  using ui::TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TTownAndStreetFieldsValidator"; }

  // The settlement is required. The street is checked only once a settlement is there, because
  // both street rules compare it with the settlement; without one, the required-field check
  // already reports the problem.
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override {
    ui::TDataSet& fields = field.DataSet();
    const std::string name = field.FieldName();
    const ui::TField& town = fields.FieldByName(kVirtualTownField);
    if (name == kVirtualTownField) ui::TRequiredFieldValidator::ValidateField(field);
    if (name == kVirtualStreetField && !town.IsNull()) {
      if (field.IsNull()) {
        // An empty street is normally allowed. It is refused when the settlement's CENTERSTID is 2
        // or 3, the values treated here as a region centre; a settlement without this value
        // passes.
        const dataschema::TFieldValue centre = detail::SelectFirstValue(CuttingConnection(fields), snADDROBJ,
                                                                        "CENTERSTID", kCutAOID, town.get_Value());
        if (centre.HasData() && (centre.AsInt64() == 2 || centre.AsInt64() == 3))
          throw ui::EAbortValidation(SRegionCentreNeedsStreet);
      } else if (!IsStreetMatchTown(fields)) {
        throw ui::EAbortValidation(SCuttingStreetMismatch);
      }
    }
    ui::TFieldValidator::DoValidateField(field, inserting, onLeave);
  }

  void DoValidateRecord(ui::TDataSet& dataSet) override {
    // The settlement is checked before the street, so a missing settlement is the first thing
    // reported.
    for (const char* name : {kVirtualTownField, kVirtualStreetField})
      DoValidateField(dataSet.FieldByName(name), false, false);
    ui::TFieldValidator::DoValidateRecord(dataSet);
  }
};

class TFHValidateTownAndStreet : public TAdmSitCutFormHandler {
 public:
  // The validator goes to the controller of the virtual dataset, not to that of the card, because
  // the two fields it checks belong to the virtual one.
  explicit TFHValidateTownAndStreet(ui::tCommonViewEditForm& form) : TAdmSitCutFormHandler(form) {
    ui::CreateValidator<TTownAndStreetFieldsValidator>(AddrObjController());
  }
  const char* ClassName() const override { return "TFHValidateTownAndStreet"; }
};

// ---- the street side of a single house

class TFHEvenSign : public ui::TCommonViewEditFormHandler {
 public:
  // Follows both ends of the house range, for edits and for record changes. The idle client starts
  // disabled and is switched on only after this handler has changed the side itself.
  explicit TFHEvenSign(ui::tCommonViewEditForm& form)
      : ui::TCommonViewEditFormHandler(form),
        idle_(std::make_unique<core::tIdleClient>([this] { OnIdle(); }, false)) {
    new core::thIdleClient_TimeOut(idle_.get(), kEvenSignIdleMs);
    ui::BlockWhileAsyncRequest(*idle_, CuttingConnection(*form.DataSet()));
    for (const char* name : {kCutHouseFrom, kCutHouseTo})
      new ui::TFHDataSetFieldValueChangeNotifier(
          *this, *form.DataSet(), name, ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced}),
          [this](ui::TField& field, const core::Variant&, ui::TFieldValueChangeKind kind) { OnRangeChange(field, kind); });
    core::InstallEventHandler(form.DataSet(), ui::evDataSetBeforePost, core::EventMethod(this, &TFHEvenSign::OnBeforePost));
  }
  const char* ClassName() const override { return "TFHEvenSign"; }

 private:
  // A range that consists of one house fixes the street side, so the side is set, or at least
  // checked, and locked against editing. Any other range leaves the side to the person.
  void OnRangeChange(ui::TField& changed, ui::TFieldValueChangeKind kind) {
    ui::TDataSet& card = changed.DataSet();
    ui::TDataSetRecordController* controller = GetRecordController();
    if (!controller) return;
    // Merely moving to another record must not change it. Without an edit under way a mismatch is
    // only pointed out by the hint in the last branch.
    const bool mayChange = kind == ui::fvcEdited || IsCutEditing(card);
    const ui::TField& from = card.FieldByName(kCutHouseFrom);
    const ui::TField& to = card.FieldByName(kCutHouseTo);
    std::int64_t required = 0;
    // The value is 2 for an even number and 3 for an odd one: 14 to 14 requires 2, 15 to 15
    // requires 3, while 14 to 20 or a range with an open end leaves 0, meaning no demand.
    if (!from.IsNull() && !to.IsNull() && from.AsInteger() == to.AsInteger()) required = from.AsInteger() % 2 == 0 ? 2 : 3;
    ui::TField& side = card.FieldByName(kCutEvenSign);
    // Lifts the lock that an earlier single house may have left behind.
    if (required == 0) {
      controller->SetFieldEnabled(this, kCutEvenSignLock, kCutEvenSign, true);
    } else if (!side.IsNull() && side.AsInteger() == required) {
      // The side is already right, so it is locked without a notice and without putting the card
      // into edit state.
      controller->SetFieldEnabled(this, kCutEvenSignLock, kCutEvenSign, false);
    } else if (mayChange) {
      // The side is empty or wrong and may be changed. It is locked, the card is put into edit
      // state if it was browsing, and the new value is written before the notice about it is
      // added.
      controller->SetFieldEnabled(this, kCutEvenSignLock, kCutEvenSign, false);
      EditCutIfBrowsing(card);
      side.set_Value(core::Variant(required));
      // The notice shows the side's name from the directory; if the directory has no such row, the
      // quotes in the message stay empty.
      const dataschema::TFieldValue name =
          detail::SelectFirstValue(CuttingConnection(card), snS_EVEN, "Название", kCutEvenSign, core::Variant(required));
      AddAdmSiteRecordInFormChangedMessage(
          card, core::Format(SEvenSignChanged, {name.HasData() ? core::Trim(name.AsVariant().AsString()) : ""}));
      // From here on the notice waits for a save. OnBeforePost stops the idle client when the save
      // comes, otherwise OnIdle removes the notice.
      idle_->SetEnabled(true);
      hooked_ = true;
    } else {
      ui::HintMessage(kCutEvenSignFrame, SEvenSignMismatch, 0, true, 0);
    }
  }

  // Stopping the idle client keeps the notice on the card, so that it is still there when the
  // message is put together after the post.
  void OnBeforePost(core::TComEvent& event) {
    core::PassEvent(event);
    if (!hooked_) return;
    idle_->SetEnabled(false);
    hooked_ = false;
  }

  // The first run of the handler's life only counts; a later one drops the card's own
  // notice that no save has taken along.
  void OnIdle() {
    // The first run returns with the client still enabled, so the notice survives until the next
    // run. The counter is not reset, so after a later change the first run already removes the
    // notice.
    if (++runs_ == 1) return;
    if (ui::TDataSet* card = GetDataSet()) card->DeleteAttr(kAttrAdmSiteRecordInFormChanged);
    idle_->SetEnabled(false);
    hooked_ = false;
  }

  std::unique_ptr<core::tIdleClient> idle_;
  bool hooked_ = false;
  int runs_ = 0;
};

// ---- what the save changed

class TFHShowAdmSiteCutRecordChangedMessage : public ui::TCommonViewEditFormHandler {
 public:
  // Needs both sides of the post: before it the notices of the save are emptied, after it they are
  // collected and shown.
  explicit TFHShowAdmSiteCutRecordChangedMessage(ui::tCommonViewEditForm& form)
      : ui::TCommonViewEditFormHandler(form) {
    core::InstallEventHandler(form.DataSet(), ui::evDataSetBeforePost,
                              core::EventMethod(this, &TFHShowAdmSiteCutRecordChangedMessage::OnBeforePost));
    core::InstallEventHandler(form.DataSet(), ui::evDataSetAfterPost,
                              core::EventMethod(this, &TFHShowAdmSiteCutRecordChangedMessage::OnAfterPost));
  }
  const char* ClassName() const override { return "TFHShowAdmSiteCutRecordChangedMessage"; }

 private:
  // A missing attribute counts as no notices, so the joining below needs no special cases.
  static std::string Notices(const ui::TDataSet& card, const char* attr) {
    const core::Variant value = card.get_Attr(attr);
    return value.IsNull() ? std::string() : value.AsString();
  }
  void OnBeforePost(core::TComEvent& event) {
    core::PassEvent(event);
    // Only the notices of the save itself are emptied. Those gathered in the form, such as the
    // change of the street side, were added before the post and must live until OnAfterPost.
    if (ui::TDataSet* card = GetDataSet()) card->set_Attr(kAttrAdmSiteRecordChanged, core::Variant(std::string()));
  }
  void OnAfterPost(core::TComEvent& event) {
    core::PassEvent(event);
    ui::TDataSet* card = GetDataSet();
    if (!card) return;
    // The "$" separates single notices, also inside each attribute. "A$B" from the form and "C"
    // from the save join to "A$B$C" and give three lines; with nothing from the save the text ends
    // in "$", and the empty piece is skipped.
    const std::string joined =
        Notices(*card, kAttrAdmSiteRecordInFormChanged) + "$" + Notices(*card, kAttrAdmSiteRecordChanged);
    std::string text;
    for (const std::string& piece : core::Split(joined, "$")) {
      if (piece.empty()) continue;
      if (!text.empty()) text += '\r';
      text += piece;
    }
    // Both attributes are emptied before the dialog opens, so the next save does not repeat these
    // notices.
    card->set_Attr(kAttrAdmSiteRecordInFormChanged, core::Variant(std::string()));
    card->set_Attr(kAttrAdmSiteRecordChanged, core::Variant(std::string()));
    text = core::Trim(text);
    if (!text.empty()) ui::MessageDlg(ui::mtInformation, SCuttingChangesHeading + text, {ui::mrOk});
  }
};

// The settlements of the served region: the region's object and what lies below it.
void SetServedRegionTownRequest(ui::tCommonViewEditForm& form, ui::TDravoConnection& connection) {
  // A form without the settlement choice is left as it is.
  auto* choice = form.FindComponentAs<ui::TDBObjectChoice>(kCutTownFrame);
  if (!choice) return;
  const std::shared_ptr<dataschema::TProjParameter> served = dataschema::FindPublicProjParam(kServedRegionParam);
  // With no served region configured, or a blank one, no request is set and the choice is not
  // limited by region.
  if (!served || served->get_Value().IsNull() || core::Trim(served->get_Value().AsString()).empty()) return;
  const dataschema::TFieldValue key = CutAddrObjKey(served->get_Value());
  // The region's own key is added with OR because the subordinates conditions built in
  // addrobjcodes.cpp start one position below the object and so do not include it.
  choice->SetRequest(kTownChoiceRequest,
                     stmtree::Or({stmtree::Compare(stmtree::QRName("t", kCutAOID), stmtree::coEqual, stmtree::Value(key)),
                                  GetAddrObjSubordinatesCondition(connection, key, true)}));
}

// ---- the street and district choices of the chosen settlement

// The streets offered lie in the settlement: their parent is the settlement, or a district
// or intracity area (levels 3 and 5) whose parent is the settlement. The districts offered
// are those of the settlement. With no settlement neither choice offers anything.
class TFHCutChoicesByTown : public TAdmSitCutFormHandler {
 public:
  // Either choice may be missing from the form; its reference is then empty and Follow passes over
  // it.
  explicit TFHCutChoicesByTown(ui::tCommonViewEditForm& form)
      : TAdmSitCutFormHandler(form),
        streets_(form.FindComponentAs<ui::TDBObjectChoice>(kCutStreetFrame)),
        districts_(form.FindComponentAs<ui::TDBObjectChoice>(kCutDistrictFrame)) {
    new ui::TFHDataSetFieldValueChangeNotifier(
        *this, AddrObj(), kVirtualTownField, ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced}),
        [this](ui::TField& town, const core::Variant&, ui::TFieldValueChangeKind) { Follow(town); });
    // The notifier reports later changes only, so the settlement that is already there is applied
    // once by hand.
    if (AddrObj().Active()) Follow(AddrObj().FieldByName(kVirtualTownField));
  }
  const char* ClassName() const override { return "TFHCutChoicesByTown"; }

 private:
  void Follow(const ui::TField& town) {
    using namespace stmtree;
    // A condition that is false for each row. Setting it empties the choice, whereas leaving the
    // request out would offer everything.
    const IPredicatePtr none = Compare(CutInt(1), coEqual, CutInt(0));
    const bool chosen = !town.IsNull();
    if (ui::TDBObjectChoice* districts = districts_.Get())
      districts->SetRequest(kDistrictsOfTownRequest,
                            chosen ? Compare(QRName("t", kCutAOID), coEqual, Value(CutAddrObjKey(town.get_Value())))
                                   : none);
    if (ui::TDBObjectChoice* streets = streets_.Get()) {
      // Without a settlement there is no key to put into the query below, so the street choice is
      // closed here.
      if (!chosen) {
        streets->SetRequest(kStreetsOfTownRequest, none);
        return;
      }
      // P the street's parent (any version), G the parent's parent.
      const ISelectPtr parent =
          QuerySelect()
              ->Column(CutInt(1))
              ->From(std::string(snADDROBJ), "P")
              ->LeftJoin(std::string(snADDROBJ), "G")
              ->On(Compare(QRName("G", "AOGUID"), coEqual, QRName("P", "PARENTGUID")))
              ->Where(And({Compare(QRName("P", "AOGUID"), coEqual, QRName("t", "PARENTGUID")),
                           Or({Compare(QRName("P", kCutAOID), coEqual, Value(CutAddrObjKey(town.get_Value()))),
                               And({QRName("P", "КодУровИер")->In({CutInt(3), CutInt(5)}),
                                    Compare(QRName("G", kCutAOID), coEqual, Value(CutAddrObjKey(town.get_Value())))})})}));
      // EXISTS offers a street once even when several versions of its parent match. The left join
      // keeps a parent that has no parent row of its own, so a street directly under such a
      // settlement is still found. A street in a level 5 area passes through the second branch,
      // where the settlement is G.
      streets->SetRequest(kStreetsOfTownRequest, Exists(parent));
    }
  }

  core::TSafeRef<ui::TDBObjectChoice> streets_;
  core::TSafeRef<ui::TDBObjectChoice> districts_;
};

}  // namespace

// Adds the card's handlers. The form must already have its dataset with a connection, since the
// first two lines rely on both.
void InstallFormHandlers_AdmSiteCut(ui::tCommonViewEditForm& form, ui::TRowCommand /*command*/) {
  ui::TDataSet& card = *form.DataSet();
  ui::TDravoConnection& connection = CuttingConnection(card);
  // The empty target field means that this card has no composite text: the modifiers are kept as a
  // list only. The last argument is the place named in the message about repeated types.
  InstallHouseNumberModifiers(form, "", "MDF_CUTT", "id_RIFLING", "элементе нарезки");
  ui::TDataSet& addrObj = AddrObjDataSet(form);
  // The handler is kept in a variable because it is asked to fill its fields only at the end.
  auto* virtualFields = form.AddHandler(std::make_unique<TVFHAddrObj>(form, addrObj));
  form.AddHandler(std::make_unique<TFHTownHint>(form));
  form.AddHandler(std::make_unique<TFHValidateTownAndStreet>(form));
  form.AddHandler(std::make_unique<TFHEvenSign>(form));
  InstallTownChangeHandler(form, addrObj);
  form.AddHandler(std::make_unique<TFHShowAdmSiteCutRecordChangedMessage>(form));
  InstallNonTerminalStreetToTown(form, addrObj);
  SetServedRegionTownRequest(form, connection);
  // Settlements and streets are chosen from the federal objects by their names.
  InstallChoiceHandler_FIASTown(form.Root(), kCutTownFrame);
  InstallChoiceHandler_FIASStreet(form.Root(), kCutStreetFrame);
  form.AddHandler(std::make_unique<TFHCutChoicesByTown>(form));
  // Filled last, when the handlers that follow the settlement and the street are in place. Done
  // earlier, the first values would go by without the choices being narrowed to the settlement.
  virtualFields->SetVirtualFields();
}

}  // namespace qel
