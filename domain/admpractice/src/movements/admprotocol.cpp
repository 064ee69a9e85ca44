/*
 * Decides whether a protocol may still be edited after its last ruling has transferred it, and
 * looks up the colouring flags kept as separate rows. The movement check re-reads the current
 * record through GetProtocolRec and takes a movement as finished once it has an accepting
 * registration or a return date. The edit check walks from the protocol to its last ruling, then
 * to that ruling's movement, target department and group. The flag functions turn a flag into its
 * dotted code and select rows by it.
 */
#include "qel/admpractice/admprotocol.h"

#include <string>

#include "core/exceptions.h"
#include "dataschema/codecompare.h"
#include "qel/core/currentuserparams.h"
#include "qel/core/qeldbc.h"
#include "triggers/triggerkit.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/selector.h"

namespace qel {

const char* const kProtocolTransferredText =
    "Редактирование запрещено. Адмпротокол передан по территориальности.\r\nДля редактирования необходимо либо "
    "принять Адмпротокол, поступивший по территориальности в ОП, куда передано,\r\nлибо оформить возврат с помощью "
    "команд Локального меню.";

namespace {
const char* const kMovementGone = "Запись движения адмпротокола не найдена";

const char* const fAdmProtocolKey = "КодАдмНар.";
const char* const fLastRuling = "ПослОпред";
const char* const fAdmProtocolRuling = "id_ADMDIR";
const char* const fAdmProtocolAcceptedReg = "КодАдмКуда";
const char* const fReturned = "ДатаВозвр";
const char* const fAdmProtocolTargetDepart = "КодОМКуда";
const char* const fDye = "Окраска";

bool AdmProtocolIsFilled(const ui::TField& field) { return detail::HasData(field); }
}  // namespace

stmtree::IPredicatePtr ProtocolTransfer_IsNotCompletedPredicate() {
  using namespace stmtree;
  // The query-side counterpart of IsProtocolTransferCompleted: both columns must be null. The
  // names carry no table alias, so a query using this predicate must leave them unambiguous.
  return And({IsNull(QRName(fAdmProtocolAcceptedReg)), IsNull(QRName(fReturned))});
}

bool IsProtocolTransferCompleted(ui::TDataSet& dataSet) {
  const std::string recId = dataSet.Active() && !dataSet.IsEmpty() ? dataSet.GetRecId() : std::string();
  core::Contract(!recId.empty(), kMovementGone);
  // The answer comes from a fresh read of the row, not from the caller's fields. A row that is
  // gone by then fails the contract instead of passing for an open movement.
  std::unique_ptr<ui::TDataSet> movement = GetProtocolRec(dataSet);
  core::Contract(!movement->IsEmpty(), kMovementGone);
  return AdmProtocolIsFilled(movement->FieldByName(fAdmProtocolAcceptedReg)) ||
         AdmProtocolIsFilled(movement->FieldByName(fReturned));
}

std::unique_ptr<ui::TDataSet> GetProtocolRec(ui::TDataSet& dataSet) {
  ui::TDravoConnection& connection = detail::ConnectionOf(dataSet);
  // The key field's name comes from the data set itself, so the same code serves movements and
  // protocols. The caller must stand on a record, because the key value is taken from its current
  // row.
  const std::string key = dataSet.GetRecIDFieldName();
  core::Contract(!key.empty(), "У таблицы набора данных нет поля идентификатора записи");
  return ui::CreateDataSetSelector(connection, dataSet.GetTableName(), {},
                                   {{key, dataSet.FieldByName(key).get_Value()}});
}

// Each early return allows editing. The answer is false only when the last ruling's group is
// kTransferRulingGroup, its target lies within the region and its movement is neither accepted nor
// returned.
bool IsProtocolEditEnabled(ui::TDataSet& dataSet) {
  if (detail::IsDataSetInInputMode(dataSet)) return true;
  if (dataSet.HasAttr(kAttrProtocolAccepting)) return true;
  ui::TDravoConnection& connection = detail::ConnectionOf(dataSet);
  std::unique_ptr<ui::TDataSet> protocol = GetProtocolRec(dataSet);
  if (protocol->IsEmpty() || !AdmProtocolIsFilled(protocol->FieldByName(fLastRuling))) return true;
  const core::Variant lastRuling = protocol->FieldByName(fLastRuling).get_Value();
  std::unique_ptr<ui::TDataSet> movement = ui::CreateDataSetSelector(
      connection, std::string(snADM_TRANS), {fReturned, fAdmProtocolAcceptedReg}, {{fAdmProtocolRuling, lastRuling}});
  if (movement->IsEmpty()) return true;
  std::unique_ptr<ui::TDataSet> ruling = ui::CreateDataSetSelector(
      connection, std::string(snADM_DIR), {fAdmProtocolTargetDepart, "Определен."}, {{fAdmProtocolRuling, lastRuling}});
  if (!ruling->IsEmpty()) {
    if (!AdmProtocolIsFilled(ruling->FieldByName(fAdmProtocolTargetDepart))) return true;
    const core::Variant target = ruling->FieldByName(fAdmProtocolTargetDepart).get_Value();
    // The region's code is the first operand, so the two "second" results mean that the target
    // lies below it. Swapping the operands would reverse the test.
    const int relation =
        dataschema::CompareCodeValues(GetRegionTerrCode(), dataschema::TCodeValue::FromVariant(target));
    if (relation != dataschema::kCodesEqual && relation != dataschema::kSecondIsChild &&
        relation != dataschema::kSecondIsDescendant)
      return true;
  }
  // The group of the last ruling's kind.
  core::Variant group;
  // The group stays empty when the ruling, its kind or the kind's grouping row is absent, and the
  // final test then allows editing.
  if (!ruling->IsEmpty() && AdmProtocolIsFilled(ruling->FieldByName("Определен."))) {
    std::unique_ptr<ui::TDataSet> grouping =
        ui::CreateDataSetSelector(connection, std::string(snGRSPR043), {"ГруппаЗап"},
                                  {{"Наказание", ruling->FieldByName("Определен.").get_Value()}});
    if (!grouping->IsEmpty() && AdmProtocolIsFilled(grouping->Fields(0))) group = grouping->Fields(0).get_Value();
  }
  const bool open = !AdmProtocolIsFilled(movement->FieldByName(fReturned)) &&
                    !AdmProtocolIsFilled(movement->FieldByName(fAdmProtocolAcceptedReg));
  return !(!group.IsEmptyOrNull() && group.AsInt64() == kTransferRulingGroup && open);
}

// ---- colouring flags

const std::array<TDyeFlagInfo, 5>& DyeFlags() {
  // DyeFlagInfo indexes this array by the enum's numeric value, so the rows must follow the
  // enumerators' order counted from zero.
  static const std::array<TDyeFlagInfo, 5> flags = {{
      {TDyeFlag::dfDoesntKnowRussian, "049.001.000", "Влад_рус", "66KM6F1ZH"},
      {TDyeFlag::dfNeedsTranslator, "049.002.000", "Переводчик", "7YDL1BLCD"},
      {TDyeFlag::dfNeedsProtocolTranslation, "049.003.000", "Перевод", "ASGQERNIL"},
      {TDyeFlag::dfDrugIntoxication, "123.004.000", "Нарк_Опьян", "3CZK6YGDA"},
      {TDyeFlag::dfDrugUse, "001.028.000", "Нарк_Потр", "54SJ1UZQ6"},
  }};
  return flags;
}

const TDyeFlagInfo& DyeFlagInfo(TDyeFlag flag) { return DyeFlags()[static_cast<std::size_t>(flag)]; }

// Each dot-separated decimal part becomes one byte: "049.001.000" gives 49, 1, 0.
dataschema::TCodeValue CodeFromDecimalLevels(std::string_view text) {
  core::Bytes raw;
  std::size_t start = 0;
  // The <= gives a text ending in a dot one more pass, whose empty part fails the contract. Empty
  // text fails the same way.
  while (start <= text.size()) {
    const std::size_t dot = text.find('.', start);
    const std::string_view part =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    int level = 0;
    // Three digits keep the level within 999; "256" passes here but fails the 255 check, before
    // the cast could wrap it to 0.
    core::Contract(!part.empty() && part.size() <= 3, "Некорректный код кодификатора");
    for (char c : part) {
      core::Contract(c >= '0' && c <= '9', "Некорректный код кодификатора");
      level = level * 10 + (c - '0');
    }
    core::Contract(level <= 255, "Некорректный код кодификатора");
    raw.push_back(static_cast<std::uint8_t>(level));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return dataschema::TCodeValue(std::move(raw));
}

std::unique_ptr<ui::TDataSet> GetAdmProtocolDye(ui::TDataSet& protocol, TDyeFlag flag) {
  return detail::OpenRows(detail::ConnectionOf(protocol), snADM_OKR,
                          {{fAdmProtocolKey, protocol.FieldByName(fAdmProtocolKey).get_Value()},
                           {fDye, CodeFromDecimalLevels(DyeFlagInfo(flag).Code).AsVariant()}});
}

}  // namespace qel
