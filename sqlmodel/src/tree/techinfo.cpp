/*
 * Maintains the descriptive record attached to a column expression: reading it, replacing it,
 * sharing it between expressions, and building it for a computed column or from a field
 * description. The readers go through ReadTechInfo, which may fill in names or drop the record
 * first, so even a read can change the node. Records sit behind shared pointers, and changes go
 * through Edit, which makes a private copy when the record is not this reference's own or has
 * other holders.
 */
#include "sqlmodel/techinfo.h"

#include "tree/techinfo_read.h"

#include <vector>

#include "core/exceptions.h"
#include "core/hotthreadlocal.h"
#include "dataschema/fieldtypes.h"
#include "dataschema/schemaspec.h"
#include "sqlmodel/columns.h"
#include "sqlmodel/values.h"

namespace stmtree {

// Copies info into a new record, so later changes to the caller's object do not reach this
// reference. own_ notes that the object was created here as a changeable one, which the const_cast
// in Edit depends on.
void TTechInfoRef::Assign(const TColumnExprTechInfo& info) {
  info_ = std::make_shared<TColumnExprTechInfo>(info);
  own_ = true;
}

TColumnExprTechInfo& TTechInfoRef::Edit() {
  // After CopyTechInfo two references hold one record and the count is above 1, so the first edit
  // on either side moves that side to a copy and leaves the other's values alone.
  if (!own_ || info_.use_count() > 1) Assign(**this);
  // A record made here as a changeable one, held by this reference alone.
  return const_cast<TColumnExprTechInfo&>(*info_);
}

const TColumnExprTechInfo& TTechInfoRef::Defaults() {
  // Built once on first use and kept until the program ends, so the returned reference does not
  // dangle.
  static const TColumnExprTechInfo defaults;
  return defaults;
}

namespace {

// The node's own tech info brought to its read form; the single-field readers below use
// it so that they do not copy the whole record.
const TColumnExprTechInfo& ReadTechInfo(TColumnExpression* expr) {
  SqlContract(expr != nullptr, "Выражение колонки не задано");
  // An exact class match, not IsA: a class derived from TQualifiedField does not get its names
  // filled here.
  if (&expr->GetClass() == &TQualifiedField::ClassInfo) {
    auto* field = static_cast<TQualifiedField*>(expr);
    // A name set earlier, for instance from a field description, is kept. Testing before calling
    // Edit also matters: Edit on a shared record would copy it even when nothing needs to change.
    if (expr->TechInfo->FieldName.empty()) expr->TechInfo.Edit().FieldName = field->get_FieldName();
    if (expr->TechInfo->NativeFieldName.empty()) expr->TechInfo.Edit().NativeFieldName = field->get_FieldName();
  } else if (expr->IsA(TQualifiedRField::ClassInfo)) {
    // The record is dropped at each read, so values stored on such a field with SetTechInfo do not
    // survive the next reader.
    expr->TechInfo.Reset();
  }
  return *expr->TechInfo;
}

// The record of a computed column of the type: it depends on the type alone, so such
// columns share one record per type and thread instead of a record (and its strings)
// each. A column that changes its record gets a copy of its own (TTechInfoRef::Edit).
TColumnExprTechInfoPtr ComputedColumnTechInfo(const std::string& type) {
  struct TEntry {
    std::string Type;
    TColumnExprTechInfoPtr Info;
  };
  constexpr std::size_t kSharedTypesCap = 64;  // the types are a small fixed vocabulary
  NAX_HOT_THREAD_LOCAL std::vector<TEntry> shared;
  for (const TEntry& e : shared)
    if (e.Type == type) return e.Info;
  auto info = std::make_shared<TColumnExprTechInfo>();
  info->FieldTypeID = type;
  info->CaseSensitive = true;
  info->Filled = true;
  // Once 64 types are held, a further type still gets a correct record, but a new one at each call
  // and shared through no list.
  if (shared.size() < kSharedTypesCap) shared.push_back({type, info});
  return info;
}

}  // namespace

void GetTechInfo(TColumnExpression* expr, TColumnExprTechInfo& info) { info = ReadTechInfo(expr); }

TColumnExprTechInfo GetTechInfo(TColumnExpression* expr) { return ReadTechInfo(expr); }

const TColumnExprTechInfo& TechInfoOf(TColumnExpression* expr) { return ReadTechInfo(expr); }

bool IsTechInfoFilled(const TColumnExprTechInfo& info) { return info.Filled; }
bool IsTechInfoFilled(TColumnExpression* expr) { return ReadTechInfo(expr).Filled; }
std::uint8_t GetBytesForCode(TColumnExpression* expr) { return ReadTechInfo(expr).BytesForCode; }
std::string GetCSBFieldName(TColumnExpression* expr) { return ReadTechInfo(expr).CSBFieldName; }
bool IsCaseSensitive(TColumnExpression* expr) { return ReadTechInfo(expr).CaseSensitive; }

std::string GetFieldTypeID(TColumnExpression* expr) {
  // The type is mandatory for callers of this reader: an empty one breaks the contract instead of
  // being returned as an empty string.
  std::string type = ReadTechInfo(expr).FieldTypeID;
  SqlContract(!type.empty(), "Не задан тип значения колонки");
  return type;
}

void SetTechInfo(TColumnExpression* expr, const TColumnExprTechInfo& info) {
  SqlContract(expr != nullptr, "Выражение колонки не задано");
  expr->TechInfo.Assign(info);
}

void SetTechInfo(TColumnExpression* expr, TColumnExprTechInfoPtr info) {
  SqlContract(expr != nullptr, "Выражение колонки не задано");
  // Takes over the pointer without copying the record, so the expression and other holders of the
  // pointer see the same object.
  expr->TechInfo.Share(std::move(info));
}

void CopyTechInfo(const TColumnExpression* source, TColumnExpression* dest) {
  SqlContract(source != nullptr && dest != nullptr, "Выражение колонки не задано");
  dest->TechInfo = source->TechInfo;  // shared
}

void BuildTechInfoForExpr(TColumnExpression* expr, const std::string& fieldType) {
  SqlContract(expr != nullptr, "Выражение колонки не задано");
  // The old record goes before the checks below, so an expression they reject is left without it.
  expr->TechInfo.Reset();
  SqlContract(!expr->IsA(TValueRecId::ClassInfo) && !expr->IsA(TQualifiedRField::ClassInfo), expr->ClassName());
  SqlContract(!IsAsterisk(expr), "Звёздочка не может быть вычисляемой колонкой");
  SqlContract(!IsRecordId(expr), "Идентификатор записи не может быть вычисляемой колонкой");
  if (auto* p = SqlCast<TParameter>(expr))
    SqlContract(!p->IsContainedInParamsClause(), "Объявленный параметр не может быть колонкой");
  // A plain field needs its own record because it carries the field's name. FieldName stays empty
  // here and is filled by ReadTechInfo at the first read.
  if (&expr->GetClass() == &TQualifiedField::ClassInfo) {
    TColumnExprTechInfo& info = expr->TechInfo.Edit();
    info.NativeFieldName = static_cast<TQualifiedField*>(expr)->get_FieldName();
    info.FieldTypeID = fieldType;
    info.CaseSensitive = true;
    info.Filled = true;
    return;
  }
  // A literal asked for with the unknown type takes the type it holds itself; with a known
  // fieldType that type wins.
  if (auto* v = SqlCast<TValue>(expr))
    if (dataschema::FieldTypeIDIs(fieldType, {dataschema::kFieldTypeUnknown})) {
      expr->TechInfo.Share(ComputedColumnTechInfo(v->get_ValueType()));
      return;
    }
  expr->TechInfo.Share(ComputedColumnTechInfo(fieldType));
}

TColumnExprTechInfo CreateTechInfoByFieldSpec(const dataschema::IFieldSpec* spec) {
  SqlContract(spec != nullptr, "Описание поля не задано");
  TColumnExprTechInfo info;
  info.FieldName = spec->Name();
  info.NativeFieldName = spec->NativeName();
  info.FieldTypeID = spec->TypeId();
  info.CaseSensitive = spec->CaseSensitive();
  // The byte count and companion field are filled for code fields alone; the contract makes sure
  // the type identifier and the data type agree on that.
  if (spec->TypeId() == dataschema::kFieldTypeCode) {
    core::Contract(spec->DataType().IsCodeType(), spec->TypeId());
    info.BytesForCode = static_cast<std::uint8_t>(spec->BytesForCode());
    info.CSBFieldName = spec->CodeCompanion();
  }
  info.IsUnique = spec->IsUnique();
  info.TableName = spec->TableName();
  if (spec->HasFullTextIndex()) {
    info.HasFTSIndex = true;
    info.FTSFunctionName = spec->FullTextFunction();
  }
  info.Filled = true;
  return info;
}

}  // namespace stmtree
