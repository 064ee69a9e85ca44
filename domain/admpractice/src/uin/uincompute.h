// The payment identifier's computation on plain values, apart from where they come from:
// uin.cpp reads the protocol row of a dataset into TUinProtocol and answers IUinSources from
// the dictionaries of its connection. Only the unit and its tests include this header.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/datetime.h"
#include "dataschema/codevalue.h"

namespace qel::uin {

// The protocol fields the identifier reads; an empty field is nullopt.
struct TUinProtocol {
  std::optional<core::TDateTime> DrawUpDate;        // "ДатаСостав"
  std::optional<core::TDateTime> RegistrationDate;  // "ДатаРегист"
  std::optional<std::int64_t> ProtocolNumber;       // "N протокол"
  std::optional<std::int64_t> RecordKey;            // "КодАдмНар."
  std::optional<std::int64_t> RulingKind;           // "Определен."
  std::optional<std::int64_t> Punishment;           // "Наказание"
  bool HasUin = false;                              // "УИН" filled
};

// The dictionary values of one protocol, asked for only when a step needs them, so that
// each step's error comes before the next step's lookup. Empty text, a Null code and
// nullopt stand for a missing row or an empty value.
class IUinSources {
 public:
  virtual ~IUinSources() = default;
  virtual std::optional<core::TDateTime> NewSchemeStartDate() = 0;  // REK_REG "НачНовУИН"
  virtual std::string RegionCode() = 0;                             // REK_REG "ГМП_Регион"
  virtual std::string TerritorialBodyCode() = 0;                    // REK_OVDR "УИН_ТерОрг"
  virtual std::string SubdivisionCode() = 0;                        // SPR038 "УИН_Подр"
  virtual dataschema::TCodeValue DecidingBodyCode() = 0;            // S_ORGDCS "КодифОрг"
  virtual std::optional<std::int64_t> RulingGroup() = 0;            // GRSPR043 "ГруппаЗап"
};

// The first date on which an old-scheme protocol takes its number from "N протокол".
core::TDateTime NumberedProtocolsFrom();  // 2015-09-01

// Whether a protocol registered on the date takes the new scheme: there is a start date and
// the date is on or after it (less than a millisecond apart counts as equal). An empty
// registration date is read as the framework's empty date (1872-01-01).
bool IsNewScheme(const std::optional<core::TDateTime>& startDate,
                 const std::optional<core::TDateTime>& registrationDate);
std::string FirstPart(const TUinProtocol& protocol, IUinSources& sources);
std::string WholeUin(const TUinProtocol& protocol, IUinSources& sources, const std::string& firstPart);
bool NeedsUin(const TUinProtocol& protocol, IUinSources& sources, bool force);

}  // namespace qel::uin
