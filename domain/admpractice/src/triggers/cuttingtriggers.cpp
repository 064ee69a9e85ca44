// The triggers of the cutting of administrative sites (RIFLING) and of its house-number
// modifier rows (MDF_CUTT): a cutting row is normalised and checked against the cutting of
// other sites, and every site whose cutting changes is marked not actual so that its
// derived data are rebuilt.
#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "core/format.h"
#include "core/strutils.h"
#include "qel/admpractice/addresstriggers.h"
#include "qel/core/admsitecutting.h"
#include "qel/core/qeldbc.h"
#include "qel/core/triggerattributes.h"
#include "triggers/housenumbermodifierrows.h"
#include "triggers/triggerkit.h"
#include "ui/compoundkeys.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/selector.h"
#include "ui/transaction.h"

namespace qel {

const char* const kCuttingContradicts = "В базе данных обнаружены элементы нарезки, противоречащие введённому:";

namespace {

const char* const kToCopied = "Значение поля \"Номер дома с\" установлено в поле \"Номер дома по\". ";
const char* const kSideChanged = "Сторона улицы изменена на \"%s\".";
const char* const kWithAttributesOff = "Поле \"с доп.атрибутами дома\" установлено в \"нет\".";
const char* const kWithAttributesOn = "Поле \"с доп.атрибутами дома\" установлено в \"да\".";
const char* const kLetterCleared = "Очищено поле \"Литер\".";

constexpr std::int64_t kEvenSide = 2;
constexpr std::int64_t kOddSide = 3;

const char* const kCuttingKey = "id_RIFLING";
const char* const kSite = "АдмУчасток";
const char* const kFrom = "N дома с";
const char* const kTo = "N дома по";
const char* const kSide = "ПризнЧетн.";
const char* const kLetter = "ЛитераДома";
const char* const kWithAttributes = "СКорпусами";
const char* const kNotActual = "НеАктуален";

// The fields of a cutting row that decide what it covers.
const std::vector<ui::TCompoundKeyFieldSpec> kCoverageFields = {{kSite}, {"КодУлицы"}, {"AOID"}, {kFrom}, {kTo},
                                                                {kSide}, {kLetter},    {kWithAttributes}};

// A side missing from the dictionary gives an empty text, so the notice is still issued, with
// empty quotes.
std::string SideDescription(ui::TDravoConnection& connection, std::int64_t side) {
  std::unique_ptr<ui::TDataSet> row =
      ui::CreateDataSetSelector(connection, std::string(snS_EVEN), {"Название"}, {{kSide, core::Variant(side)}});
  return row->IsEmpty() ? std::string() : row->Fields(0).AsString();
}

// Looks under the key the row had before the edit, since that is the key the stored modifier rows
// carry.
bool HasStoredModifiers(ui::TDravoConnection& connection, const ui::TDataSet& cutting) {
  std::unique_ptr<ui::TDataSet> rows = ui::CreateDataSetSelector(
      connection, std::string(snMDF_CUTT), {"Порядок"}, {{kCuttingKey, cutting.FieldByName(kCuttingKey).OldValue()}});
  return !rows->IsEmpty();
}

// Steps of a written cutting row: a lone "from" becomes a single house, a single house lies
// on the side of its number and covers no additional attributes when it names some, a
// range covers every house with its attributes and no letter. Each change leaves a notice.
void NormaliseCuttingRow(ui::TDravoConnection& connection, ui::TDataSet& cutting, std::uint8_t operation, bool hasList,
                         const THouseNumberModifiers& list) {
  ui::TField& from = cutting.FieldByName(kFrom);
  ui::TField& to = cutting.FieldByName(kTo);
  ui::TField& letter = cutting.FieldByName(kLetter);
  ui::TField& withAttributes = cutting.FieldByName(kWithAttributes);
  // With "from" 12 and "to" empty, "to" becomes 12, and the row then goes through the single-house
  // branch below.
  if (!detail::HasData(to) && detail::HasData(from)) {
    to.set_Value(from.get_Value());
    AddAdmSiteRecordChangedMessage(cutting, kToCopied);
  }
  // "from" has to be filled here: two empty fields must not pass for one house.
  if (detail::HasData(from) && from.AsInteger() == to.AsInteger()) {
    // House 12 gives side 2 and house 7 gives side 3, whatever side was entered.
    const std::int64_t side = from.AsInteger() % 2 == 0 ? kEvenSide : kOddSide;
    ui::TField& sideField = cutting.FieldByName(kSide);
    if (!detail::HasData(sideField) || sideField.AsInteger() != side) {
      sideField.set_Value(side);
      AddAdmSiteRecordChangedMessage(cutting, core::Format(kSideChanged, {SideDescription(connection, side)}));
    }
    // On an update, a list passed with the row stands in for the stored modifiers, even when it is
    // empty: an empty list means that none will remain. The table is asked just when no list was
    // passed.
    const bool hasModifiers =
        operation == ui::toUpdate && (hasList ? !list.empty() : HasStoredModifiers(connection, cutting));
    if (withAttributes.AsBoolean() && (detail::HasData(letter) || hasModifiers)) {
      AddAdmSiteRecordChangedMessage(cutting, kWithAttributesOff);
      withAttributes.set_Value(false);
    }
    // The steps below are for ranges and would undo this one: they turn the attributes back on and
    // clear the letter.
    return;
  }
  if (!withAttributes.AsBoolean()) {
    AddAdmSiteRecordChangedMessage(cutting, kWithAttributesOn);
    withAttributes.set_Value(true);
  }
  if (detail::HasData(letter)) {
    letter.Clear();
    AddAdmSiteRecordChangedMessage(cutting, kLetterCleared);
  }
}

// One text for a whole list, so that two lists can be compared by checksum. Types 1 and 2 with
// texts "A" and "5" give "1:A;2:5;"; the same entries in another order give a different text.
std::string ModifiersText(const THouseNumberModifiers& list) {
  std::string text;
  for (const THouseNumberModifierRec& m : list) text += std::to_string(m.Type) + ":" + m.Text + ";";
  return text;
}

// The cutting of other sites must not overlap the row: a compound key on RIFLING whose
// search condition the address services give. An edit that changes neither the covering
// fields nor the modifiers is not searched again.
void CheckCuttingContradictions(ui::TDravoConnection& connection, ui::TDataSet& cutting, bool hasList,
                                const THouseNumberModifiers& list) {
  // With no condition to search by, there is nothing the row could contradict and the check ends
  // here. The handlers below capture local variables by reference, which holds because key.Check
  // runs before this function returns.
  std::string probe;
  if (!TryGetContradictCuttingCondition(connection, cutting, hasList ? &list : nullptr, probe)) return;
  ui::TCompoundKey key(std::string(snRIFLING), kCoverageFields);
  key.set_Message(kCuttingContradicts);
  const core::TEventHandler condition([&](core::TComEvent& event) {
    *event.DataAs<ui::TCompoundKeyConditionData>()->Condition += probe;
    event.Handled = true;
  });
  // Adds the modifiers to the checksum of the covering fields, so that an edit of the modifiers
  // alone also counts as a change. The event is passed on first to let the standard part be
  // computed. Without a passed list the modifiers are not being edited, and nothing is added.
  const core::TEventHandler checksum([&](core::TComEvent& event) {
    core::PassEvent(event);
    auto* data = event.DataAs<ui::TCompoundKeyChecksumData>();
    if (!hasList) return;
    // The checksum is asked for twice, for the new and for the old values. The new side uses the
    // passed list, the old side the rows still stored in MDF_CUTT.
    if (!data->Checksum->OldValues()) {
      data->Checksum->AddString(ModifiersText(list));
      return;
    }
    THouseNumberModifiers stored;
    std::unique_ptr<ui::TDataSet> rows =
        ui::CreateDataSetSelector(connection, std::string(snMDF_CUTT), {"Порядок", "ТипМодфДом", "Модификат"},
                                  {{kCuttingKey, cutting.FieldByName(kCuttingKey).OldValue()}});
    std::vector<std::pair<std::int64_t, THouseNumberModifierRec>> ordered;
    for (rows->First(); !rows->Eof(); rows->Next())
      ordered.push_back({rows->Fields(0).AsInteger(), {rows->Fields(1).AsInteger(), rows->Fields(2).AsString()}});
    // The selector asks for no order, and the text depends on it; without sorting by "Порядок", an
    // unchanged list could look changed.
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& item : ordered) stored.push_back(item.second);
    data->Checksum->AddString(ModifiersText(stored));
  });
  core::InstallEventHandler(&key, ui::evCompoundKeyCondition, condition);
  core::InstallEventHandler(&key, ui::evCompoundKeyChecksum, checksum);
  key.Check(cutting);
}

// Every site named, not yet marked, is marked not actual.
void MarkSitesNotActual(ui::TDravoConnection& connection, const std::set<std::int64_t>& sites) {
  // The set holds a site once, so a site reached by several ways is opened once.
  for (std::int64_t site : sites) {
    std::unique_ptr<ui::TDataSet> rows = detail::OpenRows(connection, snSO_ADM, {{kSite, core::Variant(site)}});
    for (rows->First(); !rows->Eof(); rows->Next()) {
      // A site already marked needs no second write, which would also set off its triggers for
      // nothing.
      if (rows->FieldByName(kNotActual).AsBoolean()) continue;
      rows->Edit();
      rows->FieldByName(kNotActual).set_Value(true);
      rows->Post();
    }
  }
}

// Keeps an empty site out of the set. The value is passed apart from the field so that the old
// value can be tested as well as the current one.
void AddSite(std::set<std::int64_t>& sites, const ui::TField& field, const core::Variant& value) {
  if (detail::HasData(field, value)) sites.insert(value.AsInt64());
}

}  // namespace

// A written row is first normalised, then checked, then its modifiers, the affected sites and its
// department are brought in line, and last the event is passed on. The check must follow the
// normalising, since the search has to use the final numbers, side and letter. It also comes
// before ChangeHouseNumberModifiers, because the old checksum reads the modifiers still stored.
void Trigger_RIFLING(void*, core::TComEvent& event) {
  ui::TTriggerEventData& data = detail::TriggerData(event);
  ui::TDataSet& cutting = *data.DataSet;
  ui::TDravoConnection& connection = detail::ConnectionOf(cutting);
  THouseNumberModifiers list;
  // hasList tells "no list was passed" from "an empty list was passed": the first leaves the
  // stored modifiers alone, the second is handed on as the new content.
  const bool hasList = ParseHouseNumberModifierAttr(cutting, list);
  const bool writesRow = data.Operation != ui::toDelete;
  if (writesRow) {
    NormaliseCuttingRow(connection, cutting, data.Operation, hasList, list);
    CheckCuttingContradictions(connection, cutting, hasList, list);
  }
  // From here on other tables are written; the transaction makes those writes stand or fall with
  // the cutting row.
  ui::TTransaction transaction(connection);
  if (writesRow && hasList) ChangeHouseNumberModifiers(cutting, snMDF_CUTT, kCuttingKey, list);
  const ui::TField& site = cutting.FieldByName(kSite);
  std::set<std::int64_t> sites;
  AddSite(sites, site, site.get_Value());
  // A row moved from site 5 to site 8 changes the cutting of both, so both are marked. For an
  // unchanged site the two values are equal and the set keeps one.
  if (data.Operation != ui::toInsert) AddSite(sites, site, site.OldValue());
  MarkSitesNotActual(connection, sites);
  if (writesRow && detail::HasData(site)) {
    std::unique_ptr<ui::TDataSet> siteRow =
        ui::CreateDataSetSelector(connection, std::string(snSO_ADM), {"КодОМ"}, {{kSite, site.get_Value()}});
    // The department follows from the site, so a value entered by hand is replaced. If the site is
    // not found, the field stays as it is.
    if (!siteRow->IsEmpty()) cutting.FieldByName("КодОМ").set_Value(siteRow->Fields(0).get_Value());
  }
  core::PassEvent(event);
  transaction.Commit();
}

// A modifier row knows its cutting row but not the site, so the site is looked up through RIFLING
// and then marked not actual.
void Trigger_MDF_CUTT(void*, core::TComEvent& event) {
  ui::TTriggerEventData& data = detail::TriggerData(event);
  ui::TDataSet& modifier = *data.DataSet;
  // The writer of the modifiers can set this attribute to keep the sites from being marked.
  if (HasTriggerAttribute(modifier, kAttrKeepSitesActual)) return;
  ui::TDravoConnection& connection = detail::ConnectionOf(modifier);
  const ui::TField& owner = modifier.FieldByName(kCuttingKey);
  std::set<std::int64_t> sites;
  // Both owners are followed, so a modifier moved from one cutting row to another marks the sites
  // of both. An empty key, such as the old one of a new row, is skipped.
  for (const core::Variant& key : {owner.get_Value(), owner.OldValue()}) {
    if (!detail::HasData(owner, key)) continue;
    std::unique_ptr<ui::TDataSet> rows =
        ui::CreateDataSetSelector(connection, std::string(snRIFLING), {kSite}, {{kCuttingKey, key}});
    for (rows->First(); !rows->Eof(); rows->Next()) AddSite(sites, rows->Fields(0), rows->Fields(0).get_Value());
  }
  // No transaction is opened when no cutting row with a site was found.
  if (sites.empty()) return;
  ui::TTransaction transaction(connection);
  MarkSitesNotActual(connection, sites);
  transaction.Commit();
}

}  // namespace qel
