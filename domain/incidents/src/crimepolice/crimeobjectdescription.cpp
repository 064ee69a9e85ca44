/*
 * Supplies the rules by which records of four tables are turned into short descriptive texts. One
 * application event asks for a rule by table name; the handler builds a fresh rule for a table it
 * knows and marks the event handled. The rule for S_TP_AG is also available to other code through
 * its own function, which the handler calls too.
 */
#include "qel/incidents/crimeobjectdescription.h"

#include <string>

#include "core/casefold.h"
#include "core/events.h"

namespace qel {

namespace {

ui::IObjectDescriptionRulePtr OperInfoRule() {
  // Join fills these strings with the aliases of the joined tables. They must be set before a
  // later field names its table by them.
  std::string kind;
  std::string department;
  auto rule = ui::CreateObjectDescriptionRule("O_INFO");
  rule->Join("O_INFO", "КодВидаОИ", "S_VD_OPR", kind)->Join("O_INFO", "КодОМ", "S_OVD", department)->Text("ОИ");
  // The empty separator lets the second part bring its own comma: number 15 gives "исх.N15", the
  // date follows as ", от" and its value, and the group's format adds the closing full stop.
  rule->BeginGroup("%s.")
      ->Separator("")
      ->FormattedField("исх.N%s", "O_INFO", "Исход. N")
      ->FormattedField(", от %s", "O_INFO", "ДатаПолуч.")
      ->EndGroup();
  rule->FormattedField("Вид: %s", kind, "НазвВидаОИ")->Field(department, "ОтдМилиции");
  return rule;
}

ui::IObjectDescriptionRulePtr GroupRule() {
  std::string kind;
  auto rule = ui::CreateObjectDescriptionRule("O_OPF");
  // The alias is filled and used within one chain. This works because each call's object
  // expression, and so the Join, is evaluated before the arguments of the later calls.
  rule->Join("O_OPF", "КодВидаОПФ", "SPR077", kind)
      ->Text("ОПФ")
      ->FormattedField("\"%s\"", "O_OPF", "Название")
      ->FormattedField("Вид: %s.", kind, "Название")
      ->FormattedField("Числ-ть: %s", "O_OPF", "Числ-сть");
  return rule;
}

ui::IObjectDescriptionRulePtr CaseFileRule() {
  std::string type;
  auto rule = ui::CreateObjectDescriptionRule("O_DELO");
  rule->Join("O_DELO", "КодТипаДОУ", "S_DOU", type)->Separator("")->Text("ДОУ");
  // The separator is empty outside the group, so the leading space here and the comma before the
  // type name supply the spacing.
  rule->BeginGroup(" %s")
      ->FormattedField("N%s", "O_DELO", "N дела")
      ->FormattedField("рег.от %s", "O_DELO", "ДатаРегист")
      ->FormattedField("прекр. %s", "O_DELO", "ДатаПрекр.")
      ->EndGroup();
  rule->FormattedField(", %s", type, "НазвТипДОУ");
  return rule;
}

void OnGetCrimeObjDescrRule(void*, core::TComEvent& event) {
  auto* data = event.DataAs<ui::TGetObjDescrRuleData>();
  const std::string& table = data->TableName;
  if (core::SameText(table, "O_INFO"))
    data->Rule = OperInfoRule();
  else if (core::SameText(table, "O_OPF"))
    data->Rule = GroupRule();
  else if (core::SameText(table, "O_DELO"))
    data->Rule = CaseFileRule();
  else if (core::SameText(table, "S_TP_AG"))
    GetDescrRule_S_TP_AG(data->Rule);
  else
    return;
  // Reached only when a rule was set. For any other table the return above leaves the event
  // unhandled, open to other handlers.
  event.Handled = true;
}

const core::TEventHandler& CrimeObjDescrRuleHandler() {
  static const core::TEventHandler handler = core::ProcToEventHandler(&OnGetCrimeObjDescrRule);
  return handler;
}

}  // namespace

void GetDescrRule_S_TP_AG(ui::IObjectDescriptionRulePtr& rule) {
  std::string conceptAlias;
  rule = ui::CreateObjectDescriptionRule("S_TP_AG");
  // The concept's name comes first with a colon, then the record's own name, as in "concept:
  // name".
  rule->Join("S_TP_AG", "ПонятиеАг", "S_PSEVD", conceptAlias)
      ->Separator("")
      ->FormattedField("%s: ", conceptAlias, "Название")
      ->Field("S_TP_AG", "Название");
}

void InstallGetQelCrimeObjDescrRuleHandler(bool install) {
  core::SetupAppEventHandler(ui::evGetObjDescrRule, CrimeObjDescrRuleHandler(), install);
}

}  // namespace qel
