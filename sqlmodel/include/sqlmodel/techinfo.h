// TColumnExprTechInfo: the technical information every column expression carries,
// filled from the data dictionary by distillation.
#pragma once

#include <cstdint>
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
void CopyTechInfo(const TColumnExpression* source, TColumnExpression* dest);
// Builds and stores the record of a computed column of the given type.
void BuildTechInfoForExpr(TColumnExpression* expr, const std::string& fieldType);
// The record of a data-dictionary field.
TColumnExprTechInfo CreateTechInfoByFieldSpec(const dataschema::IFieldSpec* spec);

}  // namespace stmtree
