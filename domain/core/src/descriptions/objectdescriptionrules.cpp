/*
 * Answers requests for the rule that turns a record of a given table into a short description. A
 * builder names its table, joins the dictionaries it needs and lists fields, formats and groups in
 * reading order. The handler looks the table name up in kRules, builds a new rule for each request
 * and hands it back in the event data. Installation is counted, so several callers can switch the
 * handler on and off without disturbing one another.
 */
#include "qel/core/objectdescriptionrules.h"

#include <atomic>
#include <functional>
#include <string>

#include "core/casefold.h"
#include "core/events.h"
#include "qel/core/qeldbc.h"
#include "ui/objectdescription.h"

namespace qel {

namespace {

using ui::IObjectDescriptionRulePtr;

// A field's text between double quotes, and the same after ", ".
const char* const kQuoted = "\"%s\"";
const char* const kCommaQuoted = ", \"%s\"";

std::string Name(std::string_view table) { return std::string(table); }

// The text runs from town and street to house, building, flat and letter. An abbreviation and its
// name share a group with an empty separator, so "ул" and "Садовая" give "ул.Садовая"; in the same
// way house 5 with letter А gives "д.5А".
IObjectDescriptionRulePtr AddressRule() {
  const std::string t = Name(snO_ADRESS);
  // Join fills these strings with the names by which later calls address the joined tables, so a
  // table has to be joined before its fields are listed. Town and street both join snS_SOKR, and
  // separate strings keep their two abbreviations apart.
  std::string town, townAbbr, street, streetAbbr;
  auto rule = ui::CreateObjectDescriptionRule(t);
  rule->Join(t, "КодНасПунк", Name(snSO_NASPN), town)
      ->Join(town, "КодСокращ", Name(snS_SOKR), townAbbr)
      ->Join(t, "КодУлицы", Name(snSO_UL), street)
      ->Join(street, "КодСокращ", Name(snS_SOKR), streetAbbr);
  // The calls change the object that rule points to, so the result of the chain need not be kept.
  rule->BeginGroup("")
      ->Separator("")
      ->FormattedField("%s.", townAbbr, "КорНазв")
      ->Field(town, "НазвПункта")
      ->EndGroup()
      ->BeginGroup("")
      ->Separator("")
      ->FormattedField("%s.", streetAbbr, "КорНазв")
      ->Field(street, "НазвУлицы")
      ->EndGroup()
      ->BeginGroup("")
      ->Separator("")
      ->FormattedField("д.%s", t, "N дома")
      ->Field(t, "ЛитераДома")
      ->EndGroup()
      ->Field(t, "Корп.")
      ->FormattedField("кв.%s", t, "Квартира")
      ->FormattedField("лит.%s", t, "Литера");
  return rule;
}

// Group formats wrap the group as a whole: the comma of "%s," comes once, after the number, and
// "выдан: " stands once before the date and the issuer together.
IObjectDescriptionRulePtr DocumentRule() {
  const std::string t = Name(snO_DOC);
  std::string type;
  auto rule = ui::CreateObjectDescriptionRule(t);
  // The join and the fields that use its result can share one chain because since C++17 a call is
  // evaluated before the arguments of the call chained onto it. Moving a field that uses type
  // ahead of the Join would give it an empty table name.
  rule->Join(t, "ТипДокум", Name(snS_TPDOC), type)
      ->BeginGroup("%s,")
      ->FormattedField("%s,", type, "Название")
      ->Field(t, "Серия")
      ->FormattedField("N%s", t, "N докум")
      ->EndGroup()
      ->BeginGroup("выдан: %s")
      ->Field(t, "ДатаВыдачи")
      ->Field(t, "КемВыдан")
      ->EndGroup();
  return rule;
}

// The three name parts form a group closed by a comma. The outer separator is empty because the
// birth date and the nationality bring their own leading blank or comma in their formats.
IObjectDescriptionRulePtr PersonRule() {
  const std::string t = Name(snO_LICO);
  std::string nationality;
  auto rule = ui::CreateObjectDescriptionRule(t);
  rule->Join(t, "КодНацион.", Name(snHELP07), nationality)
      ->Separator("")
      ->BeginGroup("%s,")
      ->Field(t, "Фамилия")
      ->Field(t, "Имя")
      ->Field(t, "Отчество")
      ->EndGroup()
      ->FormattedField(" %sг.рожд.", t, "ДатаРожден")
      ->FormattedField(", %s", nationality, "Название");
  return rule;
}

// The registration data and the police organ form one group; the colouring follows it with the
// comma taken from its own format, hence the empty outer separator.
IObjectDescriptionRulePtr EventRule() {
  const std::string t = Name(snO_SOBIT);
  std::string organ, colour;
  auto rule = ui::CreateObjectDescriptionRule(t);
  rule->Join(t, "КодОМ", Name(snS_OVD), organ)
      ->Join(t, "Окраска", Name(snS_OKRAS), colour)
      ->BeginGroup("")
      ->FormattedField("рег.от %s", t, "ДатаРегист")
      ->FormattedField("№ %s", t, "N регистр")
      ->Field(organ, "ОтдМилиции")
      ->EndGroup()
      ->Separator("")
      ->FormattedField(", %s", colour, "НазвОкраск");
  return rule;
}

// The kind of weapon comes from the dictionary and the make from the record itself, in quotes. The
// two groups each end in a full stop supplied by the group format.
IObjectDescriptionRulePtr WeaponRule() {
  const std::string t = Name(snO_ORUJ);
  std::string kind;
  auto rule = ui::CreateObjectDescriptionRule(t);
  rule->Join(t, "ВидОружия", Name(snSPR062), kind)
      ->BeginGroup("%s.")
      ->Field(kind, "Название")
      ->FormattedField(kQuoted, t, "Марка")
      ->EndGroup()
      ->BeginGroup("%s.")
      ->Field(t, "Серия")
      ->FormattedField("N%s", t, "НомерОруж")
      ->EndGroup()
      ->FormattedField("Калибр: %s.", t, "Калибр")
      ->FormattedField("%s ствол(ов)", t, "КолСтволов");
  return rule;
}

// Every piece after the date carries its own blank or comma, so the separator is emptied twice,
// once inside the group and once outside it: the outer setting covers the article.
IObjectDescriptionRulePtr ProtocolRule() {
  const std::string t = Name(snSU_ADM);
  std::string organ, article;
  auto rule = ui::CreateObjectDescriptionRule(t);
  rule->Join(t, "КодОМ", Name(snS_OVD), organ)
      ->Join(t, "ВидНаруш.", Name(snSPR039), article)
      ->BeginGroup("")
      ->Separator("")
      ->FormattedField("рег.от %s", t, "ДатаРегист")
      ->FormattedField(" № %s", t, "N протокол")
      ->FormattedField(", %s", organ, "ОтдМилиции")
      ->EndGroup()
      ->Separator("")
      ->FormattedField(", ст.%s", article, "Название");
  return rule;
}

// "Название" is read from two dictionaries, so the first argument of Field, not the field name,
// decides whether the type or the model is meant.
IObjectDescriptionRulePtr TransportRule() {
  const std::string t = Name(snO_AVTO);
  std::string type, model;
  auto rule = ui::CreateObjectDescriptionRule(t);
  rule->Join(t, "КодТипа", Name(snSPR056), type)
      ->Join(t, "КодМодели", Name(snSPR057), model)
      ->FormattedField("Гос.N%s,", t, "ГосНомер")
      ->Field(type, "Название")
      ->Field(model, "Название")
      ->FormattedField(kQuoted, t, "Марка");
  return rule;
}

// All fields are the organization's own, so no join is needed. The name is put in quotes, and the
// registration date, series and number follow the ОКПО code.
IObjectDescriptionRulePtr OrganizationRule() {
  const std::string t = Name(snO_ORGANZ);
  auto rule = ui::CreateObjectDescriptionRule(t);
  rule->FormattedField(kQuoted, t, "НазвОрганз")
      ->FormattedField("ОКПО %s.", t, "ОКПО")
      ->FormattedField("Рег.от %s", t, "ДатаРегист")
      ->Field(t, "СерияРегис")
      ->FormattedField("N%s", t, "N регистр");
  return rule;
}

// The extension brings its own comma, as in "Телефонный номер 1234567, доп. 12", so the separator
// is empty.
IObjectDescriptionRulePtr PhoneRule() {
  const std::string t = Name(snO_TEL);
  auto rule = ui::CreateObjectDescriptionRule(t);
  rule->FormattedField("Телефонный номер %s", t, "N телефона")->FormattedField(", доп. %s", t, "Доп N")->Separator("");
  return rule;
}

// The colour, series and number are grouped to keep the group's own separator between them, while
// the note follows as a quoted text with the comma from kCommaQuoted.
IObjectDescriptionRulePtr ThingRule() {
  const std::string t = Name(snO_VESCH);
  std::string colour;
  auto rule = ui::CreateObjectDescriptionRule(t);
  rule->Join(t, "Окраска", Name(snS_OKRAS), colour)
      ->BeginGroup("")
      ->Field(colour, "НазвОкраск")
      ->FormattedField("серия %s", t, "Серия")
      ->FormattedField("N%s", t, "НомерВещи")
      ->EndGroup()
      ->Separator("")
      ->FormattedField(kCommaQuoted, t, "Примечание");
  return rule;
}

IObjectDescriptionRulePtr HandsetRule() {
  const std::string t = Name(snO_TRUBKA);
  auto rule = ui::CreateObjectDescriptionRule(t);
  rule->FormattedField("IMEI %s", t, "IMEI")->FormattedField(", %s", t, "Модель")->Separator("");
  return rule;
}

// The person's names are read from columns of this record, not through a join to the person table
// as in DetentionFacilityRule. The group's format puts one comma before the whole name.
IObjectDescriptionRulePtr BringingInRule() {
  const std::string t = Name(snSU_DOST);
  auto rule = ui::CreateObjectDescriptionRule(t);
  rule->FormattedField("РегN %s", t, "N регистр")
      ->FormattedField(", от %s", t, "ДатаДостав")
      ->BeginGroup(", %s")
      ->Field(t, "ФИО СоСлов")
      ->Field(t, "Имя")
      ->Field(t, "Отчество")
      ->EndGroup()
      ->FormattedField(", %sг.рожд.", t, "ДатаРожден")
      ->Separator("");
  return rule;
}

IObjectDescriptionRulePtr CriminalCaseRule() {
  const std::string t = Name(snSU_CRIME);
  auto rule = ui::CreateObjectDescriptionRule(t);
  rule->FormattedField("N %s", t, "N дела")->FormattedField("от %s", t, "ДатаРегист");
  return rule;
}

// Type, number and date follow one another under the rule's default separator, since no format
// here carries a comma.
IObjectDescriptionRulePtr ActRule() {
  const std::string t = Name(snAct);
  std::string type;
  auto rule = ui::CreateObjectDescriptionRule(t);
  rule->Join(t, "КодТипАкт", Name(snS_ACT), type)
      ->Field(type, "Название")
      ->FormattedField("№ %s", t, "N акта")
      ->FormattedField("от %s", t, "ДатаАкта");
  return rule;
}

// The name and birth date belong to the person joined by "КодЛица"; the number and the date before
// them belong to the record. "Водворенный: " is the format of the group, so it appears once for
// all four person fields.
IObjectDescriptionRulePtr DetentionFacilityRule() {
  const std::string t = Name(snSU_IVS);
  std::string person;
  auto rule = ui::CreateObjectDescriptionRule(t);
  rule->Join(t, "КодЛица", Name(snO_LICO), person)
      ->Separator("")
      ->FormattedField("N рег. %s", t, "N регистр.")
      ->FormattedField(", Дата %s", t, "ДатаРегист")
      ->BeginGroup(", Водворенный: %s")
      ->Field(person, "Фамилия")
      ->Field(person, "Имя")
      ->Field(person, "Отчество")
      ->FormattedField("д.р. %s", person, "ДатаРожден")
      ->EndGroup();
  return rule;
}

// The article is two joins away: the record leads to its protocol, and the protocol's "ВидНаруш."
// leads to the article. The second join therefore has to come after the one that fills protocol.
IObjectDescriptionRulePtr ProtocolRegistrationRule() {
  const std::string t = Name(snADM_REG);
  std::string organ, protocol, article;
  auto rule = ui::CreateObjectDescriptionRule(t);
  rule->Join(t, "КодОМ", Name(snS_OVD), organ)
      ->Join(t, "КодАдмНар.", Name(snSU_ADM), protocol)
      ->Join(protocol, "ВидНаруш.", Name(snSPR039), article)
      ->Separator("")
      ->FormattedField("рег.от %s", t, "ДатаРегист")
      ->FormattedField(" № %s", t, "N протокол")
      ->FormattedField(", %s", organ, "ОтдМилиции")
      ->FormattedField(", ст.%s", article, "Название");
  return rule;
}

IObjectDescriptionRulePtr IPRule() {
  const std::string t = Name(snO_IP);
  auto rule = ui::CreateObjectDescriptionRule(t);
  rule->FormattedField("IP-адрес: %s", t, "IP_адрес");
  return rule;
}

IObjectDescriptionRulePtr URLRule() {
  const std::string t = Name(snO_URL);
  auto rule = ui::CreateObjectDescriptionRule(t);
  rule->Field(t, "URL");
  return rule;
}

IObjectDescriptionRulePtr EMailRule() {
  const std::string t = Name(snO_EMAIL);
  auto rule = ui::CreateObjectDescriptionRule(t);
  rule->FormattedField("E-mail: %s", t, "E-mail");
  return rule;
}

// Pairs a table with a function rather than with a finished rule, so a rule is built only when its
// table is asked for.
struct TRuleOfTable {
  std::string_view Table;
  IObjectDescriptionRulePtr (*Build)();
};

// In the order the table name is tested.
const TRuleOfTable kRules[] = {
    {snO_ADRESS, AddressRule},
    {snO_DOC, DocumentRule},
    {snO_LICO, PersonRule},
    {snO_SOBIT, EventRule},
    {snO_ORUJ, WeaponRule},
    {snSU_ADM, ProtocolRule},
    {snO_AVTO, TransportRule},
    {snO_ORGANZ, OrganizationRule},
    {snO_TEL, PhoneRule},
    {snO_VESCH, ThingRule},
    {snO_TRUBKA, HandsetRule},
    {snSU_DOST, BringingInRule},
    {snSU_CRIME, CriminalCaseRule},
    {snAct, ActRule},
    {snSU_IVS, DetentionFacilityRule},
    {snADM_REG, ProtocolRegistrationRule},
    {snO_IP, IPRule},
    {snO_URL, URLRule},
    {snO_EMAIL, EMailRule},
};

// Finds the builder for the requested table; the first matching entry wins. For a table not listed
// here both the rule and Handled stay as they were, which leaves the request to other handlers.
void OnGetObjDescrRule(core::TComEvent& event) {
  auto* data = event.DataAs<ui::TGetObjDescrRuleData>();
  if (!data) return;
  for (const TRuleOfTable& entry : kRules) {
    // SameText ignores case, so the caller's spelling of the table name need not match the
    // constant's in that respect.
    if (!core::SameText(data->TableName, entry.Table)) continue;
    data->Rule = entry.Build();
    event.Handled = true;
    return;
  }
}

// Installing and removing have to name the same handler, so it is made once, on first use, and
// returned by reference from then on.
const core::TEventHandler& RuleHandler() {
  static const core::TEventHandler handler =
      core::ProcToEventHandler([](void*, core::TComEvent& event) { OnGetObjDescrRule(event); });
  return handler;
}

// Number of installs not yet matched by a removal; the handler is registered while it is above
// zero.
std::atomic<int> g_descriptionRuleInstalls{0};

}  // namespace

// Only the step from 0 to 1 registers the handler and only the step from 1 to 0 removes it. After
// two installs, one removal leaves it in place and the second takes it out; a further removal does
// nothing, since the count is not taken below zero.
void InstallGetQelObjDescrRuleHandler(bool install) {
  if (install) {
    if (g_descriptionRuleInstalls++ == 0) core::InstallAppEventHandler(ui::evGetObjDescrRule, RuleHandler());
  } else if (g_descriptionRuleInstalls > 0 && --g_descriptionRuleInstalls == 0) {
    core::RemoveAppEventHandler(ui::evGetObjDescrRule, RuleHandler());
  }
}

}  // namespace qel
