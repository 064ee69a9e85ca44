// What both database engines do alike with a result once its cells are read: a stored
// text cell turned into the client's form, and a cursor over rows read whole at open.
#pragma once

#include <atomic>
#include <exception>
#include <string_view>
#include <utility>
#include <vector>

#include "appserver/engine.h"
#include "appserver/javatime.h"
#include "appserver/oracletypes.h"
#include "core/variant.h"

namespace appserver {

// Where a converted cell goes: the end of a row being built (made in its place), or a cell
// that is reused (a text cell keeps its room).
struct TRowCellSink {
  core::VariantArray& Row;
  template <class T>
  void operator()(T&& value) { Row.emplace_back(std::forward<T>(value)); }
};
struct TReusedCellSink {
  core::Variant& Cell;
  void operator()(std::string_view text) { Cell.AssignText(text); }
  template <class T>
  void operator()(T&& value) { Cell = core::Variant(std::forward<T>(value)); }
};

// A text cell in the client's form, handed to sink: a date-time as Java milliseconds, a
// code as its bytes, anything else (or a text not in its column's storage form) as the
// text. A cursor that converts its cells one after another gives its own dates reader.
bool StoredTextAsCodeBytes(std::string_view text, TValueForm form, core::Bytes& bytes);
template <class TSink>
void ConvertStoredText(std::string_view text, TValueForm form, TStorageDateTimeReader* dates, TSink&& sink) {
  if (form == TValueForm::DateTime) {
    long long millis = 0;
    bool made = false;
    try {
      millis = static_cast<long long>(dates ? dates->Millis(text) : StorageDateTimeToJavaMillis(text));
      made = true;
    } catch (const std::exception&) {
      // A value that is not in the column's storage form is sent as the text it is.
    }
    if (made) return sink(millis);
  }
  core::Bytes bytes;
  if (StoredTextAsCodeBytes(text, form, bytes)) return sink(std::move(bytes));
  sink(text);
}

inline void AppendStoredText(core::VariantArray& row, std::string_view text, TValueForm form,
                             TStorageDateTimeReader* dates = nullptr) {
  ConvertStoredText(text, form, dates, TRowCellSink{row});
}
inline void StoreStoredText(core::Variant& cell, std::string_view text, TValueForm form,
                            TStorageDateTimeReader* dates = nullptr) {
  ConvertStoredText(text, form, dates, TReusedCellSink{cell});
}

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
