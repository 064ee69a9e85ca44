/*
 * Holds a fixed table of composite uniqueness rules and turns its rows into framework key objects
 * that are added to the dictionary cache of a database link. The two public Add functions pick
 * adjoining ranges of the table; AddCatalogueKeys walks a range and BuildKey makes one key per
 * row. A row may name an installer that hooks handlers onto its key, for checks a plain field list
 * can't express. An optional observer, shared by the process and guarded by a mutex, sees a key
 * once its message and options are set and before its handlers go on.
 */
#include "qel/audit/compoundkeys.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "compoundkeyrules.h"
#include "core/strutils.h"
#include "qel/core/qeldbc.h"
#include "ui/compoundkeys.h"
#include "ui/dbobjectspec.h"

namespace qel {

namespace {

// How a key gets its message: the text given, the framework's own, one built from the key's
// field names, or one its check handler chooses.
enum class TMessage { Text, FrameworkDefault, FromFieldNames, ChosenAtCheck };

// One row of the catalogue, filled by position, so a member added or moved here must be carried
// through the whole table. RuleName is not unique: OBJECT_PERSON has one row for name and birth
// date and another for ИНН, and both are added under that name. Table, Message and Constraint
// point at text the row does not own, which must live as long as the static table.
struct TKeyEntry {
  const char* RuleName;
  std::string_view Table;
  std::vector<ui::TCompoundKeyFieldSpec> Fields;
  // An empty pair of braces in a row means no value, not false: BuildKey then leaves the key's
  // setting alone, while an explicit false is written to it.
  std::optional<bool> FirstOption;  // no value: the framework's default
  std::optional<bool> SecondOption;
  TMessage MessageKind;
  // Must be set for Text and FromFieldNames, where BuildKey uses it without a null check; the
  // other two kinds leave it nullptr.
  const char* Message;     // the text, or the head of one built from the field names
  const char* Constraint;  // the server's unique constraint of the same key, or nullptr
  // A plain function pointer, so an installer that needs a parameter has to be wrapped in a
  // function taking the key alone; nullptr installs nothing.
  void (*InstallHandlers)(ui::TCompoundKey&);
};

// Shared by the person and organization rows, whose ИНН rules differ in table alone.
const char* const kInnMessage = "Запись с указанным значением ИНН уже существует.";

// These wrappers bind a field name to InstallSkipWhenNull, since the table's function pointer has
// no room for an argument. The name must match the field of the row that uses the wrapper: the row
// on КодДоставл takes SkipWithoutBringing, for instance.
void SkipWithoutInn(ui::TCompoundKey& key) { detail::InstallSkipWhenNull(key, "ИНН"); }
void SkipWithoutBringing(ui::TCompoundKey& key) { detail::InstallSkipWhenNull(key, "КодДоставл"); }
void SkipWithoutBudgetLevel(ui::TCompoundKey& key) { detail::InstallSkipWhenNull(key, "КодБюджУр"); }
void SkipWithoutCellPlacement(ui::TCompoundKey& key) { detail::InstallSkipWhenNull(key, "id_IVS_MOV"); }
void SkipWithoutOutsideDepartment(ui::TCompoundKey& key) { detail::InstallSkipWhenNull(key, "ЮК_КодОМ"); }
// A decision without a unified number repeats none: only filled numbers are unique.
void SkipWithoutUnifiedNumber(ui::TCompoundKey& key) { detail::InstallSkipWhenNull(key, "ЕдНомУД"); }

// Built on the first call, which C++ makes safe when threads race, and constant afterwards, so
// references into it stay valid until the program ends. The order of rows matters: a row's
// position gives its number, and the Add functions split the table by position at
// kCompoundKeyCount.
const std::vector<TKeyEntry>& Catalogue() {
  using F = ui::TCompoundKeyFieldSpec;
  // Names the second member of a field spec at the places that use it. It stands on date fields of
  // rules that count a number within a year, as the messages of those rows say: the same register
  // number with a date in another year is not a duplicate.
  constexpr bool kYear = true;
  // The general rows come first and those of the criminal police last. A row inserted in either
  // group shifts the numbers of the rows after it and needs the matching count constant raised, or
  // the ranges of the Add functions no longer meet the groups.
  static const std::vector<TKeyEntry> entries = {
      {"OBJECT_PERSON", snO_LICO, {F{"Фамилия"}, F{"Имя"}, F{"Отчество"}, F{"ДатаРожден"}}, {}, true,
       TMessage::Text,
       "В картотеке лиц уже существует запись с указанными фамилией, именем, отчеством и датой рождения!", nullptr,
       nullptr},
      {"OBJECT_PERSON", snO_LICO, {F{"ИНН"}}, {}, true, TMessage::Text, kInnMessage, nullptr, &SkipWithoutInn},
      {"OBJECT_EVENT", snO_SOBIT, {F{"N регистр"}, F{"Журнал"}, F{"ДатаРегист", kYear}, F{"КодОМ"}}, {}, false,
       TMessage::Text,
       "Запись о событии с указанными ОП, регистрационным номером, журналом и годом даты регистрации уже существует! "
       "Дублирование записи с аналогичным набором полей запрещено.",
       "ADSH9K371", nullptr},
      {"OBJECT_ORGANIZATION", snO_ORGANZ, {F{"НазвОрганз"}, F{"ОКПО"}, F{"ОГРН"}, F{"ДатаРегист"}}, {}, true,
       TMessage::Text,
       "В картотеке организаций уже содержится запись с указанными названием, кодом ОКПО, ОГРН и датой регистрации!",
       nullptr, nullptr},
      {"OBJECT_ORGANIZATION", snO_ORGANZ, {F{"ИНН"}}, {}, true, TMessage::Text, kInnMessage, nullptr,
       &SkipWithoutInn},
      {"OBJECT_ADDRESS",
       snO_ADRESS,
       {F{"КодОбласти"}, F{"КодНасПунк"}, F{"ПунктВ_Гор"}, F{"КодУлицы"}, F{"N дома"}, F{"Корп."}, F{"Квартира"},
        F{"ЛитераДома"}, F{"Литера"}},
       {},
       true,
       TMessage::Text,
       "Запись об адресе с указанными областью, нас. пунктом, пунктом в городе, улицей, номерами дома, корпуса, "
       "квартиры и литерой уже существует!",
       nullptr,
       nullptr},
      {"OBJECT_PHONE", snO_TEL, {F{"N телефона"}, F{"Доп N"}, F{"ТипТелефон"}, F{"КодНасПунк"}}, {}, false,
       TMessage::Text,
       "В картотеке телефонных номеров уже содержится запись с указаными населенным пунктом, типом, основным и "
       "дополнительным номерами!",
       nullptr, &detail::InstallPhoneRule},
      {"OBJECT_TRANSPORT",
       snO_AVTO,
       {F{"КодМодели"}, F{"ГосНомер"}, F{"N двигат."}, F{"N кузова"}, F{"N шасси"}, F{"N идентиф."}},
       {},
       false,
       TMessage::FromFieldNames,
       "Такая запись уже есть в картотеке ТС! Повторяются значения полей: ",
       nullptr,
       nullptr},
      {"OBJECT_WEAPON", snO_ORUJ, {F{"ВидОружия"}, F{"Марка"}, F{"Серия"}, F{"НомерОруж"}, F{"Калибр"}}, {}, true,
       TMessage::Text,
       "В картотеке оружия уже содержится запись с указанными видом, маркой, серией, номером и калибром!", nullptr,
       &detail::InstallSkipWeaponWithoutNumberAndMark},
      {"OBJECT_DOCUMENT", snO_DOC, {F{"N докум"}, F{"Серия"}, F{"ТипДокум"}}, {}, true, TMessage::Text,
       "В картотеке документов уже есть запись с указанными типом, серией и номером документа!", nullptr, nullptr},
      {"OBJECT_THING", snO_VESCH, {F{"Окраска"}, F{"НомерВещи"}, F{"Серия"}, F{"ДатаРегист", kYear}}, {}, false,
       TMessage::ChosenAtCheck, nullptr, nullptr, &detail::InstallThingRule},
      {"OBJECT_HANDSET", snO_TRUBKA, {F{"IMEI"}}, {}, false, TMessage::FrameworkDefault, nullptr, nullptr, nullptr},
      {"OBJECT_IP", snO_IP, {F{"IP_адрес"}}, {}, true, TMessage::FrameworkDefault, nullptr, nullptr, nullptr},
      {"OBJECT_EMAIL", snO_EMAIL, {F{"E-mail"}}, {}, true, TMessage::FrameworkDefault, nullptr, nullptr, nullptr},
      {"OBJECT_URL", snO_URL, {F{"URL"}}, {}, true, TMessage::FrameworkDefault, nullptr, nullptr, nullptr},
      {"SB_RESH",
       snSB_RESH,
       {F{"КодСобытия"}, F{"ПринялРеш."}, F{"КодРешения"}, F{"N решения"}, F{"ДатаРешен"}, F{"Исход. N"},
        F{"КодСтатьи"}, F{"Часть"}, F{"Пункты"}, F{"N уг дела"}, F{"Статья_УПК"}, F{"Часть_УПК"}, F{"Пункт_УПК"},
        F{"АдмСтатья"}, F{"N_УФсекртр"}},
       false,
       false,
       TMessage::Text,
       "Указанное решение уже принято! (Повторяются: решение, дата, принявший, N решения, исходящий N, N УД, статья "
       "УК/УПК, прим., часть, пункты, статья КОАП, N секретариата)",
       nullptr,
       nullptr},
      {"SB_RESH", snSB_RESH, {F{"ЕдНомУД"}}, false, false, TMessage::Text,
       "Сформированное значение единого номера уже существует. Обратитесь к администратору.", "FSIOL800V",
       &SkipWithoutUnifiedNumber},
      {"DETENREG", snDETENREG, {F{"N протокол"}, F{"ДатаСостав", kYear}, F{"КодОМ"}}, true, false, TMessage::Text,
       "В реестре задержанных уже содержится запись с указанными номером протокола, ОП и годом из даты составления "
       "протокола!",
       nullptr, nullptr},
      {"DETENREG", snDETENREG, {F{"КодДоставл"}}, true, false, TMessage::Text,
       "В реестре задержанных уже содержится запись с указанным доставлением!", nullptr, &SkipWithoutBringing},
      {"SU_DOST", snSU_DOST, {F{"N регистр"}, F{"КодОМ"}, F{"ДатаДостав", kYear}}, true, false, TMessage::Text,
       "В картотеке доставлений уже содержится запись с указанными регистрационным номером, ОП и годом даты "
       "доставления!",
       nullptr, nullptr},
      {"A_RELAT", snA_RELAT, {F{"ТипСвязи"}, F{"Связь от"}, F{"Связь к"}}, false, false, TMessage::Text,
       "Связь \"%s\" не будет внесена в базу данных, поскольку такая связь уже существует!", nullptr,
       &detail::InstallRelationRule},
      {"OBJECT_SEARCH_PERSON", snOB_P_ROZ,
       {F{ui::JoinFieldName("part_LC_P_ROZ", "КодЛица")}, F{"КодОМ"}, F{"N докум"}}, false, false, TMessage::Text,
       "В картотеке розыска уже содержится запись с указанными значениями номера документа и кода ОМ!", nullptr,
       &detail::InstallWantedPersonRule},
      {"ADM_KBK", snADM_KBK, {F{"ВидНаруш."}, F{"КодБюджУр"}}, true, false, TMessage::Text,
       "Запись соответствия КБК статьям КоАП/рег.законодательства с указанными статьей и уровнем бюджета уже "
       "существует!",
       nullptr, &SkipWithoutBudgetLevel},
      {"SB_VERIF", snSB_VERIF, {F{"КодСобытия"}, F{"Поручено"}, F{"ПорученоВ"}}, false, false, TMessage::Text,
       "Дата и время проверки не должны совпадать с датой и временем другой проверки по тому же событию.", nullptr,
       nullptr},
      {"LC_RODST", snLC_RODST, {F{"Родство к"}, F{"Родство от"}}, false, false, TMessage::Text,
       "В списке родственников уже есть запись об этом родственнике данного лица!", nullptr, nullptr},
      {"DSCP_REC", snDSCP_REC, {F{"id_IVS_MOV"}}, true, false, TMessage::Text,
       "Данное водворение в карцер уже указано в качестве меры взыскания в другом дисциплинарном взыскании.", nullptr,
       &SkipWithoutCellPlacement},
      {"SNILS", snSNILS, {F{"СНИЛС"}}, true, false, TMessage::FrameworkDefault, nullptr, nullptr, nullptr},
      {"KART_OR", snKART_OR, {F{"N карточки"}}, {}, false, TMessage::Text,
       "Контрольная карточка с таким номером уже существует.", "AGZ36VT0F", nullptr},
      {"KART_OR", snKART_OR, {F{"КодСобытия"}, F{"КодОружия"}}, {}, false, TMessage::Text,
       "Контрольная карточка на данное оружие уже выставлялась.", nullptr, &detail::InstallSkipControlCardOfOtherKind},
      {"REK_OVDR", snREK_OVDR, {F{"ЮК_КодОМ"}}, true, false, TMessage::Text,
       "Запись с указанным кодом подразделения внешней системы административной практики уже существует!", nullptr,
       &SkipWithoutOutsideDepartment},
      {"ADM_FAN", snADM_FAN, {F{"КодАдмНар."}}, true, false, TMessage::Text,
       "Для выбранного протокола дополнительные сведения о болельщике уже внесены в базу данных.", nullptr, nullptr},
      {"REK_REG", snREK_REG, {F{"КодОМ"}}, true, false, TMessage::Text, "Уже есть регион с указанным КодОМ", nullptr,
       nullptr},
      // The criminal police's accounting objects.
      {"OBJECT_OPF", "O_OPF", {F{"Название"}, F{"Лидер"}, F{"ДатаРегист"}}, {}, true, TMessage::Text,
       "В картотеке ОПФ уже содержится запись с указанными названием, лидером и датой регистрации ОПФ!", nullptr,
       nullptr},
      {"OBJECT_OPERINFO", "O_INFO",
       {F{"Исход. N"}, F{"Журнал"}, F{"ДатаПолуч.", kYear}, F{"КодПодразд"}, F{"КодОМ"}}, {}, true, TMessage::Text,
       "Запись оперинформации с указанными годом даты регистрации,регистрационным номером, журналом, службой и ОП "
       "уже существует!",
       "O_INFO_NUMBER_UK", nullptr},
      {"OBJECT_DOU", "O_DELO",
       {F{"N дела"}, F{"КодТипаДОУ"}, F{"ДатаРегист", kYear}, F{"КодОМ"}, F{ui::JoinFieldName("ABSTRACT", "КодПодразд")}},
       {}, true, TMessage::FrameworkDefault, nullptr, nullptr, &detail::InstallCaseFileDepartmentRule},
  };
  // Returned by reference; the entries are read in place and copied only where a key needs its own
  // table name or fields.
  return entries;
}

// Guards g_observer in both the setter and the getter, as keys may be built on one thread while
// another changes the observer.
std::mutex g_observerMutex;
TCompoundKeyBuildObserver g_observer;

// Returns a copy, so the lock is released before the observer runs. An observer that calls
// SetCompoundKeyBuildObserver therefore does not block on its own mutex.
TCompoundKeyBuildObserver Observer() {
  std::lock_guard lock(g_observerMutex);
  return g_observer;
}

// Makes the key of one row in a fixed order: message, options, constraint, observer, handlers. The
// number serves the observer alone and is not stored in the key. An exception from any step leaves
// through the unique_ptr, so a half-built key is freed and not handed on.
std::unique_ptr<ui::TCompoundKey> BuildKey(std::size_t number, const TKeyEntry& entry,
                                           const TCompoundKeyBuildObserver& observer) {
  auto key = std::make_unique<ui::TCompoundKey>(std::string(entry.Table), entry.Fields);
  // The switch has a case for each message kind and no default, so a compiler that warns about
  // unhandled enumerators will point here when a kind is added.
  switch (entry.MessageKind) {
    case TMessage::Text: key->set_Message(entry.Message); break;
    // For the transport row the head ends in "полей: ", the names follow separated by ", " and a
    // full stop closes the text: "…полей: A, B." for a key with fields A and B.
    case TMessage::FromFieldNames:
      // Built once here: the names are the key's own, as the framework reports them.
      key->set_Message(entry.Message + core::Join(key->FieldNames(), ", ") + ".");
      break;
    case TMessage::FrameworkDefault:
    // Nothing is set for these two. With ChosenAtCheck the text is left to the handlers of the
    // row, which is why OBJECT_THING must keep its InstallThingRule.
    case TMessage::ChosenAtCheck: break;
  }
  // Tests whether a value is present, not whether it is true: a row with false still reaches the
  // setter.
  if (entry.FirstOption) key->set_FirstOption(*entry.FirstOption);
  if (entry.SecondOption) key->set_SecondOption(*entry.SecondOption);
  // Set only for rows that name a constraint; the attribute ties the key to the server's
  // constraint on the same fields, so the name must match the one in the database exactly.
  if (entry.Constraint) key->set_Attr(ui::kAttrCompoundKeyConstraint, core::Variant(entry.Constraint));
  // Runs before the handlers are installed, so the observer meets the key as the table describes
  // it. Anything it throws stops the key from being added.
  if (observer) observer(number, *key);
  if (entry.InstallHandlers) entry.InstallHandlers(*key);
  return key;
}

}  // namespace

namespace {

// Keys [first, last) of the catalogue. A key that fails is freed with its unique_ptr; those
// added before it stay in the cache.
void AddCatalogueKeys(ui::TDBLink& link, std::size_t first, std::size_t last) {
  // Reads last - first rows without a bounds check, so the caller must keep last within the size
  // of the catalogue.
  const std::vector<TKeyEntry>& entries = Catalogue();
  ui::TDictionaryCache& cache = ui::GetDictionaryCache(link);
  // Copied once for the whole run: an observer set while the loop is going takes effect at the
  // next call.
  const TCompoundKeyBuildObserver observer = Observer();
  // Numbers start at 1 and run on across both groups: index 0 is reported as 1, and the first
  // criminal police key as kCompoundKeyCount + 1, whichever group is added first.
  for (std::size_t i = first; i < last; ++i) cache.AddStaticRule(entries[i].RuleName, BuildKey(i + 1, entries[i], observer));
}

}  // namespace

// Takes the head of the catalogue, rows 0 to kCompoundKeyCount - 1, and leaves the criminal police
// rows out.
void AddCompoundKeys(ui::TDBLink& link) { AddCatalogueKeys(link, 0, kCompoundKeyCount); }

// Takes the rows directly after the general ones. It does not add those itself, so a link that
// needs both groups needs both calls.
void AddCrimePoliceCompoundKeys(ui::TDBLink& link) {
  AddCatalogueKeys(link, kCompoundKeyCount, kCompoundKeyCount + kCrimePoliceCompoundKeyCount);
}

// Replaces the previous observer; an empty one switches observation off, as BuildKey tests it
// before the call. Keys already built are not reported again.
void SetCompoundKeyBuildObserver(TCompoundKeyBuildObserver observer) {
  std::lock_guard lock(g_observerMutex);
  g_observer = std::move(observer);
}

}  // namespace qel
