/*
 * Lets a user choose among several input forms registered for one table. The variants sit in a
 * per-thread registry, while the choice is stored as a program parameter keyed by the table name
 * and read back through the form creation slots. When a card is created, a TCardSelectHandler kept
 * on the row command dataset adds the variants to the card's actions button. Choosing one stores
 * the preference, closes the card and, at an idle moment, runs the same row command again, so the
 * handler has to outlive the card it closes.
 */
#include "qel/core/cardbyuser.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>

#include "core/casefold.h"
#include "core/events.h"
#include "qel/core/programparams.h"
#include "qel/core/qelformcreate.h"
#include "ui/actions.h"
#include "ui/components.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/idleblocker.h"
#include "ui/interaction.h"

namespace qel {

const char* const kCardSelectHandlerAttr = "8ZI8HE8EM";
const char* const kCardVariantFrameAttr = "CL5WK5W3Y";
const char* const kCardVariantImageAttr = "ImageName";
const char* const kCardVariantTickImage = "im_Tick";
const char* const kCardActionsButton = "Button_Actions";
const char* const kFormPreferencesKeyPrefix = "CU.form_preferences";
const char* const SCardVariantsSeparator = "Варианты формы ввода:";
const char* const SCardVariantDefault = "По умолчанию";
const char* const SCardVariantChangeQuestion =
    "Обнаружено, что в форме ввода были произведены изменения.\r\n"
    "Перед использованием другого представления формы ввода следует либо сохранить эти изменения, либо "
    "отказаться от них.\r\n"
    "Нажмите \"Да\", если изменения должны быть сохранены, \"Нет\" - если изменения следует отменить, и "
    "\"Отмена\" для отмены изменения представления формы ввода.";

namespace {

// One table's variants: caption -> frame id.
using TVariantList = std::map<std::string, std::string, core::TextLess>;

// A thread cannot reach the thread_local tables of the others, so a release only raises this
// number, and each thread drops its own tables when it next sees a mismatch. It starts at 1 and a
// thread's copy at 0, so the first access of a thread already synchronizes the two.
std::atomic<std::uint64_t> g_registryGeneration{1};

struct TThreadRegistry {
  std::uint64_t Generation = 0;
  std::unique_ptr<std::map<std::string, TVariantList, core::TextLess>> Tables;
};
thread_local TThreadRegistry t_registry;

// Gives nullptr when create is false and this thread has registered nothing since the last
// release; readers take that as "no variants". Variants registered on one thread are not visible
// on another.
std::map<std::string, TVariantList, core::TextLess>* CardByUserRegistry(bool create) {
  if (t_registry.Generation != g_registryGeneration.load()) {
    t_registry.Tables.reset();
    t_registry.Generation = g_registryGeneration.load();
  }
  if (!t_registry.Tables && create)
    t_registry.Tables = std::make_unique<std::map<std::string, TVariantList, core::TextLess>>();
  return t_registry.Tables.get();
}

// The card's own dataset is asked first; the row command dataset serves only as a fallback.
std::string TableNameOf(ui::TDataSet& cardDataSet, ui::TDataSet& rowCommandDataSet) {
  std::string table;
  if (!ui::TryGetTableName(&cardDataSet, table)) ui::TryGetTableName(&rowCommandDataSet, table);
  return table;
}

// Reuses the button when the form has one; otherwise makes it in Panel_Buttons, or directly on the
// form's root when that panel is absent.
ui::TWActionsButton& ActionsButtonOf(ui::tCommonViewEditForm& form) {
  if (auto* button = form.FindComponentAs<ui::TWActionsButton>(kCardActionsButton)) return *button;
  ui::TComponent* parent = form.FindComponent("Panel_Buttons");
  auto button = std::make_unique<ui::TWActionsButton>(kCardActionsButton);
  button->Align = ui::alLeft;
  return *(parent ? parent : &form.Root())->Add(std::move(button));
}

}  // namespace

// Registering a caption again for the same table replaces its frame id, since both map levels hold
// one entry per key.
void RegisterCardForTable(const std::string& tableName, const std::string& caption, const std::string& frameId) {
  (*CardByUserRegistry(true))[tableName][caption] = frameId;
}

std::vector<std::pair<std::string, std::string>> GetCardVariants(const std::string& tableName) {
  std::vector<std::pair<std::string, std::string>> variants;
  auto* tables = CardByUserRegistry(false);
  if (!tables) return variants;
  auto found = tables->find(tableName);
  if (found == tables->end()) return variants;
  for (const auto& [caption, frame] : found->second) variants.emplace_back(caption, frame);
  return variants;  // the map keeps them sorted by caption
}

void ReleaseCardVariants() {
  ++g_registryGeneration;
  t_registry.Tables.reset();
}

std::string FormPreferenceKey(const std::string& tableName) {
  return std::string(kFormPreferencesKeyPrefix) + "." + tableName;
}

// Without a stored preference frameId is left untouched, so the caller's value stays in force.
bool TryGetCardFrameIDByTableForUser(const std::string& tableName, std::string& frameId) {
  core::Variant value;
  if (!GetProgramParamProvider()->TryGetParam(FormPreferenceKey(tableName), value)) return false;
  frameId = value.AsString();
  return true;
}

TCardSelectHandler::TCardSelectHandler(ui::TDataSet& rowCommandDataSet) : rowCommandDataSet_(rowCommandDataSet) {
  // The idle client starts disabled; Choose enables it once there is a card to reopen.
  idle_ = std::make_unique<core::tIdleClient>([this] { Reopen(); }, false);
  if (ui::TDravoConnection* connection = rowCommandDataSet.GetDBConnection())
    ui::BlockWhileAsyncRequest(*idle_, *connection);
}

TCardSelectHandler::~TCardSelectHandler() {
  // The form may still be alive here, so it must lose its reference to this handler; dropping the
  // idle client then keeps Reopen from being called on a destroyed object.
  HookForm(false);
  idle_.reset();
}

// Asking for the state already in force changes nothing, and without a form the flag falls back to
// false, so callers may unhook without checking first.
void TCardSelectHandler::HookForm(bool hook) {
  ui::tCommonViewEditForm* form = form_.Get();
  if (!form || hook == formHooked_) {
    formHooked_ = hook && form;
    return;
  }
  core::SetupEventHandler(form, core::evObjectDestroying,
                          core::EventMethod(this, &TCardSelectHandler::OnFormDestroying), hook);
  formHooked_ = hook;
}

void TCardSelectHandler::AddButtons(ui::TDataSet& cardDataSet, ui::TRowCommand command,
                                    const std::string& currentFrameId, ui::tCommonViewEditForm& form) {
  const std::string table = TableNameOf(cardDataSet, rowCommandDataSet_);
  const std::vector<std::pair<std::string, std::string>> variants = GetCardVariants(table);
  if (variants.empty()) return;

  // HookForm works on form_, so the old form is unhooked before the pointer changes and the new
  // one hooked after it.
  HookForm(false);
  form_ = &form;
  cardDataSet_ = &cardDataSet;
  command_ = command;
  tableName_ = table;
  // Stays empty when the current frame is not a registered variant: with the single variant F1 and
  // a card shown from F9, the default item gets the tick, because its frame id is empty as well.
  shownFrameId_.clear();
  for (const auto& variant : variants)
    if (variant.second == currentFrameId) shownFrameId_ = currentFrameId;
  HookForm(true);

  ui::TWActionsButton& button = ActionsButtonOf(form);
  auto* separator = button.Add(std::make_unique<ui::TActionComponent>("CardVariants"));
  separator->Caption = SCardVariantsSeparator;
  separator->Enabled = false;

  auto addItem = [&](int number, const std::string& caption, const std::string& frameId) {
    auto* item = button.Add(std::make_unique<ui::TActionComponent>("CardVariant_" + std::to_string(number)));
    item->Caption = caption;
    item->set_Attr(kCardVariantFrameAttr, core::Variant(frameId));
    if (frameId == shownFrameId_) item->set_Attr(kCardVariantImageAttr, core::Variant(kCardVariantTickImage));
    core::InstallEventHandler(item, ui::evActionExecute, core::EventMethod(this, &TCardSelectHandler::OnItemExecute));
  };
  // The empty frame id stands for the default form; Choose deletes the stored preference for it
  // instead of saving a value.
  addItem(0, SCardVariantDefault, "");
  int number = 0;
  for (const auto& [caption, frameId] : variants) addItem(++number, caption, frameId);
}

void TCardSelectHandler::OnItemExecute(core::TComEvent& event) {
  event.Handled = true;
  auto* data = event.DataAs<ui::TActionEvent>();
  if (!data || !data->Action) return;
  Choose(data->Action->get_Attr(kCardVariantFrameAttr).AsString());
}

void TCardSelectHandler::Choose(const std::string& frameId) {
  if (frameId == shownFrameId_) return;
  // With an edit in progress, Yes posts it and No goes on without posting; any other answer
  // returns before the preference or the card is touched. An exception from Post leaves both as
  // they were, too.
  if (ui::TDataSet* card = cardDataSet_.Get(); card && (card->State() == ui::dsEdit || card->State() == ui::dsInsert)) {
    const int answer = ui::MessageDlg(ui::mtConfirmation, SCardVariantChangeQuestion,
                                      {ui::mrYes, ui::mrNo, ui::mrCancel}, ui::mrCancel);
    if (answer != ui::mrYes && answer != ui::mrNo) return;
    if (answer == ui::mrYes) card->Post();
  }
  const std::string key = FormPreferenceKey(tableName_);
  if (frameId.empty())
    GetProgramParamProvider()->DeleteParam(key);
  else
    GetProgramParamProvider()->SetParam(key, core::Variant(frameId));
  shownFrameId_ = frameId;
  // The handler outlives the form it closes: it opens the card again.
  HookForm(false);
  // The hook is off by now: otherwise the destruction of the form would reach OnFormDestroying
  // with reopening_ false, and the handler would delete itself before the idle client is enabled
  // below.
  if (ui::tCommonViewEditForm* form = form_.Get()) form->CloseCard(ui::mrCancel);
  idle_->SetEnabled(true);
}

void TCardSelectHandler::Reopen() {
  // Switched off first, so one choice leads to one reopening even if idle moments occur while the
  // command runs.
  idle_->SetEnabled(false);
  // The card opened now may close (and free its form) before the command returns; this
  // handler then stays on its dataset until the next card or the dataset's end.
  reopening_ = true;
  // The command can end with this handler destroyed along with its dataset, so members are touched
  // afterwards, on the normal and the exception path alike, only while the token is alive.
  std::weak_ptr<void> alive = AliveToken();
  try {
    ui::PerformRowCommand(rowCommandDataSet_, command_);
  } catch (...) {
    if (!alive.expired()) {
      reopening_ = false;
      idle_->SetEnabled(false);
    }
    throw;
  }
  if (!alive.expired()) reopening_ = false;
}

void TCardSelectHandler::OnFormDestroying(core::TComEvent& event) {
  // Events from an object other than the current form are ignored. For the current one the flag
  // and pointer are simply cleared, and while Reopen is still on the stack the handler is kept,
  // since Reopen goes on using its members.
  if (event.EventObject != form_.Get()) return;
  formHooked_ = false;
  form_.Clear();
  if (!reopening_) FreeSelf();
}

void TCardSelectHandler::FreeSelf() {
  // The attribute is given up before the delete, so the dataset keeps no pointer to a freed
  // object; the comparison leaves another handler in that place alone. Callers must not touch
  // members after this call.
  if (rowCommandDataSet_.get_AttrObject(kCardSelectHandlerAttr) == this)
    rowCommandDataSet_.ExtractAttrObject(kCardSelectHandlerAttr);
  delete this;
}

void AddCardSelectButtons(ui::TDataSet& rowCommandDataSet, ui::TDataSet& cardDataSet, ui::TRowCommand command,
                          const std::string& currentFrameId, ui::tCommonViewEditForm& form) {
  // Tested before a handler is made, so a table without variants leaves nothing behind on the
  // dataset.
  if (GetCardVariants(TableNameOf(cardDataSet, rowCommandDataSet)).empty()) return;
  auto* handler = dynamic_cast<TCardSelectHandler*>(rowCommandDataSet.get_AttrObject(kCardSelectHandlerAttr));
  if (!handler) {
    handler = new TCardSelectHandler(rowCommandDataSet);
    rowCommandDataSet.set_Attr(kCardSelectHandlerAttr, handler, true);
  }
  handler->AddButtons(cardDataSet, command, currentFrameId, form);
}

void RegisterCardByUser() {
  TFormCreateSlots& slots = FormCreateSlots();
  slots.TryGetCardFrameIDByTableForUser = TryGetCardFrameIDByTableForUser;
  slots.AddCardSelectButtons = [](ui::TDataSet& cardDataSet, ui::TDataSet* source, const std::string& frameId,
                                  ui::TRowCommand command, ui::tCommonViewEditForm* form) {
    // Without a source dataset the card's own dataset takes the role of the row command dataset,
    // and so carries the handler.
    if (form) AddCardSelectButtons(source ? *source : cardDataSet, cardDataSet, command, frameId, *form);
  };
}

}  // namespace qel
