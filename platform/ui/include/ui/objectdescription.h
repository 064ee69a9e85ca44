// Object descriptions: one line of text that shows a record of a table in lists of related
// objects, relation cards, reports and messages (a person as surname, name, patronymic and
// birth date; an address as street and house). The domain supplies a description rule per
// table; the framework renders it.
//
//   std::string alias;
//   auto rule = CreateObjectDescriptionRule("O_LICO");
//   rule->Join("O_LICO", "КодНацион.", "HELP07", alias)
//       ->Separator("")
//       ->BeginGroup("%s,")->Field("O_LICO", "Фамилия")->Field("O_LICO", "Имя")->EndGroup()
//       ->FormattedField(" %sг.рожд.", "O_LICO", "ДатаРожден")
//       ->FormattedField(", %s", alias, "Название");
//   // "Иванов Иван, 01.02.1990г.рожд., русский"
//
// Rendering (`IObjectDescriptionRule::Describe`):
// - One query: the rule's table, each Join a LEFT JOIN of its reference table on
//   table.keyField = the reference table's key (the field the dictionary's foreign key on
//   keyField names, else the reference table's single record-id field), the columns of the
//   Field and FormattedField items, and the key field compared with the key value as a
//   bound parameter. No row: not found. A Null key value is not looked for.
// - An item's text is its field's display text: empty for Null and for the type's empty
//   value on a database that stores empty values (a missing joined row gives Null); dates
//   "dd.mm.yyyy", date-times "dd.mm.yyyy hh:mm:ss", times "hh:mm:ss", numbers and codes
//   their culture-free text, text as stored. FormattedField puts a non-empty text into
//   its format ("%s" stands for the text); an empty text stays empty.
// - A group's text is the texts of its items joined; its format is applied only to a
//   non-empty text (an empty format leaves the text unchanged).
// - A Text item is its constant text.
// - Empty items are left out. The items of a level (the top level or a group) are joined
//   by one blank unless that level has a Separator, whose text is used instead wherever
//   it stands among the level's items (the last one wins).
// - Tables of Field, FormattedField and Join are the rule's table (by name, without regard
//   to case) or an alias an earlier Join gave. An unknown alias, EndGroup without a group
//   or a group left open is a contract failure; a field or table the dictionary does not
//   hold raises the dictionary's error.
//
// Events: `TryGetObjectDescription` first sends "8Y3NRH0Z0" (a handler may answer for a
// table itself); unanswered, it asks "485PGU80" for the table's rule and renders it.
#pragma once

#include <memory>
#include <string>

#include "core/variant.h"

namespace ui {

class TDravoConnection;

// Application event: the description rule of a table; payload TGetObjDescrRuleData*.
extern const char* const evGetObjDescrRule;  // "485PGU80"
// Application event: the description of a record; payload TEvent_GetObjectDescription*.
extern const char* const evGetObjectDescription;  // "8Y3NRH0Z0"

class IObjectDescriptionRule;
using IObjectDescriptionRulePtr = std::shared_ptr<IObjectDescriptionRule>;

// The builder of a description rule; every operation returns the builder.
class IObjectDescriptionRule {
 public:
  virtual ~IObjectDescriptionRule() = default;
  virtual const std::string& TableName() const = 0;

  // table.keyField points to a row of refTable; alias receives the name under which later
  // items (and joins) read that row.
  virtual IObjectDescriptionRulePtr Join(const std::string& table, const std::string& keyField,
                                         const std::string& refTable, std::string& alias) = 0;
  virtual IObjectDescriptionRulePtr BeginGroup(const std::string& format) = 0;
  virtual IObjectDescriptionRulePtr EndGroup() = 0;
  virtual IObjectDescriptionRulePtr Separator(const std::string& text) = 0;
  // A constant text, shown as given (an empty one is left out like an empty item).
  virtual IObjectDescriptionRulePtr Text(const std::string& text) = 0;
  virtual IObjectDescriptionRulePtr Field(const std::string& table, const std::string& field) = 0;
  virtual IObjectDescriptionRulePtr FormattedField(const std::string& format, const std::string& table,
                                                   const std::string& field) = 0;

  // The text of the record whose keyField equals keyValue; false (text empty) when there
  // is none.
  virtual bool Describe(TDravoConnection& connection, const std::string& keyField, const core::Variant& keyValue,
                        std::string& text) const = 0;
};

IObjectDescriptionRulePtr CreateObjectDescriptionRule(const std::string& tableName);

struct TGetObjDescrRuleData {
  std::string TableName;
  IObjectDescriptionRulePtr Rule;  // set by the handler that answers
};

struct TEvent_GetObjectDescription {
  TDravoConnection* Connection = nullptr;
  std::string TableName;
  std::string KeyFieldName;
  core::Variant KeyValue;
  bool Found = false;
  std::string Description;
};

// The rule a handler of "485PGU80" gives for the table; nullptr when none answers.
IObjectDescriptionRulePtr GetObjectDescriptionRule(const std::string& tableName);

// The description of the record of tableName whose keyFieldName equals keyValue: the
// answer of a "8Y3NRH0Z0" handler, else the table's rule rendered; false when neither
// finds one.
bool TryGetObjectDescription(TDravoConnection& connection, const std::string& tableName,
                             const std::string& keyFieldName, const core::Variant& keyValue, std::string& description);

}  // namespace ui
