/*
 * Declares the program's project parameters and ties them to the application's events.
 * InstallKastoraPrjConfig sets up three handlers: one adds the parameters to a storage that is
 * being registered, one shows the dialog that edits them, and one hangs the chief's handler on a
 * dialog. The declaration walks the kParams table, taking each default from the row or, for the
 * regional ministry, from a JSON text in the connection's settings. A malformed text throws, which
 * stops the declaration before the first parameter is added.
 */
#include "qel/core/qelconfig.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <memory>
#include <utility>

#include "context/enterqelconfigrecord.h"
#include "context/qelprjconfigrecord.h"
#include "context/regterrdeptparam.h"
#include "context/secretprojparam.h"
#include "core/casefold.h"
#include "core/datetime.h"
#include "core/events.h"
#include "core/format.h"
#include "core/strutils.h"
#include "dataschema/fieldtypes.h"
#include "dataschema/projparams.h"
#include "mwclient/registrations.h"
#include "qel/core/qeldbc.h"
#include "sqlmodel/fluent.h"
#include "ui/components.h"
#include "ui/configrecord.h"
#include "ui/form.h"
#include "ui/layout.h"
#include "ui/projparams.h"
#include "ui/settings.h"

namespace qel {

const char* const evShowPrjParamsForm = "L1RCKW6TC";
// Sent with a TPrjParamsRecordEventData as payload; AttachRecordHandler answers it.
const char* const evPrjParamsRecordHandler = "8JK4IL074";
const char* const kQelPrjParamsFrame = "{D39F2A12-FB0E-4C13-8EB9-C847CFC98234}";
const char* const SProgramParametersCaption = "Параметры программы";
// Must equal the key of its row in kParams, because Declare picks the secret parameter class by
// this name.
const char* const kProjParamXMPPPassword = "XMPPPass02";
// The setting's text is a JSON object, for example {"name": "A", "address": "B"};
// ParseRegionalMinistryDefaults holds the rules for it.
const char* const kSettingRegionalMinistry = "nax.regional_ministry";

namespace {

const char* const kWorkstationSource = "STATION";

// The subject of the federation is the first level of the address-object hierarchy; only
// its actual version ("КодАктОбкт" = 1) may restrict the settlements.
const char* const kQelConfigSubjectParam = "Субъект";
const char* const kSubjectChoiceRequest = "ActualFederationSubjects";
constexpr int kSubjectLevel = 1;
constexpr int kActualAddrObj = 1;

// Tells DefaultOf how to build a row's default and which of Number and Text it reads. None and
// Empty differ: the first gives Null, the second an empty string.
enum class TDefaultKind { None, Empty, Number, Flag, Time, Text, Ministry };

// One declared parameter. The rows are plain aggregates filled by position, so a new member in the
// middle would shift the values of every row.
struct TParamRow {
  // Also the name under which other code finds the parameter, such as the chief's handler and the
  // user's config defaults.
  const char* Key;
  const char* Caption;  // nullptr: no caption
  // Passed to the tuner as it is; "CODE" also makes Declare set the layout of the parts.
  const char* Type;
  int Size;
  TDefaultKind Default;
  // Stays 0 in rows whose kind does not read it.
  long long Number;  // Number; Flag (0/1); Time (hours * 100 + minutes); Ministry (field index)
  // Read for the Text kind alone; the other rows hold nullptr.
  const char* Text;
  // The letters combine in any order: "GV" takes the parameter out of the grid and removes its
  // value editor, and "" changes nothing.
  const char* Off;  // G grid, I input, E edit, V value editor
  // Goes in a pair with TemplateField: Declare tests the table alone and then passes both.
  const char* TemplateTable;
  const char* TemplateField;
};

using QelConfigKind = TDefaultKind;

// The declared parameters, in their order.
const TParamRow kParams[] = {
    {"Назв.ГУВД", "Название ГУВД", "STRING", 45, QelConfigKind::Ministry, 0, nullptr, "", nullptr, nullptr},
    {"Адрес ГУВД", "Адрес ГУВД", "STRING", 80, QelConfigKind::Ministry, 1, nullptr, "", nullptr, nullptr},
    {"Нач. ГУВД", "ФИО начальника ГУВД", "STRING", 45, QelConfigKind::Ministry, 2, nullptr, "", nullptr, nullptr},
    {"ЗвНачГУВД", "Звание начальника ГУВД", "STRING", 35, QelConfigKind::Ministry, 3, nullptr, "", nullptr, nullptr},
    {"ДолНачГУВД", "Должность начальника ГУВД", "STRING", 35, QelConfigKind::Ministry, 4, nullptr, "", nullptr,
     nullptr},
    {"НачИЦ ГУВД", "ФИО начальника ИЦ ГУВД", "STRING", 45, QelConfigKind::Empty, 0, nullptr, "", nullptr, nullptr},
    {"Назв.ОВД", "Название ОВД", "STRING", 45, QelConfigKind::Empty, 0, nullptr, "", nullptr, nullptr},
    {"Назв.ОВДр.", "Название ОВД в родительном падеже", "STRING", 45, QelConfigKind::Empty, 0, nullptr, "", nullptr,
     nullptr},
    {"Адрес ОВД", "Адрес ОВД", "STRING", 80, QelConfigKind::Empty, 0, nullptr, "", nullptr, nullptr},
    {"СотрНачРОВД", "Начальник", "INTEGER", 11, QelConfigKind::Number, 0, nullptr, "GV", "SO_OPER", "КодСотрудн"},
    {"НачРОВД", "ФИО начальника ОВД", "STRING", 45, QelConfigKind::Empty, 0, nullptr, "", nullptr, nullptr},
    {"ЗваниеНач.", "Звание начальника ОВД", "STRING", 35, QelConfigKind::Empty, 0, nullptr, "", nullptr, nullptr},
    {"НазвАдмпр.", "Название отдела адмпрактики", "STRING", 58, QelConfigKind::Empty, 0, nullptr, "", nullptr, nullptr},
    {"Адр.Адмпр.", "Адрес отдела адмпрактики", "STRING", 80, QelConfigKind::Empty, 0, nullptr, "", nullptr, nullptr},
    {"Тел.Адмпр.", "Телефон отдела адмпрактики", "STRING", 20, QelConfigKind::Empty, 0, nullptr, "", nullptr, nullptr},
    {"Нач.Адмпр.", "ФИО начальника отдела адмпрактики", "STRING", 45, QelConfigKind::Empty, 0, nullptr, "", nullptr,
     nullptr},
    {"ЗвНачАдмпр", "Звание начальника отдела адмпрактики", "STRING", 35, QelConfigKind::Empty, 0, nullptr, "", nullptr,
     nullptr},
    {"ДежСутки", "Начало дежурных суток", "TIME", 8, QelConfigKind::Time, 600, nullptr, "", nullptr, nullptr},
    {"Фаб.Событ.", "Ширина ввода фабулы события", "BYTE", 2, QelConfigKind::Number, 76, nullptr, "G", nullptr, nullptr},
    {"ДопФабСоб.", "Ширина ввода доп.фабулы событ.", "BYTE", 2, QelConfigKind::Number, 76, nullptr, "G", nullptr,
     nullptr},
    {"Кр.ФабСоб.", "Ширина ввода крат.фабулы событ", "BYTE", 2, QelConfigKind::Number, 76, nullptr, "G", nullptr,
     nullptr},
    {"ПродлРеш.", "Максимальный срок продления решения", "INTEGER", 5, QelConfigKind::Number, 30, nullptr, "G", nullptr,
     nullptr},
    {"ПрекрСвязи", "Показывать прекращенные связи", "BOOLEAN", 15, QelConfigKind::Flag, 1, nullptr, "G", nullptr,
     nullptr},
    {"ПрекрРоз", "Показывать прекращенный розыск в разделах", "BOOLEAN", 15, QelConfigKind::Flag, 1, nullptr, "G",
     nullptr, nullptr},
    {"DBF КУП-ов", "Каталог хранения *.DBF КУСП-ов", "STRING", 254, QelConfigKind::Text, 0, "KUP", "G", nullptr,
     nullptr},
    {"РаботаВ02", "Работа в системе \"02\"", "BOOLEAN", 15, QelConfigKind::Flag, 0, nullptr, "G", nullptr, nullptr},
    {"XMPPSrv02", nullptr, "STRING", 100, QelConfigKind::Empty, 0, nullptr, "G", nullptr, nullptr},
    {"XMPPPort02", nullptr, "WORD", 5, QelConfigKind::Number, 5222, nullptr, "G", nullptr, nullptr},
    {"XMPPPass02", nullptr, "STRING", 30, QelConfigKind::Empty, 0, nullptr, "G", nullptr, nullptr},
    {"Лицо.Нац.", "Лицо: Национальность", "WORD", 5, QelConfigKind::None, 0, nullptr, "V", "HELP07", "КодНацион."},
    {"Лицо.Гражд", "Лицо: Гражданство", "WORD", 5, QelConfigKind::None, 0, nullptr, "V", "SLOVO2", "КодГос-ва"},
    {"КонтРегРож", nullptr, "BOOLEAN", 3, QelConfigKind::Flag, 0, nullptr, "G", nullptr, nullptr},
    {"ИспСловарь", nullptr, "BOOLEAN", 3, QelConfigKind::Flag, 0, nullptr, "G", nullptr, nullptr},
    {"КЛицо.Адр", nullptr, "BOOLEAN", 3, QelConfigKind::Flag, 1, nullptr, "G", nullptr, nullptr},
    {"Адр.САдм.", "Адрес: проверять \"Адм.участок\"", "BOOLEAN", 3, QelConfigKind::Flag, 0, nullptr, "G", nullptr,
     nullptr},
    {"Субъект", "Субъект РФ", "STRING", 36, QelConfigKind::Empty, 0, nullptr, "GV", "ADDROBJ", "AOID"},
    {"УстОкрСтат", nullptr, "BOOLEAN", 3, QelConfigKind::Flag, 1, nullptr, "G", nullptr, nullptr},
    {"Адм.Назказ", "Адмпрот:нач.в поле(кем наказан)", "BOOLEAN", 3, QelConfigKind::Flag, 0, nullptr, "G", nullptr,
     nullptr},
    {"НовыйКОАП", "Адмпрот:не выбирать статьи КоАП, утратившие силу", "BOOLEAN", 3, QelConfigKind::Flag, 1, nullptr,
     "G", nullptr, nullptr},
    {"КонтрШтраф", "Адмпрот:контр. штраф по КОАП", "BOOLEAN", 3, QelConfigKind::Flag, 1, nullptr, "G", nullptr,
     nullptr},
    {"ЗапрКонтрШтраф", "Адмпрот:запр. ввод инф-ии о взыскании штрафа", "BOOLEAN", 3, QelConfigKind::Flag, 0, nullptr,
     "G", nullptr, nullptr},
    {"ОтчетыСУчетомПодчиненных", "Адмпрот:Формировать отчётные формы с учётом данных подчиненных тер.органов",
     "BOOLEAN", 3, QelConfigKind::Flag, 1, nullptr, "G", nullptr, nullptr},
    {"КПП.Код", nullptr, "LARGEINT", 8, QelConfigKind::Number, 0, nullptr, "V", "SO_KPP", "КПП"},
    {"ИВС/СИЗкод", nullptr, "LARGEINT", 8, QelConfigKind::Number, 0, nullptr, "V", "SO_IVS", "КодИВС/СИЗ"},
    {"ЛРР.Назв.", "ЛРР: название отдела", "STRING", 240, QelConfigKind::Empty, 0, nullptr, "", nullptr, nullptr},
    {"ЛРР.Адрес", "ЛРР: адрес", "STRING", 100, QelConfigKind::Empty, 0, nullptr, "", nullptr, nullptr},
    {"ЛРР.Телеф.", "ЛРР: телефон", "STRING", 20, QelConfigKind::Empty, 0, nullptr, "", nullptr, nullptr},
    {"ЛРР.ФамНач", "ЛРР: Фамилия начальника", "STRING", 20, QelConfigKind::Empty, 0, nullptr, "", nullptr, nullptr},
    {"ЛРР.ИмяНач", "ЛРР: Имя начальника", "STRING", 15, QelConfigKind::Empty, 0, nullptr, "", nullptr, nullptr},
    {"ЛРР.ОтчНач", "ЛРР: Отчество начальника", "STRING", 15, QelConfigKind::Empty, 0, nullptr, "", nullptr, nullptr},
    {"ЛРР.Зв.Нач", "ЛРР: Звание начальника", "STRING", 35, QelConfigKind::Empty, 0, nullptr, "", nullptr, nullptr},
    {"ЛРР.Дт.Учр", "ЛРР: р/с, учреждение", "STRING", 35, QelConfigKind::Empty, 0, nullptr, "", nullptr, nullptr},
    {"ЛРР.Дт.Бнк", "ЛРР: р/с, банк", "STRING", 50, QelConfigKind::Empty, 0, nullptr, "", nullptr, nullptr},
    {"ЛРР.Дт.р/с", "ЛРР: р/с, N счета", "STRING", 50, QelConfigKind::Empty, 0, nullptr, "", nullptr, nullptr},
    {"ЛРР.Ор.Учр", "ЛРР: р/с, учреждение", "STRING", 35, QelConfigKind::Empty, 0, nullptr, "", nullptr, nullptr},
    {"ЛРР.Ор.Бнк", "ЛРР: р/с, банк", "STRING", 50, QelConfigKind::Empty, 0, nullptr, "", nullptr, nullptr},
    {"ЛРР.Ор.р/с", "ЛРР: р/с, N счета", "STRING", 50, QelConfigKind::Empty, 0, nullptr, "", nullptr, nullptr},
    {"НазвРегИмн", "Назв.региона(именительн.падеж)", "STRING", 35, QelConfigKind::Text, 0, "Республика Ормистан", "",
     nullptr, nullptr},
    {"НазвРегРод", "Назв.региона(родительн.падеж)", "STRING", 35, QelConfigKind::Text, 0, "Республики Ормистан", "",
     nullptr, nullptr},
    {"НазвРегДат", "Назв.региона(дательн.падеж)", "STRING", 35, QelConfigKind::Text, 0, "Республике Ормистан", "",
     nullptr, nullptr},
    {"НочВремяС", "Ночное время звонков с", "TIME", 8, QelConfigKind::Time, 2200, nullptr, "G", nullptr, nullptr},
    {"НочВремяДо", "Ночное время звонков до", "TIME", 8, QelConfigKind::Time, 800, nullptr, "G", nullptr, nullptr},
    {"СетевАдрес", "Сетевой адрес", "WORD", 5, QelConfigKind::Number, 0, nullptr, "IE", nullptr, nullptr},
    {"ОВД привяз", "ОВД привязки", "STRING", 25, QelConfigKind::Empty, 0, nullptr, "IE", nullptr, nullptr},
    {"88PEXKB0G", nullptr, "BOOLEAN", 17, QelConfigKind::Flag, 1, nullptr, "IEG", nullptr, nullptr},
    {"Пользоват.", nullptr, "LARGEINT", 19, QelConfigKind::Number, 0, nullptr, "IE", nullptr, nullptr},
    {"КодОМ", nullptr, "CODE", 17, QelConfigKind::None, 0, nullptr, "IE", nullptr, nullptr},
    {"Терр.Орган", nullptr, "CODE", 17, QelConfigKind::None, 0, nullptr, "IE", nullptr, nullptr},
    {"ОКАТО", nullptr, "STRING", 11, QelConfigKind::Empty, 0, nullptr, "IE", nullptr, nullptr},
    {"Сотрудник", nullptr, "LARGEINT", 19, QelConfigKind::Number, 0, nullptr, "IE", nullptr, nullptr},
    {"Подразд-ие", nullptr, "LARGEINT", 19, QelConfigKind::Number, 0, nullptr, "IE", nullptr, nullptr},
    {"НаправДеят", nullptr, "BYTE", 3, QelConfigKind::Number, 0, nullptr, "IE", nullptr, nullptr},
    {"ФИАС", nullptr, "STRING", 36, QelConfigKind::Empty, 0, nullptr, "IE", nullptr, nullptr},
    {"КодОВД", nullptr, "WORD", 4, QelConfigKind::Number, 0, nullptr, "IE", nullptr, nullptr},
};

// Code parameters: six parts of two characters (17 with the separators).
constexpr int kCodeParts = 6;
constexpr int kCodePartWidth = 2;

// The index is the Number of a Ministry row, so the cases must keep the numbering of the first
// rows of kParams: 0 is the name, 1 the address, 2 the head's name, 3 the rank. The position, 4,
// is taken by the default branch, as would be a number out of range.
std::string MinistryDefault(const TRegionalMinistryDefaults& ministry, long long index) {
  switch (index) {
    case 0: return ministry.Name;
    case 1: return ministry.Address;
    case 2: return ministry.HeadName;
    case 3: return ministry.HeadRank;
    default: return ministry.HeadPosition;
  }
}

// The setting's members and where each goes.
const std::pair<const char*, std::string TRegionalMinistryDefaults::*> kMinistryMembers[] = {
    {"name", &TRegionalMinistryDefaults::Name},
    {"address", &TRegionalMinistryDefaults::Address},
    {"head_name", &TRegionalMinistryDefaults::HeadName},
    {"head_rank", &TRegionalMinistryDefaults::HeadRank},
    {"head_position", &TRegionalMinistryDefaults::HeadPosition},
};

// Being noreturn, it lets the parser go on after a failed check without a return of its own; the
// code below such a check may rely on the condition.
[[noreturn]] void RefuseMinistrySetting(const std::string& reason) {
  throw dataschema::EProjParamError(
      core::Format("Настройка \"%s\" задана неверно: %s", {std::string(kSettingRegionalMinistry), reason}));
}

// The installation's defaults when the storage reads a connection's SETTINGS; none otherwise.
TRegionalMinistryDefaults ReadRegionalMinistryDefaults(const dataschema::TProjParamsStorage& storage) {
  // A storage whose settings come from another kind of source gives a null cast, and then there is
  // no connection to ask.
  auto* settings = dynamic_cast<ui::TSettingsProjParamSource*>(storage.SettingsSource().get());
  ui::TDravoConnection* connection = settings ? settings->Connection() : nullptr;
  std::string text;
  // A setting that cannot be read is no error: the five texts stay empty. Only a text that is
  // present and malformed throws, in the parser below.
  if (!connection || !ui::TryReadSettingText(*connection, kSettingRegionalMinistry, text)) return {};
  return ParseRegionalMinistryDefaults(text);
}

// Turns the row's kind and its Number or Text into the typed default. The ministry is passed in,
// so the table itself can stay constant while those five defaults differ between installations.
core::Variant DefaultOf(const TParamRow& row, const TRegionalMinistryDefaults& ministry) {
  switch (row.Default) {
    case QelConfigKind::None: return core::Variant::Null();
    case QelConfigKind::Empty: return core::Variant(std::string());
    case QelConfigKind::Number: return core::Variant(row.Number);
    case QelConfigKind::Flag: return core::Variant(row.Number != 0);
    case QelConfigKind::Time:
      // The quotient by 100 is the hours and the remainder the minutes: 2200 gives 22 and 0, 600
      // gives 6 and 0.
      return core::Variant::FromDateTime(
          core::EncodeTime(static_cast<int>(row.Number / 100), static_cast<int>(row.Number % 100), 0));
    case QelConfigKind::Text: return core::Variant(row.Text);
    case QelConfigKind::Ministry: return core::Variant(MinistryDefault(ministry, row.Number));
  }
  // Every kind returns inside the switch; this covers a value outside the enumeration.
  return core::Variant::Null();
}

// Builds a std::string from row.Off, so a row that turns nothing off must hold "" and not nullptr.
bool Off(const TParamRow& row, char flag) { return std::string(row.Off).find(flag) != std::string::npos; }

// Adds one row to the tuner and then adjusts the parameter through the reference it got back,
// whichever of the two ways created it.
void Declare(dataschema::TProjParamsTuner& tuner, const TParamRow& row, const TRegionalMinistryDefaults& ministry) {
  const std::string caption = row.Caption ? row.Caption : "";
  // The password's row is inserted as a ready object of its own class, so its Type is not used;
  // the other rows are created by the tuner from their Type. Wrapping the key in std::string makes
  // this a comparison of texts and not of pointers.
  dataschema::TProjParameter& param =
      std::string(row.Key) == kProjParamXMPPPassword
          ? tuner.Insert(std::make_unique<TSecretProjParameter>(row.Key, caption, row.Size))
          : tuner.Declare(row.Key, caption, row.Type, row.Size);
  // Set for each row, so a row of kind None gets an explicit Null.
  param.set_Default(DefaultOf(row, ministry));
  // The letters can only turn an ability off; without a letter the parameter keeps what it was
  // created with.
  if (Off(row, 'G')) param.set_InGrid(false);
  if (Off(row, 'I')) param.set_CanInput(false);
  if (Off(row, 'E')) param.set_CanEdit(false);
  if (Off(row, 'V')) param.set_HasValueEditor(false);
  if (row.TemplateTable) param.set_Template(row.TemplateTable, row.TemplateField);
  // Six parts of two characters and the five separators between them make 6 * 2 + 5 = 17, the Size
  // of the CODE rows. A change of either constant has to change that Size as well.
  if (std::string(row.Type) == "CODE") param.set_CodeLayout(kCodeParts, kCodePartWidth);
}

// Passes the event on before adding its own parameters, since DeclareQelPrjParams also looks up
// one that kParams does not declare. An event without a storage is still passed on.
void RegisterPrjParams(void*, core::TComEvent& event) {
  core::PassEvent(event);
  auto* storage = event.DataAs<dataschema::TProjParamsStorage>();
  if (!storage) return;
  dataschema::TProjParamsTuner tuner = storage->Tuner();
  // The ministry's defaults are read before the first declaration, so a refused setting throws
  // while the tuner is still untouched by this handler.
  DeclareQelPrjParams(tuner, ReadRegionalMinistryDefaults(*storage));
}

// Without a payload or a connection it returns with Handled left as it was. Otherwise the dialog's
// answer goes back to the sender in Result.
void ShowPrjParamsForm(void*, core::TComEvent& event) {
  auto* data = event.DataAs<mwclient::TProgramParametersEventData>();
  if (!data || !data->Connection) return;
  data->Result = ui::EnterValuesForConfigParameters(*data->Connection, SProgramParametersCaption, kQelPrjParamsFrame,
                                                    [](ui::TDravoConnection& connection, ui::TForm& form) {
                                                      // The choice is narrowed before the form is handed
                                                      // to the config record.
                                                      RestrictSubjectChoice(form);
                                                      return MakeQelPrjConfigRecord(connection, form);
                                                    });
  event.Handled = true;
}

// Hangs the chief's handler on a dialog that has an edit of that field and leaves other dialogs
// alone. The new object is not stored anywhere, because it deletes itself when the dialog is
// destroyed.
void AttachRecordHandler(void*, core::TComEvent& event) {
  auto* data = event.DataAs<TPrjParamsRecordEventData>();
  if (!data || !data->Dialog || !data->DataSet) return;
  for (ui::TEditFrame* edit : data->Dialog->EditFrames()) {
    if (edit->FieldName == kChiefEmployeeParam) {
      new TEnterQelConfigRecordHandler(*data->Dialog, *data->DataSet, *edit);
      // Stops at the first match: a second handler on the same record would only repeat the
      // lookups and writes.
      return;
    }
  }
}

// Installs less removals; the handlers stand while it is above 0.
std::atomic<int> g_qelConfigInstalls{0};

// Serves both directions with one list, so a handler added here is also removed.
void Setup(bool install) {
  core::SetupAppEventHandler(dataschema::evRegisterPrjParams, core::ProcToEventHandler(&RegisterPrjParams), install);
  core::SetupAppEventHandler(evShowPrjParamsForm, core::ProcToEventHandler(&ShowPrjParamsForm), install);
  core::SetupAppEventHandler(evPrjParamsRecordHandler, core::ProcToEventHandler(&AttachRecordHandler), install);
}

}  // namespace

// Narrows the choice of the subject to actual objects of the first level. It works on the edits
// the form has at the time of the call, so it must run after they are created.
void RestrictSubjectChoice(ui::TForm& form) {
  using namespace stmtree;
  const std::string addrObj(snADDROBJ);
  for (ui::TEditFrame* edit : form.EditFrames()) {
    auto* choice = dynamic_cast<ui::TDBObjectChoice*>(edit);
    // The null test has to come first, as the last test reads the choice's table. The edit must
    // both belong to the field and pick from the address objects; the table's name is compared
    // without regard to case.
    if (!choice || edit->FieldName != kQelConfigSubjectParam || !core::SameText(choice->TableName, addrObj)) continue;
    choice->SetRequest(kSubjectChoiceRequest,
                       And({Compare(QRName(ui::kLayoutTableAlias, "КодУровИер"), coEqual,
                                    Value(core::Variant(kSubjectLevel), dataschema::kFieldTypeInteger)),
                            Compare(QRName(ui::kLayoutTableAlias, "КодАктОбкт"), coEqual,
                                    Value(core::Variant(kActualAddrObj), dataschema::kFieldTypeInteger))}));
  }
}

// Blank text means no setting and gives five empty strings. Otherwise the check is strict, so that
// a misspelt member is reported and not silently lost: {"name": "A"} sets Name and leaves the rest
// empty, while {"name": 5} and {"title": "A"} both throw.
TRegionalMinistryDefaults ParseRegionalMinistryDefaults(const std::string& text) {
  TRegionalMinistryDefaults defaults;
  if (core::Trim(text).empty()) return defaults;
  // The last argument turns the parser's exceptions off. Malformed text then gives a discarded
  // value, which is no object, so it meets the same refusal as a JSON array or number.
  const nlohmann::json object = nlohmann::json::parse(text, nullptr, false);
  if (!object.is_object())
    RefuseMinistrySetting(
        "ожидается объект JSON с текстами \"name\", \"address\", \"head_name\", "
        "\"head_rank\", \"head_position\"");
  for (const auto& [name, value] : object.items()) {
    // Names are matched exactly, so "Name" is refused as unknown.
    const auto* member = std::find_if(std::begin(kMinistryMembers), std::end(kMinistryMembers),
                                      [&](const auto& known) { return name == known.first; });
    if (member == std::end(kMinistryMembers)) RefuseMinistrySetting("неизвестный элемент \"" + name + "\"");
    if (!value.is_string()) RefuseMinistrySetting("элемент \"" + name + "\" должен быть текстом");
    // The table holds pointers to members, so this one assignment serves all five texts; a sixth
    // would need a member and a row in the table, with no change here.
    defaults.*(member->second) = value.get<std::string>();
  }
  return defaults;
}

// Changes one parameter that already exists, then adds those of kParams, then the region's own.
void DeclareQelPrjParams(dataschema::TProjParamsTuner& tuner, const TRegionalMinistryDefaults& ministry) {
  // Find works on a parameter declared elsewhere, so that declaration has to come first; only its
  // source and its default are changed here.
  tuner.Find(dataschema::kProjParamLowerCaseLetters)
      .set_SourceLocation(kWorkstationSource)
      .set_Default(core::Variant(true));
  for (const TParamRow& row : kParams) Declare(tuner, row, ministry);
  // Has a class of its own, so it stands outside the table and comes after its rows.
  tuner.Insert(std::make_unique<TRegionTerrDepartParam>());
}

// Calls are counted, so each install needs its own removal: after two installs the first removal
// changes nothing and the second takes the handlers down. A removal at a count of 0 does nothing.
void InstallKastoraPrjConfig(bool install) {
  if (install) {
    // The postfix form tests the count before the change and the prefix form below the one after
    // it, so Setup runs exactly on the steps from 0 to 1 and from 1 to 0.
    if (g_qelConfigInstalls++ == 0) Setup(true);
  } else if (g_qelConfigInstalls > 0 && --g_qelConfigInstalls == 0) {
    Setup(false);
  }
}

}  // namespace qel
