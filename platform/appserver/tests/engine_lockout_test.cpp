// The lock-out under parallel guesses and through the password change, unknown logins
// answered and charged as existing ones, the default hash scheme with the older one
// rehashed, the hasher's bound, the statement bounds and the shutdown's refusal.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "appserver/init.h"
#include "appserver/javaerrors.h"
#include "core/clock.h"
#include "core/datetime.h"
#include "engine/requestbounds.h"
#include "engine_fixture.h"

namespace appserver_test {
namespace {

using namespace appserver;

constexpr const char* kLockoutPassword = "Пароль-Очень-Тайный-7";
// Built during static initialization, before SetUp calls appserver::Initialize, so AuthFailureText
// has to work without it. The tests compare it both as a whole text and as the beginning of the
// text that announces a lock-out.
const std::string kBadLogin = AuthFailureText("Неверное имя пользователя или пароль.");

// Gives each test its own database, a standing clock and, once Server() is called, an in-process
// server with two accounts. Time passes only through clock_->Advance, so two lock-outs started in
// one test carry the same unlock time and no test has to sleep.
class Lockout : public ::testing::Test {
 protected:
  void SetUp() override {
    appserver::Initialize();
    clock_ = std::make_shared<core::FixedClock>(core::EncodeDateTime({2026, 3, 1, 10, 0, 0, 0}), 180, "MSK");
    // SetClock hands back the clock it replaces; it is kept so that TearDown can restore it for
    // the tests that follow in the same process.
    previous_ = core::SetClock(clock_);
  }
  void TearDown() override {
    // The server goes first, while the fixed clock and the initialized library it was built under
    // are still in place.
    server_.reset();
    core::SetClock(previous_);
    appserver::Finalize();
  }
  // "ivanov" holds a hash of the default scheme, "petrov" one of the older scheme.
  TAppServer& Server(std::function<void(TAppServerSettings&)> adjust = nullptr) {
    TAppServerSettings s = ServerSettings(db_);
    // Set before adjust runs, so a test may override it. The tests that wait a lock-out out
    // advance the clock by 601 seconds, one more than this.
    s.LockoutSeconds = 600;
    if (adjust) adjust(s);
    // Call Server() once per test: db_ outlives the server, and AddAccount throws for a login that
    // is already stored.
    server_ = std::make_unique<TAppServer>(s);
    AddAccount(server_->Engine(), "ivanov", kLockoutPassword, 3, s.Passwords);
    // A plain number in place of the hash settings selects the older scheme with that many
    // iterations; the stored text then begins with "pbkdf2-sha256$1000$".
    AddAccount(server_->Engine(), "petrov", kLockoutPassword, 3, 1000);
    return *server_;
  }
  // Returns the session id, 32 characters long. A refusal arrives as an exception, so tests that
  // expect one wrap the call in Failure and compare the text.
  std::string LoginAs(const std::string& login, const std::string& password) {
    return Call(*server_, "auth-with-options", "", {login, password, "NAX", "{}"}).AsString();
  }
  // The result of FindAccount is dereferenced unchecked, so the login must exist.
  std::string StoredHash(const std::string& login) { return server_->Engine().FindAccount(login)->PasswordHash; }

  TTempDatabase db_;
  std::shared_ptr<core::FixedClock> clock_;
  std::shared_ptr<core::IClock> previous_;
  std::unique_ptr<TAppServer> server_;
};

// Forty threads guess at one account whose threshold is three. Two answers are plain refusals, the
// third failure announces the lock-out, and the remaining 37 are turned away: 2 + 1 + 37 = 40. A
// threshold tested only after hashing would let more guesses through while the first ones are
// still being computed.
TEST_F(Lockout, FortyParallelGuessesCheckExactlyTheThresholdThenLockOut) {
  Server();
  TPasswordHasher& hasher = server_->Passwords();
  // Only the difference from this value is checked, so hashes counted while the server was set up
  // do not matter.
  const std::uint64_t before = hasher.DefaultSchemeComputations();
  // Sized up front: each thread writes its own element, which needs no lock because the vector
  // never reallocates, and the texts are read only after the joins.
  std::vector<std::string> texts(40);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < texts.size(); ++i)
    threads.emplace_back([&, i] { texts[i] = Failure([&] { LoginAs("ivanov", "неверный-" + std::to_string(i)); }); });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(hasher.DefaultSchemeComputations() - before, 3u) << "only the threshold's guesses are hashed";
  // The lock-out text begins with kBadLogin, so the plain refusal is recognized by equality and
  // the announcement by its longer beginning. A text of any other kind is counted nowhere and
  // makes one of the three sums fall short.
  int wrong = 0, lockedNow = 0, refused = 0;
  for (const std::string& text : texts) {
    if (text == kBadLogin)
      ++wrong;
    else if (text.starts_with(kBadLogin + " Запрещен вход до "))
      ++lockedNow;
    else if (Contains(text, "Вход временно запрещён. Запрещен вход до "))
      ++refused;
  }
  EXPECT_EQ(wrong, 2);
  EXPECT_EQ(lockedNow, 1);
  EXPECT_EQ(refused, 37);
  EXPECT_TRUE(Contains(Failure([&] { LoginAs("ivanov", kLockoutPassword); }), "Вход временно запрещён."));
  // The 37 refused guesses and the right password after them did not raise the count past the
  // threshold.
  EXPECT_EQ(server_->Engine().FindAccount("ivanov")->FailedAttempts, 3);
}

// Wrong current passwords given to the password change count toward the same lock-out as failed
// logins; otherwise an open session could be used to guess without limit.
TEST_F(Lockout, WrongCurrentPasswordsOfThePasswordChangeLockOutAlike) {
  Server();
  const std::string session = LoginAs("ivanov", kLockoutPassword);
  auto change = [&](const char* current) {
    // The entries are the current password, the new password and a null one for the procedure's
    // result.
    const core::Variant params(std::vector<core::Variant>{std::vector<core::Variant>{1, 12, current},
                                                          std::vector<core::Variant>{1, 12, "новый-1"},
                                                          std::vector<core::Variant>{2, 4, core::Variant::Null()}});
    return Failure([&] { Call(*server_, "call-procedure", session, {kChangeOwnPasswordProcedure, params}); });
  };
  EXPECT_EQ(change("x1"), AuthFailureText("Текущий пароль указан неверно."));
  EXPECT_EQ(change("x2"), AuthFailureText("Текущий пароль указан неверно."));
  EXPECT_TRUE(Contains(change("x3"), "Текущий пароль указан неверно. Запрещен вход до "));
  // The right current password no longer helps, and the login is locked out too.
  EXPECT_TRUE(Contains(change(kLockoutPassword), "Вход временно запрещён."));
  EXPECT_TRUE(Contains(Failure([&] { LoginAs("ivanov", kLockoutPassword); }), "Вход временно запрещён."));
  // The new password gets the same refusal as the old one, so the answer does not tell which of
  // them is stored.
  EXPECT_TRUE(Contains(Failure([&] { LoginAs("ivanov", "новый-1"); }), "Вход временно запрещён."));
}

// A caller must not learn from the text or from the hashing work whether a login exists or which
// scheme its hash uses.
TEST_F(Lockout, UnknownLoginWrongPasswordAndOlderSchemeCostOneDefaultHashAndReadAlike) {
  Server();
  TPasswordHasher& hasher = server_->Passwords();
  struct TCase {
    const char* Login;
    const char* Password;
  };
  // The cases are an unknown login, a wrong password, a wrong password against an older-scheme
  // hash, and empty input. Each must cost exactly one default-scheme computation, even where there
  // is no stored hash of that scheme to compare with.
  for (const TCase& c : {TCase{"nobody", kLockoutPassword}, TCase{"ivanov", "неверный"}, TCase{"petrov", "неверный"},
                         TCase{"", ""}}) {
    const std::uint64_t before = hasher.DefaultSchemeComputations();
    EXPECT_EQ(Failure([&] { LoginAs(c.Login, c.Password); }), kBadLogin) << c.Login;
    EXPECT_EQ(hasher.DefaultSchemeComputations() - before, 1u) << c.Login;
  }
  // The lock-out of an unknown login reads as that of an existing one (the clock stands).
  std::string unknownThird, existingThird, unknownLocked, existingLocked;
  // The case loop above already left one failure on each of these two logins, so these two rounds
  // bring both counts to three.
  for (int i = 0; i < 2; ++i) {
    Failure([&] { LoginAs("nobody", "x"); });
    Failure([&] { LoginAs("ivanov", "x"); });
  }
  unknownThird = Failure([&] { LoginAs("nobody", "x"); });
  existingThird = Failure([&] { LoginAs("ivanov", "x"); });
  EXPECT_TRUE(Contains(existingThird, "Запрещен вход до ")) << existingThird;
  EXPECT_EQ(unknownThird, existingThird);
  const std::uint64_t before = hasher.DefaultSchemeComputations();
  unknownLocked = Failure([&] { LoginAs("nobody", kLockoutPassword); });
  existingLocked = Failure([&] { LoginAs("ivanov", kLockoutPassword); });
  EXPECT_EQ(hasher.DefaultSchemeComputations(), before) << "a standing lock-out is refused without a hash";
  // Whole texts can be compared, unlock time included, because both lock-outs began at the same
  // instant of the standing clock.
  EXPECT_EQ(unknownLocked, existingLocked);
  EXPECT_TRUE(Contains(unknownLocked, "Вход временно запрещён. Запрещен вход до ")) << unknownLocked;
}

// With room for one unknown login, a second name pushes out the first together with its count. The
// table thus stays small however many names are tried, at the price that a pushed-out name starts
// again from zero.
TEST_F(Lockout, UnknownLoginsAreForgottenAfterTheLockOutAndTheirTableIsBounded) {
  Server([](TAppServerSettings& s) { s.MaxUnknownLogins = 1; });
  Failure([&] { LoginAs("nobody", "x"); });
  Failure([&] { LoginAs("nobody", "x"); });
  Failure([&] { LoginAs("someone", "x"); });  // takes the table's only place
  EXPECT_EQ(Failure([&] { LoginAs("nobody", "x"); }), kBadLogin) << "its count was forgotten";
  // This is the second failure since "nobody" was forgotten; the next one is the third and locks
  // it.
  Failure([&] { LoginAs("nobody", "x"); });
  EXPECT_TRUE(Contains(Failure([&] { LoginAs("nobody", "x"); }), "Запрещен вход до "));
  // Advance takes milliseconds. At 601 seconds the 600-second lock-out is over, and the next
  // failure reads as a first one again.
  clock_->Advance(601 * 1000);
  EXPECT_EQ(Failure([&] { LoginAs("nobody", "x"); }), kBadLogin);
}

// The older scheme is replaced at sign-in, the one moment when the plain password is at hand to
// compute a new hash from.
TEST_F(Lockout, AnOlderSchemeHashSignsInIsRehashedAndSignsInAgain) {
  Server();
  ASSERT_TRUE(StoredHash("petrov").starts_with("pbkdf2-sha256$1000$"));
  TPasswordHasher& hasher = server_->Passwords();
  EXPECT_EQ(LoginAs("petrov", kLockoutPassword).size(), 32u);
  const std::string rehashed = StoredHash("petrov");
  EXPECT_TRUE(rehashed.starts_with("$argon2id$v=19$")) << rehashed;
  const std::uint64_t older = hasher.OlderSchemeComputations();
  EXPECT_EQ(LoginAs("petrov", kLockoutPassword).size(), 32u);
  // The second sign-in runs no older-scheme computation, so it was checked against the new hash
  // alone.
  EXPECT_EQ(hasher.OlderSchemeComputations(), older);
  EXPECT_EQ(StoredHash("petrov"), rehashed) << "a hash of the current parameters stays";
  EXPECT_EQ(Failure([&] { LoginAs("petrov", "неверный"); }), kBadLogin);
  // A stored text of no known scheme signs nobody in.
  server_->Engine().StorePasswordHash("petrov", "md5$00");
  EXPECT_EQ(Failure([&] { LoginAs("petrov", kLockoutPassword); }), kBadLogin);
}

// The two caps are told apart by their texts. The third login of "ivanov" meets the account's cap
// of 2 while only 2 of 3 places are taken in all; the second of "petrov" meets the overall cap of
// 3 while that account holds just one session.
TEST_F(Lockout, LoginsPastTheSessionCapsAreRefused) {
  Server([](TAppServerSettings& s) {
    s.MaxSessionsPerAccount = 2;
    s.MaxSessions = 3;
  });
  LoginAs("ivanov", kLockoutPassword);
  LoginAs("ivanov", kLockoutPassword);
  EXPECT_EQ(Failure([&] { LoginAs("ivanov", kLockoutPassword); }),
            ServiceErrorText("Открыто сеансов учётной записи больше допустимого: не более 2"));
  const std::string other = LoginAs("petrov", kLockoutPassword);
  EXPECT_EQ(Failure([&] { LoginAs("petrov", kLockoutPassword); }),
            ServiceErrorText("Открыто сеансов больше допустимого: не более 3"));
  // Closing a session gives its place back at once, so the same login then succeeds.
  Call(*server_, "close", other, {});
  EXPECT_EQ(LoginAs("petrov", kLockoutPassword).size(), 32u);
}

TEST_F(Lockout, ASessionWhoseConnectionsAreGoneExpiresSoonerUnlessResumed) {
  Server([](TAppServerSettings& s) {
    s.SessionIdleSeconds = 1800;
    s.UnlinkedSessionIdleSeconds = 60;
  });
  const std::string gone = LoginAs("ivanov", kLockoutPassword), resumed = LoginAs("ivanov", kLockoutPassword),
                    inProcess = LoginAs("petrov", kLockoutPassword);
  // Linking and unlinking once leaves both sessions without a connection, which puts them under
  // the shorter idle time.
  for (const std::string& id : {gone, resumed}) {
    server_->LinkSession(id);
    server_->UnlinkSession(id);
  }
  server_->LinkSession(resumed);  // a new connection carries it again
  // 61 seconds is past the 60 allowed to an unlinked session and far below the ordinary 1800.
  clock_->Advance(61 * 1000);
  EXPECT_FALSE(server_->FindSessionInfo(gone));
  EXPECT_TRUE(server_->FindSessionInfo(resumed));
  EXPECT_TRUE(server_->FindSessionInfo(inProcess)) << "a session no connection ever carried keeps the idle time";
}

// The concurrency is the smaller of MaxConcurrent and the number of whole hash memories that fit
// into the budget. A budget with room for none is refused at construction.
TEST(PasswordHasher, TheBoundKeepsTheMemoryWithinItsBudget) {
  struct TCase {
    std::uint64_t Memory;
    int MaxConcurrent;
    std::uint64_t Budget;
    int Concurrency;  // 0: refused
  };
  const std::uint64_t m = 19u << 20;
  // With m = 19 MiB, 128 MiB holds six hashes but the limit is 4; 3 * m + 1 holds three; m holds
  // one; m - 1 holds none. The last case has ample budget, so it is the 1024 bytes per hash that
  // are refused.
  for (const TCase& c : {TCase{m, 4, 128u << 20, 4}, TCase{m, 8, 3 * m + 1, 3}, TCase{m, 4, m, 1}, TCase{m, 4, m - 1, 0},
                         TCase{1024, 4, 1u << 30, 0}}) {
    TPasswordHashSettings s;
    s.Argon2MemoryBytes = c.Memory;
    s.MaxConcurrent = c.MaxConcurrent;
    s.MemoryBudgetBytes = c.Budget;
    if (c.Concurrency == 0) {
      EXPECT_THROW(TPasswordHasher{s}, core::EError) << c.Budget;
    } else {
      EXPECT_EQ(TPasswordHasher(s).Concurrency(), c.Concurrency) << c.Budget;
    }
  }
}

// Eight threads share two places, so checks beyond the bound have to wait for a place and may not
// fail.
TEST(PasswordHasher, ParallelChecksUnderTheBoundAllSucceedAndAreCounted) {
  TPasswordHashSettings s = CheapPasswordHashSettings();
  s.Argon2MemoryBytes = 1u << 20;
  s.MaxConcurrent = 2;
  TPasswordHasher hasher(s);
  const std::string stored = hasher.Hash("пароль");
  EXPECT_TRUE(VerifyPassword("пароль", stored));
  EXPECT_FALSE(VerifyPassword("другой", stored));
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      if (hasher.Verify("пароль", stored).Ok) ++ok;
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(ok, 8);
  // One computation for Hash and eight for the Verify calls. The two VerifyPassword calls are free
  // functions and do not count on this hasher.
  EXPECT_EQ(hasher.DefaultSchemeComputations(), 9u);
}

// The bounds are 3 per session and 5 per account. Three places in s1 and two in s2 make five for
// "ivanov", so a sixth is refused even from the unused session s3. The spelling of the login does
// not matter: "IVANOV" and "Ivanov" count as the same account.
TEST(RequestBounds, ASessionAndAnAccountAreRefusedPastTheirBound) {
  TRequestBounds bounds({3, 5});
  // A place is taken for as long as its ticket lives, so the tickets are kept here to hold the
  // places.
  std::vector<TRequestBounds::TTicket> held;
  for (int i = 0; i < 3; ++i) held.push_back(bounds.Enter("s1", "ivanov"));
  // The refused call takes no place itself: two more of the account still fit below.
  const std::string sessionText = Failure([&] { bounds.Enter("s1", "ivanov"); });
  EXPECT_EQ(sessionText, ServiceErrorText("Слишком много одновременных запросов сеанса: не более 3"));
  held.push_back(bounds.Enter("s2", "IVANOV"));
  held.push_back(bounds.Enter("s2", "ivanov"));
  EXPECT_EQ(Failure([&] { bounds.Enter("s3", "Ivanov"); }),
            ServiceErrorText("Слишком много одновременных запросов учётной записи: не более 5"));
  EXPECT_NO_THROW(bounds.Enter("s3", "petrov"));
  held.erase(held.begin());
  EXPECT_NO_THROW(bounds.Enter("s3", "ivanov")) << "a finished statement frees its place";
}

// The session is opened before the shutdown begins, so the refusal comes from the shutdown and not
// from a missing session.
TEST_F(Lockout, AShutdownRefusesNewRequests) {
  Server();
  const std::string session = LoginAs("ivanov", kLockoutPassword);
  server_->BeginShutdown();
  EXPECT_EQ(Failure([&] { Call(*server_, "execute-command", session, {"commit", core::Variant::Null()}); }),
            ServiceErrorText("Сервер завершает работу"));
}

}  // namespace
}  // namespace appserver_test
