/*
 * Keeps a project's typed parameters and moves their values between memory and the sources that
 * persist them. Parameters are declared through the tuner; LoadValues then fills them from their
 * sources, and StoreValue writes a single one back. Sources are looked up by location in a
 * process-wide registry, except the settings source, which belongs to the storage. The functions
 * near the end turn values into text and back, and publish one storage for the whole process.
 */
#include "dataschema/projparams.h"

#include <map>

#include "core/casefold.h"
#include "core/events.h"
#include "core/format.h"
#include "dataschema/configdefaults.h"
#include "dataschema/fieldtypes.h"
#include "valuekinds.h"

namespace dataschema {

const char* const evRegisterPrjParams = "909W0JUOX";
const char* const kProjParamLowerCaseLetters = "СтрочБуквы";
const char* const kProjParamSourceSettings = "SETTINGS";

using detail::TValueKind;

namespace {

struct TProjParamSources {
  std::mutex Lock;
  std::map<std::string, IProjParamSourcePtr> Sources;  // by folded location
};

TProjParamSources& ProjParamSources() {
  static TProjParamSources sources;
  return sources;
}

struct TPublicProjParams {
  std::mutex Lock;
  std::shared_ptr<TProjParamsStorage> Storage;
};

TPublicProjParams& PublicStorageHolder() {
  static TPublicProjParams holder;
  return holder;
}

}  // namespace

// ---- the parameter --------------------------------------------------------------------

TProjParameter::TProjParameter(std::string key, std::string caption, std::string typeName, int size)
    : key_(std::move(key)), caption_(std::move(caption)), typeName_(std::move(typeName)), size_(size) {
  // The members are tested because the arguments have been moved from by now. Refusing a bad type
  // here lets ConvertValue and the typed reads rely on typeName_.
  if (!IsKnownFieldType(typeName_) || core::SameText(typeName_, kFieldTypeUnknown))
    throw EProjParamError(core::Format("Параметр \"%s\": неизвестный тип значения \"%s\"", {key_, typeName_}));
}

// Converts at once, so a default that doesn't fit throws at declaration and StoredValue can return
// default_ as it is.
TProjParameter& TProjParameter::set_Default(const core::Variant& value) {
  default_ = ConvertValue(value);
  return *this;
}

TProjParameter& TProjParameter::set_InGrid(bool on) {
  inGrid_ = on;
  return *this;
}

TProjParameter& TProjParameter::set_CanInput(bool on) {
  canInput_ = on;
  return *this;
}

TProjParameter& TProjParameter::set_CanEdit(bool on) {
  canEdit_ = on;
  return *this;
}

TProjParameter& TProjParameter::set_HasValueEditor(bool on) {
  hasValueEditor_ = on;
  return *this;
}

TProjParameter& TProjParameter::set_Template(const std::string& table, const std::string& field) {
  templateTable_ = table;
  templateField_ = field;
  return *this;
}

TProjParameter& TProjParameter::set_CodeLayout(int parts, int partWidth) {
  codeParts_ = parts;
  codePartWidth_ = partWidth;
  return *this;
}

TProjParameter& TProjParameter::set_SourceLocation(const std::string& location) {
  sourceLocation_ = location;
  return *this;
}

bool TProjParameter::IsSettingsSource() const {
  return sourceLocation_.empty() || core::SameText(sourceLocation_, kProjParamSourceSettings);
}

// A value set in the current configuration defaults hides the stored one, which in turn hides the
// default. With a default of 5, a stored 7 and an own value of 9 this returns 9; once the own
// value is cleared it returns 7.
core::Variant TProjParameter::get_Value() const {
  core::Variant value;
  if (CurrentConfigDefaults().TryGetOwn(key_, value)) return value;
  return StoredValue();
}

// Changes only the current configuration defaults; TProjParamsStorage::StoreValue is the call that
// persists. Conversion comes first, so a value that doesn't fit throws before anything changes.
void TProjParameter::set_Value(const core::Variant& value) {
  CurrentConfigDefaults().SetOwn(key_, ConvertValue(value));
}

core::Variant TProjParameter::StoredValue() const {
  std::lock_guard<std::mutex> guard(storedLock_);
  return stored_ ? *stored_ : default_;
}

bool TProjParameter::HasStoredValue() const {
  std::lock_guard<std::mutex> guard(storedLock_);
  return stored_.has_value();
}

// An empty optional drops the stored value and brings the default back. Nothing is converted here,
// so callers pass the result of ConvertValue.
void TProjParameter::SetStoredValue(std::optional<core::Variant> value) {
  std::lock_guard<std::mutex> guard(storedLock_);
  stored_ = std::move(value);
}

// Either kind of exception falls through to the throw at the end, so callers see a failed
// conversion as an EProjParamError naming the value, key and type.
core::Variant TProjParameter::ConvertValue(const core::Variant& value) const {
  try {
    return VariantToFieldType(value, typeName_);
  } catch (const core::EWException&) {
  } catch (const std::exception&) {
  }
  throw EProjParamError(
      core::Format("Значение %s не подходит параметру \"%s\" типа %s", {value.DebugString(), key_, typeName_}));
}

namespace {

// The parameter's value for a typed read; Null when it holds no data.
core::Variant TypedProjParamValue(const TProjParameter& param, TValueKind kind) {
  // The type is checked before the value is read, so a read as the wrong kind fails even when the
  // parameter holds no data.
  if (!detail::TypeIsOfKind(param.TypeName(), kind))
    throw EProjParamError(core::Format("Параметр \"%s\" типа %s нельзя прочитать как %s",
                                       {param.Key(), param.TypeName(), detail::KindTypeNames(kind)}));
  return param.get_Value();
}

}  // namespace

bool TProjParameter::AsBoolean() const {
  core::Variant v = TypedProjParamValue(*this, TValueKind::Boolean);
  return v.IsEmptyOrNull() ? false : v.AsBool();
}

std::int64_t TProjParameter::AsInteger() const {
  core::Variant v = TypedProjParamValue(*this, TValueKind::Integer);
  return v.IsEmptyOrNull() ? 0 : v.AsInt64();
}

std::string TProjParameter::AsString() const { return TypedProjParamValue(*this, TValueKind::Text).AsString(); }

core::TDateTime TProjParameter::AsDateTime() const {
  core::Variant v = TypedProjParamValue(*this, TValueKind::DateTime);
  return v.IsEmptyOrNull() ? 0 : v.AsDateTime();
}

TCodeValue TProjParameter::AsCode() const {
  return TCodeValue::FromVariant(TypedProjParamValue(*this, TValueKind::Code));
}

// ---- sources --------------------------------------------------------------------------

void RegisterProjParamSource(const std::string& location, IProjParamSourcePtr source) {
  TProjParamSources& sources = ProjParamSources();
  std::lock_guard<std::mutex> guard(sources.Lock);
  // emplace leaves an existing entry alone, so a second registration throws and the first source
  // stays in force.
  if (!sources.Sources.emplace(core::FoldCase(location), std::move(source)).second)
    throw EProjParamError(core::Format("Источник параметров \"%s\" уже зарегистрирован", {location}));
}

void UnregisterProjParamSource(const std::string& location) {
  TProjParamSources& sources = ProjParamSources();
  std::lock_guard<std::mutex> guard(sources.Lock);
  sources.Sources.erase(core::FoldCase(location));
}

// Returns null for an unregistered location. The lock covers only the lookup, so the source's own
// reads and writes run without it.
IProjParamSourcePtr FindProjParamSource(const std::string& location) {
  TProjParamSources& sources = ProjParamSources();
  std::lock_guard<std::mutex> guard(sources.Lock);
  auto it = sources.Sources.find(core::FoldCase(location));
  return it == sources.Sources.end() ? nullptr : it->second;
}

// ---- the tuner ------------------------------------------------------------------------

TProjParameter& TProjParamsTuner::Declare(const std::string& key, const std::string& caption,
                                          const std::string& typeName, int size) {
  if (storage_.Find(key)) throw EProjParamError(core::Format("Параметр \"%s\" уже объявлен", {key}));
  return storage_.Add(std::make_unique<TProjParameter>(key, caption, typeName, size));
}

TProjParameter& TProjParamsTuner::Find(const std::string& key) { return storage_.Get(key); }

TProjParameter& TProjParamsTuner::Insert(std::unique_ptr<TProjParameter> param) {
  // Add dereferences the pointer without a test of its own, so null has to be stopped here.
  core::Contract(param != nullptr, "Параметр не задан");
  return storage_.Add(std::move(param));
}

void TProjParamsTuner::StoreValue(const std::string& key, const core::Variant& value) {
  storage_.StoreValue(key, value);
}

// ---- the storage ----------------------------------------------------------------------

TProjParamsStorage::TProjParamsStorage() = default;
TProjParamsStorage::~TProjParamsStorage() = default;

TProjParameter* TProjParamsStorage::Find(const std::string& key) const {
  auto it = byKey_.find(core::FoldCase(key));
  return it == byKey_.end() ? nullptr : it->second;
}

TProjParameter& TProjParamsStorage::Get(const std::string& key) const {
  TProjParameter* param = Find(key);
  if (!param) throw EProjParamError(core::Format("Параметр \"%s\" не объявлен", {key}));
  return *param;
}

std::vector<TProjParameter*> TProjParamsStorage::Params() const {
  std::vector<TProjParameter*> out;
  out.reserve(params_.size());
  for (const auto& p : params_) out.push_back(p.get());
  return out;
}

TProjParameter& TProjParamsStorage::Add(std::unique_ptr<TProjParameter> param) {
  // Computed before the move below, after which param no longer holds the parameter.
  const std::string folded = core::FoldCase(param->Key());
  if (byKey_.count(folded)) throw EProjParamError(core::Format("Параметр \"%s\" уже объявлен", {param->Key()}));
  params_.push_back(std::move(param));
  // The map keeps a plain pointer to the object that params_ owns. Growing the vector moves the
  // unique_ptrs and not the parameters, so these pointers and the returned references stay valid.
  byKey_.emplace(folded, params_.back().get());
  return *params_.back();
}

void TProjParamsStorage::SetSettingsSource(IProjParamSourcePtr source) { settings_ = std::move(source); }

IProjParamSourcePtr TProjParamsStorage::SourceOf(const TProjParameter& param) const {
  // The settings source comes from the storage itself, so one registered under that name in the
  // registry is never consulted here.
  if (param.IsSettingsSource()) return settings_;
  return FindProjParamSource(param.SourceLocation());
}

void TProjParamsStorage::LoadValues() {
  // Everything is read and checked first, so a bad stored value changes nothing.
  std::vector<std::optional<core::Variant>> loaded(params_.size());
  for (size_t i = 0; i < params_.size(); ++i) {
    const TProjParameter& param = *params_[i];
    IProjParamSourcePtr source = SourceOf(param);
    core::Variant value;
    // A parameter with no source, or with no value in its source, leaves its slot empty. The
    // source's form is undone before the conversion to the parameter's type, the reverse of the
    // order in StoreValue.
    if (source && source->TryReadValue(param, value)) loaded[i] = param.ConvertValue(param.FromSourceForm(value));
  }
  // Empty slots are applied too, so a value that has gone from its source gives way to the default
  // instead of lingering from an earlier load.
  for (size_t i = 0; i < params_.size(); ++i) params_[i]->SetStoredValue(std::move(loaded[i]));
}

void TProjParamsStorage::StoreValue(const std::string& key, const core::Variant& value) {
  TProjParameter& param = Get(key);
  core::Variant converted = param.ConvertValue(value);
  IProjParamSourcePtr source = SourceOf(param);
  // LoadValues passes over a missing source, but here it is an error, because the value would
  // otherwise be lost without notice.
  if (!source)
    throw EProjParamError(core::Format(
        "Значение параметра \"%s\" некуда сохранить: нет источника \"%s\"",
        {param.Key(), param.IsSettingsSource() ? std::string(kProjParamSourceSettings) : param.SourceLocation()}));
  // The write comes first: if it throws, the stored value and the configuration's own value stay
  // as they were. The own value is cleared because get_Value prefers it and would go on hiding the
  // value just stored.
  source->WriteValue(param, param.ToSourceForm(converted));
  param.SetStoredValue(converted);
  CurrentConfigDefaults().Clear(param.Key());
}

// ---- text forms -----------------------------------------------------------------------

namespace {

// n must lie in 0 to 99; 7 gives "07".
std::string TwoDigits(int n) { return std::string(1, char('0' + n / 10)) + char('0' + n % 10); }

// "HH:MM" or "HH:MM:SS" as the time of day; false for anything else.
bool TryParseTimeOfDay(const std::string& text, core::TDateTime& value) {
  int parts[3] = {0, 0, 0};
  int count = 0;
  size_t pos = 0;
  while (count < 3) {
    size_t end = pos;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    // Each part needs exactly two digits, so "8:30" is refused and std::stoi gets a number it can
    // neither reject nor overflow on.
    if (end - pos != 2) return false;
    parts[count++] = std::stoi(text.substr(pos, 2));
    // "08:30" leaves the loop here with count 2 and the seconds still 0, while "08" leaves with
    // count 1 and is refused below.
    if (end == text.size()) break;
    if (text[end] != ':') return false;
    pos = end + 1;
  }
  if (count < 2 || pos + 2 < text.size()) return false;
  if (parts[0] > 23 || parts[1] > 59 || parts[2] > 59) return false;
  value = core::EncodeTime(parts[0], parts[1], parts[2]);
  return true;
}

}  // namespace

std::string ProjParamValueToText(const TProjParameter& param, const core::Variant& value) {
  // Null and empty values both become the empty string, which ProjParamValueFromText reads back as
  // Null for types other than text.
  if (value.IsEmptyOrNull()) return std::string();
  const std::string& type = param.TypeName();
  const core::Variant typed = param.ConvertValue(value);
  if (IsBooleanDataType(type)) return typed.AsBool() ? "1" : "0";
  if (IsCodeDataType(type)) return TCodeValue::FromVariant(typed).AsHex();
  if (FieldTypeIDIs(type, {kFieldTypeTime})) {
    core::DateParts t = core::DecodeDateTime(typed.AsDateTime());
    return TwoDigits(t.hour) + ":" + TwoDigits(t.minute) + ":" + TwoDigits(t.second);
  }
  if (FieldTypeIDIs(type, {kFieldTypeDate})) return core::FormatStorageDateTime(typed.AsDateTime()).substr(0, 10);
  if (IsDateTimeDataType(type)) return core::FormatStorageDateTime(typed.AsDateTime());
  return typed.AsString();
}

core::Variant ProjParamValueFromText(const TProjParameter& param, const std::string& text) {
  const std::string& type = param.TypeName();
  // Text returns before the test for emptiness, so an empty stored string stays a string and
  // doesn't become Null.
  if (IsTextDataType(type)) return core::Variant(text);
  if (text.empty()) return core::Variant::Null();
  auto refuse = [&]() {
    return EProjParamError(core::Format("Сохранённое значение \"%s\" параметра \"%s\" не является значением типа %s",
                                        {text, param.Key(), type}));
  };
  if (IsBooleanDataType(type)) {
    if (text == "1" || core::SameText(text, "true")) return core::Variant(true);
    if (text == "0" || core::SameText(text, "false")) return core::Variant(false);
    throw refuse();
  }
  if (FieldTypeIDIs(type, {kFieldTypeTime})) {
    core::TDateTime time = 0;
    if (!TryParseTimeOfDay(text, time)) throw refuse();
    return core::Variant::FromDateTime(time);
  }
  try {
    if (IsDateTimeDataType(type)) return core::Variant::FromDateTime(core::ParseStorageDateTime(text));
    if (IsCodeDataType(type)) return TCodeValue::FromHex(text).AsVariant();
    if (IsIntegerDataType(type)) {
      // std::stoll stops at the first character it can't use: "12ab" gives 12 with used equal to
      // 2, which differs from the length of 4 and is refused.
      size_t used = 0;
      long long n = std::stoll(text, &used);
      if (used != text.size()) throw refuse();
      return param.ConvertValue(core::Variant(n));
    }
    return param.ConvertValue(core::Variant(text));
  } catch (const std::exception&) {
    throw refuse();
  }
}

// The built-in parameter is declared before the event is sent, so its key is already taken when
// receivers add their own. No values are loaded here: LoadValues has to follow the declarations,
// as it visits only parameters already added.
std::shared_ptr<TProjParamsStorage> CreateProjParamsStorage(IProjParamSourcePtr settingsSource) {
  auto storage = std::make_shared<TProjParamsStorage>();
  storage->SetSettingsSource(std::move(settingsSource));
  storage->Tuner().Declare(kProjParamLowerCaseLetters, "Строчные буквы", kFieldTypeBoolean, 3).set_Default(false);
  core::SendEvent(nullptr, evRegisterPrjParams, storage.get());
  return storage;
}

void SetPublicProjParams(std::shared_ptr<TProjParamsStorage> storage) {
  TPublicProjParams& holder = PublicStorageHolder();
  std::lock_guard<std::mutex> guard(holder.Lock);
  holder.Storage = std::move(storage);
}

std::shared_ptr<TProjParamsStorage> PublicProjParams() {
  TPublicProjParams& holder = PublicStorageHolder();
  std::lock_guard<std::mutex> guard(holder.Lock);
  return holder.Storage;
}

// The result points at the parameter but shares ownership of the whole storage, through the
// aliasing constructor of shared_ptr. The parameter thus stays valid even if another storage is
// published while the caller holds it.
std::shared_ptr<TProjParameter> FindPublicProjParam(const std::string& key) {
  std::shared_ptr<TProjParamsStorage> storage = PublicProjParams();
  if (!storage) return nullptr;
  TProjParameter* param = storage->Find(key);
  if (!param) return nullptr;
  return std::shared_ptr<TProjParameter>(storage, param);
}

}  // namespace dataschema
