// The transfer state of an administrative-offence protocol (SU_ADM) and its colouring
// flags. A ruling (ADM_DIR) of group 240 sends the protocol to another department; the
// movement (ADM_TRANS) stays open until the receiving department registers the protocol
// ("КодАдмКуда") or returns it ("ДатаВозвр"). While it is open inside the region the
// sending department may not change the protocol. Five yes/no properties of a protocol
// are kept as ADM_OKR rows, one "Окраска" code each.
//
//   if (!qel::IsProtocolEditEnabled(protocol)) refuse(qel::kProtocolTransferredText);
#pragma once

#include <array>
#include <memory>
#include <string_view>

#include "dataschema/codevalue.h"
#include "sqlmodel/fluent.h"

namespace ui {
class TDataSet;
}

namespace qel {

// The attribute of a protocol being registered anew by the department that accepts it.
inline constexpr const char* kAttrProtocolAccepting = "D468051JK";
// The attribute carrying "id_ADMTRANS" of the accepted movement.
inline constexpr const char* kAttrAcceptedMovement = "78Z2A7FKW";
// The group of GRSPR043 whose ruling kinds transfer a protocol by territoriality.
inline constexpr int kTransferRulingGroup = 240;

extern const char* const kProtocolTransferredText;

// "КодАдмКуда" is null and "ДатаВозвр" is null (unqualified names), for queries on ADM_TRANS.
stmtree::IPredicatePtr ProtocolTransfer_IsNotCompletedPredicate();

// Whether the movement the dataset stands on is completed, read again from the database;
// contract: the row still exists.
bool IsProtocolTransferCompleted(ui::TDataSet& dataSet);

// A new open dataset of every field of the dataset's table for the current row's record
// id; the caller owns it.
std::unique_ptr<ui::TDataSet> GetProtocolRec(ui::TDataSet& dataSet);

// Whether the protocol may be changed: always in edit state or while it is accepted;
// otherwise not while its last ruling (group 240, sending it inside the region) has an
// open movement.
bool IsProtocolEditEnabled(ui::TDataSet& dataSet);

enum class TDyeFlag {
  dfDoesntKnowRussian,
  dfNeedsTranslator,
  dfNeedsProtocolTranslation,
  dfDrugIntoxication,
  dfDrugUse
};

struct TDyeFlagInfo {
  TDyeFlag Flag;
  std::string_view Code;       // "Окраска" as the codifier writes it ("049.001.000")
  std::string_view Field;      // the card's virtual field
  std::string_view Attribute;  // the protocol dataset's attribute
};
// The five flags in enumeration order.
const std::array<TDyeFlagInfo, 5>& DyeFlags();
const TDyeFlagInfo& DyeFlagInfo(TDyeFlag flag);
// A codifier code written as decimal levels joined by points ("049.001.000").
dataschema::TCodeValue CodeFromDecimalLevels(std::string_view text);

// A new open dataset of the protocol's ADM_OKR rows of the flag's code; the caller owns it.
std::unique_ptr<ui::TDataSet> GetAdmProtocolDye(ui::TDataSet& protocol, TDyeFlag flag);

}  // namespace qel
