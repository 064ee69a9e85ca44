// The serialised cursor description of the request and reply attribute
// "CURSORDESCRIPTION": the columns in order, separated by the byte 0x01; each column its
// eight fields in order separated by the byte 0x00: ColumnName, ColumnLabel, SqlType
// (decimal), TypeName, Size, ExtraInt1, ExtraInt2 (decimal), ExtraFlag ("-1" true, "0"
// false). The cursor id is not part of it.
//
// A text field holding 0x00 or 0x01 cannot be written (it would split the description);
// the writer refuses it. The reader refuses a column without eight fields and numbers or
// flags that do not read. Both raise ECursorDescriptionError.
#pragma once

#include <string>

#include "core/exceptions.h"
#include "mwhost/records.h"

namespace apsbridge {

extern const char* const kAttrCursorDescription;  // "CURSORDESCRIPTION"

class ECursorDescriptionError : public core::EError {
 public:
  using core::EError::EError;
  const char* ClassName() const override { return "ECursorDescriptionError"; }
};

std::string SerializeCursorDescription(const mwhost::TJavaDBCursorDescription& description);
// Fills the columns of description (its cursor id unchanged).
void ParseCursorDescription(const std::string& text, mwhost::TJavaDBCursorDescription& description);

}  // namespace apsbridge
