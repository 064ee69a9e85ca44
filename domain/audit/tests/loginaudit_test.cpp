// The login audit through the real login (the connection's authorization): the station
// check against USER_FILTER, the station and identification rows, the refused login, the
// login, logout and clock-difference events and the program stamp of the audit rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/exceptions.h"
#include "os/stationidentity.h"
#include "qel/audit/audit.h"
#include "qel/audit/logininfo.h"
#include "qel_fixture.h"
#include "qel_session.h"
#include "ui/authorization.h"
#include "ui/connection.h"

namespace {

using qel_test::InsertSql;
using qel_test::NativeField;
using qel_test::NativeTable;
using qel_test::SqlDate;
using qel_test::SqlInt;
using qel_test::SqlText;

// The order of the addresses counts: a user without filter rows gets the first of each list, and
// the login event's attachment names them in this order.
const os::TStationIdentity kLoginAuditTwoAddressStation{
    {"192.0.2.21", "192.0.2.22"}, {"02:00:00:00:00:21", "02:00:00:00:00:22"}, "7-7-7-7"};

// The fixture seeds the user but does not log in, so a test can set the station, the filter rows
// or a trigger before the login reads them.
class LoginAudit : public qel_test::QelSession {
 protected:
  bool LoginInSetUp() const override { return false; }
  void SeedDatabase() override {
    for (const std::string& row : qel_test::RegionSettingRows()) Exec(row);
    for (const std::string& row : qel_test::DepartmentRows()) Exec(row);
    for (const std::string& row : qel_test::UserRows()) Exec(row);
    // The refusal text and the login event's description are compared with this name, so a change
    // here has to be made there too.
    Exec(qel_test::UpdateSql("USERS", {{"ИмяПольз.", SqlText("Иванов И.И.")}}, "КодПольз.",
                             qel_test::SqlCode(qel_test::kQelLogin)));
  }
  // One column of the native table, as text rows in key order.
  std::string Column(const std::string& table, const std::string& field, const std::string& where = "1=1") {
    return Scalar("SELECT group_concat(v, '|') FROM (SELECT \"" + NativeField(table, field) + "\" AS v FROM \"" +
                  NativeTable(table) + "\" WHERE " + where + " ORDER BY rowid)");
  }
  // A condition for Column's where. The kinds used below are 1 for a login, 2 for a logout, 11 for
  // a clock difference and 13 for a refused access.
  std::string KindIs(int kind) { return "\"" + NativeField("AUDIT_EV", "ВидСобАуд") + "\" = " + std::to_string(kind); }
  // AddFilter puts the result into its insert without SqlText, so the code has to be a valid SQL
  // literal as it stands.
  std::string UserCode() {
    return Scalar("SELECT \"" + NativeField("USERS", "ЛичныйКод") + "\" FROM \"" + NativeTable("USERS") +
                  "\" WHERE \"" + NativeField("USERS", "КодПольз.") + "\" = '" + qel_test::kQelLogin + "'");
  }
  // Empty arguments are stored as a single space and the date 1872-01-01, not as NULL. The static
  // counter goes on over cases and tests, so a row added later has a higher id even after the
  // table was emptied.
  void AddFilter(const std::string& ip, const std::string& mac, const std::string& end) {
    static int next = 1;
    Exec(InsertSql("USER_FILTER", {{"id_USER_FILTER", SqlInt(next++)},
                                   {"ЛичныйКод", UserCode()},
                                   {"IP_адрес", SqlText(ip.empty() ? " " : ip)},
                                   {"MAC_адрес", SqlText(mac.empty() ? " " : mac)},
                                   {"ДатаОконч.", end.empty() ? SqlText("1872-01-01 00:00:00") : SqlDate(end)}}));
  }
  // Looks the object up anew at each call. A logout or a refusal frees it, so a pointer must not
  // be kept across either.
  qel::TLoginInfo* LoginInfo() {
    qel::TLoginInfo* info = nullptr;
    return qel::TLoginInfo::TryGetLoginInfo(Connection(), info) ? info : nullptr;
  }
  // The refusal text of a login, "" when it was let in.
  std::string SignInRefusal() {
    // Just core::EWException counts as a refusal; an exception of another type goes on to the test
    // and fails it.
    try {
      SignIn();
    } catch (const core::EWException& e) {
      return e.what();
    }
    return "";
  }
};

// The station with two IPs and two MACs; the session's chosen IP and MAC, or the refusal.
struct TLoginFilterCase {
  const char* Name;
  // Each inner vector needs its three strings, since the loop reads row[0] to row[2] without
  // checking the size.
  std::vector<std::vector<std::string>> Rows;  // IP, MAC, end date ("": none)
  bool Allowed;
  // The two addresses are compared for allowed cases only; refused ones leave them "".
  const char* IP;
  const char* MAC;
};

TEST_F(LoginAudit, TheStationIsCheckedAgainstTheUsersAllowedDevices) {
  os::SetStationIdentityProvider([] { return kLoginAuditTwoAddressStation; });
  const std::vector<TLoginFilterCase> cases = {
      {"no rows: any station, its first addresses", {}, true, "192.0.2.21", "02:00:00:00:00:21"},
      {"a row ending today allows", {{"192.0.2.22", "", "2026-03-10"}}, true, "192.0.2.22", "02:00:00:00:00:21"},
      {"an empty end allows and comes before an expired row",
       {{"192.0.2.21", "", "2026-03-09"}, {"192.0.2.22", "", ""}},
       true,
       "192.0.2.22",
       "02:00:00:00:00:21"},
      {"IP from the first row, MAC (without case) from the second",
       {{"192.0.2.22", "", "2026-05-01"}, {"", "02:00:00:00:00:22", "2026-04-01"}},
       true,
       "192.0.2.22",
       "02:00:00:00:00:22"},
      {"a MAC the station does not have", {{"", "02:00:00:00:00:2A", ""}}, false, "", ""},
      {"a row with both addresses empty is passed over", {{"", "", ""}}, false, "", ""},
      {"the IP is compared exactly", {{"192.0.2.021", "", ""}}, false, "", ""},
  };
  for (const TLoginFilterCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The rows of the case before would otherwise take part in this check.
    Exec("DELETE FROM \"" + NativeTable("USER_FILTER") + "\"");
    for (const auto& row : c.Rows) AddFilter(row[0], row[1], row[2]);
    const std::string refusal = SignInRefusal();
    if (!c.Allowed) {
      EXPECT_NE(refusal.find("Пользователь Иванов И.И. не может работать с этой станции."), std::string::npos)
          << refusal;
      // The text names the station's addresses, not the one in the filter row, joined by a comma
      // and ended with CR LF.
      EXPECT_NE(refusal.find("Ваш IP: 192.0.2.21, 192.0.2.22\r\n"), std::string::npos) << refusal;
      continue;
    }
    ASSERT_EQ(refusal, "");
    ASSERT_NE(LoginInfo(), nullptr);
    EXPECT_EQ(LoginInfo()->IP, c.IP);
    EXPECT_EQ(LoginInfo()->MAC, c.MAC);
    // The session has to end here, so that the next case starts from a new login with its own
    // rows.
    Connection().GetAuthorization()->LogOut();
  }
  // The upper-case MAC matches the station's lower-case form.
  Exec("DELETE FROM \"" + NativeTable("USER_FILTER") + "\"");
  // The loop refused this same row for a station with the MACs ending in 21 and 22. Here the
  // station has the address in lower case, so only the letter case differs.
  AddFilter("", "02:00:00:00:00:2A", "");
  os::SetStationIdentityProvider([] { return os::TStationIdentity{{"192.0.2.21"}, {"02:00:00:00:00:2a"}, "7-7-7-7"}; });
  EXPECT_EQ(SignInRefusal(), "");
}

TEST_F(LoginAudit, ARefusedLoginLeavesTheStationTheIdentificationAndAnAccessDeniedEvent) {
  // The row is empty as well as ended. An empty row without an end gives the "не может работать с
  // этой станции" text in the test above; here the end date decides and the text speaks of no
  // valid permissions.
  AddFilter("", "", "2026-03-01");  // the newest row has ended
  const std::string refusal = SignInRefusal();
  EXPECT_EQ(refusal,
            "Отказано в доступе! Не найдено действующих разрешений для IP и MAC станции.\r\nНеобходима "
            "настройка разрешённых устройств пользователя. Обратитесь к администратору.");
  EXPECT_EQ(ui::TryGetAuthorization(Connection()), nullptr);
  EXPECT_EQ(LoginInfo(), nullptr) << "freed with the refusal";
  // No station provider is set in this test, so these values are those of the fixture's default
  // station.
  EXPECT_EQ(Column("STAT_REG", "Доп_адрес"), "02:00:00:00:00:0a");
  EXPECT_EQ(Column("STAT_REG", "ИдентифНом"), "1-2-3-4");
  const std::string identification = Column("IDENTIF", "КодИдентиф");
  // Without this check two empty strings would compare equal below, and a missing identification
  // would pass unseen.
  ASSERT_FALSE(identification.empty());
  EXPECT_EQ(Column("IDENTIF", "IP_адрес"), "192.0.2.10");
  EXPECT_EQ(Column("AUDIT_EV", "КодИдентиф", KindIs(13)), identification);
  // Read without a condition on the kind, so a login or logout row would show up as a second
  // value.
  EXPECT_EQ(Column("AUDIT_EV", "ВидСобАуд"), "13") << "nothing else is written";
}

TEST_F(LoginAudit, AStationThatTellsNoIpOrNoMacIsRefusedWithItsAuditRows) {
  for (const os::TStationIdentity& station :
       {os::TStationIdentity{{}, {"02:00:00:00:00:0a"}, "1"}, os::TStationIdentity{{"192.0.2.10"}, {}, "1"}}) {
    // The lambda copies the station, because the provider is called after the loop variable's
    // reference could have gone.
    os::SetStationIdentityProvider([station] { return station; });
    EXPECT_EQ(SignInRefusal(),
              "Отказано в доступе! Не удалось определить IP и MAC станции. Обратитесь к администратору.");
  }
  // The event keeps only the sentence with the cause; the user's text adds the refusal before it
  // and the advice after it.
  EXPECT_EQ(Column("AUDIT_EV", "ОписСобАуд"),
            "Не удалось определить IP и MAC станции.|Не удалось определить IP и MAC станции.");
  EXPECT_EQ(Column("IDENTIF", "IP_адрес"), "|192.0.2.10") << "each with the address it had";
}

TEST_F(LoginAudit, AProgramUnknownToTheDatabaseCannotLogIn) {
  // With no program rows left the login cannot find its own program and is refused, although the
  // user and the station are in order.
  Exec("DELETE FROM \"" + NativeTable("S_PROGR") + "\"");
  EXPECT_EQ(SignInRefusal(), "Программа " + core::ProjectName() +
                                 " не имеет права работать с текущей версией базы \"Nax\". Обратитесь к региональному "
                                 "администратору.");
  EXPECT_EQ(LoginInfo(), nullptr);
}

TEST_F(LoginAudit, LoginAndLogoutAreWrittenWithTheSessionAndTheAttachmentOfSeveralAddresses) {
  os::SetStationIdentityProvider([] { return kLoginAuditTwoAddressStation; });
  SignIn();
  ASSERT_NE(LoginInfo(), nullptr);
  EXPECT_TRUE(LoginInfo()->LoginWritten);
  // Kept for the comparison after the logout, whose event must repeat the same description.
  const std::string description = Column("AUDIT_EV", "ОписСобАуд", KindIs(1));
  EXPECT_EQ(description.substr(0, std::string("Иванов И.И., ").size()), "Иванов И.И., ");
  EXPECT_EQ(Column("AUDIT_EV", "КодСодБинД", KindIs(1)), "5");
  // The query names no kind, so it has to run before the logout adds its own row. The cast lets
  // the bytes be compared as text.
  const std::string attachment = Scalar("SELECT CAST(\"BinData\" AS TEXT) FROM \"" + NativeTable("AUDIT_EV") + "\"");
  EXPECT_EQ(attachment,
            "У рабочей станции несколько IP-адресов:\r\n192.0.2.21\r\n192.0.2.22\r\n"
            "У рабочей станции несколько MAC-адресов:\r\n02:00:00:00:00:21\r\n02:00:00:00:00:22\r\n");
  core::Variant identification;
  ASSERT_TRUE(qel::TryGetIdentificationCode(Connection(), identification));
  EXPECT_EQ(identification.AsString(), Column("IDENTIF", "КодИдентиф"));
  // The fixture's clock starts at 10:00:00; 60 000 ms later the logout is stored as 10:01:00, on
  // the day 1872-01-01 because the field holds only a time.
  clock_->Advance(60 * 1000);
  Connection().GetAuthorization()->LogOut();
  EXPECT_EQ(Column("AUDIT_EV", "ВремСобАуд", KindIs(2)), "1872-01-01 10:01:00");
  EXPECT_EQ(Column("AUDIT_EV", "ОписСобАуд", KindIs(2)), description);
  EXPECT_EQ(LoginInfo(), nullptr) << "freed after the logout";
  // The variant still holds the code read before the logout. The failed call must reset it to
  // null, not leave the old code in it.
  EXPECT_FALSE(qel::TryGetIdentificationCode(Connection(), identification));
  EXPECT_TRUE(identification.IsNull());
}

TEST_F(LoginAudit, ASecondLoginOfTheUserIsLinkedToTheSessionStillOpen) {
  SignIn();
  const std::string first = Column("AUDIT_EV", "КодСобАуд", KindIs(1));
  SignIn();  // the first connection goes away without logging out
  const std::string logins = Column("AUDIT_EV", "КодСобАуд", KindIs(1));
  // The codes come in key order, so the older login stands first: with 12 and 13 the text is
  // "12|13", and cutting off "12|" leaves the second code.
  ASSERT_EQ(logins.substr(0, first.size() + 1), first + "|");
  const std::string second = logins.substr(first.size() + 1);
  // The link is stored with the new login: КодСобАуд is the second login's event and КодСвязСеанс
  // the login of the session found open.
  EXPECT_EQ(Column("AU_RELAT", "КодСвязСеанс"), first);
  EXPECT_EQ(Column("AU_RELAT", "КодСобАуд"), second);
  // A logout closes the sessions of its identification that began before it.
  clock_->Advance(60 * 1000);
  // This logout also closes the first session, which never logged out itself. A third login that
  // still found it open would add a second value to AU_RELAT.
  Connection().GetAuthorization()->LogOut();
  SignIn();
  EXPECT_EQ(Column("AU_RELAT", "КодСвязСеанс"), first) << "no session was open at the third login";
}

TEST_F(LoginAudit, AFailedLoginEventEndsTheLoginWithoutALogoutEvent) {
  // The trigger stops only events of kind 1. A logout or a refusal could still be written, so the
  // empty table below shows that neither was tried with success.
  Exec("CREATE TRIGGER login_audit_refused BEFORE INSERT ON \"" + NativeTable("AUDIT_EV") + "\" WHEN NEW.\"" +
       NativeField("AUDIT_EV", "ВидСобАуд") + "\" = 1 BEGIN SELECT RAISE(ABORT, 'no room'); END");
  EXPECT_NE(SignInRefusal(), "");
  EXPECT_EQ(ui::TryGetAuthorization(Connection()), nullptr);
  EXPECT_FALSE(Connection().Connected());
  EXPECT_EQ(Column("AUDIT_EV", "ВидСобАуд"), "") << "no login, no logout";
  // The mark of the failed write must not stay on the connection, where a later login would find
  // it.
  EXPECT_FALSE(Connection().HasAttr(qel::kLoginWriteFailedAttr));
}

TEST_F(LoginAudit, AClockDifferenceIsWrittenAndEndsTheSessionAtTheServersTime) {
  SignIn();
  // The station's time comes first and the server's second, here 5 minutes and 7 seconds apart.
  ui::TClockDifferenceEventData difference{&Connection(), core::EncodeDate(2026, 3, 10) + core::EncodeTime(10, 0, 0),
                                           core::EncodeDate(2026, 3, 10) + core::EncodeTime(10, 5, 7)};
  core::SendEvent(nullptr, ui::evClockDifference, &difference);
  EXPECT_EQ(Column("AUDIT_EV", "ОписСобАуд", KindIs(11)),
            "Время на станции: 10/03/2026 10:00:00; время на сервере БД: 10/03/2026 10:05:07");
  EXPECT_EQ(Column("AUDIT_EV", "КодИдентиф", KindIs(11)), Column("IDENTIF", "КодИдентиф"));
  // The fixture's clock still stands at 10:00:00, so 10:05:07 can only come from the event's
  // server time.
  EXPECT_EQ(Column("AUDIT_EV", "ВремСобАуд", KindIs(2)), "1872-01-01 10:05:07");
  EXPECT_EQ(LoginInfo(), nullptr);
  // Without a session the difference is still written, without identification.
  core::SendEvent(nullptr, ui::evClockDifference, &difference);
  EXPECT_EQ(Column("AUDIT_EV", "ВидСобАуд", KindIs(11)), "11|11");
  EXPECT_EQ(Column("AUDIT_EV", "ВидСобАуд", KindIs(2)), "2") << "no second logout";
}

TEST_F(LoginAudit, InstallingTheAuditAgainWritesOneIdentificationAndOneLoginPerLogin) {
  // The session fixture has the audit installed already. Handlers registered twice would write two
  // rows per login, and the checks below would read "1|1" instead of "1".
  qel::InstallAudit(true);
  SignIn();
  // Undoes this test's own installation, so the calls stay in pairs.
  qel::InstallAudit(false);
  EXPECT_EQ(Column("IDENTIF", "КодИдентиф").find('|'), std::string::npos);
  EXPECT_EQ(Column("AUDIT_EV", "ВидСобАуд"), "1");
}

// The same setup with a server feature string of its own, under which the audit rows are checked
// for the program code.
class LoginAuditProgramStamp : public LoginAudit {
 protected:
  std::string ServerDBFeatures() const override { return "DWDLZQQHQ"; }
};

TEST_F(LoginAuditProgramStamp, EveryAuditEventCarriesTheProgramCode) {
  SignIn();
  Connection().GetAuthorization()->LogOut();
  // One value for the login and one for the logout. A row with NULL there would be skipped by
  // group_concat and leave a single "1".
  EXPECT_EQ(Column("AUDIT_EV", "КодПрограм"), "1|1");
}

}  // namespace
