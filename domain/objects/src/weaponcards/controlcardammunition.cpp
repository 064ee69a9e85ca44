#include "weaponcards/controlcardammunition.h"

#include <memory>
#include <string>
#include <vector>

#include "cardutils/editifbrowsing.h"
#include "weaponcards/controlcardfields.h"
#include "core/events.h"
#include "core/saferef.h"
#include "qel/core/qeldbc.h"
#include "qel/core/selectfirst.h"
#include "qel/core/triggerattributes.h"
#include "ui/dataset.h"
#include "ui/application.h"
#include "ui/field.h"
#include "ui/fieldvalidator.h"
#include "ui/interaction.h"
#include "ui/masterdetail.h"
#include "ui/recorddouble.h"
#include "ui/recordcontroller.h"
#include "ui/rowcommand.h"
#include "ui/tablebrowser.h"
#include "qel/objects/addresscard.h"

namespace qel::controlcard {

namespace {

constexpr const char* kAmmunitionLink = "VFLink_SU_AMMUN";
constexpr const char* kDyeBrowser = "TableBrowser_Dye";
constexpr const char* kOperationsBrowser = "TableBrowser_KAR_OPR";
// What the card hands its save trigger: the ammunition details when they changed, the
// appearance text when it changed.
constexpr const char* kAmmunitionDetailsAttr = "3NYS6GU0F65616CMEM";
constexpr const char* kAppearanceTextAttr = "F9956A5IN";

constexpr const char* kAmmunitionKey = "КодБоеприп";
constexpr const char* kMarking = "Маркировка";
constexpr const char* kCount = "Кол-во";
constexpr const char* kSubstance = "ВидВещ-ва";
constexpr const char* kWeight = "Вес (г.)";
constexpr const char* kCondition = "КодСостОрж";
constexpr const char* kAppearance = "ВнешнийВид";
// The details in the order the save trigger reads them.
const char* const kDetailFields[] = {kMarking, kCount, kSubstance, kWeight, kCondition};

// The key of the card a new card was copied from, kept on the copy's dataset (the copy
// itself has no key yet).
constexpr const char* kCopiedCardAttr = "KART_OR_CopiedCard";

void OnRecordDouble(void*, core::TComEvent& event) {
  core::PassEvent(event);
  auto* doubled = event.DataAs<ui::TRecordDoubleEvent>();
  if (!doubled || !doubled->Source || !doubled->DataSet || doubled->DataSet->GetTableName() != snKART_OR) return;
  const ui::TField* source = doubled->Source->FindField(kCardKey);
  doubled->DataSet->set_Attr(kCopiedCardAttr, source ? source->get_Value() : core::Variant());
}

// The row command that deletes; the browsers save the card before any other.
constexpr int kDeleteCommand = 3;

int KindOf(const core::Variant& kind) { return kind.IsEmptyOrNull() ? 1 : static_cast<int>(kind.AsInt64()); }
bool IsAmmunitionKind(int kind) { return kind >= 2 && kind <= 4; }

ui::TFieldInfoList AmmunitionFields() {
  auto field = [](const char* name, const char* type, int size = 0) {
    ui::TFieldInfo info;
    info.Name = name;
    info.TypeId = type;
    info.Size = size;
    info.Caption = name;
    return info;
  };
  return {field(kMarking, "STRING", 100), field(kCount, "INTEGER"),       field(kSubstance, "STRING", 100),
          field(kWeight, "FLOAT"),        field(kAppearance, "STRING", 2000), field(kCondition, "INTEGER")};
}

// A new card written provisionally; a refusal is shown as the controller's post shows it,
// and the row command that needed the card ends silently.
void PrePostCard(ui::TDataSet& card) {
  try {
    ui::CreateRecordController(card).PrePost();
  } catch (const ui::EAbortValidation& refused) {
    ui::MessageDlg(ui::mtWarning, refused.what());
    throw ui::EAbort();
  }
}

// The card is written before a row that refers to it is made: provisionally while it is
// new, for good otherwise (and then edited on).
void SaveCard(ui::TDataSet& card) {
  ui::TDataSetRecordController& controller = ui::CreateRecordController(card);
  if (card.State() == ui::dsInsert) {
    PrePostCard(card);
    return;
  }
  if (card.State() != ui::dsEdit) return;
  card.ForceModified();
  if (!controller.Post()) throw ui::EAbort();
  card.Edit();
}

// Installs method on the "I4ZRV03PO" of a browser's dataset for the handler's life.
template <class H>
void OnBrowserCommand(ui::tCommonViewEditForm& form, const char* browserName, H* handler,
                      void (H::*method)(core::TComEvent&)) {
  auto* browser = form.FindComponentAs<ui::TTableBrowser>(browserName);
  if (browser && browser->DataSet())
    core::InstallEventHandler(browser->DataSet(), ui::evPrepareRowCommandDataSet, core::EventMethod(handler, method));
}

// The browser shows the rows of the card's record only. readOnPost false: a post of the
// card leaves the rows to the card's own refresh of its browsers.
void ShowCardRowsOnly(ui::tCommonViewEditForm& form, const char* browserName, bool readOnPost) {
  auto* browser = form.FindComponentAs<ui::TTableBrowser>(browserName);
  ui::TDataSet* card = form.DataSet();
  if (!browser || !browser->DataSet() || !card || !browser->DataSet()->FindField(kCardKey)) return;
  ui::TMasterDetailDataChangeHandler& link = ui::AttachMasterDetail(*browser->DataSet(), *card, {kCardKey}, {kCardKey});
  if (!readOnPost) link.SetChangeMode(link.ChangeMode() & ~(ui::mdcPost | ui::mdcEdit | ui::mdcAnyFieldEdited));
}

}  // namespace

// ---- the virtual record

class TVFH_SU_AMMUN : public ui::TVirtualFieldsHandler {
 public:
  TVFH_SU_AMMUN(ui::tCommonViewEditForm& form, ui::TDataSet& ammunition)
      : ui::TVirtualFieldsHandler(form), ammunition_(&ammunition) {
    if (ui::TDataSet* card = GetDataSet())
      core::InstallEventHandler(card, ui::evDataSetAfterPost, core::EventMethod(this, &TVFH_SU_AMMUN::OnPosted));
  }
  const char* ClassName() const override { return "TVFH_SU_AMMUN"; }

  void SetVirtualFields() override {
    ui::TDataSet* card = GetDataSet();
    ui::TDataSet* ammunition = ammunition_.Get();
    ui::TDravoConnection* connection = GetConnection();
    if (!card || !ammunition || !ammunition->Active() || !connection) return;
    std::vector<std::string> fields = {kAmmunitionKey};
    fields.insert(fields.end(), std::begin(kDetailFields), std::end(kDetailFields));
    bool found = false;
    const std::vector<dataschema::TFieldValue> row =
        detail::SelectFirstRow(*connection, snSU_AMMUN, fields, kCardKey, SourceCardKey(*card), &found);
    EditIfBrowsing(*ammunition);
    for (const ui::TFieldInfo& info : AmmunitionFields()) ammunition->FieldByName(info.Name).Clear();
    if (found) {
      for (std::size_t i = 0; i < std::size(kDetailFields); ++i)
        if (row[i + 1].HasData()) ammunition->FieldByName(kDetailFields[i]).set_Value(row[i + 1].AsVariant());
      const dataschema::TFieldValue text =
          detail::SelectFirstValue(*connection, snAMM_TXT, kAppearance, kAmmunitionKey, row[0].AsVariant());
      if (text.HasData()) ammunition->FieldByName(kAppearance).set_Value(text.AsVariant());
    }
    Remember();
  }

  // The card writes no ammunition itself: its save trigger does, from what is handed here.
  void SetFromVirtualFields() override {
    ui::TDataSet* card = GetDataSet();
    ui::TDataSet* ammunition = ammunition_.Get();
    if (!card || !ammunition || !ammunition->Active()) return;
    ui::CreateRecordController(*ammunition).ValidateRecord();
    bool detailsChanged = false;
    core::VariantArray details;
    for (const char* field : kDetailFields) {
      const core::Variant value = ammunition->FieldByName(field).get_Value();
      detailsChanged = detailsChanged || Changed(field, value);
      details.push_back(value);
    }
    if (detailsChanged)
      card->set_Attr(kAmmunitionDetailsAttr, core::Variant(details));
    else
      card->set_Attr(kAmmunitionDetailsAttr, core::Variant::Null());
    const core::Variant text = ammunition->FieldByName(kAppearance).get_Value();
    const bool textChanged = Changed(kAppearance, text);
    card->set_Attr(kAppearanceTextAttr,
                   textChanged ? core::Variant(text.IsEmptyOrNull() ? std::string() : text.AsString()) : core::Variant::Null());
    // What changed lives in the virtual record only: the card's record is written all the
    // same, so that its trigger gets it.
    if ((detailsChanged || textChanged) && card->State() == ui::dsEdit) card->ForceModified();
  }

 private:
  // What the virtual record holds counts as stored.
  void Remember() {
    filled_.clear();
    if (ui::TDataSet* ammunition = ammunition_.Get())
      for (const ui::TFieldInfo& info : AmmunitionFields())
        filled_.push_back(ammunition->FieldByName(info.Name).get_Value());
  }
  // The save trigger has written what was handed to it.
  void OnPosted(core::TComEvent& event) {
    core::PassEvent(event);
    Remember();
  }
  // A copy shows the ammunition of the card it was copied from.
  core::Variant SourceCardKey(const ui::TDataSet& card) const {
    if (Form().RowCommand() == ui::rcCopy && card.State() == ui::dsInsert) return card.get_Attr(kCopiedCardAttr);
    return card.FieldByName(kCardKey).get_Value();
  }
  bool Changed(const char* field, const core::Variant& value) const {
    const ui::TFieldInfoList fields = AmmunitionFields();
    for (std::size_t i = 0; i < fields.size() && i < filled_.size(); ++i)
      if (fields[i].Name == field)
        return filled_[i].IsEmptyOrNull() ? !value.IsEmptyOrNull() : value.IsEmptyOrNull() || !(filled_[i] == value);
    return true;
  }

  core::TSafeRef<ui::TDataSet> ammunition_;
  std::vector<core::Variant> filled_;
};

namespace {

// ---- the fields a kind of card requires

class TFV_SU_AMMUN : public ui::TFieldValidator {
 public:
  TFV_SU_AMMUN(ui::TDataSetRecordController& controller, ui::TDataSet& card)
      : TFieldValidator(controller), card_(&card) {}
  const char* ClassName() const override { return "TFV_SU_AMMUN"; }
  void DoValidateField(ui::TField& field, bool inserting, bool onLeave) override {
    TFieldValidator::DoValidateField(field, inserting, onLeave);
    ui::TDataSet* card = card_.Get();
    if (!card || !card->Active() || !card->FindField(kKind)) return;
    const int kind = KindOf(card->FieldByName(kKind).get_Value());
    const std::string& name = field.FieldName();
    const bool required = (kind == 2 && (name == kMarking || name == kCount)) ||
                          ((kind == 3 || kind == 4) && (name == kSubstance || name == kWeight));
    if (required) ui::TRequiredFieldValidator::ValidateField(field);
  }

 private:
  core::TSafeRef<ui::TDataSet> card_;
};

// ---- a colouring of the ammunition names the card's ammunition row

class TFHDyePreset : public ui::TCommonViewEditFormHandler {
 public:
  explicit TFHDyePreset(ui::tCommonViewEditForm& form) : TCommonViewEditFormHandler(form) {
    OnBrowserCommand(form, kDyeBrowser, this, &TFHDyePreset::OnPrepareCommand);
  }
  const char* ClassName() const override { return "TFHDyePreset"; }

 private:
  void OnPrepareCommand(core::TComEvent& event) {
    core::PassEvent(event);
    auto* prepared = event.DataAs<ui::TPrepareRowCommandDataSetEvent>();
    ui::TDataSet* card = GetDataSet();
    ui::TDravoConnection* connection = GetConnection();
    if (!prepared || !prepared->DataSet || !card || !connection) return;
    if (prepared->RowCommand != ui::rcCopy && prepared->RowCommand != ui::rcInsert) return;
    const ui::TField& kind = card->FieldByName(kKind);
    if (IsAmmunitionKind(KindOf(kind.get_Value()))) {
      if (card->State() == ui::dsInsert) {
        PrePostCard(*card);
      } else {
        const core::Variant old = kind.OldValue();
        if (!old.IsEmptyOrNull() && !IsAmmunitionKind(static_cast<int>(old.AsInt64()))) SaveCard(*card);
      }
    }
    ammunitionKey_ = detail::SelectFirstValue(*connection, snSU_AMMUN, kAmmunitionKey, kCardKey,
                                              card->FieldByName(kCardKey).get_Value())
                         .AsVariant();
    // The presets are the row-command dataset's controller's.
    ui::CreateRecordController(*prepared->DataSet);
    // A dataset prepared again keeps one hook.
    core::RemoveEventHandler(prepared->DataSet, ui::evDataSetGetFieldPresets,
                             core::EventMethod(this, &TFHDyePreset::OnGetPresets));
    core::InstallEventHandler(prepared->DataSet, ui::evDataSetGetFieldPresets,
                              core::EventMethod(this, &TFHDyePreset::OnGetPresets));
  }
  // The row belongs to the card's ammunition: its key is fixed, on a copy too.
  void OnGetPresets(core::TComEvent& event) {
    core::PassEvent(event);
    auto* asked = event.DataAs<ui::TNewObjectDefaultsData>();
    ui::TDataSet* card = GetDataSet();
    if (!asked || !asked->Presets || !card || !card->Active()) return;
    asked->Presets->push_back({kCardKey, card->FieldByName(kCardKey).get_Value(), ui::fpkFixed, true, true});
    asked->Presets->push_back({kAmmunitionKey, ammunitionKey_, ui::fpkFixed, true, true});
  }

  core::Variant ammunitionKey_;
};

// ---- an operation of the card is made on the saved card

class TFHOperationBrowserHandler : public ui::TCommonViewEditFormHandler {
 public:
  TFHOperationBrowserHandler(ui::tCommonViewEditForm& form, TVFH_SU_AMMUN* ammunition)
      : TCommonViewEditFormHandler(form), ammunition_(ammunition) {
    OnBrowserCommand(form, kOperationsBrowser, this, &TFHOperationBrowserHandler::OnPrepareCommand);
    if (auto* browser = form.FindComponentAs<ui::TTableBrowser>(kOperationsBrowser))
      core::InstallEventHandler(browser, ui::evPerformRowCommand,
                                core::EventMethod(this, &TFHOperationBrowserHandler::OnPerformed));
  }
  const char* ClassName() const override { return "TFHOperationBrowserHandler"; }

 private:
  void OnPrepareCommand(core::TComEvent& event) {
    core::PassEvent(event);
    auto* prepared = event.DataAs<ui::TPrepareRowCommandDataSetEvent>();
    ui::TDataSet* card = GetDataSet();
    if (prepared && card && prepared->RowCommand != kDeleteCommand) SaveCard(*card);
  }
  // An operation may change the card's ammunition: the virtual record is read again.
  void OnPerformed(core::TComEvent& event) {
    core::PassEvent(event);
    auto* performed = event.DataAs<ui::TPerformRowCommandEvent>();
    if (performed && performed->RowCommand != kDeleteCommand && ammunition_) ammunition_->SetVirtualFields();
  }

  // Owned by the same card, freed with it.
  TVFH_SU_AMMUN* ammunition_;
};

}  // namespace

bool HasAmmunition(const ui::TDataSet& card) {
  const ui::TField* kind = card.FindField(kKind);
  return kind && IsAmmunitionKind(KindOf(kind->get_Value()));
}

TVFH_SU_AMMUN* InstallAmmunitionRecord(ui::tCommonViewEditForm& form) {
  ui::TDataSet* card = form.DataSet();
  if (!card || !card->FindField(kCardKey) || !form.FindComponent(kAmmunitionLink)) return nullptr;
  ui::TDataSet& ammunition = VirtualDataSet(form, kAmmunitionLink, AmmunitionFields());
  TVFH_SU_AMMUN* handler = form.AddHandler(std::make_unique<TVFH_SU_AMMUN>(form, ammunition));
  if (card->Active()) handler->SetVirtualFields();
  ui::CreateValidator<TFV_SU_AMMUN>(ui::CreateRecordController(ammunition), *card);
  return handler;
}

void InstallCopiedCardWatch(bool install) {
  core::SetupAppEventHandler(ui::evRecordDoubleExcludedFields, core::ProcToEventHandler(OnRecordDouble), install);
}

void InstallDyePreset(ui::tCommonViewEditForm& form) {
  ShowCardRowsOnly(form, kDyeBrowser, true);
  form.AddHandler(std::make_unique<TFHDyePreset>(form));
}

void InstallOperationBrowserHandler(ui::tCommonViewEditForm& form, TVFH_SU_AMMUN* ammunition) {
  ShowCardRowsOnly(form, kOperationsBrowser, false);
  form.AddHandler(std::make_unique<TFHOperationBrowserHandler>(form, ammunition));
}

}  // namespace qel::controlcard
