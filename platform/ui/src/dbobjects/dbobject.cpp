#include "ui/dbobject.h"

#include "core/attrtext.h"

#include "core/casefold.h"
#include "core/datetime.h"
#include "core/format.h"
#include "dataschema/fieldtypes.h"
#include "sqlmodel/fluent.h"
#include "sqlmodel/statements.h"
#include "ui/compoundkeys.h"
#include "ui/connection.h"
#include "ui/selector.h"

namespace ui {

using namespace stmtree;

namespace {

std::string PartAlias(int part) { return "p" + std::to_string(part); }

// A value as the object's field of that type holds it: a column read under an alias may
// come without its table's type (a date as its stored text).
core::Variant AsFieldType(const core::Variant& value, const std::string& typeId) {
  if (value.IsNull()) return value;
  if (dataschema::IsDateTimeDataType(typeId) && value.Type() == core::VarType::String)
    return core::Variant::FromDateTime(core::ParseStorageDateTime(value.AsString()));
  return dataschema::VariantToFieldType(value, typeId);
}

const TDBObjectStructure& StructureOf(TDravoConnection* connection, const std::string& objectName) {
  const TDBObjectSpecRegistry* registry = connection ? GetDBObjectSpecRegistry(*connection) : nullptr;
  const TDBObjectStructure* structure = registry ? registry->FindStructure(objectName) : nullptr;
  if (!structure) throw EDBObjectSpecError(core::Format("Объект БД \"%s\" не найден", {objectName}));
  return *structure;
}

}  // namespace

TDBObject::TDBObject(TDravoConnection* connection, const std::string& objectName)
    : TDataSet(connection), structure_(StructureOf(connection, objectName)) {
  SetTableName(structure_.ObjectName);
}

TDBObject::~TDBObject() { Close(); }

std::string TDBObject::ColumnAlias(int index) { return "c" + std::to_string(index); }

ICursorSpecificationPtr TDBObject::BuildRequest() const { return Cursor()->SetSelect(BuildSelect()); }

void TDBObject::SyncByCondition(const std::vector<std::string>& keyFields, const std::vector<core::Variant>& values) {
  ISelectPtr select = BuildSelect();
  TPredicateArray conditions;
  for (std::size_t i = 0; i < keyFields.size(); ++i) {
    const TDBObjectField* field = nullptr;
    for (const TDBObjectField& f : structure_.Fields)
      if (core::SameText(f.Name, keyFields[i])) field = &f;
    if (!field)
      throw EDataSetError(core::Format("Объект БД \"%s\": нет поля \"%s\"", {structure_.ObjectName, keyFields[i]}));
    conditions.push_back(Compare(QRName(PartAlias(field->Part), field->Spec->Name()), coEqual,
                                 Parameter("K" + std::to_string(i + 1), Value(values[i], field->Spec->TypeId()))));
  }
  select->Where(And(conditions));
  OpenOnceWith(Cursor()->SetSelect(select)->Build());
}

ISelectPtr TDBObject::BuildSelect() const {
  ISelectPtr select = QuerySelect();
  for (std::size_t i = 0; i < structure_.Fields.size(); ++i) {
    const TDBObjectField& field = structure_.Fields[i];
    select->Column(QRName(PartAlias(field.Part), field.Spec->Name()), ColumnAlias(static_cast<int>(i)));
  }
  select->From(structure_.Parts[0].Table->Name(), PartAlias(0));
  // Each later part joins on every link between it and the parts before it; a missing row
  // of a part leaves its fields empty (the write then tells it).
  for (std::size_t p = 1; p < structure_.Parts.size(); ++p) {
    TPredicateArray on;
    for (const TDBObjectLink& link : structure_.Links) {
      const int self = static_cast<int>(p);
      const int other = link.Master == self ? link.Detail : link.Detail == self ? link.Master : -1;
      if (other < 0 || other > self) continue;
      for (std::size_t i = 0; i < link.MasterFields.size(); ++i)
        on.push_back(Compare(QRName(PartAlias(link.Master), link.MasterFields[i]), coEqual,
                             QRName(PartAlias(link.Detail), link.DetailFields[i])));
    }
    select->LeftJoin(structure_.Parts[p].Table->Name(), PartAlias(static_cast<int>(p)))->On(And(on));
  }
  return select;
}

void TDBObject::DoBeforeOpen() {
  if (!GetForceRequest())
    SetBuiltRequest(std::unique_ptr<TSqlQuery>(static_cast<TSqlQuery*>(BuildRequest()->Build().release())));
}

void TDBObject::InternalOpen() {
  reader_ = GetDBConnection()->CreateDataSet();
  core::Contract(GetRequest() && GetRequest()->IsA<TCursorSpecification>(), "Запрос объекта БД должен быть курсором");
  reader_->SetRequest(GetRequest()->CloneAs<TCursorSpecification>());
  OpeningEmpty() ? reader_->OpenEmpty() : reader_->Open();
  readerColumns_.clear();
  TFieldInfoList infos;
  for (std::size_t i = 0; i < structure_.Fields.size(); ++i) {
    const TDBObjectField& field = structure_.Fields[i];
    TField* column = reader_->FindField(ColumnAlias(static_cast<int>(i)));
    if (!column)
      throw EDataSetError(
          core::Format("Объект БД \"%s\": в ответе нет столбца поля \"%s\"", {structure_.ObjectName, field.Name}));
    readerColumns_.push_back(column->Index());
    TFieldInfo info = TFieldInfo::FromSpec(field.Spec);
    info.Name = field.Name;
    infos.push_back(std::move(info));
  }
  SetupFields(infos);
}

int TDBObject::InternalFetch(int count) {
  int fetched = 0;
  for (; fetched < count && reader_ && !reader_->Eof(); ++fetched) {
    std::vector<core::Variant> values;
    values.reserve(readerColumns_.size());
    for (std::size_t i = 0; i < readerColumns_.size(); ++i)
      values.push_back(AsFieldType(reader_->Fields(readerColumns_[i]).get_Value(), FieldInfos()[i].TypeId));
    AppendFetchedRecord(std::move(values));
    reader_->Next();
  }
  return fetched;
}

void TDBObject::InternalClose() {
  reader_.reset();
  readerColumns_.clear();
}

core::Variant TDBObject::RecordValue(int field, bool oldValues) const {
  return oldValues ? Fields(field).OldValue() : Fields(field).get_Value();
}

std::unique_ptr<TDataSet> TDBObject::OpenPartRow(int part, bool oldValues) {
  const TDBObjectPart& target = structure_.Parts[part];
  // Which of the part's fields must equal which of the record's values.
  std::vector<std::pair<std::string, core::Variant>> keys;
  if (part == 0) {
    for (const std::string& name : target.Table->RecordIdFieldNames())
      keys.emplace_back(name, RecordValue(structure_.FieldIndex(0, name), oldValues));
  } else {
    for (const TDBObjectLink& link : structure_.Links) {
      const bool master = link.Master == part;
      const int other = master ? link.Detail : link.Detail == part ? link.Master : -1;
      if (other < 0 || other > part) continue;
      const std::vector<std::string>& own = master ? link.MasterFields : link.DetailFields;
      const std::vector<std::string>& theirs = master ? link.DetailFields : link.MasterFields;
      for (std::size_t i = 0; i < own.size(); ++i)
        keys.emplace_back(own[i], RecordValue(structure_.FieldIndex(other, theirs[i]), oldValues));
    }
  }
  ISelectPtr select = QuerySelect()->Column(SAsterisk("s"))->From(target.Table->Name(), "s");
  TPredicateArray predicates;
  bool anyValue = false;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto& [name, value] = keys[i];
    if (value.IsEmptyOrNull()) {
      predicates.push_back(IsNull(QRName("s", name)));
      continue;
    }
    anyValue = true;
    const std::string type = target.Table->FieldByName(name)->TypeId();
    predicates.push_back(
        Compare(QRName("s", name), coEqual, Parameter("K" + std::to_string(i + 1), Value(value, type))));
  }
  // A key of empty values never names the part's row.
  if (!anyValue) EDBObjectTablePart_CantFindObjectPart::Raise(structure_.ObjectName, target.Table->Name());
  select->Where(And(predicates));
  std::unique_ptr<TDataSet> row = GetDBConnection()->CreateDataSet();
  row->SetTableName(target.Table->Name());
  WriteAtOnce(*row);  // the part's change is the object's write
  row->SetRequest(Cursor()->SetSelect(select));
  row->Open();
  if (row->IsEmpty()) EDBObjectTablePart_CantFindObjectPart::Raise(structure_.ObjectName, target.Table->Name());
  return row;
}

void TDBObject::InternalWrite(TTriggerOperation operation) {
  if (auto* server = Supports<IDBObjectWriteConnection>(GetDBConnection())) {
    WriteOnServer(*server, operation);
    return;
  }
  switch (operation) {
    case toInsert: InsertParts(); break;
    case toUpdate: UpdateParts(); break;
    case toDelete: DeleteParts(); break;
  }
}

void TDBObject::InsertParts() {
  // A master's link field left empty takes the value given to its detail (the key of the
  // base part names the whole object).
  for (const TDBObjectLink& link : structure_.Links)
    for (std::size_t i = 0; i < link.MasterFields.size(); ++i) {
      const int master = structure_.FieldIndex(link.Master, link.MasterFields[i]);
      const int detail = structure_.FieldIndex(link.Detail, link.DetailFields[i]);
      if (Fields(master).get_Value().IsEmptyOrNull() && !Fields(detail).get_Value().IsEmptyOrNull())
        SetBufferValue(master, Fields(detail).get_Value());
    }
  for (int part : structure_.WriteOrder) {
    for (const TDBObjectLink& link : structure_.Links) {
      if (link.Detail != part) continue;
      for (std::size_t i = 0; i < link.MasterFields.size(); ++i)
        SetBufferValue(structure_.FieldIndex(part, link.DetailFields[i]),
                       Fields(structure_.FieldIndex(link.Master, link.MasterFields[i])).get_Value());
    }
    std::unique_ptr<TDataSet> row = GetDBConnection()->CreateDataSet();
    row->SetTableName(structure_.Parts[part].Table->Name());
    WriteAtOnce(*row);
    // The request is given explicitly: a server-side dataset sends only requests it was given.
    dataschema::ITableSpecPtr table;
    row->SetRequest(Cursor()->SetSelect(
        SelectTableFields(*GetDBConnection(), structure_.Parts[part].Table->Name(), {}, "s", table)));
    row->OpenEmpty();
    row->Append();
    for (std::size_t f = 0; f < structure_.Fields.size(); ++f) {
      if (structure_.Fields[f].Part != part) continue;
      const core::Variant value = Fields(static_cast<int>(f)).get_Value();
      if (!value.IsEmptyOrNull()) row->FieldByName(structure_.Fields[f].Spec->Name()).set_Value(value);
    }
    PostPartWithAttributes(*row);
    // What the part's write made of the row (a generated key, empty values) is the record's.
    for (std::size_t f = 0; f < structure_.Fields.size(); ++f) {
      if (structure_.Fields[f].Part != part) continue;
      if (TField* written = row->FindField(structure_.Fields[f].Spec->Name()))
        SetBufferValue(static_cast<int>(f), AsFieldType(written->get_Value(), FieldInfos()[f].TypeId));
    }
  }
}

void TDBObject::UpdateParts() {
  std::vector<std::unique_ptr<TDataSet>> rows(structure_.Parts.size());
  for (std::size_t p = 0; p < rows.size(); ++p) rows[p] = OpenPartRow(static_cast<int>(p), true);
  for (int part : structure_.WriteOrder) {
    // A master key that changed goes on to the detail's link fields.
    for (const TDBObjectLink& link : structure_.Links) {
      if (link.Detail != part) continue;
      for (std::size_t i = 0; i < link.MasterFields.size(); ++i) {
        TField& master = Fields(structure_.FieldIndex(link.Master, link.MasterFields[i]));
        if (master.FieldChanged())
          SetBufferValue(structure_.FieldIndex(part, link.DetailFields[i]), master.get_Value());
      }
    }
    TDataSet& row = *rows[part];
    bool editing = false;
    for (std::size_t f = 0; f < structure_.Fields.size(); ++f) {
      if (structure_.Fields[f].Part != part || !Fields(static_cast<int>(f)).FieldChanged()) continue;
      if (!editing) row.Edit();
      editing = true;
      row.FieldByName(structure_.Fields[f].Spec->Name()).set_Value(Fields(static_cast<int>(f)).get_Value());
    }
    // A forced change (nothing of the record differs, the attributes carry it) still writes
    // the last part, the object's own table, so that its triggers run.
    if (!editing && ForcedModified() && part == structure_.WriteOrder.back()) {
      row.Edit();
      row.ForceModified();
      editing = true;
    }
    if (editing) PostPartWithAttributes(row);
  }
}

// The object's attributes go with each part's write and what the part's triggers left in
// them comes back: cards talk to the triggers of the tables through them.
void TDBObject::PostPartWithAttributes(TDataSet& row) {
  core::CopyValueAttributes(*this, row);
  row.Post();
  core::CopyValueAttributes(row, *this);
}

void TDBObject::DeleteParts() {
  std::vector<std::unique_ptr<TDataSet>> rows(structure_.Parts.size());
  for (std::size_t p = 0; p < rows.size(); ++p) rows[p] = OpenPartRow(static_cast<int>(p), false);
  for (auto it = structure_.WriteOrder.rbegin(); it != structure_.WriteOrder.rend(); ++it) rows[*it]->Delete();
}

void TDBObject::WriteOnServer(IDBObjectWriteConnection& server, TTriggerOperation operation) {
  if (operation == toUpdate && !ForcedModified()) {
    bool changed = false;
    for (int f = 0; f < FieldCount() && !changed; ++f) changed = Fields(f).FieldChanged();
    if (!changed) return;
  }
  // A part without its row is told here, before anything is sent.
  if (operation != toInsert)
    for (std::size_t p = 0; p < structure_.Parts.size(); ++p)
      OpenPartRow(static_cast<int>(p), operation == toUpdate);
  const std::vector<core::Variant> before = operation == toInsert ? std::vector<core::Variant>() : CurrentRecord();
  const std::vector<core::Variant> after = operation == toDelete ? std::vector<core::Variant>() : EditBuffer();
  std::vector<core::Variant> written;
  try {
    written = server.WriteDBObjectChange(*this, operation, before, after);
  } catch (const core::EWException& e) {
    // A unique constraint that a key of one of the parts stands for is that key's duplicate,
    // as when the part's own row was refused.
    for (const TDBObjectPart& part : structure_.Parts)
      if (TCompoundKey* key = FindKeyOfViolatedConstraint(*GetDBConnection(), part.Table->Name(), e.what()))
        throw ViolatedConstraintError(*key, e.what(), this);
    throw;
  }
  // What the server's write made of the record (a generated key, what its triggers set).
  if (operation != toDelete && written.size() == static_cast<std::size_t>(FieldCount()))
    for (std::size_t f = 0; f < written.size(); ++f)
      SetBufferValue(static_cast<int>(f), AsFieldType(written[f], FieldInfos()[f].TypeId));
}

// ---- datasets by table or object name -------------------------------------------------------

std::unique_ptr<TDataSet> CreateDataSet(TDravoConnection& connection, const std::string& tableOrObject) {
  dataschema::ITableSpecPtr table;
  if (auto schema = connection.GetDBSchemaSpec(); schema && schema->TryGetTableSpec(tableOrObject, table)) {
    std::unique_ptr<TDataSet> dataSet = connection.CreateDataSet();
    dataSet->SetTableName(table->Name());
    return dataSet;
  }
  if (TryGetDBObjectSpec(connection, tableOrObject)) return std::make_unique<TDBObject>(&connection, tableOrObject);
  throw EDBObjectSpecError(core::Format("Таблица или объект БД \"%s\" не найдены", {tableOrObject}));
}

bool TryGetTableName(const TDataSet* dataSet, std::string& tableName) {
  tableName = dataSet ? dataSet->GetTableName() : std::string();
  return !tableName.empty();
}

std::string GetTableName(const TDataSet& dataSet) { return dataSet.GetTableName(); }

}  // namespace ui
