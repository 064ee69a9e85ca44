/*
 * Collects the starting values of a new object according to its table. The handler compares the
 * table name without regard to case and appends presets to the list carried by the event, from
 * constants, the clock or the project defaults. One table also needs a region code, which is
 * looked up in the database by the default subject and kept in the configuration store beside that
 * subject.
 */
#include "qel/core/newobjectdefaults.h"

#include <string>
#include <string_view>
#include <vector>

#include "core/casefold.h"
#include "core/clock.h"
#include "core/datetime.h"
#include "core/events.h"
#include "dataschema/configdefaults.h"
#include "dataschema/fieldvalue.h"
#include "qel/core/qeldbc.h"
#include "qel/core/regiondatacache.h"
#include "qel/core/selectfirst.h"
#include "ui/dataset.h"
#include "ui/dbobject.h"
#include "ui/dbobjectspec.h"
#include "ui/recordcontroller.h"

namespace qel {

namespace {

const char* const kNewObjectSubjectParam = "Субъект";

core::Variant NewObjectToday() { return core::Variant::FromDateTime(core::Today()); }

void Add(std::vector<ui::TFieldPreset>& presets, const std::string& field, const core::Variant& value,
         ui::TFieldPresetKind kind) {
  presets.push_back({field, value, kind, false, true});
}

// The project default into the field, when it is set.
void AddProjectDefault(std::vector<ui::TFieldPreset>& presets, const std::string& field, const char* name,
                       ui::TFieldPresetKind kind) {
  core::Variant value;
  // An unset or empty default adds no preset at all, so the field is left to other rules.
  if (dataschema::TryGetDefaults(name, value) && !value.IsEmptyOrNull() && !value.AsString().empty())
    Add(presets, field, value, kind);
}

}  // namespace

core::Variant GetDefaultSubjectRegionCode(ui::TDravoConnection& connection) {
  core::Variant subject;
  // Null stands for a missing default, so that state can be compared with the cached subject like
  // a real value.
  if (!dataschema::TryGetDefaults(kNewObjectSubjectParam, subject)) subject = core::Variant::Null();
  dataschema::TConfigDefaults& store = dataschema::CurrentConfigDefaults();
  core::Variant cachedSubject;
  core::Variant code;
  // The cached code is taken only if the subject stored with it equals the current one. After the
  // default changes from A to B the comparison fails and the code is looked up for B.
  if (store.TryGetOwn(kRegionCodeSubjectAttr, cachedSubject) && cachedSubject == subject &&
      store.TryGetOwn(kRegionCodeAttr, code))
    return code;
  store.SetOwn(kRegionCodeSubjectAttr, subject);
  code = core::Variant::Null();
  if (!subject.IsEmptyOrNull() && !subject.AsString().empty()) {
    const dataschema::TFieldValue region =
        detail::SelectFirstValue(connection, snSLOVO3, "КодОбласти", "AOID", subject);
    // A subject without a row, or with a null region, gives Null.
    if (region.HasData()) code = region.AsVariant();
  }
  store.SetOwn(kRegionCodeAttr, code);
  return code;
}

void OnNewObjectDefaults(core::TComEvent& event) {
  auto* data = event.DataAs<ui::TNewObjectDefaultsData>();
  // Handled is not set here, and entries already in the list are kept.
  if (!data || !data->DataSet || !data->Presets) return;
  std::string name;
  if (!ui::TryGetTableName(data->DataSet, name)) return;
  std::vector<ui::TFieldPreset>& presets = *data->Presets;
  auto is = [&name](std::string_view table) { return core::SameText(name, table); };
  if (is("OBJECT_PERSON")) {
    AddProjectDefault(presets, "КодНацион.", "Лицо.Нац.", ui::fpkIfEmpty);
    AddProjectDefault(presets, "КодГос-ва", "Лицо.Гражд", ui::fpkIfEmpty);
  } else if (is("OBJECT_EVENT")) {
    Add(presets, "Журнал", core::Variant(2), ui::fpkAlways);
    Add(presets, "ДатаСообщ", NewObjectToday(), ui::fpkAlways);
    // These two presets are added on top of the two above, and only in this mode.
    if (IsWorkingIn02System()) {
      Add(presets, "КодПричЗап", core::Variant(10), ui::fpkIfEmpty);
      Add(presets, "ДатаРегист", NewObjectToday(), ui::fpkIfEmpty);
    }
  } else if (is(snSU_ADM)) {
    Add(presets, "ДатаСостав", NewObjectToday(), ui::fpkAlways);
  } else if (is(snOGR_SUDA)) {
    Add(presets, "КонечДата", core::Variant::Null(), ui::fpkIfEmpty);
  } else if (is(snLC_D_PRF)) {
    Add(presets, "ДатаПрекр.", core::Variant::Null(), ui::fpkIfEmpty);
  } else if (is(snA_RELAT)) {
    Add(presets, "ДатаУстан.", NewObjectToday(), ui::fpkAlways);
  } else if (is(snSU_IVS)) {
    core::Variant value;
    // A missing default still produces a preset here, with Null as its value, whereas
    // AddProjectDefault would add none.
    if (!dataschema::TryGetDefaults("ИВС/СИЗкод", value)) value = core::Variant::Null();
    Add(presets, "КодИВС/СИЗ", value, ui::fpkAlways);
  } else if (is(snSOURC_SB)) {
    // Only the time of day is kept: 14:30 today becomes 14:30 without the date.
    Add(presets, "ВремяСообщ", core::Variant::FromDateTime(core::TimeOf(core::Now())), ui::fpkAlways);
  } else if (is(snBUILDPAS)) {
    // The region lookup needs a database, so a dataset without a connection gets no preset.
    if (ui::TDravoConnection* connection = data->DataSet->GetDBConnection())
      Add(presets, "КодОбласти", GetDefaultSubjectRegionCode(*connection), ui::fpkAlways);
  } else if (is("OBJECT_SEARCH_WEAPON")) {
    Add(presets, ui::JoinFieldName("part_OR_P_ROZ", "КодДетали"), core::Variant(1), ui::fpkAlways);
  } else if (is(snSB_VERIF)) {
    Add(presets, "Поручено", NewObjectToday(), ui::fpkAlways);
    Add(presets, "ПорученоВ", core::Variant::FromDateTime(core::TimeOf(core::Now())), ui::fpkAlways);
  } else if (is("OBJECT_SEARCH_PERSON")) {
    Add(presets, "ДатаХищен.", NewObjectToday(), ui::fpkAlways);
  }
}

}  // namespace qel
