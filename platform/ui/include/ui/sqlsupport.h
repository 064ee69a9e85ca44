// The SQL support of a connection (interface ISQLSupport, asked for by id): what code
// that writes SQL for a connection needs to know about the database it works in. Today
// that is the schema: the connection's parameter "Schema", which it sends when it logs
// in and which stays fixed for its session.
#pragma once

#include <string>

namespace ui {

class TDravoConnection;

extern const char* const kParamSchema;  // "Schema"

class ISQLSupport {
 public:
  static constexpr const char* kIID = "{3DAF0F55-D740-4226-B174-9E4726965A0D}";
  virtual ~ISQLSupport() = default;
  // The schema the connection works in ("" when none is set).
  virtual std::string GetSchemaName() const = 0;
};

class TSQLSupport : public ISQLSupport {
 public:
  explicit TSQLSupport(const TDravoConnection& connection) : connection_(connection) {}
  std::string GetSchemaName() const override;

 private:
  const TDravoConnection& connection_;
};

}  // namespace ui
