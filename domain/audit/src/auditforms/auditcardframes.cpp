/*
 * Ties the audit cards to three application events: a card is created around the frame listed for
 * its table, a prepared form gets the handlers its table calls for, and a dataset derived from an
 * AU_RPT one gets the duration field. Cards with sections share one handler class driven by static
 * tables, where a section is a component name plus a function that builds its row condition from
 * the card's key. InstallAuditCardFrames hooks or unhooks the whole set with a single flag.
 */
#include <memory>
#include <string>
#include <vector>

#include "core/casefold.h"
#include "core/events.h"
#include "core/saferef.h"
#include "qel/audit/auditforms.h"
#include "qel/core/datasetrequests.h"
#include "sqlmodel/fluent.h"
#include "ui/card.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/field.h"
#include "ui/objectderived.h"
#include "auditforms/objectcodecards.h"
#include "auditforms/recordfollower.h"
#include "ui/section.h"
#include "ui/tablebrowser.h"

namespace qel {

namespace {

using namespace stmtree;

struct TAuditCardFrame {
  const char* Table;
  const char* Frame;
};

// A table absent from this list gets an empty frame name, and OnCreateAuditCard then leaves the
// card to the other handlers of the event.
constexpr TAuditCardFrame kAuditCardFrames[] = {
    {"AU_CARD", kAuditCardFrameAU_CARD},   {"AU_EXPRT", kAuditCardFrameAU_EXPRT},
    {"AU_RPT", kAuditCardFrameAU_RPT},     {"AUDIT_EV", kAuditCardFrameAUDIT_EV},
    {"AURPTOBJ", kAuditCardFrameAURPTOBJ}, {"IDENTIF", kAuditCardFrameIDENTIF},
    {"STAT_REG", kAuditCardFrameSTAT_REG}, {"AU_SIGN", kAuditCardFrameAU_SIGN},
};

const char* const kSectionRequest = "AuditCardSection";
const char* const kSectionsAttr = "TFHAuditCardSections";

// The condition on a section's table (alias "t") that keeps the rows linked to the card's key.
using TSectionCondition = IPredicatePtr (*)(const core::Variant& key);

// Condition is a plain function pointer, so a builder can hold no state: what varies between calls
// has to come from the key.
struct TAuditSection {
  const char* Name;
  TSectionCondition Condition;
};

// Field is a template argument, which cannot be a string literal; that is why the column names
// below are constexpr arrays with names of their own. FieldIsKey<fEvent> yields the condition
// t.Событие = key.
template <const char* Field>
IPredicatePtr FieldIsKey(const core::Variant& key) {
  return Compare(QRName("t", Field), coEqual, Value(key));
}
constexpr char fEvent[] = "Событие";
constexpr char fAuditEvent[] = "КодСобАуд";
constexpr char fReportRun[] = "КодПротОтч";
constexpr char fIdentification[] = "КодИдентиф";
constexpr char fStation[] = "КодРегСтан";

// The events of the other column of the rows whose column `from` holds the key.
IPredicatePtr EventIn(const char* table, const char* from, const char* to, const core::Variant& key) {
  // For PreviousEvent this reads: t.КодСобАуд in (select l.ПредшСобыт from AU_EXPRT l where
  // l.Событие = key). The alias "l" keeps the inner table apart from the section's own "t".
  return QRName("t", fAuditEvent)
      ->In(QuerySelect()->Column(QRName("l", to))->From(table, "l")->Where(Compare(QRName("l", from), coEqual,
                                                                                   Value(key))));
}
// The two functions walk the same AU_EXPRT link in opposite directions; swapping `from` and `to`
// turns one into the other.
IPredicatePtr PreviousEvent(const core::Variant& key) { return EventIn("AU_EXPRT", "Событие", "ПредшСобыт", key); }
IPredicatePtr FollowingEvents(const core::Variant& key) {
  return EventIn("AU_EXPRT", "ПредшСобыт", "Событие", key);
}
// A link counts from both ends: an AU_RELAT row joining events 5 and 9 lists 9 on the card of 5,
// and 5 on the card of 9.
IPredicatePtr LinkedSessions(const core::Variant& key) {
  return Or({EventIn("AU_RELAT", "КодСобАуд", "КодСвязСеанс", key),
             EventIn("AU_RELAT", "КодСвязСеанс", "КодСобАуд", key)});
}

// Name has to match a section component of the frame; a name the form does not have is skipped
// when the handler is built.
const std::vector<TAuditSection> kAuditEventSections = {
    {"Section_AU_RPT", FieldIsKey<fEvent>},       {"Section_AU_EXPRT", FieldIsKey<fEvent>},
    {"Section_PrevEvent", PreviousEvent},         {"Section_NextEvent", FollowingEvents},
    {"Section_AU_SIGN", FieldIsKey<fAuditEvent>}, {"Section_AU_DSK", FieldIsKey<fAuditEvent>},
    {"Section_AU_CARD", FieldIsKey<fEvent>},      {"Section_LinkedSessions", LinkedSessions},
    {"Section_AU_JRNUSREQ", FieldIsKey<fEvent>},
};
const std::vector<TAuditSection> kReportRunSections = {{"Section_AURPTOBJ", FieldIsKey<fReportRun>}};
const std::vector<TAuditSection> kIdentificationSections = {{"Section_AUDIT_EV", FieldIsKey<fIdentification>}};
const std::vector<TAuditSection> kStationSections = {{"Section_IDENTIF", FieldIsKey<fStation>}};

// KeyField is read from the card's row, and its value goes to the conditions, which may compare it
// with a column of another name: the AUDIT_EV key КодСобАуд is matched with Событие in several
// sections.
struct TAuditSectionCard {
  const char* Table;
  const char* KeyField;
  const std::vector<TAuditSection>* Sections;
};
const TAuditSectionCard kAuditSectionCards[] = {
    {"AUDIT_EV", fAuditEvent, &kAuditEventSections},
    {"AU_RPT", fReportRun, &kReportRunSections},
    {"IDENTIF", fIdentification, &kIdentificationSections},
    {"STAT_REG", fStation, &kStationSections},
};

// The sections of an audit card list the rows linked to the card's key, read again each time
// the record is prepared. The handler lives with the card and goes off the dataset's controller
// (which outlives the card) with it.
class TFHAuditCardSections : public auditforms::TFHFollowRecord {
 public:
  // The closing Prepare fills the sections at once, so sections_ must be complete before it runs.
  // `card` is needed only during construction: the key field's name and the conditions are copied
  // out of it.
  TFHAuditCardSections(ui::tCommonViewEditForm& form, const TAuditSectionCard& card)
      : auditforms::TFHFollowRecord(form), keyField_(card.KeyField) {
    for (const TAuditSection& spec : *card.Sections)
      if (auto* section = form.FindComponentAs<ui::TSection_Browser>(spec.Name))
        sections_.push_back({core::TSafeRef<ui::TSection_Browser>(section), spec.Condition});
    Prepare();
  }
  const char* ClassName() const override { return "TFHAuditCardSections"; }

 private:
  struct TShownSection {
    core::TSafeRef<ui::TSection_Browser> Section;
    TSectionCondition Condition;
  };
  void Prepare() override {
    ui::TDataSet* card = GetDataSet();
    ui::TDravoConnection* connection = GetConnection();
    // Without an open card dataset there is no key to read, and the sections stay as they are.
    if (!card || !connection || !card->Active()) return;
    ui::TField* keyField = card->FindField(keyField_);
    // An empty card still goes on, with a null key, so its sections are refreshed too and do not
    // keep the rows of the record shown before.
    const core::Variant key = keyField && !card->IsEmpty() ? keyField->get_Value() : core::Variant::Null();
    for (TShownSection& shown : sections_) {
      ui::TSection_Browser* section = shown.Section.Get();
      // The safe reference is checked on each pass because a section may be gone before this
      // handler is.
      if (!section) continue;
      // A section's dataset is made on the first pass and handed over to the section; later passes
      // reuse it and change only its condition.
      if (!section->DataSet()) {
        std::unique_ptr<ui::TDataSet> rows = ui::CreateDataSet(*connection, section->TableName);
        ui::SectionPrepareDataSet(*section, *rows);
        section->SetDataSet(std::move(rows));
      }
      ui::TDataSet& rows = *section->DataSet();
      // Closed before the condition changes, since rows already open belong to the former key.
      if (rows.Active()) rows.Close();
      AddDataSetCondition(rows, kSectionRequest, shown.Condition(key));
      ui::SectionShowRecords(*section);
    }
  }

  std::string keyField_;
  std::vector<TShownSection> sections_;
};

// "KBLJZL3XK": the card of an audit table is built around its own frame.
void OnCreateAuditCard(void*, core::TComEvent& event) {
  auto* data = event.DataAs<ui::TCreateDataChangeFormEvent>();
  const std::string frame = data->DataSet ? AuditCardFrame(data->DataSet->GetTableName()) : std::string();
  // An empty frame stands both for an event without a dataset and for a table outside the list, so
  // below this line data->DataSet is known to be set.
  if (frame.empty()) return core::PassEvent(event);
  // The frame of a report run shows its duration, whichever way its dataset was made.
  if (core::SameTextLatin(data->DataSet->GetTableName(), "AU_RPT")) AttachAuditDurationField(*data->DataSet);
  // Built after the duration field is attached, so that the frame's controls can find the field in
  // the dataset.
  data->Form = ui::BuildDataChangeForm(*data->DataSet, data->Source, frame, data->RowCommand);
  // If no form came out, the event stays unhandled.
  event.Handled = data->Form != nullptr;
}

// "AAUJ6K6D5": the handlers of the object-code cards and the sections of the audit cards that
// have some.
void OnPrepareAuditCard(void*, core::TComEvent& event) {
  // Passed on first, so the other handlers have dealt with the form before the audit handlers are
  // attached to it.
  core::PassEvent(event);
  ui::tCommonViewEditForm* form = event.DataAs<ui::TPrepareFormEvent>()->Form;
  if (!form || !form->DataSet()) return;
  const std::string table = form->DataSet()->GetTableName();
  if (core::SameTextLatin(table, "AURPTOBJ")) return auditforms::AttachObjectCodeVisualiser(*form);
  if (core::SameTextLatin(table, "AU_SIGN")) return auditforms::AttachExitInAccObjectTable(*form);
  // No return here, unlike the two tables above: AUDIT_EV also has an entry in kAuditSectionCards
  // and must reach the loop.
  if (core::SameTextLatin(table, "AUDIT_EV")) AttachAuditContentActions(*form);
  for (const TAuditSectionCard& card : kAuditSectionCards)
    if (core::SameTextLatin(table, card.Table)) {
      form->set_Attr(kSectionsAttr, new TFHAuditCardSections(*form, card), true);
      return;
    }
}

// "JL26W518S": a dataset derived from an AU_RPT dataset shows the duration of its runs.
void OnAuditObjectDerived(void*, core::TComEvent& event) {
  core::PassEvent(event);
  auto* derived = event.DataAs<ui::TObjectDerivedData>();
  auto* source = dynamic_cast<ui::TDataSet*>(derived->Source);
  auto* dataSet = dynamic_cast<ui::TDataSet*>(derived->Object);
  // The table is tested on the source, while the field goes to the derived dataset. Either cast
  // gives null when the object is not a dataset, and then nothing is attached.
  if (source && dataSet && core::SameTextLatin(source->GetTableName(), "AU_RPT")) AttachAuditDurationField(*dataSet);
}

}  // namespace

std::string AuditCardFrame(const std::string& table) {
  for (const TAuditCardFrame& entry : kAuditCardFrames)
    if (core::SameTextLatin(table, entry.Table)) return entry.Frame;
  return {};
}

// The same flag must reach every registration, InstallAuditBinData included, so that a call with
// false undoes a call with true.
void InstallAuditCardFrames(bool install) {
  core::SetupAppEventHandler(ui::evCreateDataChangeForm, core::ProcToEventHandler(&OnCreateAuditCard), install);
  core::SetupAppEventHandler(ui::evPrepareForm, core::ProcToEventHandler(&OnPrepareAuditCard), install);
  core::SetupAppEventHandler(ui::evObjectDerived, core::ProcToEventHandler(&OnAuditObjectDerived), install);
  InstallAuditBinData(install);
}

}  // namespace qel
