// The allowed-devices card: a row names an IP or a MAC address, through the record
// controller that the card's validator factory equips.
#include <gtest/gtest.h>

#include "qel/audit/userfiltercard.h"
#include "qel_session.h"
#include "ui/dbobject.h"
#include "ui/recordcontroller.h"
#include "validation_refusal.h"

namespace {

// Drives the card's record controller directly over an empty USER_FILTER dataset: each case
// inserts a row, validates it and cancels, so nothing is posted.
class UserFilterCard : public qel_test::QelSession {};

TEST_F(UserFilterCard, ARowNamesAnIpOrAMacAddress) {
  std::unique_ptr<ui::TDataSet> rows = ui::CreateDataSet(Connection(), "USER_FILTER");
  rows->OpenEmpty();
  ui::TDataSetRecordController& controller = ui::CreateRecordController(*rows);
  struct TUserFilterCase {
    const char* Ip;
    const char* Mac;
    const char* Refusal;
  };
  // Only the row with neither address is refused; for the others the expected refusal text is
  // empty.
  const TUserFilterCase cases[] = {{"", "", qel::SOneOfAddressesRequired},
                                   {"192.0.2.1", "", ""},
                                   {"", "02:00:00:00:00:01", ""},
                                   {"192.0.2.1", "02:00:00:00:00:01", ""}};
  for (const TUserFilterCase& c : cases) {
    SCOPED_TRACE(std::string(c.Ip) + "/" + c.Mac);
    rows->Insert();
    rows->FieldByName("id_USER_FILTER").set_Value(1);
    // An empty string in a case leaves the field untouched instead of storing empty text.
    if (*c.Ip) rows->FieldByName("IP_адрес").set_Value(c.Ip);
    if (*c.Mac) rows->FieldByName("MAC_адрес").set_Value(c.Mac);
    EXPECT_EQ(qel_test::Refusal([&] { controller.ValidateRecord(); }), c.Refusal);
    // Drops the pending row, so each case starts from its own Insert and carries over no address.
    rows->Cancel();
  }
}

}  // namespace
