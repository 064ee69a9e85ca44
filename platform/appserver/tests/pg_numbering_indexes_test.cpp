// The unique indexes the register and weapon-card numbering rely on, as nax_dbinit --engine pg
// makes them from the compiled-in dictionary: a repeated register number and a repeated card
// number of a department's control-registered cards in one year are refused naming the index
// (the engine reports the constraint as "ORA-00001: unique constraint (NAX.<name>)"); rows
// without a number, and cards outside the control registration, are not.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <memory>
#include <string>

#include "dataschema/builtin_schema.h"
#include "dataschema/schemaspec.h"
#include "dataschema/schematext.h"
#include "pgtest/freshdb.h"

namespace {

class PgNumberingIndexes : public ::testing::Test {
 protected:
  void SetUp() override { schema_ = dataschema::LoadSchemaSpecFromText(dataschema::BuiltinSchemaText()); }

  std::string Table(const char* table) {
    return "\"" + dataschema::GetTableSpecByName(*schema_, table)->NativeName() + "\"";
  }
  std::string Field(const char* table, const char* field) {
    return "\"" + dataschema::GetTableSpecByName(*schema_, table)->FieldByName(field)->NativeName() + "\"";
  }
  // The violated constraint's name ("" when the statement ran).
  static std::string Violated(const std::string& conninfo, const std::string& sql) {
    std::unique_ptr<PGconn, void (*)(PGconn*)> conn(PQconnectdb(conninfo.c_str()), PQfinish);
    std::unique_ptr<PGresult, void (*)(PGresult*)> r(PQexec(conn.get(), sql.c_str()), PQclear);
    if (PQresultStatus(r.get()) == PGRES_COMMAND_OK) return "";
    const char* state = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
    const char* constraint = PQresultErrorField(r.get(), PG_DIAG_CONSTRAINT_NAME);
    if (!state || std::string(state) != "23505") return std::string("error: ") + PQresultErrorMessage(r.get());
    return constraint ? constraint : "";
  }

  dataschema::IDBSchemaSpecPtr schema_;
};

TEST_F(PgNumberingIndexes, RepeatedNumbersAreRefusedByTheirIndexes) {
  NAX_PGTEST_SERVER(server);
  pgtest::TFreshDatabase db(server);
  const std::string command = std::string("'") + NAX_DBINIT_PATH + "' --engine pg '" + db.ConnInfo() + "' >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  auto detention = [&](int id, const std::string& number) {
    return "INSERT INTO " + Table("DETENREG") + " (" + Field("DETENREG", "id_DETENREG") + ", " +
           Field("DETENREG", "N протокол") + ", " + Field("DETENREG", "N реестра") + ") VALUES (" + std::to_string(id) +
           ", " + std::to_string(id) + ", '" + number + "')";
  };
  EXPECT_EQ(Violated(db.ConnInfo(), detention(1, "260070000001")), "");
  EXPECT_EQ(Violated(db.ConnInfo(), detention(2, "260070000001")), "IDX_DETENREG_N_REESTRA");
  // Rows of an older database hold no number: the index takes only filled values.
  EXPECT_EQ(Violated(db.ConnInfo(), detention(3, " ")), "");
  EXPECT_EQ(Violated(db.ConnInfo(), detention(4, " ")), "");

  auto card = [&](int key, const char* department, bool controlled, int number) {
    return "INSERT INTO " + Table("KART_OR") + " (" + Field("KART_OR", "КодКарточ.") + ", " + Field("KART_OR", "КодОМ") +
           ", " + Field("KART_OR", "Контр.РегN") + ", " + Field("KART_OR", "N карточки") + ") VALUES (" +
           std::to_string(key) + ", '" + department + "', '" + (controlled ? "1" : "0") + "', " +
           std::to_string(number) + ")";
  };
  EXPECT_EQ(Violated(db.ConnInfo(), card(1, "0101", true, 5)), "");
  EXPECT_EQ(Violated(db.ConnInfo(), card(2, "0102", true, 5)), "") << "another department numbers on its own";
  EXPECT_EQ(Violated(db.ConnInfo(), card(3, "0101", false, 5)), "") << "outside the control registration";
  EXPECT_EQ(Violated(db.ConnInfo(), card(4, "0101", true, 5)), "AGZ36VT0F");
}

}  // namespace
