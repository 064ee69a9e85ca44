/*
 * Handles the offender of an administrative protocol card: the kind of object it is, the identity
 * document and address that may be chosen, and the linked bringing-in rows when it changes. The
 * installation function at the end puts factories into the shared slots, and these attach handlers
 * to a card or to a choice control. Several handlers turn the category field into an
 * accounting-object table through GetDisturberTableByCategory, which caches per database link, and
 * then branch on person or organisation. The document and address choices list relation rows while
 * their fields hold the key of the related record, so value lookups are redirected.
 */
#include "qel/admpractice/admprotocoldisturber.h"

#include <map>
#include <memory>
#include <string>

#include "core/casefold.h"
#include "core/events.h"
#include "core/exceptions.h"
#include "qel/admpractice/admprotocolcardslots.h"
#include "qel/core/accobjectcategories.h"
#include "qel/core/datasetrequests.h"
#include "qel/core/qeldbc.h"
#include "qel/core/qeldbo.h"
#include "qel/core/relations.h"
#include "qel/core/sectionhandlers.h"
#include "sqlmodel/fluent.h"
#include "triggers/triggerdatasets.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dblink.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/fieldnotifier.h"
#include "ui/fieldvalidator.h"
#include "ui/interaction.h"
#include "ui/objectchoice.h"
#include "ui/recordcontroller.h"
#include "ui/selector.h"
#include "ui/tablebrowser.h"

namespace qel {

using namespace stmtree;

const char* const SDisturberBringingInQuestion =
    "Этот адмпротокол свзан с доставлением. При изменении нарушителя связь с досталвлением будет удалена. Изменить "
    "нарушителя?";
const char* const SIdentityDocumentRefused =
    "Данный тип документа не может быть выбран в качестве удостоверения личности при составлении протокола.";

namespace {

// Reason under which "УдостЛичн" is disabled for an organisation.
const char* const kIdentityCardReason = "K19NYK4DA";
// Attribute of a choice browser's dataset: its rows are relations shown for a choice.
const char* const kChoiceRelationsAttr = "13PD2EVRG";
// Also the name of the card component: the TFHDisturberAndCategory constructor throws without it,
// while BringingInCheck merely skips the refresh.
const char* const kBringingInSection = "DOST_ADM";

// The category -> table cache of one database link.
class TCacheHolder : public core::TWBaseClass {
 public:
  const char* ClassName() const override { return "TCacheHolder"; }
  // Keyed by category number. An empty table name is stored as well, so a category without a table
  // is queried once per link and not on each call.
  std::map<std::int64_t, std::string> Tables;
};

// A category without a usable value becomes 0, which LookUpTable answers with an empty name
// without querying.
std::int64_t CategoryNumber(const core::Variant& category) {
  return detail::HasValue(category, "INTEGER") ? category.AsInt64() : 0;
}

// Goes from the category to its object category in S_NARADM and from there to a table name. An
// empty result means that no table is known: category 0, no such row, or a null object category.
std::string LookUpTable(ui::TDravoConnection& connection, std::int64_t category) {
  if (category == 0) return {};
  auto row = ui::CreateDataSetSelector(connection, std::string(snS_NARADM), {"КатгОбъект"},
                                       {{"Категория", core::Variant(category)}});
  if (row->IsEmpty() || row->FieldByName("КатгОбъект").IsNull()) return {};
  return AccObjectTableNameByCategory(connection,
                                      static_cast<std::uint8_t>(row->FieldByName("КатгОбъект").AsInteger()));
}

// Passes the choice's lookup of its value's record on with another table and key field,
// put back afterwards whatever happens.
void PassWithTableAndKey(core::TComEvent& event, ui::TDBObjectChoice* choice, const std::string& table,
                         const std::string& key) {
  // With the choice gone there is nothing to redirect, but the event must still reach the
  // remaining handlers.
  if (!choice) {
    core::PassEvent(event);
    return;
  }
  // Copies are needed because the members are overwritten next. Both the normal and the
  // exceptional exit restore them; otherwise the choice would go on working with the record's
  // table instead of the relation it lists.
  const std::string savedTable = choice->TableName;
  const std::string savedKey = choice->KeyField;
  choice->TableName = table;
  choice->KeyField = key;
  try {
    core::PassEvent(event);
  } catch (...) {
    choice->TableName = savedTable;
    choice->KeyField = savedKey;
    throw;
  }
  choice->TableName = savedTable;
  choice->KeyField = savedKey;
}

// Fails with the component's name in the message, so a card laid out without a needed control is
// noticed when the handler is set up and not at some later null pointer.
ui::TComponent& RequiredComponent(ui::tCommonViewEditForm& form, const std::string& name) {
  ui::TComponent* component = form.FindComponent(name);
  if (!component) throw core::EWException("В форме карточки адмпротокола нет компонента \"" + name + "\"");
  return *component;
}

}  // namespace

// Looks in the link's cache first and queries only on a miss. For example, the first call with
// category 3 runs LookUpTable and stores the name under 3; the second finds it in Tables. A
// connection without a link has no place for the cache and is queried each time.
std::string GetDisturberTableByCategory(ui::TDravoConnection& connection, const core::Variant& category) {
  const std::int64_t number = CategoryNumber(category);
  ui::TDBLink* link = ui::GetDBLink(&connection);
  if (!link) return LookUpTable(connection, number);
  auto& cache =
      ui::LinkObject<TCacheHolder>(*link, kDisturberTableCacheAttr, [] { return std::make_unique<TCacheHolder>(); });
  auto found = cache.Tables.find(number);
  if (found == cache.Tables.end()) found = cache.Tables.emplace(number, LookUpTable(connection, number)).first;
  return found->second;
}

// ---- section context

namespace {

// Searches the component tree depth first for a section browser. Datasets are compared by address,
// so another browser over the same table does not count.
bool DisturberShowsInSection(ui::TComponent& component, const ui::TDataSet* dataSet) {
  if (auto* section = dynamic_cast<ui::TSection_Browser*>(&component); section && section->DataSet() == dataSet)
    return true;
  for (ui::TComponent* child : component.Children())
    if (DisturberShowsInSection(*child, dataSet)) return true;
  return false;
}

}  // namespace

// Finds the object card from whose section the protocol card was opened: from the dataset to its
// card, to that card's source dataset, then through the open cards to the one displaying this
// source. The first such card decides; if it shows neither a person nor an organisation, the
// result is false. The category is written only when the result is true.
bool TryGetSectionObjectCategory(ui::TDataSet& dataSet, int& category) {
  ui::tCommonViewEditForm* card = ui::TryFindDataChangeForm(&dataSet);
  ui::TDataSet* source = card ? card->SourceDataSet() : nullptr;
  ui::TDravoConnection* connection = dataSet.GetDBConnection();
  if (!source || !connection) return false;
  for (ui::tCommonViewEditForm* owner : ui::OpenCards()) {
    // The protocol card itself is passed over, so that only another card can count as the owner.
    if (owner == card || !DisturberShowsInSection(owner->Root(), source)) continue;
    std::string objectName;
    if (!ui::TryGetTableName(owner->DataSet(), objectName)) return false;
    if (!core::SameText(objectName, "OBJECT_PERSON") && !core::SameText(objectName, "OBJECT_ORGANIZATION"))
      return false;
    std::string table;
    if (!TryGetTableNameByDBObjectName(objectName, table)) return false;
    category = AccObjectCategory(*connection, table);
    return true;
  }
  return false;
}

// Offers only those categories whose object category matches the card the protocol was opened
// from. When there is no such card, the choice stays unrestricted and its component is not even
// looked up.
void RestrictDisturberCategory(ui::tCommonViewEditForm& card) {
  int category = 0;
  ui::TDataSet* data = card.DataSet();
  if (!data || !TryGetSectionObjectCategory(*data, category)) return;
  auto* choice = dynamic_cast<ui::TDBObjectChoice*>(&RequiredComponent(card, "DBEditFrame_DisturberCategory"));
  if (!choice) return;
  choice->SetRequest("8YQTAD85N", detail::FieldEquals(*data->GetDBConnection(), snS_NARADM, "t", "КатгОбъект",
                                                      core::Variant(category)));
}

// ---- TFHDisturberAndCategory

TFHDisturberAndCategory::TFHDisturberAndCategory(ui::tCommonViewEditForm& form)
    : TCommonViewEditFormHandler(form),
      personFrame_(&RequiredComponent(form, "DBEditFrame_Disturber_Person")),
      organisationFrame_(&RequiredComponent(form, "DBEditFrame_Disturber_Organization")) {
  // The section's dataset is handed over when it is prepared, which may be after this constructor.
  // The guarded reference makes the callback do nothing once the handler has been destroyed.
  ui::TComponent& section = RequiredComponent(form, kBringingInSection);
  if (auto* browser = dynamic_cast<ui::TSection_Browser*>(&section))
    new TFHPrepareSectionDataSet(*browser, [guard = core::TSafeRef<TFHDisturberAndCategory>(this)](ui::TDataSet& data) {
      if (TFHDisturberAndCategory* self = guard.Get()) self->WatchBringingInDataSet(data);
    });
  ui::TDataSourceComponent& source = *form.MainDataSource();
  // Record replacement is watched too, because another record may have an offender of the other
  // kind and the visible frame must follow. OnCategoryChange limits the question and the clearing
  // of fields to real edits.
  new ui::TFHDataSetFieldValueChangeNotifier(
      *this, source, "Категория", ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced}),
      [this](ui::TField& field, const core::Variant& old, ui::TFieldValueChangeKind kind) {
        OnCategoryChange(field, old, kind);
      });
  // Only edits count here: loading another record also changes the offender, but must not raise
  // the question about linked rows.
  new ui::TFHDataSetFieldValueChangeNotifier(
      *this, source, "КодОбъекта", ui::FieldChangeKinds({ui::fvcEdited}),
      [this](ui::TField& field, const core::Variant& old, ui::TFieldValueChangeKind kind) {
        OnOffenderChange(field, old, kind);
      });
  // The notifiers report changes only, so a card opened on an already active dataset gets its
  // first visible frame here.
  if (ui::TDataSet* data = GetDataSet(); data && data->Active() && GetConnection())
    ShowOffenderKind(GetDisturberTableByCategory(*GetConnection(), data->FieldByName("Категория").get_Value()));
}

// Can be called repeatedly with the same dataset. The list of watched datasets keeps a second
// handler from being installed, which would run the save twice for one insert.
void TFHDisturberAndCategory::WatchBringingInDataSet(ui::TDataSet& dataSet) {
  for (const auto& seen : watched_)
    if (seen.Get() == &dataSet) return;
  watched_.emplace_back(&dataSet);
  core::InstallEventHandler(
      &dataSet, ui::evDataSetBeforeInsert,
      core::TEventHandler([guard = core::TSafeRef<TFHDisturberAndCategory>(this)](core::TComEvent& event) {
        // The other handlers go first; if one of them stops the insert by throwing, the protocol
        // is not posted.
        core::PassEvent(event);
        if (TFHDisturberAndCategory* self = guard.Get()) self->SaveBeforeNewLink();
      }));
  // If the insert has already begun, its before-insert event is past, so the save is made up for
  // at once.
  if (dataSet.State() == ui::dsInsert) SaveBeforeNewLink();
}

// Linked rows refer to the protocol by "КодАдмНар.", so pending changes are posted before a row is
// added. In any state but edit or insert there is nothing to post.
void TFHDisturberAndCategory::SaveBeforeNewLink() {
  ui::TDataSet* data = GetDataSet();
  if (data && (data->State() == ui::dsEdit || data->State() == ui::dsInsert)) data->Post();
}

// A person table shows the person frame and enables the identity document; an organisation table
// shows the other frame and disables the document. Any other name, the empty one included, hides
// both frames.
void TFHDisturberAndCategory::ShowOffenderKind(const std::string& table) {
  const bool person = core::SameText(table, snO_LICO);
  personFrame_->Visible = person;
  organisationFrame_->Visible = core::SameText(table, snO_ORGANZ);
  if (ui::TDataSetRecordController* controller = GetRecordController())
    controller->SetFieldEnabled(this, kIdentityCardReason, "УдостЛичн", person);
}

// Writes a field without the change handlers taking it for a user's edit: both return at once
// while the flag is set. The flag must also be reset when the write throws, as otherwise all later
// changes would go unchecked.
void TFHDisturberAndCategory::PutBack(ui::TField& field, const core::Variant& value) {
  reentry_ = true;
  try {
    field.set_Value(value);
  } catch (...) {
    reentry_ = false;
    throw;
  }
  reentry_ = false;
}

// Compares tables, not categories: switching between two categories that both map to the person
// table leaves the offender and the document alone. When an edit changes the table, the linked
// rows are dealt with first, and a refusal restores the old category before anything else has been
// touched.
void TFHDisturberAndCategory::OnCategoryChange(ui::TField& field, const core::Variant& oldValue,
                                               ui::TFieldValueChangeKind kind) {
  if (reentry_) return;
  ui::TDravoConnection* connection = GetConnection();
  if (!connection) return;
  const std::string oldTable = GetDisturberTableByCategory(*connection, oldValue);
  const std::string newTable = GetDisturberTableByCategory(*connection, field.get_Value());
  if (core::SameText(oldTable, newTable)) return;
  const bool edited = kind == ui::fvcEdited;
  ui::TDataSet& data = field.DataSet();
  // A category filled in for the first time replaces nothing, so it brings neither the question
  // nor the clearing of the offender.
  if (edited && detail::HasValue(oldValue, field.DataType())) {
    if (!BringingInCheck()) {
      PutBack(field, oldValue);
      return;
    }
    // The old key belongs to another table and cannot stay. Clearing it through PutBack keeps
    // OnOffenderChange from asking about the same rows again.
    PutBack(data.FieldByName("КодОбъекта"), core::Variant::Null());
  }
  ShowOffenderKind(newTable);
  // Only a person has an identity document here. A record replacement must not reach this line,
  // since it would alter a record that was merely loaded.
  if (edited && !core::SameText(newTable, snO_LICO)) data.FieldByName("УдостЛичн").Clear();
}

// The linked rows alone decide whether the user is asked, even if the offender was empty before. A
// refusal writes the old value back under the flag, so this handler does not start over.
void TFHDisturberAndCategory::OnOffenderChange(ui::TField& field, const core::Variant& oldValue,
                                               ui::TFieldValueChangeKind) {
  if (reentry_) return;
  if (!BringingInCheck()) PutBack(field, oldValue);
}

// True means that the change may go on: either nothing is linked, or the user agreed and the
// linked rows have been deleted. A protocol without a key cannot have linked rows and passes
// without a query. The deletion is part of the check itself and does not wait for the protocol to
// be posted, so call this only when the change is really about to happen.
bool TFHDisturberAndCategory::BringingInCheck() {
  if (reentry_) return true;
  ui::TDataSet* data = GetDataSet();
  ui::TDravoConnection* connection = GetConnection();
  if (!data || !connection) return true;
  const ui::TField& protocol = data->FieldByName("КодАдмНар.");
  if (protocol.IsNull()) return true;
  std::unique_ptr<ui::TDataSet> links = detail::OpenTableRows(
      *connection, snDOST_ADM, detail::FieldEquals(*connection, snDOST_ADM, "t", "КодАдмНар.", protocol.get_Value()));
  if (links->IsEmpty()) return true;
  if (ui::MessageDlg(ui::mtConfirmation, SDisturberBringingInQuestion, {ui::mrYes, ui::mrNo}, ui::mrYes) != ui::mrYes)
    return false;
  // Each deletion shrinks the set, so emptiness ends the loop and no step to the next row is
  // needed.
  links->First();
  while (!links->IsEmpty()) links->Delete();
  // The rows were deleted through a separate dataset, so an open section would go on showing them
  // until it is queried again.
  if (auto* section = dynamic_cast<ui::TTableBrowser*>(Form().FindComponent(kBringingInSection)))
    if (ui::TDataSet* shown = section->DataSet(); shown && shown->Active()) shown->Requery();
  return true;
}

// ---- TFHAdmProtocol_DisturberInfo

std::string TFHAdmProtocol_DisturberInfo::GetDisturberTableName() const {
  ui::TDataSet* data = GetDataSet();
  if (!data) return {};
  return GetDisturberTableByCategory(Connection(), data->FieldByName("Категория").get_Value());
}

// The address was chosen for the former offender, so it is emptied once the base class has filled
// in the new one.
void TFHAdmProtocol_DisturberInfo::SetDisturberInfo(ui::TField& field) {
  TFHAdmProtocolBring_DisturberInfo::SetDisturberInfo(field);
  field.DataSet().FieldByName("АдрНаруш").Clear();
}

// Adds to the base setup a listener that passes each edited address key to SetAddressInfo. Record
// replacement is not watched, so merely loading a protocol does not trigger it.
void TFHAdmProtocol_DisturberInfo::Setup() {
  TFHAdmProtocolBring_DisturberInfo::Setup();
  new ui::TFHDataSetFieldValueChangeNotifier(*this, *Form().MainDataSource(), "АдрНаруш",
                                             ui::FieldChangeKinds({ui::fvcEdited}),
                                             [this](ui::TField& field, const core::Variant&,
                                                    ui::TFieldValueChangeKind) { SetAddressInfo(field.get_Value()); });
}

// ---- identity document

TChoiceHIdentityCard::TChoiceHIdentityCard(ui::TDBObjectChoice& choice) : choice_(&choice) {
  // The handler is created with a bare new and kept by no owner, so its lifetime is tied to the
  // choice here.
  core::CloseSelf(this, &choice);
  core::InstallEventHandler(&choice, ui::evChoicePrepareChoiceBrowser,
                            core::EventMethod(this, &TChoiceHIdentityCard::OnPrepareBrowser));
  core::InstallEventHandler(&choice, ui::evChoiceValidateField,
                            core::EventMethod(this, &TChoiceHIdentityCard::OnValidateChosen));
  core::InstallEventHandler(&choice, ui::evChoiceValueRecord,
                            core::EventMethod(this, &TChoiceHIdentityCard::OnValueRecord));
}

// The field holds the document itself, not the relation the choice lists.
void TChoiceHIdentityCard::OnValueRecord(core::TComEvent& event) {
  PassWithTableAndKey(event, choice_.Get(), std::string(snO_DOC), "КодДокум");
}

// Marks the browser's rows as relations and attaches a handler to their dataset, so that cards
// opened from this list show the relation read-only.
void TChoiceHIdentityCard::OnPrepareBrowser(core::TComEvent& event) {
  auto* payload = static_cast<ui::TPrepareChoiceBrowserEvent*>(event.Data);
  if (!payload || !payload->Browser || !payload->Browser->DataSet()) return;
  ui::TDataSet& rows = *payload->Browser->DataSet();
  rows.AddAttr(kChoiceRelationsAttr, core::Variant(true));
  new TDSHRelationNotEditable(rows);
}

// The chosen row is a relation whose "Связь к" holds the document key. The document's type is read
// first, then looked up in the identity document group. A missing document, an empty type and a
// type outside the group are all refused with the same message.
void TChoiceHIdentityCard::OnValidateChosen(core::TComEvent& event) {
  auto* payload = static_cast<ui::TChoiceValidateFieldEvent*>(event.Data);
  if (!payload || !payload->Chosen) return;
  ui::TDravoConnection* connection = payload->Chosen->GetDBConnection();
  core::Contract(connection != nullptr, "Набор данных выбора не связан с соединением");
  const core::Variant document = payload->Chosen->FieldByName("Связь к").get_Value();
  auto type = ui::CreateDataSetSelector(*connection, std::string(snO_DOC), {"ТипДокум"}, {{"КодДокум", document}});
  // The order of the conditions matters: the second query uses the type and may run only once a
  // non-null type has been found.
  const bool identity = !type->IsEmpty() && !type->FieldByName("ТипДокум").IsNull() &&
                        !ui::CreateDataSetSelector(*connection, std::string(snGR_DOC), {"ТипДокум"},
                                                   {{"ТипДокум", type->FieldByName("ТипДокум").get_Value()},
                                                    {"КодГрупДок", core::Variant(kIdentityDocumentGroup)}})
                             ->IsEmpty();
  if (!identity) throw ui::EAbortValidation(SIdentityDocumentRefused);
}

// The cards to be made read-only are opened later and are unknown now, so the handler listens to
// the whole application and sorts them out in OnCardPrepared.
TDSHRelationNotEditable::TDSHRelationNotEditable(ui::TDataSet& dataSet) : dataSet_(&dataSet) {
  core::CloseSelf(this, &dataSet);
  core::InstallAppEventHandler(ui::evDataChangeFormPrepared,
                               core::EventMethod(this, &TDSHRelationNotEditable::OnCardPrepared));
}

// The application does not end with this dataset, so the registration must be withdrawn here;
// otherwise later cards would call a destroyed object.
TDSHRelationNotEditable::~TDSHRelationNotEditable() {
  core::RemoveAppEventHandler(ui::evDataChangeFormPrepared,
                              core::EventMethod(this, &TDSHRelationNotEditable::OnCardPrepared));
}

void TDSHRelationNotEditable::OnCardPrepared(core::TComEvent& event) {
  auto* payload = static_cast<ui::TDataChangeFormPreparedEvent*>(event.Data);
  if (!payload || !payload->Form || !dataSet_.Get()) return;
  // A card concerns this handler if it was opened from the watched dataset or works on it
  // directly; either match is enough.
  if (payload->Form->SourceDataSet() != dataSet_.Get() && payload->DataSet != dataSet_.Get()) return;
  if (payload->Form->FindComponent("DataSource_A_RELAT"))
    ui::NotifyEditFormReadOnly(*payload->Form, true, "DataSource_A_RELAT");
}

// ---- address

namespace {

const char* const kAddressFrame = "DBEditFrame_DisturberAddress";
// The same key is used for the request set on the choice and for the condition added to its
// prepared dataset.
const char* const kAddressRequest = "8AVLIJUO1";
const char* const kAddressTypeRequest = "13BMFDUTD";
// Mark of a dataset shown by the address choice: cards opened from it restrict the type.
const char* const kAddressChoiceContextAttr = "2MKH5F5OH";

// Empty until a callback is installed. Calling an empty std::function throws, so test it before
// use.
std::function<void(core::TWBaseClass&, const std::string&)>& RelationTableSetter() {
  static std::function<void(core::TWBaseClass&, const std::string&)> setter;
  return setter;
}

// Any table but the person one, an empty name included, falls into the organisation group.
int AddressRelationGroup(const std::string& offenderTable) {
  return core::SameText(offenderTable, snO_LICO) ? kPersonAddressRelationGroup : kOrganisationAddressRelationGroup;
}

// alias.ТипСвязи is a type of the relation group.
IPredicatePtr TypeInGroup(ui::TDravoConnection& connection, const std::string& alias, int group) {
  // The alias must be that of the outer relation table. EXISTS only tests membership, so a type
  // listed more than once in the group does not duplicate relation rows.
  return Exists(QuerySelect()
                    ->Column(QRName("g", "ТипСвязи"))
                    ->From(std::string(snGR_RELAT), "g")
                    ->Where(And({Compare(QRName("g", "ТипСвязи"), coEqual, QRName(alias, "ТипСвязи")),
                                 detail::FieldEquals(connection, snGR_RELAT, "g", "ГрСвязей", core::Variant(group))})));
}

}  // namespace

// Passing an empty function switches the callback off, since the category listener tests it before
// calling.
void SetDisturberAddressRelationTableSetter(std::function<void(core::TWBaseClass&, const std::string&)> setter) {
  RelationTableSetter() = std::move(setter);
}

TFHDisturberAddress::TFHDisturberAddress(ui::tCommonViewEditForm& form, core::TWBaseClass* relationControl)
    : TCommonViewEditFormHandler(form), relationControl_(relationControl) {
  // Both a missing frame and a frame of another type end the construction with an exception, so
  // later code need only allow for the choice being destroyed.
  auto* choice = dynamic_cast<ui::TDBObjectChoice*>(&RequiredComponent(form, kAddressFrame));
  if (!choice) throw core::EWException(std::string("Компонент \"") + kAddressFrame + "\" не является выбором записи");
  choice_ = choice;
  ui::TDataSourceComponent& source = *form.MainDataSource();
  new ui::TFHDataSetFieldValueChangeNotifier(
      *this, source, "Категория", ui::FieldChangeKinds({ui::fvcEdited, ui::fvcRecordReplaced}),
      [this](ui::TField&, const core::Variant&, ui::TFieldValueChangeKind) {
        // The relation control is optional. It is told the new table before the address request is
        // rebuilt, and an unknown category counts as an organisation.
        if (relationControl_ && RelationTableSetter()) {
          ui::TDataSet* data = GetDataSet();
          const std::string table =
              GetDisturberTableByCategory(*GetConnection(), data->FieldByName("Категория").get_Value());
          RelationTableSetter()(*relationControl_,
                                std::string(core::SameText(table, snO_LICO) ? snO_LICO : snO_ORGANZ));
        }
        Restrict();
      });
  // The request follows the offender of the current record.
  new ui::TFHDataSetFieldValueChangeNotifier(
      *this, source, "КодОбъекта", ui::FieldChangeKinds({ui::fvcEdited}),
      [this](ui::TField&, const core::Variant&, ui::TFieldValueChangeKind) { Restrict(); });
  core::InstallEventHandler(choice, ui::evChoiceDataSetPrepared,
                            core::EventMethod(this, &TFHDisturberAddress::OnChoiceDataSet));
  // Covers the record that is already loaded, for which no change will be reported.
  Restrict();
}

// The handler belongs to the card, but this registration sits on the choice. If the choice has
// gone first, there is nothing left to remove.
TFHDisturberAddress::~TFHDisturberAddress() {
  if (ui::TDBObjectChoice* choice = choice_.Get())
    core::RemoveEventHandler(choice, ui::evChoiceDataSetPrepared,
                             core::EventMethod(this, &TFHDisturberAddress::OnChoiceDataSet));
}

// Selects relation rows whose offender field equals the protocol's offender and whose type is in
// the address group for that kind of offender. The field name depends on the table: for a person
// it is the one linking persons to addresses, otherwise the one linking organisations. A null
// result means that no condition can be built yet, for instance while the category is empty, and
// callers must test for it.
stmtree::IPredicatePtr TFHDisturberAddress::AddressRequest() {
  ui::TDataSet* data = GetDataSet();
  ui::TDravoConnection* connection = GetConnection();
  if (!data || !connection || !data->Active()) return nullptr;
  const ui::TField& category = data->FieldByName("Категория");
  if (category.IsNull()) return nullptr;
  const std::string table = GetDisturberTableByCategory(*connection, category.get_Value());
  const std::string objectField =
      GetRelFieldFrom(*connection, core::SameText(table, snO_LICO) ? snO_LICO : snO_ORGANZ, snO_ADRESS);
  return And(
      {detail::FieldEquals(*connection, snA_RELAT, "t", objectField, data->FieldByName("КодОбъекта").get_Value()),
       TypeInGroup(*connection, "t", AddressRelationGroup(table))});
}

// When no request can be built, the choice keeps the one it has.
void TFHDisturberAddress::Restrict() {
  ui::TDBObjectChoice* choice = choice_.Get();
  if (!choice) return;
  if (stmtree::IPredicatePtr request = AddressRequest()) choice->SetRequest(kAddressRequest, request);
}

// The other handlers finish preparing the dataset first. The condition is then built afresh, so it
// matches the category and offender at this moment.
void TFHDisturberAddress::OnChoiceDataSet(core::TComEvent& event) {
  core::PassEvent(event);
  auto* prepared = event.DataAs<ui::TChoiceDataSetEvent>();
  if (!prepared || !prepared->DataSet) return;
  if (stmtree::IPredicatePtr request = AddressRequest())
    AddDataSetCondition(*prepared->DataSet, kAddressRequest, request);
}

// Listens to the choice and to the whole application. OnPrepareBrowser marks the dataset of the
// choice browser, and OnCardPrepared later recognises cards opened from that browser by the mark.
TChoiceH_DisturberAddress::TChoiceH_DisturberAddress(ui::tCommonViewEditForm& form, ui::TDBObjectChoice& choice)
    : TCommonViewEditFormHandler(form), choice_(&choice) {
  core::CloseSelf(this, &choice);
  core::InstallEventHandler(&choice, ui::evChoicePrepareChoiceBrowser,
                            core::EventMethod(this, &TChoiceH_DisturberAddress::OnPrepareBrowser));
  core::InstallAppEventHandler(ui::evDataChangeFormPrepared,
                               core::EventMethod(this, &TChoiceH_DisturberAddress::OnCardPrepared));
  core::InstallEventHandler(&choice, ui::evChoiceValueRecord,
                            core::EventMethod(this, &TChoiceH_DisturberAddress::OnValueRecord));
}

// The field holds the address itself, not the relation the choice lists.
void TChoiceH_DisturberAddress::OnValueRecord(core::TComEvent& event) {
  PassWithTableAndKey(event, choice_.Get(), std::string(snO_ADRESS), "КодАдреса");
}

// The application-wide registration has to be withdrawn by hand, for the application goes on
// preparing cards after this handler is gone.
TChoiceH_DisturberAddress::~TChoiceH_DisturberAddress() {
  core::RemoveAppEventHandler(ui::evDataChangeFormPrepared,
                              core::EventMethod(this, &TChoiceH_DisturberAddress::OnCardPrepared));
}

void TChoiceH_DisturberAddress::OnPrepareBrowser(core::TComEvent& event) {
  auto* payload = static_cast<ui::TPrepareChoiceBrowserEvent*>(event.Data);
  if (!payload || !payload->Browser || !payload->Browser->DataSet()) return;
  ui::TDataSet& rows = *payload->Browser->DataSet();
  rows.AddAttr(kChoiceRelationsAttr, core::Variant(true));
  rows.AddAttr(kAddressChoiceContextAttr, core::Variant(true));
}

// Limits the relation type on a card opened from the address browser to the address group of the
// current offender. With a person as offender, only types in kPersonAddressRelationGroup are
// offered. The protocol card itself and cards whose source dataset lacks the mark are left alone.
void TChoiceH_DisturberAddress::OnCardPrepared(core::TComEvent& event) {
  core::PassEvent(event);
  auto* payload = static_cast<ui::TDataChangeFormPreparedEvent*>(event.Data);
  if (!payload || !payload->Form || payload->Form == &Form()) return;
  ui::TDataSet* source = payload->Form->SourceDataSet();
  if (!source || !source->HasAttr(kAddressChoiceContextAttr)) return;
  auto* typeChoice = dynamic_cast<ui::TDBObjectChoice*>(payload->Form->FindEditFrame("ТипСвязи"));
  ui::TDataSet* data = GetDataSet();
  ui::TDravoConnection* connection = GetConnection();
  if (!typeChoice || !data || !connection) return;
  const std::string table = GetDisturberTableByCategory(*connection, data->FieldByName("Категория").get_Value());
  typeChoice->SetRequest(kAddressTypeRequest, TypeInGroup(*connection, "t", AddressRelationGroup(table)));
}

// ---- installation

void InstallAdmProtocolDisturberInfo(ui::tCommonViewEditForm& card, ui::TRowCommand command) {
  TFHAdmProtocolBring_DisturberInfo::Create<TFHAdmProtocol_DisturberInfo>(card, command);
}

// Fills or empties the same five slots and touches no others. A slot added to one branch needs its
// counterpart in the other, or it would survive an uninstall.
void InstallAdmProtocolDisturberHandlers(bool install) {
  TAdmProtocolCardSlots& slots = AdmProtocolCardSlots();
  if (!install) {
    slots.DisturberCategoryRestriction = nullptr;
    slots.DisturberAndCategory = nullptr;
    slots.AdmProtocolDisturberInfo = nullptr;
    slots.IdentityCardChoice = nullptr;
    slots.DisturberAddress = nullptr;
    return;
  }
  slots.DisturberCategoryRestriction = RestrictDisturberCategory;
  slots.DisturberAndCategory = [](ui::tCommonViewEditForm& card) {
    card.AddHandler(std::make_unique<TFHDisturberAndCategory>(card));
  };
  slots.AdmProtocolDisturberInfo = InstallAdmProtocolDisturberInfo;
  // The choice handler ties itself to the choice, which is why the result of new is not kept.
  slots.IdentityCardChoice = [](ui::tCommonViewEditForm&, ui::TDBObjectChoice& choice) {
    new TChoiceHIdentityCard(choice);
  };
  // Two handlers share the work: the first, owned by the card, decides which relations are listed;
  // the second redirects the value lookup and limits the type on cards opened from the browser.
  slots.DisturberAddress = [](ui::tCommonViewEditForm& card, ui::TDBObjectChoice& choice,
                              core::TWBaseClass* relationControl) {
    card.AddHandler(std::make_unique<TFHDisturberAddress>(card, relationControl));
    new TChoiceH_DisturberAddress(card, choice);
  };
}

}  // namespace qel
