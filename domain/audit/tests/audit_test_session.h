// The audit tests' session: the database seeded before login, then an identified session
// (the login audit writes its IDENTIF row and login info), and one column of a table read
// back straight from the database.
#pragma once

#include <string>

#include "qel_fixture.h"
#include "qel_session.h"

namespace audit_test {

class AuditTestSession : public qel_test::QelSession {
 protected:
  bool LoginInSetUp() const override { return false; }
  void SetUp() override {
    QelSession::SetUp();
    if (!HasFatalFailure()) SignIn();
  }
  // The column's values in row order, "|"-joined, "null" for a null; where: an SQL condition
  // on native names ("" for every row).
  std::string Column(const std::string& table, const std::string& field, const std::string& where = "") {
    return Scalar("SELECT group_concat(coalesce(v, 'null'), '|') FROM (SELECT \"" +
                  qel_test::NativeField(table, field) + "\" AS v FROM \"" + qel_test::NativeTable(table) + "\"" +
                  (where.empty() ? "" : " WHERE " + where) + " ORDER BY rowid)");
  }
};

}  // namespace audit_test
