// TColumnExprTechInfo: the technical information every column expression carries,
// filled from the data dictionary by distillation, and TTechInfoRef, the node's shared
// reference to it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dataschema {
class IFieldSpec;
}

namespace stmtree {

class TColumnExpression;

struct TColumnExprTechInfo {
  bool Filled = false;
  std::string FieldName;        // schema-level name
  std::string NativeFieldName;  // name in the database
  std::string FieldTypeID = "UNKNOWN";
  bool CaseSensitive = true;
  std::uint8_t BytesForCode = 0;
  std::string CSBFieldName;  // companion holding a code's level information
  bool IsUnique = false;
  std::string TableName;
  bool HasFTSIndex = false;
  std::string FTSFunctionName;

  void Init() { *this = TColumnExprTechInfo(); }
  void ResetIndexInfo() {
    HasFTSIndex = false;
    FTSFunctionName.clear();
  }
  bool operator==(const TColumnExprTechInfo&) const = default;
};
using TColumnExprTechInfo_Array = std::vector<TColumnExprTechInfo>;
using TColumnExprTechInfoPtr = std::shared_ptr<const TColumnExprTechInfo>;

// A column node's technical info: shared with the dictionary's names and with the copies
// of the node, never changed where it is shared (Edit makes the node's own copy first).
// An empty reference reads as the defaults.
class TTechInfoRef {
 public:
  TTechInfoRef() = default;
  TTechInfoRef(const TTechInfoRef& other) : info_(other.info_) {}
  TTechInfoRef& operator=(const TTechInfoRef& other) {
    info_ = other.info_;
    own_ = false;
    return *this;
  }
  const TColumnExprTechInfo& operator*() const { return info_ ? *info_ : Defaults(); }
  const TColumnExprTechInfo* operator->() const { return &**this; }
  void Share(TColumnExprTechInfoPtr info) {
    info_ = std::move(info);
    own_ = false;
  }
  void Assign(const TColumnExprTechInfo& info);
  void Reset() {
    info_.reset();
    own_ = false;
  }
  // The node's own record, to change in place (copied first unless this reference made
  // it and holds it alone).
  TColumnExprTechInfo& Edit();

 private:
  static const TColumnExprTechInfo& Defaults();
  TColumnExprTechInfoPtr info_;
  bool own_ = false;  // info_ was made by Edit or Assign, as a record that may change
};

// The expression's record; a plain TQualifiedField fills empty names with its field
// name (stored back), a TQualifiedRField is reset to the defaults.
void GetTechInfo(TColumnExpression* expr, TColumnExprTechInfo& info);
TColumnExprTechInfo GetTechInfo(TColumnExpression* expr);
bool IsTechInfoFilled(const TColumnExprTechInfo& info);
bool IsTechInfoFilled(TColumnExpression* expr);
std::uint8_t GetBytesForCode(TColumnExpression* expr);
std::string GetCSBFieldName(TColumnExpression* expr);
std::string GetFieldTypeID(TColumnExpression* expr);  // contract failure when empty
bool IsCaseSensitive(TColumnExpression* expr);
void SetTechInfo(TColumnExpression* expr, const TColumnExprTechInfo& info);
void SetTechInfo(TColumnExpression* expr, TColumnExprTechInfoPtr info);  // shared, not copied
void CopyTechInfo(const TColumnExpression* source, TColumnExpression* dest);
// Builds and stores the record of a computed column of the given type.
void BuildTechInfoForExpr(TColumnExpression* expr, const std::string& fieldType);
// The record of a data-dictionary field.
TColumnExprTechInfo CreateTechInfoByFieldSpec(const dataschema::IFieldSpec* spec);

}  // namespace stmtree
