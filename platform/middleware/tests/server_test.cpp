/*
 * Tests the server, pool, clients, local transport and thread pool together in one process, with
 * no network. An echo service reports what reached it, so the tests can check both directions of a
 * call, and its hooks count the first construction and last destruction. A gated service blocks
 * until told to go on, which lets the time-out and deactivation tests hold a request in a known
 * state. The gate and the counters are globals, so tests that rely on them set them first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/wbase.h"
#include "middleware/client.h"
#include "middleware/exceptions.h"
#include "middleware/pool.h"
#include "middleware/server.h"
#include "middleware/transport.h"

using core::Variant;
using core::VariantArray;
using namespace mw;

namespace {

// Other tests here also raise these counters through the echo service, so the test that checks
// them resets both first.
std::atomic<int> g_firstConstructed{0};
std::atomic<int> g_lastDestroyed{0};

// A service answering "echo" (the request as it arrived) and "fail"/"failcoded" (raising).
class TEchoService : public TkbmMWService {
 public:
  explicit TEchoService(TkbmMWServiceDefinition& d) : TkbmMWService(d) {
    RegisterFunction("echo", [](TkbmMWRequestContext& ctx, const VariantArray& args) {
      const TkbmMWRequest& r = ctx.Request();
      // Copies a request attribute into a result attribute under another name, so finding
      // "CURSORID" at the client proves that both sets travelled.
      ctx.ResultAttributes().Set("CURSORID", ctx.RequestAttributes().Get("SCHEMA"));
      ctx.ResultAttributes().Set("OBJ", ctx.RequestAttributes().Get("OBJ"));
      // Differs from the 7 that the client sends, so the test can tell the returned state from its
      // own.
      ctx.SetStateID(42);
      // The tests read this array by position: session text, request id, user name, state id, then
      // the arguments as one nested array.
      return Variant(VariantArray{Variant(r.SessionText), r.RequestId, Variant(r.Identity.Username), Variant(r.StateID),
                                  Variant(args)});
    });
    RegisterFunction(
        "fail", [](TkbmMWRequestContext&, const VariantArray&) -> Variant { throw core::EError("обычная ошибка"); });
    RegisterFunction("failcoded", [](TkbmMWRequestContext&, const VariantArray&) -> Variant {
      throw EkbmMWException(-33619961, "кодированная ошибка");
    });
  }
  std::string GetPrefServiceName() const override { return "ECHO"; }
  std::string GetVersion() const override { return "1.0"; }
  void ConstructFirstService() override { ++g_firstConstructed; }
  void DestroyLastService() override { ++g_lastDestroyed; }
};

// The version given here is the one that registration and lookup use; the service itself still
// answers "1.0" from GetVersion.
std::unique_ptr<TkbmMWServiceDefinition> EchoDefinition(const std::string& version = "1.0") {
  return std::make_unique<TkbmMWFactoryServiceDefinition>(
      "ECHO", version, 0, [](TkbmMWServiceDefinition& d) { return std::make_unique<TEchoService>(d); });
}

// A ready server and pool. The member order matters: the transport is built on the server, and
// destruction in reverse order drops the pool's connections before the server goes.
struct InProcess {
  TkbmMWServer server;
  TkbmMWLocalServerTransport serverTransport{server};
  TkbmMWClientConnectionPool pool;
  InProcess() {
    server.RegisterService(EchoDefinition());
    server.SetActive(true);
    pool.SetTransportTemplate(std::make_unique<TkbmMWLocalClientTransport>(serverTransport));
    pool.SetActive(true);
  }
};

// Answers the error code of the call, or 0 when it does not throw. Exceptions of other types pass
// through and fail the test, and message is written only on a coded failure.
int CodeOf(const std::function<void()>& call, std::string* message = nullptr) {
  try {
    call();
  } catch (const EkbmMWException& e) {
    if (message) *message = e.what();
    return e.ErrorCode();
  }
  return 0;
}

}  // namespace

TEST(MiddlewareServer, PooledClientCarriesSessionRequestIdIdentityAndAttributes) {
  InProcess p;
  TkbmMWPooledSimpleClient client(&p.pool);
  client.SetSessionText("S1");
  client.SetRequestIdValue(Variant("R1"));
  client.Identity().Username = "admin";
  client.SetStateID(7);
  client.RequestAttributes().Set("SCHEMA", Variant("NAX"));
  // The service name is sent in lower case and the function in upper case, opposite to how each
  // was registered, so this call also covers lookup without regard to case. The empty version
  // accepts the only one registered.
  const Variant answer = client.Request("echo", "", "ECHO", {Variant(1), Variant("два")});
  const VariantArray& a = answer.AsArray();
  EXPECT_EQ(a[0].AsString(), "S1");
  EXPECT_EQ(a[1].AsString(), "R1");
  EXPECT_EQ(a[2].AsString(), "admin");
  EXPECT_EQ(a[3].AsInt(), 7);
  EXPECT_EQ(a[4], Variant(VariantArray{Variant(1), Variant("два")}));
  EXPECT_EQ(client.ResultAttributes().Get("CURSORID").AsString(), "NAX");
  EXPECT_EQ(client.StateID(), 42);
  // The client returns its connection after each request instead of holding it for its lifetime.
  EXPECT_EQ(p.pool.InUseCount(), 0);

  // A request that raises leaves no answer's attributes behind, not even the last ones.
  EXPECT_EQ(CodeOf([&] { client.Request("ECHO", "", "failcoded", {}); }), -33619961);
  EXPECT_FALSE(client.ResultAttributes().Contains("CURSORID"));
}

TEST(MiddlewareServer, ObjectAttributesTravelAsHandlesThatReadAbsentOnceGone) {
  InProcess p;
  TkbmMWPooledSimpleClient client(&p.pool);
  auto object = std::make_unique<core::TWBaseClass>();
  client.RequestAttributes().Set("OBJ", Variant::FromObject(object.get()));
  client.Request("ECHO", "1.0", "echo", {});
  // The attribute went to the service and came back, and still refers to the same object.
  Variant back = client.ResultAttributes().Get("OBJ");
  EXPECT_EQ(back.AsObject(), object.get());
  object.reset();
  // The variant does not own the object: once the object is destroyed the handle reads null rather
  // than a dangling pointer.
  EXPECT_EQ(back.AsObject(), nullptr);
}

TEST(MiddlewareServer, ServicesByNameAndVersionAndUnknownOnes) {
  InProcess p;
  p.server.RegisterService(EchoDefinition("2.0"));
  EXPECT_EQ(p.server.FindService("echo", "2.0")->ServiceVersion(), "2.0");
  // Both versions are registered now, and an empty version picks the earlier one.
  EXPECT_EQ(p.server.FindService("ECHO", "")->ServiceVersion(), "1.0");
  EXPECT_EQ(p.server.FindService("ECHO", "3.0"), nullptr);
  // The name and version are already taken, so the contract in RegisterService refuses the second
  // definition.
  EXPECT_THROW(p.server.RegisterService(EchoDefinition("2.0")), core::EContractFailed);

  TkbmMWPooledSimpleClient client(&p.pool);
  std::string message;
  EXPECT_EQ(CodeOf([&] { client.Request("ECHO", "3.0", "echo", {}); }, &message), kMWErrServiceNotFound);
  EXPECT_EQ(message, "Сервис \"ECHO\" версии \"3.0\" не найден.");
  EXPECT_EQ(CodeOf([&] { client.Request("ECHO", "1.0", "nosuch", {}); }, &message), kMWErrUnknownFunction);
  // The message keeps the function name as the caller spelled it, although the lookup used upper
  // case.
  EXPECT_EQ(message, "Функция \"nosuch\" не поддерживается сервисом \"ECHO\" версии \"1.0\".");
}

TEST(MiddlewareServer, FailuresArriveAsPlainCodedExceptions) {
  InProcess p;
  TkbmMWPooledSimpleClient client(&p.pool);
  try {
    client.Request("ECHO", "1.0", "failcoded", {});
    FAIL();
  } catch (const EkbmMWException& e) {
    // The class name is checked because the transport throws a new plain exception with the code
    // and text, not the object the service raised.
    EXPECT_STREQ(e.ClassName(), "EkbmMWException");
    EXPECT_EQ(e.ErrorCode(), -33619961);
    EXPECT_STREQ(e.what(), "кодированная ошибка");
  }
  std::string message;
  // An exception without a code gets the general server code, while its text is kept.
  EXPECT_EQ(CodeOf([&] { client.Request("ECHO", "1.0", "fail", {}); }, &message), kMWErrServerException);
  EXPECT_EQ(message, "обычная ошибка");
  EXPECT_EQ(p.pool.InUseCount(), 0);  // the connection went back also after failures
}

TEST(MiddlewareServer, FirstAndLastServiceInstanceHooksRunOnce) {
  g_firstConstructed = 0;
  g_lastDestroyed = 0;
  {
    InProcess p;
    TkbmMWPooledSimpleClient client(&p.pool);
    // The calls follow one another, so each finds the instance the previous one released and no
    // second one is built.
    for (int i = 0; i < 3; ++i) client.Request("ECHO", "1.0", "echo", {});
    EXPECT_EQ(g_firstConstructed, 1);
    EXPECT_EQ(p.server.FindService("ECHO", "1.0")->InstanceCount(), 1u);  // one instance reused
    p.server.SetActive(false);
    EXPECT_EQ(g_lastDestroyed, 1);
    // The pool is still active and lends a connection; it is the server that refuses the request.
    EXPECT_EQ(CodeOf([&] { client.Request("ECHO", "1.0", "echo", {}); }), kMWErrServerInactive);
  }
  // Leaving the block destroys the server, whose own deactivation finds it already inactive, so
  // the hook does not run a second time.
  EXPECT_EQ(g_lastDestroyed, 1);
}

TEST(MiddlewareClient, PoolAndTransportRefusals) {
  InProcess p;
  TkbmMWPooledSimpleClient unbound;
  // A client with no pool and a client with no transport report the same code.
  EXPECT_EQ(CodeOf([&] { unbound.Request("ECHO", "1.0", "echo", {}); }), kMWErrNoTransport);
  TkbmMWSimpleClient plain;
  EXPECT_EQ(CodeOf([&] { plain.Request("ECHO", "1.0", "echo", {}); }), kMWErrNoTransport);
  TkbmMWLocalClientTransport transport(p.serverTransport);
  plain.SetTransport(&transport);
  // The five elements are those of the echo answer, so the request did reach the service.
  EXPECT_EQ(plain.Request("ECHO", "1.0", "echo", {}).AsArray().size(), 5u);

  TkbmMWPooledSimpleClient client(&p.pool);
  p.pool.SetActive(false);
  EXPECT_EQ(CodeOf([&] { client.Request("ECHO", "1.0", "echo", {}); }), kMWErrPoolInactive);
  p.pool.SetActive(true);
  p.pool.SetMaxConnections(1);
  // Takes the only loan the bound of 1 allows, so the client's request is refused until the
  // connection is released.
  auto held = p.pool.AcquireConnection();
  EXPECT_EQ(CodeOf([&] { client.Request("ECHO", "1.0", "echo", {}); }), kMWErrTooManyConnections);
  p.pool.ReleaseConnection(std::move(held));
  EXPECT_NO_THROW(client.Request("ECHO", "1.0", "echo", {}));
}

namespace {

// A service whose "wait" blocks until "release" is called, counting how many ended.
struct TGate {
  // Guards open and finished, which the service's threads and the test both touch.
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  int finished = 0;
};
// The handlers capture nothing and find the gate through this pointer. It must be set before the
// first request and stay valid until the last one has ended.
TGate* g_gate = nullptr;

class TSlowService : public TkbmMWService {
 public:
  explicit TSlowService(TkbmMWServiceDefinition& d) : TkbmMWService(d) {
    RegisterFunction("wait", [](TkbmMWRequestContext&, const VariantArray&) {
      std::unique_lock lock(g_gate->mutex);
      // The wait releases the mutex, so "release" can open the gate meanwhile. The predicate also
      // covers a gate opened before the wait began.
      g_gate->cv.wait(lock, [] { return g_gate->open; });
      ++g_gate->finished;
      return Variant("done");
    });
    RegisterFunction("release", [](TkbmMWRequestContext&, const VariantArray&) {
      std::lock_guard lock(g_gate->mutex);
      g_gate->open = true;
      g_gate->cv.notify_all();
      return Variant("released");
    });
  }
  std::string GetPrefServiceName() const override { return "SLOW"; }
  std::string GetVersion() const override { return "1.0"; }
};

}  // namespace

TEST(MiddlewareTransport, ReadTimeOutRaisesTheSocketTextWhileTheRequestRunsOn) {
  // Declared before the server, so it is destroyed after it, when no request can still be using
  // the gate.
  TGate gate;
  g_gate = &gate;
  TkbmMWServer server;
  server.RegisterService(std::make_unique<TkbmMWFactoryServiceDefinition>(
      "SLOW", "1.0", 0, [](TkbmMWServiceDefinition& d) { return std::make_unique<TSlowService>(d); }));
  server.SetActive(true);
  TkbmMWLocalServerTransport serverTransport(server);
  auto transportTemplate = std::make_unique<TkbmMWLocalClientTransport>(serverTransport);
  // The client never uses the template itself but a clone from the pool, so the time-out is set
  // before the template is handed over.
  transportTemplate->SetReadTimeoutMs(100);
  TkbmMWClientConnectionPool pool;
  pool.SetTransportTemplate(std::move(transportTemplate));
  pool.SetActive(true);

  TkbmMWPooledSimpleClient client(&pool);
  try {
    // A worker blocks on the closed gate while the client gives up after 100 ms.
    client.Request("SLOW", "1.0", "wait", {});
    FAIL() << "no time-out";
  } catch (const EkbmMWException& e) {
    EXPECT_STREQ(e.ClassName(), "EkbmMWException");
    EXPECT_EQ(e.ErrorCode(), kMWErrReadTimeout);
    EXPECT_STREQ(e.what(), "java.net.SocketTimeoutException: Read timed out");
  }
  // The timed-out request still runs; a second call (on the caller's thread) ends it.
  TkbmMWLocalClientTransport patientTransport(serverTransport);  // no read time-out
  TkbmMWSimpleClient patient(&patientTransport);
  // The first instance is still busy in "wait", so this request gets a second one. It needs no
  // worker either, because without a time-out it runs on this thread.
  EXPECT_EQ(patient.Request("SLOW", "1.0", "release", {}).AsString(), "released");
  server.SetActive(false);  // waits for the running request
  // Deactivation has joined the worker by now, so the count can be read without the mutex.
  EXPECT_EQ(gate.finished, 1);
  g_gate = nullptr;
}

// Without a read time-out the request runs on the caller's thread; deactivating the
// server still waits for it before the service instances go.
TEST(MiddlewareTransport, WithoutReadTimeOutTheCallerRunsTheRequestAndDeactivationWaits) {
  TGate gate;
  g_gate = &gate;
  TkbmMWServer server;
  server.RegisterService(std::make_unique<TkbmMWFactoryServiceDefinition>(
      "SLOW", "1.0", 0, [](TkbmMWServiceDefinition& d) { return std::make_unique<TSlowService>(d); }));
  server.SetActive(true);
  TkbmMWLocalServerTransport serverTransport(server);
  TkbmMWLocalClientTransport transport(serverTransport);
  std::atomic<bool> answered{false};
  std::thread caller([&] {
    TkbmMWSimpleClient client(&transport);
    EXPECT_EQ(client.Request("SLOW", "1.0", "wait", {}).AsString(), "done");
    answered = true;
  });
  // Waits up to about two seconds for the instance to be counted. The server counts a request as
  // running before it acquires an instance, so from then on deactivation has something to wait
  // for.
  for (int i = 0; i < 1000 && server.FindService("SLOW", "1.0")->InstanceCount() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // Checked while the request is blocked: a worker would exist by now if the transport had
  // submitted a task.
  EXPECT_EQ(server.ThreadPool().ThreadCount(), 0u) << "no worker took the request";

  std::atomic<bool> deactivated{false};
  std::thread stopper([&] {
    server.SetActive(false);
    deactivated = true;
  });
  // Gives the stopper time to reach its wait. A deactivation that failed to wait would have
  // finished well within it.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(deactivated) << "deactivation did not wait for the running request";
  {
    // The gate is opened directly because the server is already refusing requests, so a "release"
    // call would not get through.
    std::lock_guard lock(gate.mutex);
    gate.open = true;
  }
  gate.cv.notify_all();
  caller.join();
  stopper.join();
  EXPECT_TRUE(answered);
  EXPECT_EQ(gate.finished, 1);
  // The definition can still be found on an inactive server; only its instances are gone.
  EXPECT_EQ(server.FindService("SLOW", "1.0")->InstanceCount(), 0u) << "the instance went after the request";
  g_gate = nullptr;
}

TEST(MiddlewareThreadPool, GrowsToItsBoundQueuesTheRestAndDrainsOnShutdown) {
  // Starts with no threads, so the three counted below were all started by Submit.
  TkbmMWThreadPool pool(0, 3);
  std::mutex m;
  std::condition_variable cv;
  bool go = false;
  std::atomic<int> done{0};
  // The first three tasks each start a worker, since every earlier worker is either blocked or
  // already matched to a queued task. The other three tasks meet the bound and stay queued.
  for (int i = 0; i < 6; ++i)
    pool.Submit([&] {
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return go; });
      ++done;
    });
  // Workers take their tasks on their own time, so this polls for up to about five seconds before
  // the counts are checked.
  for (int i = 0; i < 1000 && pool.BusyCount() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(pool.ThreadCount(), 3u);
  EXPECT_EQ(pool.BusyCount(), 3u);
  {
    std::lock_guard lock(m);
    go = true;
  }
  cv.notify_all();
  // Three tasks may still be queued here; Shutdown returns only after they have run, which the
  // count of six confirms.
  pool.Shutdown();
  EXPECT_EQ(done, 6);
  // A stopped pool has no worker left to run a task, so Submit refuses it instead of queueing it
  // for good.
  EXPECT_THROW(pool.Submit([] {}), core::EContractFailed);
}
