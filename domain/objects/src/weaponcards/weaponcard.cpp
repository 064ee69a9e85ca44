/*
 * Keeps a weapon's card consistent while it is shown, edited and saved. The stored number is one
 * field with the barrels separated by semicolons; it is split into four virtual fields for the
 * form and joined again from them. Other handlers follow the weapon kind, the barrel count and the
 * model to decide which numbers, calibres and model columns can be edited, and to clear or fill
 * them. Two of them also hook the card's before-post event and can stop a save by throwing EAbort.
 * The handlers share the card and the virtual dataset, so the virtual fields are filled before the
 * handlers that read them are added.
 */
#include "qel/objects/weaponcard.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cardutils/editifbrowsing.h"
#include "cardutils/preparedrecordfollower.h"
#include "wanted/wantedweaponpart.h"
#include "core/casefold.h"
#include "core/events.h"
#include "core/format.h"
#include "core/idle.h"
#include "qel/core/dialogrecordselector.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qelprepareform.h"
#include "qel/core/selectfirst.h"
#include "qel/objects/addresscard.h"
#include "sqlmodel/fluent.h"
#include "ui/application.h"
#include "ui/card.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/fieldnotifier.h"
#include "ui/idleblocker.h"
#include "ui/interaction.h"
#include "ui/recordcontroller.h"
#include "ui/section.h"
#include "ui/tablebrowser.h"

namespace qel {

using namespace stmtree;

// The form must contain a component of this name: without it InstallFormHandlers_Weapon adds no
// handlers at all, not even those for the model and the calibres.
const char* const kWeaponNumbersLink = "VirtualFieldsLink_WeaponNumbers";
// Each locking handler passes its own key. A calibre that is also a column of the model table can
// be locked under both the model key and the calibre key.
const char* const kWeaponNumbersLock = "5I6WBW0GC";
const char* const kWeaponModelLock = "6X3VMVC5O";
const char* const kWeaponCalibreLock = "AGC17GAQ4";
const char* const SWeaponNumberBlanksRemoved = "Из номера оружия были удалены все пробелы.";
const char* const SWeaponWithoutNumber =
    "Данный объект не является номерным или у него не заполнено поле \"Номер\".\r\n"
    "Оружие без номера хранить в картотеках бессмысленно.\r\n"
    "Вы действительно желаете ввести в базу этот объект?";
const char* const SWeaponSurplusCombined =
    "Обнаружено несоответствие указанного количества стволов и количества заполненных номеров оружия.";
const char* const SWeaponSurplusNotCombined =
    "Для некомбинированного оружия может быть указан только номер 1-го ствола.";
const char* const SWeaponClearSurplus = "Очистить лишние поля?";
const char* const kWeaponWantedSection = "Rozisk";
const char* const kWeaponCapabilitiesSection = "Okraska";
const char* const SWeaponCapabilitiesRequired =
    "Внимание! Данный вид оружия подразумевает указание возможностей стрельбы, обязательно заполните эти данные.";

namespace {

constexpr const char* kWeaponCardNumberField = "НомерОруж";
constexpr const char* kBarrelsField = "КолСтволов";
constexpr const char* kWeaponKindField = "ВидОружия";
constexpr const char* kClassKindField = "КодВидаОр";
constexpr const char* kModelField = "КодМоделОр";
constexpr const char* kAlgorithmField = "КодАлг.";
// The algorithm of the kinds whose shooting capabilities must be given, and the colouring
// group those capabilities belong to.
constexpr int kCapabilitiesAlgorithm = 26;
constexpr const char* kCapabilitiesGroup = "32";

// Shared by the check for a recorded capability and by the list offered for choice, so that
// whatever the person picks there also satisfies the check at the next save.
IPredicatePtr InCapabilitiesGroup(const char* alias) {
  return Compare(QRName(alias, "КодОкраски"), coEqual, Value(core::Variant(std::string(kCapabilitiesGroup)), "CODE"));
}
// The algorithm code of a kind that is not combined.
constexpr int kSingleBarrelAlgorithm = 11;
// Tied to the four-element array that SplitWeaponNumber takes and to the list of calibre fields:
// the three must change together.
constexpr int kBarrelFieldCount = 4;
// Ordered by barrel: the calibre of barrel n is at index n - 1.
const char* const kCalibreFields[kBarrelFieldCount] = {"Калибр", "ВторойКал", "ТретийКал", "ЧетвертКал"};

// Barrels are numbered from 1, so the names run from НомерОруж1 to НомерОруж4. They exist in the
// virtual dataset; the card itself is read through the name without a digit.
std::string BarrelField(int barrel) { return std::string(kWeaponCardNumberField) + std::to_string(barrel); }
bool IsBarrelField(const std::string& name) {
  for (int barrel = 1; barrel <= kBarrelFieldCount; ++barrel)
    if (core::SameText(name, BarrelField(barrel))) return true;
  return false;
}

// A missing or empty field gives 0, which the enabling of numbers and calibres takes as "not known
// yet" and leaves every barrel of a combined weapon, and every calibre, open.
int BarrelCount(const ui::TDataSet& card) {
  const ui::TField* barrels = card.FindField(kBarrelsField);
  return barrels && !ui::SFieldIsNull(*barrels) ? static_cast<int>(barrels->AsInteger()) : 0;
}

// A kind's algorithm code; none when the kind is empty, has no row or the row no code.
std::optional<std::int64_t> AlgorithmOf(ui::TDravoConnection& connection, const ui::TDataSet& card,
                                        std::string_view table, const char* kindField) {
  const ui::TField* kind = card.FindField(kindField);
  if (!kind || ui::SFieldIsNull(*kind)) return std::nullopt;
  // The kind field has the same name in the card and in the lookup table, so one name serves both
  // to read the card and to find the row.
  const dataschema::TFieldValue code =
      detail::SelectFirstValue(connection, table, kAlgorithmField, kindField, kind->get_Value());
  if (!code.HasData()) return std::nullopt;
  return code.AsInt64();
}

// The kind from snSPR062 decides first, and the class from snS_VD_OR is asked only when the first
// gives no code. The test is for the presence of a code, not its value: a first code of 11 means
// "not combined" whatever the class says, and a code of 0 counts as combined. Without a connection
// or a code the weapon is treated as not combined. Each call may query the database twice.
bool IsCombinedWeapon(const ui::TDataSet& card) {
  ui::TDravoConnection* connection = card.GetDBConnection();
  if (!connection) return false;
  if (auto code = AlgorithmOf(*connection, card, snSPR062, kWeaponKindField)) return *code != kSingleBarrelAlgorithm;
  if (auto code = AlgorithmOf(*connection, card, snS_VD_OR, kClassKindField)) return *code != kSingleBarrelAlgorithm;
  return false;
}

// How many barrel numbers the weapon may hold.
int BarrelLimit(const ui::TDataSet& card, bool combined) { return combined ? BarrelCount(card) : 1; }

// ---- the number split into barrels and joined back

class TVFHWeaponNumbers : public ui::TVirtualFieldsHandler {
 public:
  TVFHWeaponNumbers(ui::tCommonViewEditForm& form, ui::TDataSet& numbers)
      : ui::TVirtualFieldsHandler(form), numbers_(&numbers) {
    SetVirtualDataSet(numbers);
  }
  const char* ClassName() const override { return "TVFHWeaponNumbers"; }

  // The barrel numbers are the number field split: a partly locked record locks them with it.
  dataschema::IFieldSpecPtr PartlyDisableRecordChange_GetFieldSpec(const ui::TField& field) const override {
    ui::TDataSet* card = GetDataSet();
    if (card && IsBarrelField(field.FieldName()))
      if (const ui::TField* number = card->FindField(kWeaponCardNumberField)) return number->Info().Spec;
    return ui::TVirtualFieldsHandler::PartlyDisableRecordChange_GetFieldSpec(field);
  }

  // Loads the virtual fields from the card. A stored "A1;;C3" fills barrels 1 and 3, while barrels
  // 2 and 4 are cleared to null, so nothing remains from the record shown before.
  void SetVirtualFields() override {
    ui::TDataSet* card = GetDataSet();
    ui::TDataSet* numbers = numbers_.Get();
    if (!card || !numbers || !numbers->Active() || !card->FindField(kWeaponCardNumberField)) return;
    std::string barrels[kBarrelFieldCount];
    SplitWeaponNumber(card->FieldByName(kWeaponCardNumberField).AsString(), barrels);
    EditIfBrowsing(*numbers);
    for (int i = 0; i < kBarrelFieldCount; ++i) {
      ui::TField& field = numbers->FieldByName(BarrelField(i + 1));
      if (barrels[i].empty())
        field.Clear();
      else
        field.set_Value(core::Variant(barrels[i]));
    }
  }

  // Empty barrels after the last filled one are dropped; those between filled ones stay as
  // empty parts, so that every number keeps its barrel.
  void SetFromVirtualFields() override {
    // Joins from the last barrel to the first, which is how trailing empty barrels can be
    // recognised. With "A 1", "", "C3", "" the fourth is skipped, then the result grows as "C3",
    // ";C3" and "A1;;C3"; SplitWeaponNumber turns that back into the same barrels.
    ui::TDataSet* card = GetDataSet();
    ui::TDataSet* numbers = numbers_.Get();
    if (!card || !numbers || !numbers->Active() || !card->FindField(kWeaponCardNumberField)) return;
    std::string joined;
    bool blanksRemoved = false;
    for (int barrel = kBarrelFieldCount; barrel >= 1; --barrel) {
      ui::TField& field = numbers->FieldByName(BarrelField(barrel));
      const std::string text = field.AsString();
      if (text.empty() && joined.empty()) continue;
      std::string cleaned;
      for (char c : text)
        if (c != ' ') cleaned += c;
      // The cleaned text is written back to the virtual field as well, so the form shows the same
      // number that goes into the card.
      if (cleaned != text) {
        blanksRemoved = true;
        EditIfBrowsing(*numbers);
        field.set_Value(core::Variant(cleaned));
      }
      joined = joined.empty() ? cleaned : cleaned + ";" + joined;
    }
    // Shown once after the loop, however many barrels had blanks.
    if (blanksRemoved) ui::MessageDlg(ui::mtWarning, SWeaponNumberBlanksRemoved);
    // Only an explicit Yes lets a weapon without a number through. Any other answer throws before
    // the card's number field is touched, so its former value stays.
    if (joined.empty() &&
        ui::MessageDlg(ui::mtWarning, SWeaponWithoutNumber, {ui::mrYes, ui::mrNo}, ui::mrNo) != ui::mrYes)
      throw ui::EAbort();
    ui::TField& number = card->FieldByName(kWeaponCardNumberField);
    if (joined.empty())
      number.Clear();
    else
      number.set_Value(core::Variant(joined));
  }

 private:
  core::TSafeRef<ui::TDataSet> numbers_;
};

// ---- which barrel numbers the weapon takes

class TFHWeaponNumbersEnable : public TFHPreparedRecordFollower {
 public:
  // A changed kind needs the database to tell whether the weapon is combined, so it goes through
  // Apply; a changed barrel count only needs Enable, which uses the remembered answer.
  TFHWeaponNumbersEnable(ui::tCommonViewEditForm& form, ui::TDataSet& numbers)
      : TFHPreparedRecordFollower(form), numbers_(&numbers) {
    ui::TDataSet* card = GetDataSet();
    if (!card) return;
    for (const char* kind : {kWeaponKindField, kClassKindField})
      if (card->FindField(kind))
        new ui::TFHDataSetFieldValueChangeNotifier(
            *this, *card, kind, ui::FieldChangeKinds({ui::fvcEdited}),
            [this](ui::TField&, const core::Variant&, ui::TFieldValueChangeKind) { Apply(); });
    if (card->FindField(kBarrelsField))
      new ui::TFHDataSetFieldValueChangeNotifier(
          *this, *card, kBarrelsField, ui::FieldChangeKinds({ui::fvcEdited}),
          [this](ui::TField&, const core::Variant&, ui::TFieldValueChangeKind) { Enable(); });
    Follow(false);
    // The card already shows a record at this point, so its state is applied now and not at the
    // next change.
    Apply();
  }
  const char* ClassName() const override { return "TFHWeaponNumbersEnable"; }

 protected:
  // The kind may have changed: whether the weapon is combined is read again.
  void Apply() override {
    // Remembered in combined_ so that edits of the barrel count do not query the kind tables
    // again.
    if (ui::TDataSet* card = GetDataSet()) combined_ = IsCombinedWeapon(*card);
    Enable();
  }

 private:
  void Enable() {
    ui::TDataSet* card = GetDataSet();
    ui::TDataSet* numbers = numbers_.Get();
    if (!card || !numbers) return;
    const int count = BarrelCount(*card);
    ui::TDataSetRecordController& controller = ui::CreateRecordController(*numbers);
    for (int barrel = 1; barrel <= kBarrelFieldCount; ++barrel) {
      // A weapon that is not combined takes only the first number, whatever its barrel count says.
      // A combined one with a count of 2 opens barrels 1 and 2 and closes 3 and 4; with no count
      // all four are open.
      const bool enabled = combined_ ? count == 0 || barrel <= count : barrel == 1;
      controller.SetFieldEnabled(this, kWeaponNumbersLock, BarrelField(barrel), enabled);
    }
  }

  core::TSafeRef<ui::TDataSet> numbers_;
  bool combined_ = false;
};

// ---- barrel numbers beyond the weapon's limit

class TFHWeaponNumbersCleaner : public TFHPreparedRecordFollower {
 public:
  // Surplus numbers are handled in two ways. An edit of the kind or of the barrel count clears
  // them without a question, while the check on first idle and before a post goes through Apply,
  // which asks.
  TFHWeaponNumbersCleaner(ui::tCommonViewEditForm& form, ui::TDataSet& numbers)
      : TFHPreparedRecordFollower(form), numbers_(&numbers) {
    ui::TDataSet* card = GetDataSet();
    if (!card) return;
    for (const char* field : {kBarrelsField, kWeaponKindField, kClassKindField})
      if (card->FindField(field))
        new ui::TFHDataSetFieldValueChangeNotifier(
            *this, *card, field, ui::FieldChangeKinds({ui::fvcEdited}),
            [this](ui::TField&, const core::Variant&, ui::TFieldValueChangeKind) {
              // The kind is read again here instead of being taken from TFHWeaponNumbersEnable, so
              // this does not depend on which of the two handlers is notified first.
              if (ui::TDataSet* data = GetDataSet()) Clear(BarrelLimit(*data, IsCombinedWeapon(*data)));
            });
    Follow(false);
    // The hook is on the card, not on the virtual dataset, because it is the card's post that
    // stores the joined number.
    core::InstallEventHandler(card, ui::evDataSetBeforePost,
                              core::EventMethod(this, &TFHWeaponNumbersCleaner::OnBeforePost));
    // A stored number may hold more barrels than the weapon has: asked once the card shows.
    firstIdle_ = std::make_unique<core::tIdleClient>([this] { OnFirstIdle(); });
  }
  const char* ClassName() const override { return "TFHWeaponNumbersCleaner"; }

 protected:
  // Surplus numbers are asked about: OK clears them, Cancel stops what is under way.
  void Apply() override {
    ui::TDataSet* card = GetDataSet();
    ui::TDataSet* numbers = numbers_.Get();
    if (!card || !numbers || !numbers->Active()) return;
    int filled = 0;
    for (int barrel = 1; barrel <= kBarrelFieldCount; ++barrel)
      if (!numbers->FieldByName(BarrelField(barrel)).AsString().empty()) ++filled;
    const bool combined = IsCombinedWeapon(*card);
    const int limit = BarrelLimit(*card, combined);
    if (filled <= limit) return;
    const std::string question =
        std::string(combined ? SWeaponSurplusCombined : SWeaponSurplusNotCombined) + "\r\n" + SWeaponClearSurplus;
    if (ui::MessageDlg(ui::mtWarning, question, {ui::mrOk, ui::mrCancel}) != ui::mrOk) throw ui::EAbort();
    Clear(limit);
  }

 private:
  // The surplus is settled before the numbers are joined for the post.
  void OnBeforePost(core::TComEvent& event) {
    // When the person cancels, Apply throws and the event is not passed on, so the post goes no
    // further.
    Apply();
    core::PassEvent(event);
  }
  // Nothing is under way at an idle moment: Cancel only leaves the numbers as they are.
  void OnFirstIdle() {
    // Switched off before the check because Apply may open a message box, and an idle moment while
    // it is open must not start a second check.
    firstIdle_->SetEnabled(false);
    try {
      Apply();
    } catch (const ui::EAbort&) {
    }
    firstIdle_.reset();  // the last statement: the client is the one running this
  }
  // Clears by position, from limit + 1 up to 4: a limit of 2 clears barrels 3 and 4, and a limit
  // of 4 or more clears nothing. The joined number in the card changes only when the virtual
  // fields are joined again.
  void Clear(int limit) {
    ui::TDataSet* numbers = numbers_.Get();
    if (!numbers || !numbers->Active()) return;
    EditIfBrowsing(*numbers);
    for (int barrel = limit + 1; barrel <= kBarrelFieldCount; ++barrel)
      numbers->FieldByName(BarrelField(barrel)).Clear();
  }

  core::TSafeRef<ui::TDataSet> numbers_;
  std::unique_ptr<core::tIdleClient> firstIdle_;
};

// ---- the model's fields

class TFHWeapon_ModelFields : public ui::TCommonViewEditFormHandler {
 public:
  // The columns to follow are found at run time: those of the model table that the card has too,
  // without the key itself. A column added to both is therefore locked and copied with no change
  // here. If there is no such column, no notifier is installed.
  explicit TFHWeapon_ModelFields(ui::tCommonViewEditForm& form) : TCommonViewEditFormHandler(form) {
    ui::TDataSet* card = GetDataSet();
    ui::TDravoConnection* connection = GetConnection();
    dataschema::IDBSchemaSpecPtr schema = connection ? connection->GetDBSchemaSpec() : nullptr;
    dataschema::ITableSpecPtr model;
    if (!card || !card->FindField(kModelField) || !schema || !schema->TryGetTableSpec(snS_MOD_OR, model)) return;
    for (const dataschema::IFieldSpecPtr& field : model->Fields())
      if (field->Name() != kModelField && card->FindField(field->Name())) fields_.push_back(field->Name());
    if (fields_.empty()) return;
    new ui::TFHDataSetFieldValueChangeNotifier(
        *this, *card, kModelField, ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced}),
        [this](ui::TField& model, const core::Variant&, ui::TFieldValueChangeKind kind) { OnModel(model, kind); });
    // The card's record is shown already: its model locks at once.
    OnModel(card->FieldByName(kModelField), ui::fvcRecordReplaced);
  }
  const char* ClassName() const override { return "TFHWeapon_ModelFields"; }

 private:
  // The shared fields are locked whenever a model is set and opened when it is empty; emptying the
  // model keeps the values already in the card.
  void OnModel(ui::TField& model, ui::TFieldValueChangeKind kind) {
    ui::TDataSet& card = model.DataSet();
    const bool chosen = !ui::SFieldIsNull(model);
    ui::TDataSetRecordController& controller = ui::CreateRecordController(card);
    for (const std::string& field : fields_) controller.SetFieldEnabled(this, kWeaponModelLock, field, !chosen);
    ui::TDravoConnection* connection = card.GetDBConnection();
    // Values are copied only when the person edits the model. A record that is merely shown gets
    // the locks but keeps its stored values, even if the model's row has changed since.
    if (kind != ui::fvcEdited || !chosen || !connection) return;
    bool found = false;
    const std::vector<dataschema::TFieldValue> row =
        detail::SelectFirstRow(*connection, snS_MOD_OR, fields_, kModelField, model.get_Value(), &found);
    // Tells a missing row from a row with empty columns: without a row the card keeps its values,
    // while an empty column in a found row clears the card's field below.
    if (!found) return;
    EditIfBrowsing(card);
    // The row was selected with fields_ as its column list, so both share the same index.
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      ui::TField& target = card.FieldByName(fields_[i]);
      if (row[i].HasData())
        target.set_Value(row[i].AsVariant());
      else
        target.Clear();
    }
  }

  std::vector<std::string> fields_;
};

// ---- the calibres follow the number of barrels

class TFHWeapon_KalibrFields : public ui::TCommonViewEditFormHandler {
 public:
  // Unlike the barrel numbers, the calibres depend on the barrel count alone; whether the weapon
  // is combined is not asked.
  explicit TFHWeapon_KalibrFields(ui::tCommonViewEditForm& form) : TCommonViewEditFormHandler(form) {
    ui::TDataSet* card = GetDataSet();
    if (!card || !card->FindField(kBarrelsField)) return;
    new ui::TFHDataSetFieldValueChangeNotifier(
        *this, *card, kBarrelsField, ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced}),
        [this](ui::TField& barrels, const core::Variant&, ui::TFieldValueChangeKind) { Apply(barrels.DataSet()); });
    Apply(*card);
  }
  const char* ClassName() const override { return "TFHWeapon_KalibrFields"; }

 private:
  void Apply(ui::TDataSet& card) {
    const int count = BarrelCount(card);
    ui::TDataSetRecordController& controller = ui::CreateRecordController(card);
    for (int barrel = 1; barrel <= kBarrelFieldCount; ++barrel) {
      ui::TField* calibre = card.FindField(kCalibreFields[barrel - 1]);
      if (!calibre) continue;
      const bool enabled = count == 0 || barrel <= count;
      // A calibre beyond the count is emptied only if it is still enabled. One already locked, for
      // instance by the chosen model, keeps its value. With a count of 2 the third and fourth
      // calibres are affected. The test must come before SetFieldEnabled below, which would
      // otherwise make it fail for every surplus calibre.
      if (!enabled && !ui::SFieldIsNull(*calibre) && controller.IsFieldEnabled(calibre->FieldName())) {
        EditIfBrowsing(card);
        calibre->Clear();
      }
      controller.SetFieldEnabled(this, kWeaponCalibreLock, calibre->FieldName(), enabled);
    }
  }
};

// ---- the shooting capabilities some kinds of weapon must have

class TFHWeapon_Okraska : public TFHPreparedRecordFollower {
 public:
  // The idle client starts disabled and is switched on only after a capability row has been added,
  // to show that row in its section.
  explicit TFHWeapon_Okraska(ui::tCommonViewEditForm& form)
      : TFHPreparedRecordFollower(form), refresh_(std::make_unique<core::tIdleClient>([this] { OnIdle(); }, false)) {
    ui::TDataSet* card = GetDataSet();
    if (!card) return;
    if (ui::TDravoConnection* connection = GetConnection()) ui::BlockWhileAsyncRequest(*refresh_, *connection);
    Apply();
    Follow(false);
    core::InstallEventHandler(card, ui::evDataSetBeforePost, core::EventMethod(this, &TFHWeapon_Okraska::OnBeforePost));
  }
  const char* ClassName() const override { return "TFHWeapon_Okraska"; }

 protected:
  // Records whether the shown card is a new one, because OnBeforePost takes a different path for a
  // new card than for a stored one.
  void Apply() override {
    ui::TDataSet* card = GetDataSet();
    inserting_ = card && card->State() == ui::dsInsert;
  }

 private:
  // Capabilities are demanded only while the card has a model field that is empty and its class
  // has algorithm 26. Once a model is chosen, nothing is asked.
  bool NeedsCapabilities(ui::TDravoConnection& connection, const ui::TDataSet& card) const {
    const ui::TField* model = card.FindField(kModelField);
    if (!model || !ui::SFieldIsNull(*model)) return false;
    const std::optional<std::int64_t> algorithm = AlgorithmOf(connection, card, snS_VD_OR, kClassKindField);
    return algorithm && *algorithm == kCapabilitiesAlgorithm;
  }
  // The card's object has a capability recorded already.
  static bool HasCapability(ui::TDravoConnection& connection, const core::Variant& object) {
    // The join limits the search to the capabilities group: other rows of snOB_P_OKR for the same
    // object do not count.
    ISelectPtr select =
        QuerySelect()
            ->Column(QRName("p", "Окраска"))
            ->From(std::string(snOB_P_OKR), "p")
            ->InnerJoin(std::string(snS_OKRAS), "s")
            ->On(Compare(QRName("s", "Окраска"), coEqual, QRName("p", "Окраска")))
            ->Where(And({Compare(QRName("p", "КодОбъекта"), coEqual, Value(object, "LARGEINT")),
                         InCapabilitiesGroup("s")}));
    std::unique_ptr<ui::TDataSet> rows = connection.CreateDataSet();
    rows->SetRequest(Cursor()->SetSelect(select));
    rows->Open();
    return !rows->IsEmpty();
  }
  void OnBeforePost(core::TComEvent& event) {
    // Passed on first, so that another handler of the event can stop the post before the person is
    // asked for capabilities.
    core::PassEvent(event);
    ui::TDataSet* card = GetDataSet();
    ui::TDravoConnection* connection = GetConnection();
    ui::TDataSetRecordController* controller = GetRecordController();
    // PrePost below posts the card itself and so comes back to this event; the state check lets
    // that inner post through without asking again.
    if (!card || !connection || !controller || controller->PrePostState() == ui::ppsPosting) return;
    if (!NeedsCapabilities(*connection, *card)) return;
    // The capability row refers to the card by КодОбъекта, so a new card is stored first. It is
    // not checked for existing capabilities; a stored card that has one simply goes on with its
    // post.
    if (inserting_)
      controller->PrePost();
    else if (HasCapability(*connection, card->FieldByName("КодОбъекта").get_Value()))
      return;
    ui::MessageDlg(ui::mtWarning, SWeaponCapabilitiesRequired);
    std::unique_ptr<ui::TDataSet> chosen;
    const bool confirmed =
        CreateDialogRecordSelector(connection, std::string(snS_OKRAS))
            ->SetRequest(Cursor()->SetSelect(
                QuerySelect()
                    ->Column(SAsterisk("s"))
                    ->From(std::string(snS_OKRAS), "s")
                    ->Where(InCapabilitiesGroup("s"))))
            .Choice(chosen);
    // Cancelling the choice writes nothing, but the save is still stopped by the throw below, so
    // the question returns while the capabilities are required and absent.
    if (confirmed && chosen && !chosen->IsEmpty()) {
      std::unique_ptr<ui::TDataSet> capabilities = ui::CreateDataSet(*connection, std::string(snOB_P_OKR));
      capabilities->Open();
      capabilities->Insert();
      capabilities->FieldByName("КодОбъекта").set_Value(card->FieldByName("КодОбъекта").get_Value());
      capabilities->FieldByName("Окраска").set_Value(chosen->FieldByName("Окраска").get_Value());
      capabilities->Post();
      // The section is refreshed at an idle moment, after the throw below has ended the current
      // post, and not in the middle of it.
      refresh_->SetEnabled(true);
    }
    // The person saves again once the capabilities are there.
    throw ui::EAbort();
  }
  void OnIdle() {
    refresh_->SetEnabled(false);
    // The section is looked up when needed, and a form without it is simply not refreshed.
    if (auto* section = Form().FindComponentAs<ui::TSection_Browser>(kWeaponCapabilitiesSection))
      ui::SectionShowRecords(*section);
  }

  bool inserting_ = false;
  std::unique_ptr<core::tIdleClient> refresh_;
};

// ---- a new wanted record of the weapon takes the model's triad

class TFHRoz_Presets : public ui::TCommonViewEditFormHandler {
 public:
  // Works in two steps: when the wanted section prepares its dataset, a hook is put on that
  // dataset, and the hook supplies the presets when a new record asks for its defaults. A form
  // without the section gets no hooks.
  explicit TFHRoz_Presets(ui::tCommonViewEditForm& form) : TCommonViewEditFormHandler(form) {
    if (auto* section = form.FindComponentAs<ui::TSection_Browser>(kWeaponWantedSection))
      core::InstallEventHandler(section, ui::evSectionPrepareDataSet,
                                core::EventMethod(this, &TFHRoz_Presets::OnPrepareSection));
  }
  const char* ClassName() const override { return "TFHRoz_Presets"; }

 private:
  void OnPrepareSection(core::TComEvent& event) {
    core::PassEvent(event);
    auto* rows = event.DataAs<ui::TDataSet>();
    if (!rows) return;
    // A dataset prepared again keeps one hook.
    core::RemoveEventHandler(rows, ui::evDataSetGetFieldPresets, core::EventMethod(this, &TFHRoz_Presets::OnGetPresets));
    core::InstallEventHandler(rows, ui::evDataSetGetFieldPresets, core::EventMethod(this, &TFHRoz_Presets::OnGetPresets));
  }
  void OnGetPresets(core::TComEvent& event) {
    core::PassEvent(event);
    auto* asked = event.DataAs<ui::TNewObjectDefaultsData>();
    ui::TDataSet* card = GetDataSet();
    ui::TDravoConnection* connection = GetConnection();
    // The model is read from the card at the time of asking, so a new wanted record follows the
    // model currently chosen, even if it has not been saved.
    const ui::TField* model = card && card->Active() ? card->FindField(kModelField) : nullptr;
    if (!asked || !asked->Presets || !connection || !model || ui::SFieldIsNull(*model)) return;
    const dataschema::TFieldValue triad =
        detail::SelectFirstValue(*connection, snS_MOD_OR, kWantedTriadField, kModelField, model->get_Value());
    // A triad code of 0 is treated like an empty one: no presets are added.
    if (!triad.HasData() || triad.AsInt64() == 0) return;
    // The wanted record keeps these values under the weapon part, so each field name is joined
    // with kWantedWeaponPart.
    auto preset = [asked](const char* field, const core::Variant& value) {
      asked->Presets->push_back({ui::JoinFieldName(kWantedWeaponPart, field), value, ui::fpkAlways});
    };
    preset(kWantedTriadField, triad.AsVariant());
    const std::vector<std::string> fields(std::begin(kWantedTriadParts), std::end(kWantedTriadParts));
    bool found = false;
    const std::vector<dataschema::TFieldValue> row =
        detail::SelectFirstRow(*connection, kWantedTriadTable, fields, kWantedTriadField, triad.AsVariant(), &found);
    // The triad's code is already preset at this point; without a row for it only the separate
    // parts are left out.
    if (!found) return;
    for (std::size_t i = 0; i < fields.size(); ++i) preset(kWantedTriadParts[i], row[i].AsVariant());
  }
};

}  // namespace

// Cuts at the first three semicolons and leaves the remainder to the fourth barrel, so nothing is
// lost: "A;B;C;D;E" gives "A", "B", "C" and "D;E". All four elements are assigned on each call;
// "12" gives "12" and three empty strings.
void SplitWeaponNumber(const std::string& number, std::string (&barrels)[4]) {
  std::string rest = number;
  for (int i = 0; i < 3; ++i) {
    const std::size_t separator = rest.find(';');
    if (separator == std::string::npos) {
      barrels[i] = rest;
      // Emptied so that the remaining barrels come out empty and do not repeat the last part.
      rest.clear();
    } else {
      barrels[i] = rest.substr(0, separator);
      rest = rest.substr(separator + 1);
    }
  }
  barrels[3] = rest;
}

namespace weapon {

// A semicolon is always refused, since it separates the barrels in the stored number and would
// shift those after it. A blank is let through when the field is being left, because
// SetFromVirtualFields removes blanks while joining. With both present the message names the
// semicolon. The barrel in the message is the field's index plus 1, which relies on the virtual
// fields being created in barrel order.
void TWeaponFieldsValidator::DoValidateField(ui::TField& field, bool inserting, bool onLeave) {
  const std::string text = field.AsString();
  if (!text.empty()) {
    const char* refused = nullptr;
    if (!onLeave && text.find(' ') != std::string::npos) refused = "пробел";
    if (text.find(';') != std::string::npos) refused = ";";
    if (refused)
      throw ui::EAbortValidation(
          core::Format("Недопустимый символ \"%s\" в поле %d-го номера ствола!", {refused, field.Index() + 1}));
  }
  TFieldValidator::DoValidateField(field, inserting, onLeave);
}

}  // namespace weapon

void InstallFormHandlers_Weapon(ui::tCommonViewEditForm& form, ui::TRowCommand command) {
  std::vector<ui::TFieldInfo> fields;
  for (int barrel = 1; barrel <= kBarrelFieldCount; ++barrel) {
    ui::TFieldInfo info;
    info.Name = BarrelField(barrel);
    info.TypeId = "STRING";
    info.Size = 30;
    fields.push_back(info);
  }
  if (!form.DataSet() || !form.FindComponent(kWeaponNumbersLink)) return;
  ui::TDataSet& numbers = VirtualDataSet(form, kWeaponNumbersLink, fields);
  // The numbers are split at once, because the record is already shown and the handlers added next
  // work on the filled virtual fields.
  form.AddHandler(std::make_unique<TVFHWeaponNumbers>(form, numbers))->SetVirtualFields();
  // A card opened for viewing needs neither the locks on barrel numbers nor the question about
  // surplus ones.
  if (command != ui::rcView) {
    form.AddHandler(std::make_unique<TFHWeaponNumbersEnable>(form, numbers));
    form.AddHandler(std::make_unique<TFHWeaponNumbersCleaner>(form, numbers));
  }
  ui::CreateValidator<weapon::TWeaponFieldsValidator>(ui::CreateRecordController(numbers));
  // Added before the calibre handler, whose constructor clears surplus calibres that are still
  // enabled: the model's locks must be in place by then, or calibres locked by the model would be
  // emptied.
  form.AddHandler(std::make_unique<TFHWeapon_ModelFields>(form));
  form.AddHandler(std::make_unique<TFHWeapon_KalibrFields>(form));
  form.AddHandler(std::make_unique<TFHWeapon_Okraska>(form));
  form.AddHandler(std::make_unique<TFHRoz_Presets>(form));
}

// Must be called before weapon cards are opened, since it only registers the installer for
// OBJECT_WEAPON and does not touch forms that already exist.
void InstallWeaponCard() { SetFormHandlersInstaller("OBJECT_WEAPON", &InstallFormHandlers_Weapon); }

}  // namespace qel
