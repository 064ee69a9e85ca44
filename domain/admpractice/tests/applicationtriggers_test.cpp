// The order of the application triggers on a connection's registry, the rows this area
// fills itself, the slots of the other rows, and a connection without a registry.
#include "qel/admpractice/applicationtriggers.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "qel/admpractice/eventtriggers.h"
#include "qel/admpractice/objecttriggers.h"
#include "qel/core/qeldbo.h"
#include "testconnection.h"

namespace {

// Which procedure a handler is: each row's stand-in records its row when called.
int g_calledRow = 0;
// The slots take a plain function pointer, which can carry no state, so the row number is baked in
// as a template argument and handed back through g_calledRow.
template <int Row>
void RowProcedure(void*, core::TComEvent&) {
  g_calledRow = Row;
}

// Keeps registrations in the order they arrive, because that order is what the tests compare.
class TRecordingRegistry : public ui::ITriggerRegistry {
 public:
  void RegisterAllTablesTrigger(const core::TEventHandler& handler) override { Add("*", handler); }
  void RegisterTableTrigger(const std::string& table, const core::TEventHandler& handler) override {
    Add(table, handler);
  }
  void ExecuteWithTriggers(ui::TDataSet&, ui::TTriggerOperation, const std::function<void()>& write) override {
    write();
  }
  std::vector<std::pair<std::string, int>> Registered;  // table ("*": all), row of the procedure

 private:
  // A handler can't be asked which procedure it wraps, so it is called on the spot with an empty
  // event. The reset comes first because a handler that throws would otherwise be listed under the
  // row of the one before it. The entry is added in either case, so a throwing handler still keeps
  // its place in the order.
  void Add(const std::string& table, const core::TEventHandler& handler) {
    g_calledRow = 0;
    core::TComEvent event;
    try {
      handler(event);
    } catch (const std::exception&) {
      // this area's own triggers refuse an event without a dataset: no stand-in row
    }
    Registered.emplace_back(table, g_calledRow);
  }
};

class TApplicationRegistryConnection : public ui_test::TTestConnection {
 public:
  TApplicationRegistryConnection() : ui_test::TTestConnection(ui_test::TMode::Client) {}
  void* GetInterface(std::string_view iid) override {
    // The cast to the interface has to come before the conversion to void*, since the receiver can
    // only cast back to the exact type that was put in.
    if (iid == ui::ITriggerRegistry::kIID) return static_cast<ui::ITriggerRegistry*>(&registry);
    return ui_test::TTestConnection::GetInterface(iid);
  }
  TRecordingRegistry registry;
};

// The sequence counts from 0 and the slots from 1, hence Rows + 1: 0 to 28 fills slots 1 to 29.
template <int... Rows>
void FillEveryRow(std::integer_sequence<int, Rows...>) {
  (qel::SetApplicationTriggerProcedure(Rows + 1, &RowProcedure<Rows + 1>), ...);
}

class ApplicationTriggers : public ::testing::Test {
 protected:
  void TearDown() override { qel::ClearApplicationTriggerProcedures(); }
};

TEST_F(ApplicationTriggers, EveryRowInOrderTheAccountingObjectsByTheirNames) {
  FillEveryRow(std::make_integer_sequence<int, qel::kApplicationTriggerRows>());
  TApplicationRegistryConnection connection;
  qel::RegisterApplicationTriggers(connection);

  std::vector<std::pair<std::string, int>> expected = {
      {"OBJECT_EVENT", 1}, {"SUD_STAT", 2}, {"A_RELAT", 3}, {"VES_RAR", 4}};
  // Row 5 is one procedure registered for several tables: with 13 names, entries 5 to 17 all carry
  // row 5 and OBJECT_WEAPON follows as entry 18.
  for (const std::string& name : qel::GetAccObjectDBObjectNames()) expected.emplace_back(name, 5);
  const std::vector<std::pair<std::string, int>> rest = {
      {"OBJECT_WEAPON", 6},  {"OBJECT_ADDRESS", 7}, {"SO_OTDEL", 8},  {"MDF_CUTT", 9},    {"SB_VERIF", 10},
      {"SB_VERIF", 11},      {"OB_P_ROZ", 12},      {"SB_PATRL", 13}, {"SU_DOST", 14},    {"SU_ADM", 15},
      {"LC_RODST", 16},      {"RIFLING", 17},       {"REKV_OVD", 18}, {"DSCP_REC", 19},   {"CNVY_PLC", 20},
      {"PROFADR", 21},       {"KAR_OPR", 22},       {"OB_P_SCH", 23}, {"APPEAL_SUD", 24}, {"ADM_DIR", 25},
      {"OBJECT_PERSON", 26}, {"VN_PHOTO", 27},      {"XML_JOBS", 28}, {"*", 29}};
  expected.insert(expected.end(), rest.begin(), rest.end());
  EXPECT_EQ(connection.registry.Registered, expected);
  // The expected list is built from the same names, so a list that came back short or empty would
  // still match above; this bound catches it.
  EXPECT_GE(qel::GetAccObjectDBObjectNames().size(), 13u);
}

TEST_F(ApplicationTriggers, EmptyRowsAreSkippedAndClearingKeepsThisAreasRows) {
  qel::SetApplicationTriggerProcedure(3, &RowProcedure<3>);
  // Row 15 is SU_ADM, which is therefore missing from the first list, while A_RELAT from row 3
  // leads it.
  qel::SetApplicationTriggerProcedure(15, nullptr);  // a row of this area can be emptied too
  {
    TApplicationRegistryConnection connection;
    qel::RegisterApplicationTriggers(connection);
    std::vector<std::string> tables;
    for (const auto& [table, row] : connection.registry.Registered) tables.push_back(table);
    EXPECT_EQ(tables,
              (std::vector<std::string>{"A_RELAT", "SU_DOST", "DSCP_REC", "CNVY_PLC", "APPEAL_SUD", "ADM_DIR"}));
  }
  // Clearing restores defaults instead of emptying everything: A_RELAT goes and SU_ADM returns.
  qel::ClearApplicationTriggerProcedures();
  TApplicationRegistryConnection connection;
  qel::RegisterApplicationTriggers(connection);
  std::vector<std::string> tables;
  for (const auto& [table, row] : connection.registry.Registered) tables.push_back(table);
  EXPECT_EQ(tables, (std::vector<std::string>{"SU_DOST", "SU_ADM", "DSCP_REC", "CNVY_PLC", "APPEAL_SUD", "ADM_DIR"}));

  // Rows run from 1 to 29, so 0 and 30 are the nearest numbers outside on each side.
  EXPECT_THROW(qel::SetApplicationTriggerProcedure(0, &RowProcedure<1>), core::EContractFailed);
  EXPECT_THROW(qel::SetApplicationTriggerProcedure(30, &RowProcedure<1>), core::EContractFailed);
}

// The start-up hands the rows of relations, events, objects, persons and reference tables
// to the list; the address rows stay empty until their triggers come.
TEST_F(ApplicationTriggers, TheAreasTriggersTakeTheirRows) {
  // Both calls must come before the registration, which skips a slot that is still empty.
  qel::RegisterEventAndRelationTriggers();
  qel::RegisterObjectTriggers();
  TApplicationRegistryConnection connection;
  qel::RegisterApplicationTriggers(connection);
  std::vector<std::string> tables;
  for (const auto& [table, row] : connection.registry.Registered) tables.push_back(table);
  std::vector<std::string> expected = {"OBJECT_EVENT", "SUD_STAT", "A_RELAT", "VES_RAR"};
  for (const std::string& name : qel::GetAccObjectDBObjectNames()) expected.push_back(name);
  // Rows 7, 9, 17 and 29 have no entry here. SB_VERIF stands twice because rows 10 and 11 are both
  // for that table.
  for (const char* table :
       {"OBJECT_WEAPON", "SO_OTDEL",   "SB_VERIF", "SB_VERIF",      "OB_P_ROZ", "SB_PATRL", "SU_DOST",
        "SU_ADM",        "LC_RODST",   "REKV_OVD", "DSCP_REC",      "CNVY_PLC", "PROFADR",  "KAR_OPR",
        "OB_P_SCH",      "APPEAL_SUD", "ADM_DIR",  "OBJECT_PERSON", "VN_PHOTO", "XML_JOBS"})
    expected.push_back(table);
  // Only table names are compared, as real procedures never set g_calledRow.
  EXPECT_EQ(tables, expected);
}

TEST_F(ApplicationTriggers, AConnectionWithoutARegistryGetsNothing) {
  // With every slot filled, empty rows can't be the reason that nothing is registered.
  FillEveryRow(std::make_integer_sequence<int, qel::kApplicationTriggerRows>());
  ui_test::TTestConnection client(ui_test::TMode::Client);
  EXPECT_NO_THROW(qel::RegisterApplicationTriggers(client));
}

}  // namespace
