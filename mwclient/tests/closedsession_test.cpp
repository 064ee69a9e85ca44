// The closed-session handler: the choice of the explanation by a table of (silence, resume
// tick, idle limit) cases, and the handler against a scripted service: the forced close, the
// silent second report, another session's report, the shortened id, a lost transport, an
// answer of the wrong shape, a new session and the workstation's sleep.
#include <gtest/gtest.h>

#include "core/format.h"
#include "mwclient/closedsession.h"
#include "mwclient/exceptions.h"
#include "session_fixture.h"
#include "ui/connection.h"
#include "ui/sleepdetector.h"

namespace {

using core::Variant;
using core::VariantArray;

// Ten minutes before midnight, so the table's 20-minute silence (ticks 1000 to 1201000) ends at
// 00:10 on the next day and the text has to carry dates.
const core::TDateTime kLastContact = core::EncodeDate(2026, 3, 10) + core::EncodeTime(23, 50, 0);

// Builds the service's answer: the time of the last contact, then the start and end of the silence
// as millisecond ticks. The ticks are 64-bit because a start such as 4294867296 does not fit a
// signed 32-bit integer.
Variant Params(core::TDateTime lastContact, std::int64_t start, std::int64_t end) {
  return Variant(VariantArray{Variant::FromDateTime(lastContact), start, end});
}

TEST(ClosedSessionText, ChoosesTheExplanation) {
  const std::uint32_t limit = 900000;  // 15 minutes
  struct Case {
    const char* name;
    Variant params;
    std::uint32_t resume;
    std::uint32_t limit;
    std::string text;
  };
  // The end shown is the last contact plus the length of the silence: 10:00:00 plus 1201000 - 1000
  // = 1200000 ms gives 10:20:00. The 15 is the limit, 900000 / 60000 minutes.
  const std::string silenceSameDay = core::Format(mwclient::SSessionClosedBySilence, {15, "10:00:00", "10:20:00"});
  const std::string silenceAcrossDays =
      core::Format(mwclient::SSessionClosedBySilence, {15, "10/03/2026 23:50:00", "11/03/2026 00:10:00"});
  const core::TDateTime tenOClock = core::EncodeDate(2026, 3, 10) + core::EncodeTime(10, 0, 0);
  // The sleep text needs both a silence that reaches the limit and a resume strictly between its
  // ends; a shorter silence gives the restart text even after a sleep. In the wrap case the start
  // is 100000 ms before 2^32, so the silence is 100000 + 1100000 = 1200000 ms, but the resume
  // 4294967000 is greater than the end 1100000 and counts as outside. In the last case the limit
  // 1250000 is cut to 20 whole minutes, and a silence of 1200000 ms reaches it although it has
  // fewer milliseconds.
  const Case cases[] = {
      {"slept inside a long silence", Params(kLastContact, 1000, 1201000), 5000, limit,
       mwclient::SSessionClosedBySleep},
      {"resume at the silence's start is outside", Params(tenOClock, 1000, 1201000), 1000, limit, silenceSameDay},
      {"resume at the silence's end is outside", Params(tenOClock, 1000, 1201000), 1201000, limit, silenceSameDay},
      {"no resume", Params(tenOClock, 1000, 1201000), 0, limit, silenceSameDay},
      {"slept, but the silence is shorter than the limit", Params(tenOClock, 1000, 600000), 5000, limit,
       mwclient::SSessionClosedByRestart},
      {"short silence: the server restarted", Params(tenOClock, 1000, 841000), 0, limit,
       mwclient::SSessionClosedByRestart},
      {"silence of exactly the limit", Params(tenOClock, 0, 900000), 0, limit,
       core::Format(mwclient::SSessionClosedBySilence, {15, "10:00:00", "10:15:00"})},
      {"across midnight", Params(kLastContact, 1000, 1201000), 0, limit, silenceAcrossDays},
      {"a resume across the 32-bit wrap compares as it stands", Params(tenOClock, 4294867296LL, 1100000), 4294967000u,
       limit, silenceSameDay},
      {"limit in whole minutes", Params(tenOClock, 0, 1200000), 0, 1250000,
       core::Format(mwclient::SSessionClosedBySilence, {20, "10:00:00", "10:20:00"})},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(mwclient::ClosedSessionText(k.params, k.resume, k.limit), k.text);
  }
}

TEST(ClosedSessionText, RefusesAnswersOfTheWrongShape) {
  // In order: no array at all (twice), two elements instead of three, a text in place of the date,
  // a negative tick, a tick of 2^32, which is one past the 32-bit range, and a tick sent as text,
  // which is refused rather than converted.
  const Variant bad[] = {Variant::Null(),
                         Variant("text"),
                         Variant(VariantArray{Variant::FromDateTime(kLastContact), 1}),
                         Variant(VariantArray{"вчера", 1, 2}),
                         Variant(VariantArray{Variant::FromDateTime(kLastContact), -1, 2}),
                         Variant(VariantArray{Variant::FromDateTime(kLastContact), 1, 4294967296LL}),
                         Variant(VariantArray{Variant::FromDateTime(kLastContact), "1", 2})};
  for (const Variant& v : bad) EXPECT_THROW(mwclient::ClosedSessionText(v, 0, 900000), core::EError);
}

class ManualSleep : public ui::ISleepSource {
 public:
  // Time does not move this value; a test sets it together with the clock to imitate a suspended
  // machine.
  std::uint64_t SuspendedMs() override { return suspended; }
  std::uint64_t suspended = 0;
};

class ClosedSession : public mwclient_test::SessionFixture {
 protected:
  // Tests call this before anything else. Connected() comes first because the feature and the
  // handler are both built on *connection_. The sleep source is shared with the handler, so a test
  // can still change it after the installation.
  mwclient::THClosedSessionExceptionHandler& Handler() {
    Connected();
    feature_ = std::make_unique<ui::TDBFeature>(*connection_, "JLYCNBCNY");
    sleep_ = std::make_shared<ManualSleep>();
    return *mwclient::InstallClosedSessionExceptionHandler(*feature_, *connection_, "nax.server.max_idle_time", sleep_);
  }
  // The feature was built on a reference to the connection, so it is released before the base
  // fixture takes its own objects down.
  void TearDown() override {
    feature_.reset();
    SessionFixture::TearDown();
  }
  // The exception a request raised, reported as the program does.
  void Report(int code, const std::string& text) {
    // The exception is built here and handed over without being thrown, so a test can choose any
    // code and text without a request to the server.
    mw::EkbmMWException e(code, text);
    ui::Application().HandleException(e);
  }
  // The lambda keeps its own copy of the answer because it runs long after this call returns.
  // Calling this again replaces the answer, which the wrong-shape test relies on.
  void AnswerParams(Variant params) {
    server_.Script().On("GET_CLOSED_SESSION_ERROR_PARAMS",
                        [params](mw::TkbmMWRequestContext&, const VariantArray&) { return params; });
  }
  // The handler decides whose session was closed from the id inside the angle brackets; the
  // fixture's own session is "session-1".
  static std::string Closed(const std::string& id) {
    return "Сессия работы с сервером приложений закрыта. <SessionID: " + id + ">";
  }
  std::unique_ptr<ui::TDBFeature> feature_;
  std::shared_ptr<ManualSleep> sleep_;
};

TEST_F(ClosedSession, ExplainsLogsOutAndClosesEveryWindowOnce) {
  mwclient::THClosedSessionExceptionHandler& handler = Handler();
  EXPECT_EQ(handler.IdleLimitMs(), mwclient::kDefaultIdleLimitMs) << "no setting readable";
  const core::TDateTime tenOClock = core::EncodeDate(2026, 3, 10) + core::EncodeTime(10, 0, 0);
  AnswerParams(Params(tenOClock, 1000, 1201000));
  server_.Script().On("JAVA_work", [](mw::TkbmMWRequestContext&, const VariantArray&) -> Variant {
    throw mw::EkbmMWException(mwclient::kErrSessionClosed, Closed("session-1"));
  });
  try {
    // Here the error comes out of a real request, not out of Report(), so the path through the
    // connection is covered as well.
    connection_->RequestService("JAVA_work", {});
    ADD_FAILURE() << "the request did not raise";
  } catch (std::exception& e) {
    ui::Application().HandleException(e);
  }

  // The reason is nested: the silence text is formatted first and then placed into the general
  // explanation.
  const std::string expected =
      core::Format(mwclient::SSessionClosedExplanation,
                   {core::Format(mwclient::SSessionClosedBySilence, {15, "10:00:00", "10:20:00"})});
  ASSERT_EQ(ui::Application().ShownExceptions(), std::vector<std::string>{expected});
  EXPECT_EQ(ui::Application().ForceClosedWindows(), std::vector<std::string>{mwclient::SSessionClosedWindows});
  EXPECT_TRUE(handler.Closed());
  EXPECT_FALSE(connection_->Connected()) << "logged out";
  EXPECT_EQ(server_.Script().Count("LOGOUT"), 1);
  // State 7 on the call shows that the parameters were requested before the logout, while the
  // connection still had its state id.
  for (const mwclient_test::TCall& call : server_.Script().Calls())
    if (call.function == "GET_CLOSED_SESSION_ERROR_PARAMS") {
      EXPECT_TRUE(call.args.empty());
      EXPECT_EQ(call.stateId, 7) << "asked in the closed session";
    }
  EXPECT_EQ(port_->Shown(ui::TPromptKind::Error).size(), 1u);
  EXPECT_EQ(port_->Problems(), "");
}

TEST_F(ClosedSession, SecondReportIsSilentAndANewSessionOpensTheHandlerAgain) {
  mwclient::THClosedSessionExceptionHandler& handler = Handler();
  // A silence of one second; which explanation it selects does not matter to this test.
  AnswerParams(Params(core::Now(), 1000, 2000));
  Report(mwclient::kErrSessionClosed, Closed("session-1"));
  ASSERT_EQ(ui::Application().ShownExceptions().size(), 1u);
  ASSERT_FALSE(connection_->Connected());

  // Clears what the application has recorded, so the checks below see just the effects of the
  // second report.
  ui::Application().Reset();
  Report(mwclient::kErrSessionClosed, Closed("session-1"));
  EXPECT_TRUE(ui::Application().ShownExceptions().empty()) << "the second report of the session is silent";
  EXPECT_TRUE(ui::Application().ForceClosedWindows().empty());
  Report(mwclient::kErrConnectionLost, "broken pipe");
  EXPECT_TRUE(ui::Application().ShownExceptions().empty()) << "a lost transport after the close: the log only";
  // Still one request: neither of the two silent reports asked the server again.
  EXPECT_EQ(server_.Script().Count("GET_CLOSED_SESSION_ERROR_PARAMS"), 1);

  // The scripted service gives out "session-1" again, so it is the new connect that reopens the
  // handler, not a different id.
  connection_->Connect();
  EXPECT_FALSE(handler.Closed()) << "a new session";
  Report(mwclient::kErrSessionClosed, Closed("session-1"));
  EXPECT_EQ(ui::Application().ShownExceptions().size(), 1u);
  EXPECT_EQ(ui::Application().ForceClosedWindows().size(), 1u);
  EXPECT_EQ(server_.Script().Count("GET_CLOSED_SESSION_ERROR_PARAMS"), 2);
}

TEST_F(ClosedSession, ReportsThisHandlerDoesNotTake) {
  mwclient::THClosedSessionExceptionHandler& handler = Handler();
  AnswerParams(Params(core::Now(), 1000, 2000));
  struct Case {
    const char* name;
    int code;
    std::string text;
    std::string shown;
  };
  // The first four are shown with the server's own text. The last one, whose code is passed
  // negated, has its text replaced by the connection-lost message. The bytes E2 80 A6 are the
  // UTF-8 ellipsis that ends a shortened id; "other-se" before it is not the beginning of
  // "session-1".
  const Case cases[] = {
      {"another session", mwclient::kErrSessionClosed, Closed("session-2"), Closed("session-2")},
      {"another session's shortened id", mwclient::kErrSessionClosed, Closed("other-se\xE2\x80\xA6"),
       Closed("other-se\xE2\x80\xA6")},
      {"no session id", mwclient::kErrSessionClosed, "Сессия закрыта", "Сессия закрыта"},
      {"another code", 0x2031000, Closed("session-1"), Closed("session-1")},
      {"lost transport while open", -mwclient::kErrConnectionLost, "broken pipe", mwclient::SConnectionLost},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ui::Application().Reset();
    Report(k.code, k.text);
    EXPECT_EQ(ui::Application().ShownExceptions(), std::vector<std::string>{k.shown});
    EXPECT_FALSE(handler.Closed());
  }
  // The handler turned these reports down before asking the server for the parameters.
  EXPECT_EQ(server_.Script().Count("GET_CLOSED_SESSION_ERROR_PARAMS"), 0);
  EXPECT_TRUE(connection_->Connected());

  // The server's shortened form of this session's id is this session.
  ui::Application().Reset();
  // "session-" before the ellipsis is a prefix of "session-1", so the report is accepted.
  Report(mwclient::kErrSessionClosed, Closed("session-\xE2\x80\xA6"));
  EXPECT_TRUE(handler.Closed());
  EXPECT_EQ(ui::Application().ForceClosedWindows().size(), 1u);
}

TEST_F(ClosedSession, AnswerOfTheWrongShapeShowsTheReportAndLeavesTheHandlerOpen) {
  mwclient::THClosedSessionExceptionHandler& handler = Handler();
  // Two elements instead of three make ClosedSessionText refuse the answer, and the handler falls
  // back to the original text without logging out.
  AnswerParams(Variant(VariantArray{1, 2}));
  Report(mwclient::kErrSessionClosed, Closed("session-1"));
  EXPECT_EQ(ui::Application().ShownExceptions(), std::vector<std::string>{Closed("session-1")});
  EXPECT_TRUE(ui::Application().ForceClosedWindows().empty());
  EXPECT_FALSE(handler.Closed());
  EXPECT_TRUE(connection_->Connected());

  AnswerParams(Params(core::Now(), 1000, 2000));
  ui::Application().Reset();
  Report(mwclient::kErrSessionClosed, Closed("session-1"));
  EXPECT_EQ(ui::Application().ForceClosedWindows().size(), 1u) << "the next report tries again";
}

TEST_F(ClosedSession, SleepOfTheWorkstationSelectsTheSleepText) {
  mwclient::THClosedSessionExceptionHandler& handler = Handler();
  // Asleep for 20 minutes; the idle loop notices at once after the resume.
  const std::uint32_t silenceStart = core::TickCount32();
  // The suspended total and the clock move by the same 20 minutes, and one idle pass lets the
  // handler record the current tick as its resume.
  sleep_->suspended = 1200000;
  clock_->Advance(1200000);
  core::IdlePump();
  ASSERT_EQ(handler.ResumeTick(), core::TickCount32());
  // One more second puts the resume strictly before the end of the silence. Without it the two
  // ticks would be equal, which counts as outside and would select the silence text.
  clock_->Advance(1000);
  AnswerParams(Params(core::Now(), silenceStart, core::TickCount32()));
  Report(mwclient::kErrSessionClosed, Closed("session-1"));
  EXPECT_EQ(ui::Application().ShownExceptions(),
            std::vector<std::string>{
                core::Format(mwclient::SSessionClosedExplanation, {std::string(mwclient::SSessionClosedBySleep)})});

  connection_->Connect();
  // Zero means that no resume is known, as in the "no resume" case of the table.
  EXPECT_EQ(handler.ResumeTick(), 0u) << "a new session forgets the resume";
}

}  // namespace
