/*
 * Keeps the birthplace text of a person card in step with its region and town codes. The handler
 * remembers the codes behind the present text; when the user changes one, Rebuild composes the
 * text for the old and the new codes and swaps one for the other inside the field, so that
 * additions typed by hand survive. Changes that do not come from the control only refresh the
 * remembered codes. A region flagged as a centre of its own also clears and locks the town, with
 * reentry_ keeping that clearing from disturbing the remembered town.
 */
#include "core/casefold.h"
#include "core/strutils.h"
#include "qel/objects/personcard.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/dbformutils.h"
#include "ui/field.h"
#include "ui/recordcontroller.h"
#include "ui/selector.h"

namespace qel {

namespace {

constexpr const char* kBirthRegion = "КодРегиона";
constexpr const char* kBirthTown = "КодНасПунк";
constexpr const char* kBirthPlace = "МестоРожд";
constexpr int kAbbreviationsWithoutDistrict = 64;

// Directory texts and the field's own text both pass through here, so the search in
// RebuildBirthPlace compares like with like.
std::string Upper(const std::string& text) { return core::UpperCase(core::Trim(text)); }

// The directory row of the code, or nothing (an empty code finds none).
std::unique_ptr<ui::TDataSet> DirectoryRow(ui::TDravoConnection& connection, const std::string& table,
                                           const std::string& key, const core::Variant& code,
                                           const std::vector<std::string>& fields) {
  if (code.IsEmptyOrNull()) return nullptr;
  std::unique_ptr<ui::TDataSet> row = ui::CreateDataSetSelector(connection, table, fields, {{key, code}});
  return row->IsEmpty() ? nullptr : std::move(row);
}

// A null field and a blank one both give an empty string, which TownText takes as a sign to leave
// that part out.
std::string BirthPlaceText(ui::TDataSet& row, const char* field) {
  const ui::TField& f = row.FieldByName(field);
  return f.IsNull() ? std::string() : Upper(f.AsString());
}

// Joins short form, name and district, each only if found. Short form "с", name "Ивановка" and
// district genitive "Петровского" give "С. ИВАНОВКА ПЕТРОВСКОГО Р-НА"; without a town row the
// result is empty.
std::string TownText(ui::TDravoConnection& connection, const core::Variant& town) {
  std::unique_ptr<ui::TDataSet> row =
      DirectoryRow(connection, "SO_NASPN", kBirthTown, town, {"НазвПункта", "КодСокращ", "КодРайона"});
  if (!row) return {};
  std::string text = BirthPlaceText(*row, "НазвПункта");
  const core::Variant abbreviation = row->FieldByName("КодСокращ").get_Value();
  if (auto shortForm = DirectoryRow(connection, "S_SOKR", "КодСокращ", abbreviation, {"КорНазв"})) {
    const std::string form = BirthPlaceText(*shortForm, "КорНазв");
    if (!form.empty()) text = form + ". " + text;
  }
  // A row in GR_SOKR that puts the abbreviation into group kAbbreviationsWithoutDistrict
  // suppresses the district. A town without an abbreviation keeps it.
  const bool withoutDistrict =
      !abbreviation.IsEmptyOrNull() &&
      !ui::CreateDataSetSelector(connection, "GR_SOKR", {},
                                 {{"КодСокращ", abbreviation}, {"ГрСокращ", core::Variant(kAbbreviationsWithoutDistrict)}})
           ->IsEmpty();
  if (!withoutDistrict)
    if (auto district = DirectoryRow(connection, "SLOVO1", "КодРайона", row->FieldByName("КодРайона").get_Value(),
                                     {"РодПадеж"})) {
      const std::string genitive = BirthPlaceText(*district, "РодПадеж");
      if (!genitive.empty()) text += " " + genitive + " Р-НА";
    }
  return text;
}

}  // namespace

std::string BirthPlaceText(ui::TDravoConnection& connection, const core::Variant& region, const core::Variant& town) {
  std::string text = TownText(connection, town);
  if (auto row = DirectoryRow(connection, "S_REGBRN", kBirthRegion, region, {"РодПадеж"}))
    text += " " + BirthPlaceText(*row, "РодПадеж");
  // Either half may be missing; the trim removes the blank that would then be left at the front or
  // the end.
  return core::Trim(text);
}

// Replaces the first occurrence of before; text around it stays, in upper case. Place "С. А, дом
// 1" with before "С. А" and after "Г. Б" becomes "Г. Б, ДОМ 1". If before is empty or not found,
// after goes to the very front. The caller must pass before in upper case, as only place is
// converted here.
std::string RebuildBirthPlace(const std::string& place, const std::string& before, const std::string& after) {
  std::string text = Upper(place);
  std::size_t at = 0;
  if (!before.empty())
    if (const std::size_t found = text.find(before); found != std::string::npos) {
      text.erase(found, before.size());
      at = found;
    }
  text.insert(at, after);
  return text;
}

TFHPerson_BirthRegionTown::TFHPerson_BirthRegionTown(ui::tCommonViewEditForm& form)
    : TCommonViewEditFormHandler(form) {
  core::CloseSelf(this, &form);
  ui::TDataSet* data = GetDataSet();
  core::Contract(data != nullptr, "The person card has no dataset");
  const std::string table = ui::GetTableName(*data);
  ui::tDBInputControlChangeNotify* region = ui::SetDBInputControlChangeNotify(
      &form.Root(), table, kBirthRegion,
      [this](ui::tDBInputControlChangeNotify&, ui::tdbchEventProperties p) { OnRegion(p); }, this);
  ui::tDBInputControlChangeNotify* town = ui::SetDBInputControlChangeNotify(
      &form.Root(), table, kBirthTown,
      [this](ui::tDBInputControlChangeNotify&, ui::tdbchEventProperties p) { OnTown(p); }, this);
  // Changes made through the dataset must arrive as well, since they are what refreshes region_
  // and town_ in the branches for changes not made by the user.
  region->NotifyOnDataChange = true;
  town->NotifyOnDataChange = true;
  // Called without ceChangedByControl, so opening the card sets the lock on the town but neither
  // clears the town nor touches the text.
  if (data->Active()) OnRegion(ui::ceValueChanged);
  Remember();
}

core::Variant TFHPerson_BirthRegionTown::Value(const char* field) const {
  ui::TDataSet* data = GetDataSet();
  if (!data || !data->Active()) return core::Variant::Null();
  return data->FieldByName(field).get_Value();
}

// region_ and town_ are the codes from which the present text is taken to be built. Rebuild needs
// them because by the time a change is reported the dataset holds only the new codes.
void TFHPerson_BirthRegionTown::Remember() {
  region_ = Value(kBirthRegion);
  town_ = Value(kBirthTown);
}

void TFHPerson_BirthRegionTown::OnRegion(int properties) {
  ui::TDataSet* data = GetDataSet();
  ui::TDravoConnection* connection = GetConnection();
  ui::TDataSetRecordController* controller = GetRecordController();
  if (!data || !connection || !data->Active()) return;
  const bool byUser = (properties & ui::ceChangedByControl) != 0;
  std::unique_ptr<ui::TDataSet> row = DirectoryRow(*connection, "S_REGBRN",
                                                   kBirthRegion, Value(kBirthRegion), {"ОблЦентр"});
  // An unknown region and a null flag both count as no centre, which leaves the town open for
  // input.
  const bool centre = row && !row->FieldByName("ОблЦентр").IsNull() && row->FieldByName("ОблЦентр").AsBoolean();
  if (centre) {
    ui::TField& town = data->FieldByName(kBirthTown);
    // Only a choice by the user empties the town; a record loaded with both codes keeps them.
    if (byUser && !town.IsNull()) {
      // Clearing the town can call OnTown while this method is still running. With the counter
      // above zero OnTown leaves town_ alone, so Rebuild below can still find the old town in the
      // text. Both the normal and the failing path must count down again, or town_ would no longer
      // follow data changes.
      ++reentry_;
      try {
        if (data->State() != ui::dsEdit && data->State() != ui::dsInsert) data->Edit();
        town.Clear();
      } catch (...) {
        --reentry_;
        throw;
      }
      --reentry_;
    }
    if (town.IsNull() && controller) controller->SetFieldEnabled(this, kTownOfCentreLock, kBirthTown, false);
  } else if (controller) {
    controller->SetFieldEnabled(this, kTownOfCentreLock, kBirthTown, true);
  }
  // Rebuild compares against the old region_ and then remembers the new codes itself, so region_
  // must not be overwritten before it. Without a user change the stored text is left as it is and
  // only the code is taken over.
  if (byUser)
    Rebuild();
  else
    region_ = Value(kBirthRegion);
}

void TFHPerson_BirthRegionTown::OnTown(int properties) {
  if ((properties & ui::ceChangedByControl) != 0)
    Rebuild();
  else if (reentry_ == 0)
    town_ = Value(kBirthTown);
}

void TFHPerson_BirthRegionTown::Rebuild() {
  ui::TDataSet* data = GetDataSet();
  ui::TDravoConnection* connection = GetConnection();
  if (!data || !connection || !data->Active()) return;
  ui::TField& place = data->FieldByName(kBirthPlace);
  // Both texts are composed from the directories at the time of the change; no earlier text is
  // stored. The old one comes from the remembered codes, the new one from the dataset.
  const std::string before = BirthPlaceText(*connection, region_, town_);
  const std::string after = BirthPlaceText(*connection, Value(kBirthRegion), Value(kBirthTown));
  const std::string text = RebuildBirthPlace(place.IsNull() ? std::string() : place.AsString(), before, after);
  if (data->State() != ui::dsEdit && data->State() != ui::dsInsert) data->Edit();
  // An empty result is stored as null, not as an empty string.
  if (text.empty())
    place.Clear();
  else
    place.set_Value(core::Variant(text));
  // Comes after the text is written: from now on the new codes describe it, and the next change
  // will search for their text.
  Remember();
}

}  // namespace qel
