/*
 * Runs the address card: it picks which of three groups of fields is shown, keeps settlement,
 * street and district in step as they are edited, and lets the house number and its letter be
 * typed as one text. The check box for the kind and the typed number live in one-row memory
 * datasets linked to the form, and form handlers carry them to and from the address record.
 * Notifiers react to edits, while validators can refuse a value or a whole record. The kind is
 * worked out again when a record is prepared or the check box is edited.
 */
#include "qel/objects/addresscard.h"

#include "qel/objects/addrobjchoice.h"

#include <memory>
#include <string>
#include <vector>

#include "core/events.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "core/strutils.h"
#include "qel/core/addressrecords.h"
#include "qel/core/groupingcache.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qelfieldvalidators.h"
#include "qel/core/qelprepareform.h"
#include "qel/core/selectfirst.h"
#include "qel/objects/addressutils.h"
#include "qel/objects/addrobjchoice.h"
#include "qel/objects/addrobjcodes.h"
#include "qel/objects/housenumbermodifiercard.h"
#include "ui/application.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/fieldnotifier.h"
#include "ui/form.h"
#include "ui/interaction.h"
#include "ui/recordcontroller.h"

namespace qel {

const char* const SHouseNumberTooLarge = "Указано слишком большое значение номера дома.";
const char* const SHouseNumberNoDigit = "Номер дома должен начинаться с цифры.";
const char* const SAdmSiteContradiction =
    "Адм. участок в адресе не установлен, так как в нарезке адм. участков обнаружены противоречия.";
const char* const SStreetMissingCaption = "Возможно, адрес указан неполностью";
const char* const SForeignWithRussianDistrict = "В адресе иностранного государства не может быть указан район Российской Федерации";
const char* const SNotByFederalClassifier =
    "Адрес на территории Российской Федерации указан не по классификатору ФИАС. Необходимо отредактировать "
    "установочные данные адреса в соответствии с ФИАС.";
const char* const SFederalTownNeeded =
    "В адресе, расположенном на территории Российской Федерации, необходимо указать соответствующий населённый "
    "пункт из классификатора ФИАС.";
const char* const SFederalStreetNeeded =
    "В адресе, расположенном на территории Российской Федерации, необходимо указать соответствующую улицу из "
    "классификатора ФИАС.";
const char* const kRussianAddressField = "Адрес на территории Российской Федерации";
const char* const kHouseNumberField = "НомерДома";

namespace {

// The КодГос-ва value that stands for the Russian Federation on this card. It is compared with the
// record and also written to it when the check box is edited to a Russian kind.
constexpr std::int64_t kAddressCardHomeCountry = 143;
// Attribute on the card's dataset that announces a contradiction found during a save; it is read
// and removed after the post.
const char* const kAttrAmbiguousSite = "6HERY3GF8";
const char* const kKindLock = "5UKF2DCWS";
const char* const kHouseNumberLock = "JZ3FN2X2L";
const char* const kCountry = "КодГос-ва";
const char* const kTown = "НаселПункт";
const char* const kStreet = "Улица";
const char* const kDistrict = "КодГрРайон";
const char* const kBuilding = "Корп.";
const char* const kNumber = "N дома";
const char* const kAddressCardLetter = "ЛитераДома";
// The street's key in the older directory snSO_UL. It is a different key from Улица, which is used
// as an AOID, and a record may have one without the other.
const char* const kStreetCode = "КодУлицы";
const char* const kStreetMissingText =
    "Выбранный населённый пункт (%s) содержит улицы и планировочные структуры, но улица не указана. Вы уверены, "
    "что хотите сохранить такой адрес?";
const char* const kStreetMismatch = "Улица не соответствует выбранному населённому пункту";
const char* const kDistrictMismatch = "Внутригородской округ/район не соответствует выбранному населённому пункту";
const char* const kFlatLetterWithoutFlat =
    "Поле \"Литера\" не может быть заполнено при пустом значении поля \"Квартира\"";
constexpr int kOlderStreetLevelGroup = 285;
constexpr std::uint32_t kHintMilliseconds = 5000;

ui::TDravoConnection& CardConnection(const ui::TDataSet& dataSet) {
  ui::TDravoConnection* connection = dataSet.GetDBConnection();
  core::Contract(connection != nullptr, "The address dataset has no connection");
  return *connection;
}

// Makes the dataset ready for writing field values. An empty one has no row to edit, so it gets a
// new row; one already in edit or insert state is left alone, which keeps changes in progress.
void AddressCardEditIfBrowsing(ui::TDataSet& dataSet) {
  if (dataSet.State() == ui::dsBrowse) dataSet.IsEmpty() ? dataSet.Append() : dataSet.Edit();
}

// A null country is not the home country, so the validators treat an address without a country
// like a foreign one.
bool IsHomeCountry(const ui::TDataSet& address) {
  const ui::TField& country = address.FieldByName(kCountry);
  return !country.IsNull() && country.AsInteger() == kAddressCardHomeCountry;
}

dataschema::TFieldValue KeyOf(const ui::TField& field) { return dataschema::TFieldValue("STRING", field.get_Value()); }

}  // namespace

// Returns the memory dataset behind a link component of the form, creating it on the first call
// and reusing it later; the field list matters only on that first call. The form must already have
// its own dataset, whose connection is borrowed. The dataset stays with the link, so callers only
// hold a reference.
ui::TDataSet& VirtualDataSet(ui::tCommonViewEditForm& form, const std::string& linkName,
                             const ui::TFieldInfoList& fields) {
  auto* link = form.FindComponentAs<ui::TDataSetComponent>(linkName);
  core::Contract(link != nullptr, "The card has no virtual-fields link " + linkName);
  if (!link->DataSet()) link->SetDataSet(ui::MakeMemoryDataSet(fields));
  ui::TDataSet& dataSet = *link->DataSet();
  if (!dataSet.GetDBConnection()) dataSet.SetDBConnection(form.DataSet()->GetDBConnection());
  if (!dataSet.Active()) dataSet.Open();
  // These datasets hold exactly one set of values, so a row must exist before any handler writes
  // to a field.
  if (dataSet.IsEmpty()) dataSet.Append();
  link->Enabled = true;
  return dataSet;
}

namespace {

// ---- the house number typed as one text

class TVFHHouseNumberHandler : public ui::TVirtualFieldsHandler {
 public:
  TVFHHouseNumberHandler(ui::tCommonViewEditForm& form, ui::TDataSet& virtualFields,
                         TCompositeHouseNumberFieldValidator& validator)
      : ui::TVirtualFieldsHandler(form), virtualFields_(&virtualFields), validator_(validator) {}
  const char* ClassName() const override { return "TVFHHouseNumberHandler"; }

  void SetVirtualFields() override {
    ui::TDataSet* card = GetDataSet();
    ui::TDataSet* fields = virtualFields_.Get();
    // The memory dataset is held by a safe reference, so it may be gone by the time the form
    // calls; then nothing is copied.
    if (!card || !fields || !fields->Active()) return;
    const ui::TField& number = card->FieldByName(kNumber);
    const ui::TField& letter = card->FieldByName(kAddressCardLetter);
    // The two stored parts are simply joined, a null counting as empty: 12 and А show as 12А, 12
    // without a letter as 12.
    const std::string text = (number.IsNull() ? std::string() : number.AsString()) +
                             (letter.IsNull() ? std::string() : letter.AsString());
    AddressCardEditIfBrowsing(*fields);
    fields->FieldByName(kHouseNumberField).set_Value(text);
    CheckVirtualFieldsEnabled();
  }

  void SetFromVirtualFields() override {
    ui::TDataSet* card = GetDataSet();
    ui::TDataSet* fields = virtualFields_.Get();
    if (!card || !fields || !fields->Active()) return;
    ui::TField& typed = fields->FieldByName(kHouseNumberField);
    // The validator runs first because it may rewrite the typed text and throws on a bad one. The
    // record is therefore untouched when the text is refused, and the split below works on the
    // normalized form: 012 А is stored as number 12 and letter А.
    validator_.DoValidateField(typed, card->State() == ui::dsInsert, false);
    std::string number, letter;
    SplitHouseNumberAndLetter(typed.IsNull() ? std::string() : typed.AsString(), number, letter);
    // An empty part clears its field instead of keeping the old value, so emptying the text clears
    // both number and letter. The conversion by stoll relies on the validator having refused
    // numbers that the split cannot take.
    if (number.empty())
      card->FieldByName(kNumber).Clear();
    else
      card->FieldByName(kNumber).set_Value(core::Variant(static_cast<std::int64_t>(std::stoll(number))));
    if (letter.empty())
      card->FieldByName(kAddressCardLetter).Clear();
    else
      card->FieldByName(kAddressCardLetter).set_Value(letter);
  }

  // The typed number is editable only while both stored fields are.
  void CheckVirtualFieldsEnabled() {
    ui::TDataSetRecordController* card = GetRecordController();
    ui::TDataSet* fields = virtualFields_.Get();
    if (!card || !fields) return;
    ui::CreateRecordController(*fields).SetFieldEnabled(
        this, kHouseNumberLock, kHouseNumberField,
        card->IsFieldEnabled(kNumber) && card->IsFieldEnabled(kAddressCardLetter));
  }

 private:
  core::TSafeRef<ui::TDataSet> virtualFields_;
  // Held as a plain reference, so the validator, made for the memory dataset's controller, must
  // live as long as this handler.
  TCompositeHouseNumberFieldValidator& validator_;
};

// ---- settlement, street and district

// A settlement chosen: the street is cleared, unless the settlement is a planning
// structure without streets of a town: then it is the street and the town the settlement.
class TFHTownChangeHandler : public ui::TCommonViewEditFormHandler {
 public:
  TFHTownChangeHandler(ui::tCommonViewEditForm& form, ui::TDataSet& dataSet) : ui::TCommonViewEditFormHandler(form) {
    new ui::TFHDataSetFieldValueChangeNotifier(*this, dataSet, kTown, ui::FieldChangeKinds({ui::fvcEdited}),
                                               [this](ui::TField& field, const core::Variant&, ui::TFieldValueChangeKind) {
                                                 OnTownChange(field);
                                               });
  }
  const char* ClassName() const override { return "TFHTownChangeHandler"; }

 private:
  void OnTownChange(ui::TField& town) {
    // The method sets the settlement itself further down, and that change may come back here
    // through the notifier. Without this test the nested call could clear the street just filled
    // in.
    if (busy_) return;
    ui::TDataSet& card = town.DataSet();
    ui::TField& street = card.FieldByName(kStreet);
    if (town.IsNull()) {
      street.Clear();
      return;
    }
    ui::TDravoConnection& connection = CardConnection(card);
    const IAddrObjCodesPtr codes = GetAddrObjCodesByKey(connection, KeyOf(town));
    // Only an object of level 11 with no actual subordinates can be moved to the street field. Any
    // other settlement makes the old street meaningless, so it is cleared.
    if (codes->GetLevel() != 11 || HasAddressObjectActualSubordinates(town)) {
      street.Clear();
      return;
    }
    core::Variant townAOID;
    // Looks for the settlement that the chosen object belongs to. When none is found the choice
    // stays where the person made it, with no street.
    if (!GetTownByStreetCodes(connection, codes, false, townAOID)) {
      street.Clear();
      return;
    }
    // Copied before the settlement is overwritten. If X is chosen and its codes lead to town Y,
    // the street becomes X and the settlement Y.
    const core::Variant chosen = town.get_Value();
    busy_ = true;
    try {
      street.set_Value(chosen);
      town.set_Value(townAOID);
    } catch (...) {
      // Reset on failure too, or the handler would ignore each later change of settlement on this
      // card.
      busy_ = false;
      throw;
    }
    busy_ = false;
  }

  bool busy_ = false;
};

// A street that has streets of its own (a territory) is a settlement.
void OnStreetIsTerritory(ui::TField& street) {
  if (street.IsNull() || !HasAddressObjectActualSubordinates(street)) return;
  // Setting the settlement starts the handler for settlement changes, where one is installed. It
  // finds the same subordinates and clears the street, so the object ends up in the settlement
  // field alone.
  street.DataSet().FieldByName(kTown).set_Value(street.get_Value());
}

// The city district of a street, for a settlement that has city districts.
void OnStreetSetsDistrict(ui::TField& street) {
  ui::TDataSet& card = street.DataSet();
  const ui::TField& town = card.FieldByName(kTown);
  if (street.IsNull() || town.IsNull()) return;
  ui::TDravoConnection& connection = CardConnection(card);
  bool hasDistricts = false;
  // Only the found flag matters here; the row itself is not used. A settlement without entries in
  // snS_DISTR keeps whatever district the card has.
  detail::SelectFirstRow(connection, snS_DISTR, {kDistrict}, "AOID", town.get_Value(), &hasDistricts);
  if (!hasDistricts) return;
  core::Variant district;
  // A street with no known district leaves the current one in place rather than clearing it.
  if (!GetDistrictCodeByStreetAOID(connection, street.get_Value(), district)) return;
  AddressCardEditIfBrowsing(card);
  card.FieldByName(kDistrict).set_Value(district);
}

class TFHStreetChangeHandlers : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHStreetChangeHandlers(ui::tCommonViewEditForm& form) : ui::TCommonViewEditFormHandler(form) {
    // The district first, then the move to the settlement (which clears the street).
    new ui::TFHDataSetFieldValueChangeNotifier(
        *this, *form.DataSet(), kStreet, ui::FieldChangeKinds({ui::fvcEdited}),
        [](ui::TField& field, const core::Variant&, ui::TFieldValueChangeKind) { OnStreetSetsDistrict(field); });
    // Installed second on purpose: once the move has cleared the street, OnStreetSetsDistrict
    // would see null and return at once, and the district would stay unset.
    new ui::TFHDataSetFieldValueChangeNotifier(
        *this, *form.DataSet(), kStreet, ui::FieldChangeKinds({ui::fvcEdited}),
        [](ui::TField& field, const core::Variant&, ui::TFieldValueChangeKind) { OnStreetIsTerritory(field); });
  }
  const char* ClassName() const override { return "TFHStreetChangeHandlers"; }
};

// The move of a territory street alone, for a dataset of its own (the cutting card's
// settlement and street).
class TFHNonTerminalStreetToTown : public ui::TCommonViewEditFormHandler {
 public:
  TFHNonTerminalStreetToTown(ui::tCommonViewEditForm& form, ui::TDataSet& dataSet)
      : ui::TCommonViewEditFormHandler(form) {
    new ui::TFHDataSetFieldValueChangeNotifier(
        *this, dataSet, kStreet, ui::FieldChangeKinds({ui::fvcEdited}),
        [](ui::TField& field, const core::Variant&, ui::TFieldValueChangeKind) { OnStreetIsTerritory(field); });
  }
  const char* ClassName() const override { return "TFHNonTerminalStreetToTown"; }
};

// ---- the address kind

// Older street test: true unless the old street is bound to a federal street of a town
// settlement (level group 285 with city and place codes).
bool OlderStreetTest(ui::TDravoConnection& connection, const ui::TDataSet& card) {
  const ui::TField& streetCode = card.FieldByName(kStreetCode);
  // Without an older street code there is nothing left to match, so a missing street alone does
  // not make the address one outside the classifier.
  if (streetCode.IsNull()) return false;
  bool found = false;
  const std::vector<dataschema::TFieldValue> old =
      detail::SelectFirstRow(connection, snSO_UL, {"AOID"}, kStreetCode, streetCode.get_Value(), &found);
  // found is tested first, since a search without a result need not return a value to look at. An
  // older street that is missing or has no AOID is not bound to the classifier, which makes the
  // test true.
  if (!found || !old[0].HasData()) return true;
  const std::vector<dataschema::TFieldValue> object = detail::SelectFirstRow(
      connection, snADDROBJ, {"КодУровИер", "CITYCODE", "PLACECODE"}, "AOID", old[0].AsVariant(), &found);
  if (!found) return true;
  // A code counts as set only if it is neither blank nor 000. A street in level group 285 with
  // CITYCODE 000 is therefore not a town street, and the test returns true.
  const auto codeSet = [](const dataschema::TFieldValue& value) {
    const std::string text = value.HasData() ? core::Trim(value.AsVariant().AsString()) : std::string();
    return !text.empty() && text != "000";
  };
  const bool townStreet = IsInGroup(connection, object[0].AsVariant(), kOlderStreetLevelGroup, std::string(snGR_LV_AD),
                                    "КодУровИер") &&
                          codeSet(object[1]) && codeSet(object[2]);
  return !townStreet;
}

// Keeps the kind of the address: 0 Russian by the classifier, 1 Russian but not fully by it, 2
// foreign. Recompute is the single way in. Its source tells which side leads: 0 when the person
// edited the check box and the record must follow, 1 when the record was read and the check box
// must follow.
class TFHAddressKind : public ui::TCommonViewEditFormHandler {
 public:
  // copied marks a card opened by the copy command. Its record is in insert state but already
  // carries an address, so until the first preparation is over it is judged like a stored record
  // and not like a blank one.
  TFHAddressKind(ui::tCommonViewEditForm& form, ui::TDataSet& kindFields, bool copied)
      : ui::TCommonViewEditFormHandler(form), kindFields_(&kindFields), firstPreparation_(copied) {
    new ui::TFHDataSetFieldValueChangeNotifier(*this, kindFields, kRussianAddressField,
                                               ui::FieldChangeKinds({ui::fvcEdited}),
                                               [this](ui::TField&, const core::Variant&, ui::TFieldValueChangeKind) {
                                                 Recompute(0);
                                               });
    if (ui::TDataSetRecordController* controller = GetRecordController())
      core::InstallEventHandler(controller, ui::evPrepareRecord, core::EventMethod(this, &TFHAddressKind::OnPrepare));
    core::InstallEventHandler(&form, ui::evFormShow, core::EventMethod(this, &TFHAddressKind::OnShow));
  }
  const char* ClassName() const override { return "TFHAddressKind"; }
  int Kind() const { return kind_; }

  void Recompute(int source) {
    // Run writes the very fields whose changes lead back here, so a nested call is dropped and the
    // outer one finishes with its own result.
    if (running_) return;
    running_ = true;
    try {
      Run(source);
    } catch (...) {
      // Cleared before the exception goes on, or the kind could never be worked out again on this
      // card.
      running_ = false;
      throw;
    }
    running_ = false;
  }

 private:
  // The hint that points the person at the federal fields waits for the card to show.
  void OnShow(core::TComEvent& event) {
    core::PassEvent(event);
    // An empty control name means that no hint is waiting. The name is cleared after use, so
    // showing the card again does not repeat the hint unless a new preparation asks for it.
    if (hintControl_.empty()) return;
    if (ui::TComponent* control = Form().FindComponent(hintControl_)) Form().SetFocus(control);
    ui::HintMessage(hintControl_, hintText_, 0, true, kHintMilliseconds);
    hintControl_.clear();
  }

  // Kind 1 read from the record: which federal field is missing.
  void PointAtFederalFields(const ui::TDataSet& card) {
    hintControl_.clear();
    // The settlement is asked for first, because a street is chosen within it. With both missing
    // the text speaks of the whole address, with only the settlement missing of that field. Where
    // the settlement is there, the street is pointed at if the record has an older street code.
    if (card.FieldByName(kTown).IsNull()) {
      hintControl_ = "DBEditFrame_FIASTown";
      hintText_ = card.FieldByName(kStreet).IsNull() ? SNotByFederalClassifier : SFederalTownNeeded;
    } else if (card.FieldByName(kStreet).IsNull() && !card.FieldByName(kStreetCode).IsNull()) {
      hintControl_ = "DBEditFrame_FIASStreet";
      hintText_ = SFederalStreetNeeded;
    }
  }

  void OnPrepare(core::TComEvent& event) {
    core::PassEvent(event);
    Recompute(1);
    // Cleared only after Recompute, which still needs it. From then on a copied record in insert
    // state counts as new.
    firstPreparation_ = false;
  }

  // Called only for an address known to be Russian. A settlement is needed for kind 0; a missing
  // street is accepted unless an older street code shows that a street was given but not matched.
  int RussianKind(const ui::TDataSet& card) const {
    if (card.FieldByName(kTown).IsNull()) return 1;
    if (card.FieldByName(kStreet).IsNull() && OlderStreetTest(CardConnection(card), card)) return 1;
    return 0;
  }

  void Run(int source) {
    ui::TDataSet& card = *GetDataSet();
    ui::TDataSet& kindFields = *kindFields_.Get();
    // True when the fields hold an address worth judging. A new card that is not a copy is blank,
    // and judging it would put it in kind 1 for its empty settlement.
    const bool fromRecord = card.State() != ui::dsInsert || firstPreparation_;
    if (source == 0) {
      // An unticked box gives 2 whatever the record holds. A ticked one gives 0 on a new card,
      // while a stored address without a settlement gives 1.
      kind_ = !kindFields.FieldByName(kRussianAddressField).AsBoolean() ? 2 : (fromRecord ? RussianKind(card) : 0);
    } else if (source == 1) {
      // A new card starts as 0 without looking at the country; a stored one with a null country or
      // one other than 143 becomes 2.
      kind_ = !fromRecord ? 0 : (IsHomeCountry(card) ? RussianKind(card) : 2);
    } else {
      throw core::EError(core::Format("Определение вида адреса. Неверный источник, код %d.", {source}));
    }
    // The position in this list is the kind, so the order must match the numbers given to kind_.
    // At most one group is visible afterwards.
    static const char* const kGroups[] = {"ControlLoader_Address_Russian", "ControlLoader_Address_Russian_NotFIAS",
                                          "ControlLoader_Address_Foreign"};
    for (int k = 0; k < 3; ++k)
      if (ui::TComponent* group = Form().FindComponent(kGroups[k])) group->Visible = k == kind_;
    // Only the side that did not lead is written. Reading a record sets the check box and leaves
    // the country alone. Editing the box sets the country to 143 for kinds 0 and 1, and for kind 2
    // clears it only if it was 143, so a foreign country already chosen survives.
    if (source == 1) {
      AddressCardEditIfBrowsing(kindFields);
      kindFields.FieldByName(kRussianAddressField).set_Value(kind_ < 2);
    } else {
      AddressCardEditIfBrowsing(card);
      if (kind_ < 2)
        card.FieldByName(kCountry).set_Value(kAddressCardHomeCountry);
      else if (IsHomeCountry(card))
        card.FieldByName(kCountry).Clear();
    }
    // Country and building can be entered only for a foreign address. The lock has a key of its
    // own, apart from the one used for the house number.
    if (ui::TDataSetRecordController* controller = GetRecordController())
      for (const char* field : {kCountry, kBuilding}) controller->SetFieldEnabled(this, kKindLock, field, kind_ == 2);
    // Done only after an edit of the check box and while the record can be written, so that merely
    // opening an address does not change it.
    if (source == 0 && kind_ < 2 && (card.State() == ui::dsEdit || card.State() == ui::dsInsert))
      if (TFHHouseNumberModifiers* modifiers = TFHHouseNumberModifiers::TryGetSelf(Form())) modifiers->SetCompositeModifier();
    // Hints belong to reading a record. When the person ticks the box themselves, no hint is
    // prepared.
    if (source == 1 && kind_ == 1) PointAtFederalFields(card);
  }

  core::TSafeRef<ui::TDataSet> kindFields_;
  std::string hintControl_;
  std::string hintText_;
  bool firstPreparation_;
  int kind_ = 0;
  bool running_ = false;
};

// ---- the notice after a save that found several cutting elements

class TFHAdmSiteCutContradictionMessage : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHAdmSiteCutContradictionMessage(ui::tCommonViewEditForm& form) : ui::TCommonViewEditFormHandler(form) {
    core::InstallEventHandler(form.DataSet(), ui::evDataSetAfterPost,
                              core::EventMethod(this, &TFHAdmSiteCutContradictionMessage::OnAfterPost));
  }
  const char* ClassName() const override { return "TFHAdmSiteCutContradictionMessage"; }

 private:
  void OnAfterPost(core::TComEvent& event) {
    core::PassEvent(event);
    ui::TDataSet* card = GetDataSet();
    // The attribute is the only sign of the contradiction, so an ordinary save passes here without
    // a message.
    if (!card || !card->HasAttr(kAttrAmbiguousSite)) return;
    // Removed before the message is shown, so that the next save of the same card warns only if
    // the attribute has been set again.
    card->DeleteAttr(kAttrAmbiguousSite);
    ui::MessageDlg(ui::mtWarning, SAdmSiteContradiction, {ui::mrOk});
  }
};

// ---- validators

class TAddressFieldsValidator : public ui::TFieldValidator {
 public:
  using ui::TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TAddressFieldsValidator"; }

  // Checks one field against the rest of the address, with the country deciding which rules apply.
  // The checks specific to addresses come first and throw on refusal; the general ones of the base
  // class run only when they pass.
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override {
    ui::TDataSet& card = field.DataSet();
    const std::string name = field.FieldName();
    const bool russian = IsHomeCountry(card);
    // Each kind of address has its own mandatory settlement field: the older КодНасПунк abroad,
    // НаселПункт in Russia. The other one may stay empty.
    if ((name == "КодНасПунк" && !russian) || (name == kTown && russian)) ui::TRequiredFieldValidator::ValidateField(field);
    if (name == "Литера" && !field.IsNull() && card.FieldByName("Квартира").IsNull())
      throw ui::EAbortValidation(kFlatLetterWithoutFlat);
    // The checks below look values up, so an empty field skips them. A Russian district or street
    // must match the chosen settlement, while a foreign address must not use a directory entry
    // that belongs to Russia.
    if (!field.IsNull()) {
      ui::TDravoConnection& connection = CardConnection(card);
      if (!russian) CheckNotRussian(connection, name, field);
      if (russian && name == kDistrict && !IsDistrictMatchTown(connection, card.FieldByName(kTown).get_Value(),
                                                               field.get_Value()))
        throw ui::EAbortValidation(kDistrictMismatch);
      if (russian && name == kStreet && !IsStreetMatchTown(card)) throw ui::EAbortValidation(kStreetMismatch);
    }
    ui::TFieldValidator::DoValidateField(field, inserting, onLeave);
  }

 private:
  // An entry of the older directories that belongs to Russia ("КодПринАдр" 1).
  static void CheckNotRussian(ui::TDravoConnection& connection, const std::string& name, const ui::TField& field) {
    struct TDirectory {
      const char* Field;
      std::string_view Table;
      const char* Message;
    };
    static const TDirectory kDirectories[] = {
        {"КодОбласти", snSLOVO3, "В адресе иностранного государства не может быть указан субъект Российской Федерации"},
        {"КодНасПунк", snSO_NASPN,
         "В адресе иностранного государства не может быть указан населенный пункт Российской Федерации"},
        {"КодРайона", snSLOVO1, SForeignWithRussianDistrict},
        {"КодУлицы", snSO_UL, "В адресе иностранного государства не может быть указана улица Российской Федерации"},
    };
    for (const TDirectory& d : kDirectories) {
      if (name != d.Field) continue;
      // The entry is looked up by the field of the same name in its directory. An entry that is
      // not found or has no КодПринАдр passes; for instance a КодРайона whose entry has 1 there is
      // refused with the text about the district.
      const dataschema::TFieldValue belongs =
          detail::SelectFirstValue(connection, d.Table, "КодПринАдр", d.Field, field.get_Value());
      if (belongs.HasData() && belongs.AsInt64() == 1) throw ui::EAbortValidation(d.Message);
    }
  }
};

// A settlement with streets but no street: asked at the final check of a post (never in
// the provisional save of a new record).
class TFVStreetRequirement : public ui::TFieldValidator {
 public:
  using ui::TFieldValidator::TFieldValidator;
  const char* ClassName() const override { return "TFVStreetRequirement"; }
  // Keeps the question away from the provisional save, when the person may not have reached the
  // street yet.
  bool IsValidationNeededDuringPrepost() const override { return false; }

  void DoValidateRecord(ui::TDataSet& card) override {
    ui::TFieldValidator::DoValidateRecord(card);
    if (card.State() != ui::dsInsert && card.State() != ui::dsEdit) return;
    const ui::TField& town = card.FieldByName(kTown);
    // Nothing is asked if a street is given, if there is no settlement, or if the settlement has
    // no actual subordinates to choose from.
    if (!card.FieldByName(kStreet).IsNull() || town.IsNull() || !HasAddressObjectActualSubordinates(town)) return;
    const dataschema::TFieldValue name =
        detail::SelectFirstValue(CardConnection(card), snADDROBJ, "FORMALNAME", "AOID", town.get_Value());
    ui::TMessageBoxPrompt prompt;
    prompt.Kind = ui::mtConfirmation;
    prompt.Caption = SStreetMissingCaption;
    prompt.Text = core::Format(kStreetMissingText, {name.HasData() ? core::Trim(name.AsVariant().AsString()) : ""});
    prompt.Buttons = {ui::mrYes, ui::mrNo};
    prompt.DefaultButton = ui::mrNo;
    prompt.ButtonCaptions = {"Да\nСохранить адрес, не заполняя поле Улица", "Нет\nВернуться и заполнить поле Улица"};
    // Anything but Yes counts as a refusal. EAbort stops the post, and the card keeps the values
    // entered.
    if (ui::InteractionPort().MessageBox(prompt) != ui::mrYes) throw ui::EAbort();
  }
};

}  // namespace

void InstallTownChangeHandler(ui::tCommonViewEditForm& form, ui::TDataSet& dataSet) {
  // The form takes over the handler. dataSet need not be the form's own dataset, but it must have
  // the settlement and street fields.
  form.AddHandler(std::make_unique<TFHTownChangeHandler>(form, dataSet));
}

void InstallNonTerminalStreetToTown(ui::tCommonViewEditForm& form, ui::TDataSet& dataSet) {
  form.AddHandler(std::make_unique<TFHNonTerminalStreetToTown>(form, dataSet));
}

// ---- the composite house-number check

TCompositeHouseNumberFieldValidator::TCompositeHouseNumberFieldValidator(ui::TDataSetRecordController& controller,
                                                                         std::string fieldName)
    : ui::TFieldValidator(controller), fieldName_(std::move(fieldName)) {}

// Normalizes the house-number text and then checks that it splits into number and letter. A field
// other than the one named in the constructor goes straight to the base check.
void TCompositeHouseNumberFieldValidator::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  if (field.FieldName() == fieldName_) {
    const std::string text = field.IsNull() ? std::string() : field.AsString();
    std::string normal;
    for (char c : text)
      if (c != ' ') normal += c;
    // Spaces are already gone here, so 00 12 А has become 0012А and is now cut to 12А. Text made
    // only of zeros becomes empty and passes as no number at all.
    const std::size_t first = normal.find_first_not_of('0');
    normal = first == std::string::npos ? std::string() : normal.substr(first);
    ui::TDataSet& dataSet = field.DataSet();
    // Written back only if it differs and the dataset can be written, so that a text already in
    // normal form causes no change.
    if (normal != text && (dataSet.State() == ui::dsEdit || dataSet.State() == ui::dsInsert)) field.set_Value(normal);
    std::string number, letter;
    // The split fails for two reasons, told apart by number. For А5 no digits were read and number
    // is empty, so the text must start with a digit; otherwise digits were read but the value is
    // too large.
    if (!normal.empty() && !SplitHouseNumberAndLetter(normal, number, letter))
      throw ui::EAbortValidation(number.empty() ? SHouseNumberNoDigit : SHouseNumberTooLarge);
  }
  ui::TFieldValidator::DoValidateField(field, inserting, onLeave);
}

// ---- installers

void InstallFormHandlers_Address(ui::tCommonViewEditForm& form, ui::TRowCommand command) {
  // Handlers are added to the form here and live with it. The order matters where one part uses
  // another: memory datasets come before the handlers that keep references to them, and the
  // validator comes before the house-number handler that calls it.
  ui::TDataSet& card = *form.DataSet();
  ui::TDravoConnection& connection = CardConnection(card);
  ui::TFieldInfo russian;
  russian.Name = kRussianAddressField;
  russian.TypeId = "BOOLEAN";
  ui::TDataSet& kindFields = VirtualDataSet(form, "VFLink_AddressKind", {russian});
  // The returned pointer is used once more at the end; the handler itself belongs to the form.
  auto* kind = form.AddHandler(std::make_unique<TFHAddressKind>(form, kindFields, command == ui::rcCopy));
  InstallTownChangeHandler(form, card);
  InstallHouseNumberModifiers(form, kBuilding, "MDF_ADDR", "КодАдреса", "адресе");
  // Both settlement frames are named here and again for the choice handlers below, so that the
  // field works alike in whichever group is visible.
  SetTownByConfigRFSubjectRequests(connection, form.Root(), {"DBEditFrame_FIASTown", "DBEditFrame_FIASTown2"});
  form.AddHandler(std::make_unique<TFHStreetChangeHandlers>(form));
  ui::TFieldInfo houseNumber;
  houseNumber.Name = kHouseNumberField;
  houseNumber.TypeId = "STRING";
  houseNumber.Size = 20;
  ui::TDataSet& numberFields = VirtualDataSet(form, "VFLink_HouseNumber", {houseNumber});
  auto& validator =
      ui::CreateValidator<TCompositeHouseNumberFieldValidator>(ui::CreateRecordController(numberFields), kHouseNumberField);
  // Filled at once, so that the card opens with the stored number and letter shown as one text.
  form.AddHandler(std::make_unique<TVFHHouseNumberHandler>(form, numberFields, validator))->SetVirtualFields();
  for (const char* frame : {"DBEditFrame_FIASTown2", "DBEditFrame_FIASTown"}) InstallChoiceHandler_FIASTown(form.Root(), frame);
  for (const char* frame : {"DBEditFrame_FIASStreet", "DBEditFrame_FIASStreet2"})
    InstallChoiceHandler_FIASStreet(form.Root(), frame);
  form.AddHandler(std::make_unique<TFHAdmSiteCutContradictionMessage>(form));
  // The first kind is worked out once the other handlers are in place. It goes by the record, not
  // the check box, which has no value yet.
  kind->Recompute(1);
}

// Both validators are made for the record's controller. The house-number validator is not among
// them, because it belongs to the memory dataset's controller and is made with the form.
void CreateFieldValidators_Address(ui::TDataSetRecordController& controller) {
  ui::CreateValidator<TAddressFieldsValidator>(controller);
  ui::CreateValidator<TFVStreetRequirement>(controller);
}

void InstallAddressCard(bool install) {
  if (!install) {
    // Uses the same name as the registration below, so that the null factory replaces the one set
    // there.
    SetFieldValidatorsFactory("CreateFieldValidators_Address", nullptr);
    return;
  }
  SetFormHandlersInstaller("OBJECT_ADDRESS", &InstallFormHandlers_Address);
  SetFieldValidatorsFactory("CreateFieldValidators_Address", &CreateFieldValidators_Address);
}

}  // namespace qel
