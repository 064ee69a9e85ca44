// The request translators: one object per SQL dialect (a driver id of the writer
// registry, sqlmodel/writer_registry.h) through which interactive requests become query
// trees for a connection of that dialect. Code that translates request kinds of its own
// hangs its handlers on the translator's object events, so the translator object of a
// dialect stays the same from its first use until the framework finalises.
//
//   ui::TRequestTranslator& t = ui::GetRequestTranslator("ora");
//   ui::TRequestTranslator& mine = ui::GetRequestTranslator(connection);  // its dialect
#pragma once

#include <string>

#include "core/wbase.h"

namespace ui {

class TDravoConnection;

class TRequestTranslator : public core::TWBaseClass {
 public:
  explicit TRequestTranslator(std::string dialectName) : dialectName_(std::move(dialectName)) {}
  const char* ClassName() const override { return "TRequestTranslator"; }
  const std::string& DialectName() const { return dialectName_; }

 private:
  std::string dialectName_;
};

// The translator of the dialect, made on first use. A name without a registered writer is
// refused (stmtree::EStmtree), so no translator is made for a dialect nobody writes.
TRequestTranslator& GetRequestTranslator(const std::string& dialectName);
// The translator of the dialect the connection registered with the writer registry when
// it logged in; a connection that registered none is refused (stmtree::EStmtree).
TRequestTranslator& GetRequestTranslator(TDravoConnection& connection);
// Frees every translator with the handlers hung on it (the framework's Finalize).
void UnRegisterAllRequestTranslators();

}  // namespace ui
