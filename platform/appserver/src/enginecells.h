// What both database engines do alike with a result once its cells are read: a stored
// text cell turned into the client's form, and a cursor over rows read whole at open.
#pragma once

#include <atomic>
#include <string_view>
#include <vector>

#include "appserver/engine.h"
#include "appserver/javatime.h"
#include "appserver/oracletypes.h"
#include "core/variant.h"

namespace appserver {

// Appends a text cell in the client's form: a date-time as Java milliseconds, a code as
// its bytes, anything else (or a text not in its column's storage form) as the text. A
// cursor that converts its cells one after another gives its own dates reader.
void AppendStoredText(core::VariantArray& row, std::string_view text, TValueForm form,
                      TStorageDateTimeReader* dates = nullptr);
// The same conversion into a cell that may be reused (a text cell keeps its room).
void StoreStoredText(core::Variant& cell, std::string_view text, TValueForm form,
                     TStorageDateTimeReader* dates = nullptr);

// Rows read whole at open (on the session's connection), each handed out once.
class TBufferedRowsCursor : public IEngineCursor {
 public:
  TBufferedRowsCursor(std::vector<TColumnDescription> columns, std::vector<TColumnOrigin> origins,
                      std::vector<core::Variant> rows)
      : columns_(std::move(columns)), origins_(std::move(origins)), rows_(std::move(rows)) {}
  const std::vector<TColumnDescription>& Columns() const override { return columns_; }
  const std::vector<TColumnOrigin>& Origins() const override { return origins_; }
  std::vector<core::Variant> Fetch(int count, bool& finished, const std::atomic<bool>& cancel) override;
  void Interrupt() override {}

 private:
  std::vector<TColumnDescription> columns_;
  std::vector<TColumnOrigin> origins_;
  std::vector<core::Variant> rows_;
  size_t next_ = 0;
};

}  // namespace appserver
