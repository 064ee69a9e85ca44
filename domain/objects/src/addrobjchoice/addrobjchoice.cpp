/*
 * Fits an object choice for settlements or streets so that it offers only rows with a name of its
 * kind, and turns typed search text into patterns for the name fields. Start hooks the handler to
 * the choice; from then on the opening of a browser and the changes of its column filters update
 * two flags, and ApplyBaseRequest sets or removes the base request by them. The two derived
 * classes differ in the name fields they supply. A handler is made through Attach, which calls
 * Start once the object is complete.
 */
#include "qel/objects/addrobjchoice.h"

#include "core/casefold.h"
#include "core/exceptions.h"
#include "core/events.h"
#include "sqlmodel/fluent.h"
#include "ui/components.h"
#include "ui/dataset.h"
#include "ui/dbformutils.h"
#include "ui/objectchoice.h"
#include "ui/tablebrowser.h"

namespace qel {

const char* const kFIASObjectsRequestName = "L35ZD9NGG";
const char* const kFIASObjectsRequestParam = "P1";

namespace {

constexpr const char* kFormalNameColumn = "FORMALNAME";
constexpr const char* kFullNameColumn = "ПолнНазвОб";

// Spaces of text become "*": each word is looked for in turn.
std::string SpacesToWildcards(std::string text) {
  for (char& c : text)
    if (c == ' ') c = '*';
  return text;
}

}  // namespace

TChHFIAS_SelectObject::TChHFIAS_SelectObject(ui::TDBObjectChoice& choice) : choice_(&choice) {}

// Kept apart from the constructor because ApplyBaseRequest asks the derived class for its field
// name, and that call would not reach the derived class while the base part is still being built.
void TChHFIAS_SelectObject::Start() {
  ui::TDBObjectChoice& choice = *choice_.Get();
  core::CloseSelf(this, &choice);
  core::InstallEventHandler(&choice, ui::evChoicePrepareChoiceBrowser,
                            core::EventMethod(this, &TChHFIAS_SelectObject::OnPrepareBrowser));
  ApplyBaseRequest();
}

void TChHFIAS_SelectObject::ApplyBaseRequest() {
  ui::TDBObjectChoice* choice = choice_.Get();
  if (!choice) return;
  // A filter on either name column takes the place of the base request. The request returns when
  // both flags are false again, so clearing one filter while the other still holds a value does
  // not bring it back.
  if (formalNameFiltered_ || fullNameFiltered_) {
    choice->RemoveRequest(kFIASObjectsRequestName);
    return;
  }
  // A request already in place is left alone, together with the current value of its parameter.
  if (choice->GetRequest(kFIASObjectsRequestName)) return;
  // The rows that have a name of this kind: settlements, or streets. The storage keeps an
  // absent name as its empty text (a blank), which "%" matches as well.
  using namespace stmtree;
  const IQualifiedFieldPtr name = QRName("t", FieldName(1));
  const auto text = [](const char* value) { return Value(core::Variant(std::string(value)), "STRING"); };
  choice->SetRequest(kFIASObjectsRequestName,
                     And({name->Like(Parameter(kFIASObjectsRequestParam, text("%"))),
                          Compare(name, coNotEqual, text(" ")), Compare(name, coNotEqual, text(""))}));
  choice->SetRequestParam(kFIASObjectsRequestName, kFIASObjectsRequestParam, core::Variant(std::string("%")));
}

// A newly opened browser is taken to have no column filters, so both flags are reset and the base
// request is put back before the browser's fields are checked.
void TChHFIAS_SelectObject::OnPrepareBrowser(core::TComEvent& event) {
  core::PassEvent(event);
  auto* prepare = event.DataAs<ui::TPrepareChoiceBrowserEvent>();
  if (!prepare || !prepare->Browser) return;
  browser_ = core::TSafeRef<ui::TTableBrowser>(prepare->Browser);
  formalNameFiltered_ = false;
  fullNameFiltered_ = false;
  ApplyBaseRequest();
  // The browser's dataset is a table dataset of ADDROBJ: both name fields must be there for
  // the search to look in them.
  if (ui::TDataSet* rows = prepare->Browser->DataSet())
    if (const dataschema::ITableSpecPtr spec = rows->GetTableSpec())
      for (int kind : {1, 2})
        core::Contract(spec->FindField(FieldName(kind)) != nullptr, "The address-object choice lacks a name field");
}

// Filters on columns other than the two name columns do not touch the base request.
void TChHFIAS_SelectObject::ColumnFilterChanged(const std::string& column, bool hasValue) {
  if (column == kFormalNameColumn)
    formalNameFiltered_ = hasValue;
  else if (column == kFullNameColumn)
    fullNameFiltered_ = hasValue;
  else
    return;
  ApplyBaseRequest();
}

void TChHFIAS_SelectObject::FiltersCleared() {
  formalNameFiltered_ = false;
  fullNameFiltered_ = false;
  ApplyBaseRequest();
}

TFIASSearchPatterns TChHFIAS_SelectObject::IncrementalSearchPatterns(const std::string& column,
                                                                     const std::string& text) const {
  // The full name is searched as one pattern: "пр мира" becomes "ПР*МИРА".
  if (column == kFullNameColumn) return {{FieldName(2), SpacesToWildcards(core::UpperCase(text))}};
  if (column != kFormalNameColumn) return {};
  // In the formal-name column the first word is looked for in the short name and the rest in the
  // full name. The text "ленина 5 к" gives the pattern of "ЛЕНИНА" for the first field and "*5*К"
  // for the second.
  const std::size_t space = text.find(' ');
  const std::string head = core::UpperCase(text.substr(0, space));
  if (space == std::string::npos) return {{FieldName(1), NamePattern(head)}};
  const std::size_t tailStart = text.find_first_not_of(' ', space);
  const std::string tail = tailStart == std::string::npos ? std::string() : core::UpperCase(text.substr(tailStart));
  // Spaces typed after the first word, with nothing behind them yet, must not add a second
  // pattern.
  if (tail.empty()) return {{FieldName(1), NamePattern(head)}};
  TFIASSearchPatterns patterns;
  // Text that begins with a space has an empty first word, so " мира" searches the full name
  // alone, with "*МИРА".
  if (!head.empty()) patterns.push_back({FieldName(1), NamePattern(head)});
  patterns.push_back({FieldName(2), "*" + SpacesToWildcards(tail)});
  return patterns;
}

TChHFIAS_SelectTown& TChHFIAS_SelectTown::Attach(ui::TDBObjectChoice& choice) {
  auto* handler = new TChHFIAS_SelectTown(choice);
  handler->Start();
  return *handler;
}

std::string TChHFIAS_SelectTown::FieldName(int kind) const {
  core::Contract(kind == 1 || kind == 2, "A settlement choice knows name fields of kinds 1 and 2");
  return kind == 1 ? "НасПункт" : "ПолнНазвНасП";
}

TChHFIAS_SelectStreet& TChHFIAS_SelectStreet::Attach(ui::TDBObjectChoice& choice) {
  auto* handler = new TChHFIAS_SelectStreet(choice);
  handler->Start();
  return *handler;
}

std::string TChHFIAS_SelectStreet::FieldName(int kind) const {
  core::Contract(kind == 1 || kind == 2, "A street choice knows name fields of kinds 1 and 2");
  return kind == 1 ? "Улица" : "ПолнНазвУл";
}

namespace {

// Gives null both when no component has the name and when the first one found is not an object
// choice; the install functions then add no handler and return null as well.
ui::TDBObjectChoice* FindChoice(ui::TComponent& owner, const std::string& name) {
  const ui::tComponentsArray found = ui::FindComponentsByNames(&owner, {name}, true);
  return found.empty() ? nullptr : dynamic_cast<ui::TDBObjectChoice*>(found.front());
}

}  // namespace

TChHFIAS_SelectObject* InstallChoiceHandler_FIASTown(ui::TComponent& owner, const std::string& editFrameName) {
  ui::TDBObjectChoice* choice = FindChoice(owner, editFrameName);
  return choice ? &TChHFIAS_SelectTown::Attach(*choice) : nullptr;
}

TChHFIAS_SelectObject* InstallChoiceHandler_FIASStreet(ui::TComponent& owner, const std::string& editFrameName) {
  ui::TDBObjectChoice* choice = FindChoice(owner, editFrameName);
  return choice ? &TChHFIAS_SelectStreet::Attach(*choice) : nullptr;
}

}  // namespace qel
