// The preventive-accounting card of a person (LC_D_PRF).
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/casefold.h"
#include "core/clock.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "core/saferef.h"
#include "dataschema/fieldvalue.h"
#include "prevention/preventionutils.h"
#include "qel/core/employeefields.h"
#include "qel/core/qeldbc.h"
#include "qel/core/selectfirst.h"
#include "qel/objects/addresscard.h"
#include "qel/objects/preventioncards.h"
#include "qel/objects/relationcontrol.h"
#include "ui/application.h"
#include "ui/card.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dependentfields.h"
#include "ui/field.h"
#include "ui/fieldnotifier.h"
#include "ui/form.h"
#include "ui/interaction.h"
#include "ui/masterdetail.h"
#include "ui/objectchoice.h"
#include "ui/recordcontroller.h"
#include "ui/section.h"
#include "ui/tablebrowser.h"

namespace qel {

const char* const SReleaseDataFirst =
    "До внесения данных в этот раздел необходимо заполнить данные об освобождении профучитываемого.";
const char* const SJuvenileDataDeleted =
    "Т.к. указанная категория учета не является категорией ПДН, сведения учетов ПДН на второй странице карточки "
    "будут удалены.";
const char* const kProphAccountingField = "ПрофУчёт";

namespace {

using namespace stmtree;

const char* const kAccPerson = "КодЛица";
const char* const kAccId = "id_PRF";
const char* const kAccCategory = "КодКатегор";
const char* const kAccRelease = "id_OSV";
const char* const kAccRegistered = "ДатаРегист";
const char* const kAccKindOfFile = "КодВида";
const char* const kAccDocNumber = "N докум";
const char* const kAccBirthDate = "ДатаРожден";
const char* const kAccLinkDataSet = "MemoryDataSet_ProphAccType";
const char* const kAccCategoryFrame = "DBEditFrame_Category";
const char* const kAccRelativesBrowser = "TableBrowser_Relatives";
const char* const kAccJuvenileSource = "TableDataSource_PRF_JUN";
// The keys from here on name one handler's lock, requirement or request. The two requests on the
// category choice have different keys, so lifting the juvenile one leaves the one by kind of
// accounting in place.
const char* const kAccEnabledLock = "9XKWQRRIM";
const char* const kAccKindRequired = "HGR3YUW0U";
const char* const kAccGroundsRequired = "1TCYZUOBI";
const char* const kAccKindRequest = "J5MF71WB2";
const char* const kAccJuvenileRequest = "9MCLGRI4U";
const char* const kAccGroundFields[] = {"КодОснПрф", "Основание", "ДатаОснов"};
// Compared with whole years already lived: 17 is still juvenile, 18 is not.
constexpr int kAccAdultYears = 18;

// The record groups of the kinds of accounting of a category (S_LC_PRF to S_PRFLVL), those
// of one group when given.
ISelectPtr ProfAccCategoryKindGroups(IColumnExpressionPtr category, IPredicatePtr groupCondition = nullptr) {
  // The category may be a literal value or a column of an enclosing query, so the same select
  // serves both a direct lookup and a correlated condition. The aliases c and l are taken here; an
  // enclosing query has to use others.
  std::vector<IPredicatePtr> conditions{Compare(QRName("c", "КодКатегор"), coEqual, category)};
  if (groupCondition) conditions.push_back(groupCondition);
  return QuerySelect()
      ->Column(QRName("l", "ГруппаЗап"), "Grp")
      ->From(std::string(snS_LC_PRF), "c")
      ->InnerJoin(std::string(snS_PRFLVL), "l")
      ->On(Compare(QRName("l", "КодВидаУч"), coEqual, QRName("c", "КодВидаУч")))
      ->Where(And(conditions));
}

// Whether the category has a kind of the group.
IPredicatePtr ProfAccCategoryHasKindOfGroup(IColumnExpressionPtr category, int group) {
  // The group test goes inside the subquery, so a category with several kinds passes as soon as
  // one of them is of the group.
  return Exists(ProfAccCategoryKindGroups(
      category, Compare(QRName("l", "ГруппаЗап"), coEqual, Value(core::Variant(static_cast<std::int64_t>(group))))));
}

// The first kind of the category that says whether it is preventive accounting: true for a
// kind of group 235, false for 236 or none.
bool ProfAccCategoryIsPreventive(ui::TDravoConnection& connection, const core::Variant& category) {
  // Kinds of other groups say nothing and are passed over. With rows of groups 7, 236 and 235 in
  // that order, 7 is skipped and 236 ends the search with false; 235 is not reached.
  std::unique_ptr<ui::TDataSet> kinds = prevention::OpenRows(connection, ProfAccCategoryKindGroups(Value(category)));
  for (kinds->First(); !kinds->Eof(); kinds->Next()) {
    const std::int64_t group = kinds->FieldByName("Grp").AsInteger();
    if (group == kGroupPreventiveAccounting) return true;
    if (group == kGroupNotPreventive) return false;
  }
  return false;
}

// Null stands both for a form without the source and for a source without a dataset, so callers
// need one test.
ui::TDataSet* ProfAccJuvenileData(ui::tCommonViewEditForm& form) {
  auto* source = form.FindComponentAs<ui::TDataSourceComponent>(kAccJuvenileSource);
  return source ? source->DataSet() : nullptr;
}

// "ПрофУчёт": whether the record is preventive accounting, from its category's kinds.
class TVFHIsProphAccounting : public ui::TVirtualFieldsHandler {
 public:
  // The handler reads the category from the card's dataset and writes the answer into the separate
  // dataset fields. The notifier reacts to edits of the category alone; the first value comes from
  // the installer, which calls SetVirtualFields right after adding the handler.
  TVFHIsProphAccounting(ui::tCommonViewEditForm& form, ui::TDataSet& fields)
      : ui::TVirtualFieldsHandler(form), fields_(&fields) {
    SetVirtualDataSet(fields);
    // A new category tells the kind anew.
    new ui::TFHDataSetFieldValueChangeNotifier(*this, *form.DataSet(), kAccCategory,
                                               ui::FieldChangeKinds({ui::fvcEdited}),
                                               [this](ui::TField&, const core::Variant&, ui::TFieldValueChangeKind) {
                                                 SetVirtualFields();
                                               });
  }
  const char* ClassName() const override { return "TVFHIsProphAccounting"; }

  void SetVirtualFields() override {
    ui::TDataSet* card = GetDataSet();
    ui::TDataSet* fields = fields_.Get();
    // The virtual dataset can be asked for before it is open or after it is gone; there is then
    // nowhere to put the value.
    if (!card || !fields || !fields->Active()) return;
    const ui::TField& category = card->FieldByName(kAccCategory);
    // Without a category there are no kinds to ask. A new record then counts as preventive, so a
    // fresh card starts by asking for the file's kind and number, while a stored record without a
    // category counts as not preventive.
    const bool preventive = category.IsNull() ? card->State() == ui::dsInsert
                                              : ProfAccCategoryIsPreventive(prevention::CardConnection(Form()),
                                                                     category.get_Value());
    // A dataset already in edit or insert accepts the value as it is; only one in browse has to be
    // switched.
    if (fields->State() == ui::dsBrowse) fields->Edit();
    ui::TField& value = fields->FieldByName(kProphAccountingField);
    // TFHAccountingTypeChange watches this field, so a new category of the same kind leaves it
    // untouched. Null is tested first because an unset value must be written even when the answer
    // is false.
    if (value.IsNull() || value.AsBoolean() != preventive) value.set_Value(preventive);
    CheckVirtualFieldsEnabled();
  }
  // Not stored: the category holds it.
  void SetFromVirtualFields() override {}

  // The category stands behind "ПрофУчёт": a partly locked record locks both together.
  dataschema::IFieldSpecPtr PartlyDisableRecordChange_GetFieldSpec(const ui::TField& field) const override {
    // The name is compared without regard to case, and a card lacking the category field falls
    // through to the base answer like the other fields.
    ui::TDataSet* card = GetDataSet();
    if (card && core::SameText(field.FieldName(), kProphAccountingField))
      if (const ui::TField* category = card->FindField(kAccCategory)) return category->Info().Spec;
    return ui::TVirtualFieldsHandler::PartlyDisableRecordChange_GetFieldSpec(field);
  }

  // "ПрофУчёт" is editable exactly when the category is.
  void CheckVirtualFieldsEnabled() {
    ui::TDataSetRecordController* card = GetRecordController();
    ui::TDataSet* fields = fields_.Get();
    if (!card || !fields) return;
    // The state is copied at the moment of the call, not linked, so it has to be taken again when
    // the category's state may have changed; SetVirtualFields does this at its end.
    ui::CreateRecordController(*fields).SetFieldEnabled(this, kAccEnabledLock, kProphAccountingField,
                                                        card->IsFieldEnabled(kAccCategory));
  }

 private:
  core::TSafeRef<ui::TDataSet> fields_;
};

// Preventive accounting asks for the file's kind and number and offers the categories of
// preventive kinds; otherwise those of other kinds.
class TFHAccountingTypeChange : public ui::TCommonViewEditFormHandler {
 public:
  // A form without the category frame fails the contract here, before any notifier is installed.
  // The recheck object closes itself with the card, so this handler keeps a mere reference to it
  // and does not delete it.
  TFHAccountingTypeChange(ui::tCommonViewEditForm& form, ui::TDataSet& fields)
      : ui::TCommonViewEditFormHandler(form),
        category_(&prevention::RequiredChoice(form, kAccCategoryFrame)),
        recheck_(new prevention::TChoiceRecheck(form, *category_.Get())) {
    new ui::TFHDataSetFieldValueChangeNotifier(
        *this, fields, kProphAccountingField, ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced}),
        [this](ui::TField& value, const core::Variant&, ui::TFieldValueChangeKind kind) {
          // The new request has to be in place before the mark is used, because the recheck tests
          // the old category against the new offer. A replaced record gets the new request too but
          // no mark: its category was not left over from an edit of the kind.
          Apply(value);
          // The category chosen before may not fit the new kind.
          if (kind == ui::fvcEdited)
            if (prevention::TChoiceRecheck* recheck = recheck_.Get()) recheck->Mark();
        });
    // The notifier reports later changes, so the value present now is applied by hand. It must
    // already be filled in, which is why the installer computes the virtual field before adding
    // this handler.
    Apply(fields.FieldByName(kProphAccountingField));
  }
  const char* ClassName() const override { return "TFHAccountingTypeChange"; }

 private:
  void Apply(const ui::TField& value) {
    // Null counts as not preventive. For true, "КодВида" and "N докум" become required and the
    // choice offers categories with a kind of group 235; for false, both requirements are lifted
    // and group 236 is offered.
    const bool preventive = !value.IsNull() && value.AsBoolean();
    if (ui::TDataSetRecordController* controller = GetRecordController())
      for (const char* field : {kAccKindOfFile, kAccDocNumber})
        controller->SetFieldRequiredByAlg(this, kAccKindRequired, field, preventive);
    // The alias t is not defined inside the subquery, so it refers to the row the choice is
    // offering, and the condition is evaluated for that row's category.
    if (ui::TDBObjectChoice* choice = category_.Get())
      choice->SetRequest(kAccKindRequest,
                         ProfAccCategoryHasKindOfGroup(QRName("t", kAccCategory),
                                                preventive ? kGroupPreventiveAccounting : kGroupNotPreventive));
  }

  // Must stay declared before recheck_: members are initialised in order of declaration, and
  // recheck_ is built from the choice held here.
  core::TSafeRef<ui::TDBObjectChoice> category_;
  core::TSafeRef<prevention::TChoiceRecheck> recheck_;
};

// A person under 18 is registered under juvenile categories only.
class TProfAccFHPersonChange : public ui::TCommonViewEditFormHandler {
 public:
  // Shares the category choice with TFHAccountingTypeChange; the two narrow the offer
  // independently, one by person and one by kind of accounting.
  explicit TProfAccFHPersonChange(ui::tCommonViewEditForm& form)
      : ui::TCommonViewEditFormHandler(form), category_(&prevention::RequiredChoice(form, kAccCategoryFrame)) {
    new ui::TFHDataSetFieldValueChangeNotifier(
        *this, *form.DataSet(), kAccPerson, ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced}),
        [this](ui::TField& person, const core::Variant&, ui::TFieldValueChangeKind) { Apply(person); });
    Apply(form.DataSet()->FieldByName(kAccPerson));
  }
  const char* ClassName() const override { return "TFHPersonChange"; }

 private:
  void Apply(const ui::TField& person) {
    ui::TDBObjectChoice* choice = category_.Get();
    if (!choice) return;
    if (IsJuvenile(person)) {
      // The same membership test as CategoryInGroup, written as a condition on the offered row
      // instead of a query for one known value.
      choice->SetRequest(kAccJuvenileRequest,
                         Exists(QuerySelect()
                                    ->Column(Expression("1"), "Found")
                                    ->From(std::string(snGRSPR001), "g")
                                    ->Where(And({Compare(QRName("g", kAccCategory), coEqual, QRName("t", kAccCategory)),
                                                 Compare(QRName("g", "ГруппаЗап"), coEqual,
                                                         Value(core::Variant(
                                                             static_cast<std::int64_t>(kGroupJuvenileCategories))))}))));
    } else {
      // Needed when the person is replaced by an adult or cleared; otherwise the limit set for the
      // previous person would stay on the choice.
      choice->RemoveRequest(kAccJuvenileRequest);
    }
  }

  // Whole years as days between divided by 365.25, truncated.
  bool IsJuvenile(const ui::TField& person) const {
    // With no person or no known birth date the age cannot be told, and the answer is false, so
    // the offer is not narrowed.
    if (person.IsNull()) return false;
    const dataschema::TFieldValue birth =
        detail::SelectFirstValue(prevention::CardConnection(Form()), snO_LICO, kAccBirthDate, kAccPerson, person.get_Value());
    if (!birth.HasData()) return false;
    // Both moments are cut to whole days first, so the time of day at which the card is opened
    // does not change the age.
    const double days = std::floor(core::Now()) - std::floor(birth.AsVariant().AsDateTime());
    // The border lies at 18 * 365.25 = 6574.5 days: 6574 days give 17.99, truncated to 17 and
    // juvenile; 6575 give 18.001, truncated to 18 and not.
    return std::trunc(days / 365.25) < kAccAdultYears;
  }

  core::TSafeRef<ui::TDBObjectChoice> category_;
};

// Juvenile categories ask for the grounds and open the juvenile-affairs page.
class TFHCategoryChange : public ui::TCommonViewEditFormHandler {
 public:
  // Apply runs once here for the record already shown, then again for each edit of the category
  // and each replaced record.
  explicit TFHCategoryChange(ui::tCommonViewEditForm& form) : ui::TCommonViewEditFormHandler(form) {
    new ui::TFHDataSetFieldValueChangeNotifier(
        *this, *form.DataSet(), kAccCategory, ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced}),
        [this](ui::TField& category, const core::Variant&, ui::TFieldValueChangeKind) { Apply(category); });
    Apply(form.DataSet()->FieldByName(kAccCategory));
  }
  const char* ClassName() const override { return "TFHCategoryChange"; }

 private:
  void Apply(const ui::TField& category) {
    // A Null category belongs to no group, so clearing the category lifts the requirements and
    // closes the juvenile parts as a non-juvenile one does.
    const bool juvenile =
        prevention::CategoryInGroup(prevention::CardConnection(Form()), category.get_Value(), kGroupJuvenileCategories);
    if (ui::TDataSetRecordController* controller = GetRecordController())
      for (const char* field : kAccGroundFields) controller->SetFieldRequiredByAlg(this, kAccGroundsRequired, field, juvenile);
    if (auto* relatives = Form().FindComponentAs<ui::TTableBrowser>(kAccRelativesBrowser)) relatives->ReadOnly = !juvenile;
    // This lock also blocks a deletion, so TFHDeleteJuniorPrevAccRecord has to lift it before it
    // removes the data of a category that is no longer juvenile.
    if (ui::TDataSet* data = ProfAccJuvenileData(Form())) ui::CreateRecordController(*data).SetRecordReadOnly(!juvenile);
  }
};

// Juvenile-affairs data goes with a category that is no longer juvenile, once the person agrees.
class TFHDeleteJuniorPrevAccRecord : public ui::TCommonViewEditFormHandler {
 public:
  // The check hangs on the post rather than on the category's change, so a category switched away
  // and back before saving costs no data and raises no question.
  explicit TFHDeleteJuniorPrevAccRecord(ui::tCommonViewEditForm& form) : ui::TCommonViewEditFormHandler(form) {
    core::InstallEventHandler(form.DataSet(), ui::evDataSetBeforePost,
                              core::EventMethod(this, &TFHDeleteJuniorPrevAccRecord::OnBeforePost));
  }
  ~TFHDeleteJuniorPrevAccRecord() override {
    if (ui::TDataSet* card = GetDataSet())
      core::RemoveEventHandler(card, ui::evDataSetBeforePost,
                               core::EventMethod(this, &TFHDeleteJuniorPrevAccRecord::OnBeforePost));
  }
  const char* ClassName() const override { return "TFHDeleteJuniorPrevAccRecord"; }

 private:
  void OnBeforePost(core::TComEvent& event) {
    core::PassEvent(event);
    ui::TDataSet* card = GetDataSet();
    ui::TDataSet* juvenile = ProfAccJuvenileData(Form());
    // With no juvenile data there is nothing to lose, and the post goes on without a question.
    if (!card || !juvenile || !juvenile->Active() || juvenile->IsEmpty()) return;
    if (prevention::CategoryInGroup(prevention::CardConnection(Form()), card->FieldByName(kAccCategory).get_Value(),
                                    kGroupJuvenileCategories))
      return;
    // Any answer but OK leaves by exception before the deletion below, so the juvenile data are
    // kept.
    if (ui::MessageDlg(ui::mtConfirmation, SJuvenileDataDeleted, {ui::mrOk, ui::mrCancel}, ui::mrOk) != ui::mrOk)
      throw ui::EAbort();
    // TFHCategoryChange made this record read-only when the category stopped being juvenile.
    ui::CreateRecordController(*juvenile).SetRecordReadOnly(false);
    juvenile->Delete();
  }
};

// The juvenile-affairs data of a juvenile category are edited with the card as one: an edit
// of them puts the card into edit, they are written when the card is and dropped when the
// card's edit is. Their master link then no longer writes them on every change of the card.
class TFHJuvenileDataWithCard : public ui::TCommonViewEditFormHandler {
 public:
  // The link's own mode has to be read before the first Follow, which computes the new mode from
  // it. Without a link, ownMode_ keeps its default of all changes.
  TFHJuvenileDataWithCard(ui::tCommonViewEditForm& form, ui::TDataSet& juvenile)
      : ui::TCommonViewEditFormHandler(form), card_(form.DataSet()), juvenile_(&juvenile) {
    for (const auto& [event, method] : CardHooks()) core::InstallEventHandler(card_.Get(), event, core::EventMethod(this, method));
    for (const auto& [event, method] : JuvenileHooks()) core::InstallEventHandler(&juvenile, event, core::EventMethod(this, method));
    if (ui::TMasterDetailDataChangeHandler* link = ui::GetMasterDetailHandler(&juvenile)) ownMode_ = link->ChangeMode();
    new ui::TFHDataSetFieldValueChangeNotifier(
        *this, *form.DataSet(), kAccCategory, ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced}),
        [this](ui::TField& category, const core::Variant&, ui::TFieldValueChangeKind) { Follow(category); });
    Follow(form.DataSet()->FieldByName(kAccCategory));
  }
  ~TFHJuvenileDataWithCard() override {
    // The two datasets may go in either order, so each is tested by itself before its hooks are
    // taken off.
    if (ui::TDataSet* card = card_.Get())
      for (const auto& [event, method] : CardHooks()) core::RemoveEventHandler(card, event, core::EventMethod(this, method));
    if (ui::TDataSet* juvenile = juvenile_.Get())
      for (const auto& [event, method] : JuvenileHooks())
        core::RemoveEventHandler(juvenile, event, core::EventMethod(this, method));
  }
  const char* ClassName() const override { return "TFHJuvenileDataWithCard"; }

 private:
  using Hook = std::pair<const char*, void (TFHJuvenileDataWithCard::*)(core::TComEvent&)>;
  // The constructor and the destructor both walk this list, so a hook added here is installed and
  // removed alike. The same holds for JuvenileHooks.
  static std::vector<Hook> CardHooks() {
    return {{ui::evDataSetBeforePost, &TFHJuvenileDataWithCard::OnCardBeforePost},
            {ui::evDataSetAfterPost, &TFHJuvenileDataWithCard::OnCardAfterPost},
            {ui::evDataSetAfterCancel, &TFHJuvenileDataWithCard::OnCardAfterCancel}};
  }
  static std::vector<Hook> JuvenileHooks() {
    return {{ui::evDataSetStateChange, &TFHJuvenileDataWithCard::OnJuvenileStateChange},
            {ui::evDataSetBeforePost, &TFHJuvenileDataWithCard::OnJuvenileBeforePost}};
  }

  void Follow(const ui::TField& category) {
    // The flag is set before the link is touched, and the write, cancel and state handlers below
    // do nothing unless it is set.
    joint_ = prevention::CategoryInGroup(prevention::CardConnection(Form()), category.get_Value(),
                                         kGroupJuvenileCategories);
    ui::TDataSet* juvenile = juvenile_.Get();
    // The mode is derived from the saved one and not from the current one. Going from a juvenile
    // category to another and back therefore restores the link's own bits exactly, and repeated
    // calls change nothing further.
    if (ui::TMasterDetailDataChangeHandler* link = ui::GetMasterDetailHandler(juvenile))
      link->SetChangeMode(joint_ ? ownMode_ & ~(ui::mdcAnyFieldEdited | ui::mdcLinkFieldEdited | ui::mdcEdit) : ownMode_);
  }
  // Insert counts as well, so a row being added is written or dropped with the card just like a
  // changed one.
  static bool Editing(const ui::TDataSet& data) { return data.State() == ui::dsEdit || data.State() == ui::dsInsert; }

  // A record already stored writes its juvenile data before its own post, which drops an
  // edit that changed nothing of the record; a new one after it, once it has its key.
  void OnCardBeforePost(core::TComEvent& event) {
    core::PassEvent(event);
    ui::TDataSet* card = card_.Get();
    // The key tells the two cases apart. With id_PRF set, the juvenile data are posted here, and
    // the call after the card's post finds them no longer in edit. With id_PRF Null this step is
    // skipped and the later call writes them.
    if (card && !card->FieldByName(kAccId).IsNull()) WriteJuvenile();
  }
  void OnCardAfterPost(core::TComEvent& event) {
    core::PassEvent(event);
    WriteJuvenile();
  }
  void WriteJuvenile() {
    ui::TDataSet* juvenile = juvenile_.Get();
    // The state test makes the call harmless when there is nothing pending, which lets both card
    // events use it.
    if (joint_ && juvenile && Editing(*juvenile)) juvenile->Post();
  }
  void OnCardAfterCancel(core::TComEvent& event) {
    core::PassEvent(event);
    ui::TDataSet* juvenile = juvenile_.Get();
    // Outside joint editing a pending edit of the juvenile data is left alone here.
    if (joint_ && juvenile && Editing(*juvenile)) juvenile->Cancel();
  }
  void OnJuvenileStateChange(core::TComEvent& event) {
    core::PassEvent(event);
    ui::TDataSet* card = card_.Get();
    ui::TDataSet* juvenile = juvenile_.Get();
    // State changes that end an edit arrive here too; they are dropped by the Editing test, so
    // posting or cancelling the juvenile data does not reopen the card. A form that may not be
    // edited is not forced into edit either.
    if (!joint_ || !card || !juvenile || !Editing(*juvenile) || !Form().CanEdit()) return;
    // A card already in edit or insert needs no switch, and an empty one has no record to edit.
    if (card->State() == ui::dsBrowse && !card->IsEmpty()) card->Edit();
  }
  // A row added to the juvenile data belongs to the card's record.
  void OnJuvenileBeforePost(core::TComEvent& event) {
    // Unlike the other handlers, this one fills the key before passing the event on, so that those
    // after it see the row complete.
    ui::TDataSet* card = card_.Get();
    ui::TDataSet* juvenile = juvenile_.Get();
    // Only a missing key is filled; a row that already has one keeps it. For a new card this works
    // because its juvenile data are posted after the card, when the key exists.
    if (card && juvenile && juvenile->FieldByName(kAccId).IsNull())
      juvenile->FieldByName(kAccId).set_Value(card->FieldByName(kAccId).get_Value());
    core::PassEvent(event);
  }

  core::TSafeRef<ui::TDataSet> card_;
  core::TSafeRef<ui::TDataSet> juvenile_;
  // The change mode the master link had when this handler was made; Follow puts it back when the
  // category is not juvenile.
  std::uint8_t ownMode_ = ui::kMasterDetailAllChanges;
  // Whether the juvenile data are currently edited together with the card, kept by Follow as the
  // category changes.
  bool joint_ = false;
};

// A supervision section takes data only once the release data are given.
class TFHSection_CheckReleaseDataBeforeInput : public ui::TCommonViewEditFormHandler {
 public:
  // Works in two stages, since the section's rows are not known yet: the section announces a
  // dataset it prepares, and the insert check is then hooked to that dataset.
  TFHSection_CheckReleaseDataBeforeInput(ui::tCommonViewEditForm& form, ui::TSection_Browser& section)
      : ui::TCommonViewEditFormHandler(form) {
    core::InstallEventHandler(&section, ui::evSectionPrepareDataSet,
                              core::EventMethod(this, &TFHSection_CheckReleaseDataBeforeInput::OnPrepareSection));
  }
  const char* ClassName() const override { return "TFHSection_CheckReleaseDataBeforeInput"; }

 private:
  void OnPrepareSection(core::TComEvent& event) {
    core::PassEvent(event);
    auto* rows = event.DataAs<ui::TDataSet>();
    if (!rows) return;
    core::InstallEventHandler(rows, ui::evDataSetBeforeInsert,
                              core::EventMethod(this, &TFHSection_CheckReleaseDataBeforeInput::OnBeforeInsert));
    // A dataset handed over already in insert is past its before-insert event, so the check is
    // made at once.
    if (rows->State() == ui::dsInsert) Check();
  }
  void OnBeforeInsert(core::TComEvent& event) {
    // The check comes before the event is passed on, so a refused insert does not reach the
    // handlers that follow.
    Check();
    core::PassEvent(event);
  }
  void Check() const {
    ui::TDataSet* card = GetDataSet();
    // The release reference is read from the card at each check, so data given in the meantime
    // count immediately. Without a card dataset nothing is refused.
    if (card && card->FieldByName(kAccRelease).IsNull()) throw core::EError(SReleaseDataFirst);
  }
};

// The formal grounds of supervision start on the card's registration date.
class TFHFormalFallUnderAdmSupervisionPresets : public ui::TCommonViewEditFormHandler {
 public:
  // The date reaches a new row by two ways: as a preset asked for by the section's dataset, and by
  // a direct write when the dataset arrives already in insert.
  TFHFormalFallUnderAdmSupervisionPresets(ui::tCommonViewEditForm& form, ui::TSection_Browser& section)
      : ui::TCommonViewEditFormHandler(form) {
    core::InstallEventHandler(&section, ui::evSectionPrepareDataSet,
                              core::EventMethod(this, &TFHFormalFallUnderAdmSupervisionPresets::OnPrepareSection));
  }
  const char* ClassName() const override { return "TFHFormalFallUnderAdmSupervisionPresets"; }

 private:
  void OnPrepareSection(core::TComEvent& event) {
    core::PassEvent(event);
    auto* rows = event.DataAs<ui::TDataSet>();
    if (!rows) return;
    core::InstallEventHandler(rows, ui::evSectionFieldFromMaster,
                              core::EventMethod(this, &TFHFormalFallUnderAdmSupervisionPresets::OnFieldFromMaster));
    core::InstallEventHandler(rows, ui::evDataSetGetFieldPresets,
                              core::EventMethod(this, &TFHFormalFallUnderAdmSupervisionPresets::OnGetPresets));
    // The presets hook was installed just now and may come too late for a row already being
    // inserted. FindField guards rows without the date field, for which FieldByName would not do.
    if (rows->State() == ui::dsInsert && rows->FindField(kAccRegistered))
      rows->FieldByName(kAccRegistered).set_Value(Registered());
  }
  // The registration date is the card's, but stays editable: the section's link does not fix it.
  void OnFieldFromMaster(core::TComEvent& event) {
    auto* question = event.DataAs<ui::TFieldQuestion>();
    if (question && question->Field && core::SameText(question->Field->FieldName(), kAccRegistered)) {
      // The question ends here: it is marked as handled and not passed on, so the answer for this
      // one field is not overruled by the handlers that follow. Questions about other fields go on
      // unchanged.
      question->Answer = false;
      event.Handled = true;
      return;
    }
    core::PassEvent(event);
  }
  void OnGetPresets(core::TComEvent& event) {
    core::PassEvent(event);
    auto* asked = event.DataAs<ui::TNewObjectDefaultsData>();
    if (!asked || !asked->Presets) return;
    // Added after the other handlers had their turn, so this preset stands behind theirs in the
    // list.
    asked->Presets->push_back({kAccRegistered, Registered(), ui::fpkAlways, false, true});
  }
  // Reads the card when asked, so a date changed on the card applies to the rows added afterwards.
  // Without a card dataset the preset is Null.
  core::Variant Registered() const {
    ui::TDataSet* card = GetDataSet();
    return card ? card->FieldByName(kAccRegistered).get_Value() : core::Variant::Null();
  }
};

// The person's sections are read again for each person.
class TFHFromPersonChangeToSections : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHFromPersonChangeToSections(ui::tCommonViewEditForm& form) : ui::TCommonViewEditFormHandler(form) {
    // A section that the form lacks is passed over, so the same list serves forms with fewer
    // sections.
    for (const char* name : {"section_SU_ADM", "section_SU_DOST", "section_O_SOBIT", "section_PROFWORK",
                             "section_O_ORGANZ", "section_O_DOC", "section_OB_P_VN", "section_OB_P_NCK"})
      if (auto* section = form.FindComponentAs<ui::TSection_Browser>(name)) {
        // They list the person's records, not the card's: a new card record need not be stored first.
        section->PostNewMaster = false;
        sections_.emplace_back(section);
      }
    // There is no first refresh here, unlike the handlers that apply their state on construction;
    // the sections are read again from the first change of person on.
    new ui::TFHDataSetFieldValueChangeNotifier(
        *this, *form.DataSet(), kAccPerson, ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced}),
        [this](ui::TField&, const core::Variant&, ui::TFieldValueChangeKind) { Refresh(); });
  }
  const char* ClassName() const override { return "TFHFromPersonChangeToSections"; }

 private:
  void Refresh() {
    // A section may be closed before this handler is; its reference is then null and it is
    // skipped.
    for (const core::TSafeRef<ui::TSection_Browser>& section : sections_)
      if (ui::TSection_Browser* shown = section.Get()) ui::SectionShowRecords(*shown);
  }
  std::vector<core::TSafeRef<ui::TSection_Browser>> sections_;
};

bool ProfAccCategoryIsNegative(ui::TDravoConnection& connection, const ui::TField& category) {
  if (category.IsNull()) return false;
  const dataschema::TFieldValue negative =
      detail::SelectFirstValue(connection, snSPR001, "Негативная", kAccCategory, category.get_Value());
  // A category without a row or without a value in "Негативная" counts as not negative; HasData is
  // tested first so that a missing value is not converted.
  return negative.HasData() && negative.AsVariant().AsBool();
}

}  // namespace

void InstallFormHandlers_ProfAcc(ui::tCommonViewEditForm& form, ui::TRowCommand /*command*/) {
  ui::TDravoConnection& connection = prevention::CardConnection(form);
  // The callback holds the connection by reference, so the connection has to outlive this handler.
  // "Окраска" is enabled for categories that the callback finds negative.
  form.AddHandler(std::make_unique<ui::TFHDependentFieldsEnable>(
      form, kAccCategory, std::vector<std::string>{"Окраска"},
      [&connection](const ui::TField& category) { return ProfAccCategoryIsNegative(connection, category); }));
  new TFHSubdivByEmployee(form, "КодСотрудн", "КодПодразд");
  if (auto* formal = form.FindComponentAs<ui::TSection_Browser>("NZ_FORML"))
    form.AddHandler(std::make_unique<TFHFormalFallUnderAdmSupervisionPresets>(form, *formal));
  // NZ_FORML gets this check in addition to the date presets above; NADZORLC gets the check alone.
  for (const char* name : {"NADZORLC", "NZ_FORML"})
    if (auto* section = form.FindComponentAs<ui::TSection_Browser>(name))
      form.AddHandler(std::make_unique<TFHSection_CheckReleaseDataBeforeInput>(form, *section));
  ui::TFieldInfo preventive;
  preventive.Name = kProphAccountingField;
  preventive.TypeId = "BOOLEAN";
  // "ПрофУчёт" lives in a dataset of its own, apart from the card's, and the two handlers added
  // next share it: one writes the field and the other follows it.
  ui::TDataSet& fields = VirtualDataSet(form, kAccLinkDataSet, {preventive});
  // The value is computed at once, because the constructor of TFHAccountingTypeChange reads it to
  // set the first requirements and the first offer of categories.
  form.AddHandler(std::make_unique<TVFHIsProphAccounting>(form, fields))->SetVirtualFields();
  form.AddHandler(std::make_unique<TFHAccountingTypeChange>(form, fields));
  form.AddHandler(std::make_unique<TProfAccFHPersonChange>(form));
  form.AddHandler(std::make_unique<TFHFromPersonChangeToSections>(form));
  form.AddHandler(std::make_unique<TFHCategoryChange>(form));
  if (auto* relatives = form.FindComponentAs<ui::TTableBrowser>(kAccRelativesBrowser)) relatives->LayoutName = "View";
  if (form.FindComponent("SectionList")) new TFHRelateSectionCustomHandler(form, std::string(snO_LICO), "SectionList");
  prevention::ShowRelationsInBrowser(form, "TableBrowser_Addresses", std::string(snO_LICO), std::string(snO_ADRESS));
  form.AddHandler(std::make_unique<TFHDeleteJuniorPrevAccRecord>(form));
  // After the question, so that data it deletes are not written first.
  if (ui::TDataSet* juvenile = ProfAccJuvenileData(form)) form.AddHandler(std::make_unique<TFHJuvenileDataWithCard>(form, *juvenile));
}

}  // namespace qel
