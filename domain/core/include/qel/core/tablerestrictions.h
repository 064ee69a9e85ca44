// Row-level table restrictions by user access level. CLOS_INF keeps, per table and level,
// a stored request whose conditions every query on that table must satisfy for users of
// that level or a higher one. LoadTableRestrictions reads, for one level, each table's
// restriction of the highest level not above it, and keeps the WHERE conditions of the
// translated requests in a holder on the connection's database session; the select
// restrictor (selectrestrictions.h) adds clones of them to the SELECTs the connection
// writes.
//
// The conditions are translated with kRestrictedTableAlias as the alias of the restricted
// table; ReplaceAliasParts puts the alias a SELECT gives that table in its place.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/casefold.h"
#include "core/events.h"
#include "core/variant.h"
#include "core/wbase.h"

namespace dataschema {
class IDBSchemaSpec;
}
namespace stmtree {
class TCursorSpecification;
class TPredicate;
}  // namespace stmtree
namespace ui {
class TDataSet;
class TDravoConnection;
class TDBSession;
}  // namespace ui

namespace qel {

// Object event of a connection: find its holder; payload TTableRestrictions**.
extern const char* const evGetTableRestrictions;  // "5GS9OVNZK"
extern const char* const kRestrictedTableAlias;   // "I3BTPNSQ8"
// Application event: are the rows of the dataset's table restricted for its connection's
// user? payload TEvent_IsTableRestricted*; a handler that finds them restricted sets Result
// and Handled.
extern const char* const evIsTableRestricted;  // "JXKCY1G0J"

struct TEvent_IsTableRestricted {
  ui::TDataSet* DataSet = nullptr;
  bool Result = false;
};

// One CLOS_INF row as LoadTableRestrictions reads it.
struct TTableRestrictionRow {
  std::string TableName;  // S_TABLES "Таблица"
  std::string Request;    // "Ограничение": the stored request's XML
};

class TTableRestrictions : public core::TWBaseClass {
 public:
  using TMap = std::map<std::string, std::unique_ptr<stmtree::TPredicate>, core::TextLess>;

  // Hangs on the session (which owns it) and answers evGetTableRestrictions on its connection.
  explicit TTableRestrictions(ui::TDBSession& session);
  ~TTableRestrictions() override;
  const char* ClassName() const override { return "TTableRestrictions"; }

  // The stored predicate of the table (owned here), or nullptr.
  const stmtree::TPredicate* Find(const std::string& tableName) const;
  const TMap& Items() const { return items_; }
  void Add(const std::string& tableName, std::unique_ptr<stmtree::TPredicate> predicate);

 private:
  void OnGetTableRestrictions(core::TComEvent& event);

  ui::TDravoConnection& connection_;
  TMap items_;
};

// The conditions of the rows' requests for a user of the given level, by table name:
// checks that each request's main table is its row's table and that no table has two rows,
// translates each request with kRestrictedTableAlias and ReplaceParamsWithConst. Raises the
// contract error with the texts of a mismatch, a second restriction or an empty WHERE, and
// reqkit::EBadStoredRequest for a request that cannot be read or translated.
// prepare, when given, gets each translated request before its WHERE is taken (the server
// distils it into the form of the trees it runs).
using TPrepareRestrictionCursor = std::function<void(std::unique_ptr<stmtree::TCursorSpecification>& cursor)>;
TTableRestrictions::TMap BuildTableRestrictions(const std::vector<TTableRestrictionRow>& rows, int level,
                                                const dataschema::IDBSchemaSpec& schema,
                                                const TPrepareRestrictionCursor& prepare = {});

// The query of the rows of a level: table name and stored request of each table's
// restriction of the highest level not above it.
std::unique_ptr<stmtree::TCursorSpecification> TableRestrictionRowsQuery(int level);
std::vector<TTableRestrictionRow> ReadTableRestrictionRows(ui::TDravoConnection& connection, int level);

// Replaces the connection's holder by one filled for the user access level (an integer).
// The holder is made and installed only when every row was read and translated; on a
// failure the connection is left with an empty holder and the error propagates.
void LoadTableRestrictions(ui::TDravoConnection& connection, const core::Variant& level);

// The connection's stored predicate of the table (still owned by the holder).
bool TryGetTableRestriction(ui::TDravoConnection& connection, const std::string& tableName,
                            const stmtree::TPredicate*& predicate);
bool IsTableRestrictionsExists(ui::TDravoConnection& connection, const std::string& tableName);

// In the predicate and its descendants: qualified fields of the alias kRestrictedTableAlias
// (exactly, letter case included) get alias, and expression texts have that alias of their
// qualified names replaced. tableName is not used.
void ReplaceAliasParts(stmtree::TPredicate& predicate, const std::string& tableName, const std::string& alias);

}  // namespace qel
