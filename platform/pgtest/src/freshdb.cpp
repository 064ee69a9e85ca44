/*
 * Gives a test its own database on a server that is already running. TestServer reads the state
 * file and keeps the result for the process; TFreshDatabase creates its database on construction
 * and drops it on destruction, both through ExecOnServer, which opens a new connection for each
 * call.
 */
#include "pgtest/freshdb.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <memory>

#include "core/exceptions.h"
#include "core/format.h"
#include "core/variant.h"

namespace pgtest {

namespace {

struct TConnCloser {
  void operator()(PGconn* c) const { PQfinish(c); }
};
struct TResultCloser {
  void operator()(PGresult* r) const { PQclear(r); }
};

}  // namespace

void ExecOnServer(const TServerInfo& server, const std::string& sql) {
  // A failed connection still yields an object that holds the error text and must be finished,
  // which the closer does on every way out.
  std::unique_ptr<PGconn, TConnCloser> conn(PQconnectdb(ConnInfo(server, "postgres").c_str()));
  if (PQstatus(conn.get()) != CONNECTION_OK)
    throw core::EError(
        core::Format("Тестовый сервер PostgreSQL недоступен: %s", {std::string(PQerrorMessage(conn.get()))}));
  std::unique_ptr<PGresult, TResultCloser> result(PQexec(conn.get(), sql.c_str()));
  // A null result from PQexec reads as a fatal error here, so it needs no check of its own.
  const ExecStatusType status = PQresultStatus(result.get());
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
    throw core::EError(core::Format("Тестовый сервер PostgreSQL: %s", {std::string(PQerrorMessage(conn.get()))}));
}

const TServerInfo* TestServer(std::string& skipReason) {
  static TServerInfo server;
  static bool read = false;
  if (!read) {
    if (!ReadState(NAX_PGTEST_STATE_FILE, server))
      throw core::EError(core::Format(
          "Тестовый сервер PostgreSQL не запущен (нет %s): запустите тесты через ctest, который его запускает",
          {std::string(NAX_PGTEST_STATE_FILE)}));
    // Set only after a successful read, so a missing file throws again on the next call.
    read = true;
  }
  if (server.Port == 0) {
    skipReason = core::Format("нет программ сервера PostgreSQL: установите пакет %s", {std::string(kServerPackage)});
    return nullptr;
  }
  return &server;
}

TFreshDatabase::TFreshDatabase(const TServerInfo& server) : server_(server) {
  static std::atomic<int> counter{0};
  // The process id separates test processes and the counter the databases within one: nax_t4711_0,
  // nax_t4711_1.
  name_ = "nax_t" + std::to_string(getpid()) + "_" + std::to_string(counter++);
  // template0 is the template that allows an encoding and locale different from its own.
  ExecOnServer(server_, "CREATE DATABASE \"" + name_ +
                            "\" TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C.UTF-8'");
}

TFreshDatabase::~TFreshDatabase() {
  try {
    // FORCE ends connections the test left open, which would otherwise make the drop fail.
    ExecOnServer(server_, "DROP DATABASE IF EXISTS \"" + name_ + "\" WITH (FORCE)");
  } catch (...) {
    // The server goes away with the run's folder.
  }
}

}  // namespace pgtest
