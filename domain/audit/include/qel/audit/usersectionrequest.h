// The linking request of a user-defined card section: the condition that ties the rows of
// the section's table to fields of the card's record. It is stored inside the section's
// layout as TUserSectionRequestFactory: the request in the stored-request XML of the
// request editor (reqkit/storedrequest.h) and the parameters whose value is a field of the
// card ("поле из связи", "PARAM=FIELD").
//
//   TUserSectionRequest root = ...Rebuild(schema)          // once per section
//   auto card = root->CopyFor(cardSource);                 // once per card, checked
//   dataSet.AddRequest(card->Build())                      // each time the section reads
//
// Card values are carried as parameter values, never as SQL text.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/saferef.h"
#include "dataschema/component.h"
#include "reqkit/storedrequest.h"
#include "sqlmodel/fluent.h"

namespace dataschema {
class IDBSchemaSpec;
}
namespace ui {
class TDataSourceComponent;
}

namespace qel {

// The request under which the linking request is kept in a browser's dataset.
extern const char* const kUserSectionRequestName;   // "UserSectionRequest_8B9M6Z7J4"
extern const char* const kUserSectionRequestTitle;  // "Ограничение раздела"

// The stored form of a linking request.
class TUserSectionRequestFactory : public dataschema::TPersistentComponent {
 public:
  static const dataschema::TComponentClass& StaticClass();
  const dataschema::TComponentClass& ClassInfo() const override { return StaticClass(); }

  std::string RequestText;               // the stored-request XML
  std::vector<std::string> FieldParams;  // "PARAM=FIELD": the parameter takes the card's field
};

class TUserSectionCardRequest;

// A linking request rebuilt from its factory and checked against a schema.
class TUserSectionRequest {
 public:
  // Rebuilt tolerantly: nullptr, with the reason in error, when the stored request can no
  // longer be read or no longer fits the schema (a field or the table gone).
  static std::unique_ptr<TUserSectionRequest> Rebuild(const TUserSectionRequestFactory& factory,
                                                      const dataschema::IDBSchemaSpec& schema, std::string& error);

  const std::string& TableName() const { return stored_.MainTable; }
  const std::vector<std::pair<std::string, std::string>>& FieldParams() const { return fieldParams_; }
  // The copy for one card: its card-field parameters take their values from source's
  // dataset. A named field that the source's dataset lacks, or a request that does not
  // fit the source's schema, raises core::EError.
  std::unique_ptr<TUserSectionCardRequest> CopyFor(ui::TDataSourceComponent& source) const;
  // The condition over the section table under alias with the given parameter values.
  stmtree::IPredicatePtr Condition(const dataschema::IDBSchemaSpec& schema, const std::string& alias,
                                   const reqkit::TBoundParamValues& values) const;

 private:
  reqkit::TStoredRequest stored_;
  std::vector<std::pair<std::string, std::string>> fieldParams_;  // parameter, card field
};

// The linking request of one card: Build gives the cursor over the section table for the
// card's current record. A card field that is null, or a card that is gone, matches nothing.
class TUserSectionCardRequest {
 public:
  TUserSectionCardRequest(const TUserSectionRequest& request, ui::TDataSourceComponent& source);
  stmtree::ICursorSpecificationPtr Build() const;
  reqkit::TBoundParamValues CardValues() const;

 private:
  TUserSectionRequest request_;
  core::TSafeRef<ui::TDataSourceComponent> source_;
  std::shared_ptr<const dataschema::IDBSchemaSpec> schema_;
};

}  // namespace qel
