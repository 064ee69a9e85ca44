/*
 * Turns a stored section request, a text plus PARAM=FIELD pairs, into the filter that ties a
 * section's rows to the record on a card. Rebuild parses and checks the stored form, CopyFor binds
 * the result to one card's data source, and Build makes a cursor from the values the card holds at
 * that moment. Condition is the translation step they share, so the early checks and the real
 * query go through the same code. A bad stored request comes back from Rebuild as text, while a
 * mismatch with a card is thrown.
 */
#include "qel/audit/usersectionrequest.h"

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "core/casefold.h"
#include "core/exceptions.h"
#include "core/format.h"
#include "dataschema/schemaspec.h"
#include "ui/connection.h"
#include "ui/dataset.h"
#include "ui/field.h"
#include "ui/form.h"

namespace qel {

using namespace stmtree;

const char* const kUserSectionRequestName = "UserSectionRequest_8B9M6Z7J4";
const char* const kUserSectionRequestTitle = "Ограничение раздела";

namespace {

constexpr const char* kUsrAlias = "s";

// "PARAM=FIELD" split; a line without both halves is refused.
std::pair<std::string, std::string> SplitFieldParam(const std::string& line) {
  // The first "=" splits, so "P1=A=B" gives "P1" and "A=B", while "=A" and "P1=" are refused.
  const std::size_t eq = line.find('=');
  if (eq == std::string::npos || eq == 0 || eq + 1 == line.size())
    throw core::EError(core::Format("Параметр раздела \"%s\" не связан с полем карточки", {line}));
  return {line.substr(0, eq), line.substr(eq + 1)};
}

dataschema::IDBSchemaSpecPtr SchemaOf(ui::TDataSourceComponent& source) {
  ui::TDataSet* card = source.DataSet();
  ui::TDravoConnection* connection = card ? card->GetDBConnection() : nullptr;
  dataschema::IDBSchemaSpecPtr schema = connection ? connection->GetDBSchemaSpec() : nullptr;
  core::Contract(schema != nullptr, "Источник данных карточки не связан с базой данных");
  return schema;
}

}  // namespace

const dataschema::TComponentClass& TUserSectionRequestFactory::StaticClass() {
  static const dataschema::TComponentClass cls = [] {
    using F = TUserSectionRequestFactory;
    dataschema::TComponentClass c("TUserSectionRequestFactory", &dataschema::TPersistentComponent::StaticClass(),
                                  &dataschema::TComponentClass::Make<F>);
    c.AddString<F>("RequestText", &F::RequestText);
    c.AddStringList<F>("FieldParams", &F::FieldParams);
    return c;
  }();
  return cls;
}

// Returns either a request with error empty or null with error filled. Just core::EError becomes
// text; other exceptions pass through to the caller.
std::unique_ptr<TUserSectionRequest> TUserSectionRequest::Rebuild(const TUserSectionRequestFactory& factory,
                                                                  const dataschema::IDBSchemaSpec& schema,
                                                                  std::string& error) {
  error.clear();
  auto made = std::make_unique<TUserSectionRequest>();
  try {
    made->stored_ = reqkit::ReadStoredRequest(factory.RequestText);
    for (const std::string& line : factory.FieldParams) {
      auto pair = SplitFieldParam(line);
      bool declared = false;
      for (const reqkit::TStoredParam& p : made->stored_.Params) declared = declared || core::SameTextLatin(p.Name, pair.first);
      if (!declared) throw core::EError(core::Format("Параметр раздела \"%s\" не объявлен в запросе", {pair.first}));
      made->fieldParams_.push_back(std::move(pair));
    }
    // The result is dropped: translating without values shows whether the text fits this schema,
    // so a bad request fails here and not when a card opens.
    made->Condition(schema, kUsrAlias, {});
  } catch (const core::EError& e) {
    error = e.what();
    return nullptr;
  }
  return made;
}

std::unique_ptr<TUserSectionCardRequest> TUserSectionRequest::CopyFor(ui::TDataSourceComponent& source) const {
  const dataschema::IDBSchemaSpec& schema = *SchemaOf(source);
  ui::TDataSet* card = source.DataSet();
  // A dataset with a table spec is checked against that spec; without one, its own fields decide.
  const dataschema::ITableSpecPtr table = card->GetTableSpec();
  for (const auto& [param, field] : fieldParams_)
    if (!(table ? table->FindField(field) != nullptr : card->FindField(field) != nullptr))
      throw core::EError(core::Format("Поле \"%s\" не найдено в карточке таблицы \"%s\"", {field, card->GetTableName()}));
  Condition(schema, kUsrAlias, {});
  return std::make_unique<TUserSectionCardRequest>(*this, source);
}

IPredicatePtr TUserSectionRequest::Condition(const dataschema::IDBSchemaSpec& schema, const std::string& alias,
                                             const reqkit::TBoundParamValues& values) const {
  return reqkit::TranslateStoredCondition(stored_, schema, alias, values);
}

TUserSectionCardRequest::TUserSectionCardRequest(const TUserSectionRequest& request, ui::TDataSourceComponent& source)
    : request_(request), source_(&source), schema_(SchemaOf(source)) {}

// Gives one entry per pair, in stored order. A missing source, a closed or empty dataset and an
// unknown field yield Null instead of dropping the entry, so the parameter still reaches the
// translation.
reqkit::TBoundParamValues TUserSectionCardRequest::CardValues() const {
  reqkit::TBoundParamValues values;
  ui::TDataSourceComponent* source = source_.Get();
  ui::TDataSet* card = source ? source->DataSet() : nullptr;
  const bool onRecord = card && card->Active() && !card->IsEmpty();
  for (const auto& [param, field] : request_.FieldParams()) {
    ui::TField* value = onRecord ? card->FindField(field) : nullptr;
    values.emplace_back(param, value ? value->get_Value() : core::Variant::Null());
  }
  return values;
}

ICursorSpecificationPtr TUserSectionCardRequest::Build() const {
  const dataschema::IDBSchemaSpec& schema = *schema_;
  // The alias here must be the one passed to Condition, or the predicate would refer to a source
  // the select lacks.
  ISelectPtr select = QuerySelect()->Column(SAsterisk(kUsrAlias))->From(request_.TableName(), kUsrAlias);
  // A null condition leaves the select without WHERE, so it covers the whole section table.
  if (IPredicatePtr condition = request_.Condition(schema, kUsrAlias, CardValues())) select->Where(condition);
  return Cursor()->SetSelect(select);
}

}  // namespace qel
