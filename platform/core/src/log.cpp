/*
 * Writes log lines to a replaceable sink, or to stderr when none is set, and logs exceptions
 * through it. LogException calls the hook, prints the text and sets the logged flag;
 * LogExceptionIfNeed reads that flag to avoid printing an EWException twice. One mutex guards the
 * sink and its output, while the hook and the disable counter are atomics.
 */
#include "core/log.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "core/exceptions.h"
#include "core/strutils.h"

namespace core {

namespace {

std::mutex& LogMutex() {
  // Never deleted, so logging still works from destructors that run at program exit.
  static std::mutex* m = new std::mutex;
  return *m;
}

LogSink& Sink() {
  static LogSink* sink = new LogSink;
  return *sink;
}

std::atomic<int> gExceptionLogDisabled{0};
std::atomic<TExceptionLogHook> gLogHook{&DefaultExceptionLogHook};

}  // namespace

LogSink SetLogSink(LogSink sink) {
  std::lock_guard<std::mutex> lock(LogMutex());
  LogSink old = std::move(Sink());
  Sink() = std::move(sink);
  return old;
}

void LogPrintLn(const std::string& line) {
  std::lock_guard<std::mutex> lock(LogMutex());
  if (Sink()) {
    // The sink runs with the mutex held, so it must not call LogPrintLn or SetLogSink: the lock is
    // not recursive.
    Sink()(line);
  } else {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
  }
}

void DefaultExceptionLogHook(const std::exception&) {}

TExceptionLogHook SetExceptionLogHook(TExceptionLogHook hook) {
  // Null brings back the default hook, so the stored pointer is never null.
  return gLogHook.exchange(hook ? hook : &DefaultExceptionLogHook);
}

TExceptionLogHook GetExceptionLogHook() { return gLogHook.load(); }

void LogException(const std::exception& e) {
  if (TExceptionLogHook hook = gLogHook.load()) hook(e);
  const auto* w = dynamic_cast<const EWException*>(&e);
  LogPrintLn(std::string(w ? w->ClassName() : "Exception") + ": " + e.what());
  // Each context line takes the lock separately; lines from other threads can fall in between.
  if (w && !w->Context().empty())
    for (const std::string& line : Split(w->Context(), "\n")) LogPrintLn(line);
  SetExceptionFlag(e, kExceptionFlagLogged);
}

void LogExceptionIfNeed(const std::exception& e) {
  const auto* w = dynamic_cast<const EWException*>(&e);
  if (!IsExceptionLog()) return;
  // Exceptions outside the EWException family carry no flags and pass this test each time.
  if (w && (!w->GetExceptionFlag(kExceptionFlagNeedLog) || w->GetExceptionFlag(kExceptionFlagLogged))) return;
  LogException(e);
}

void DisableExceptionLog() { ++gExceptionLogDisabled; }

// Calls nest: after two disables, one enable leaves logging off. The loop stops at zero, so a
// surplus enable cannot drive the counter negative; a failed exchange reloads v.
void EnableExceptionLog() {
  int v = gExceptionLogDisabled.load();
  while (v > 0 && !gExceptionLogDisabled.compare_exchange_weak(v, v - 1)) {
  }
}

bool IsExceptionLog() { return gExceptionLogDisabled.load() == 0; }

void SetExceptionFlag(const std::exception& e, int flag, bool on) {
  // Exception objects are never created const; the flags are bookkeeping on them.
  if (auto* w = dynamic_cast<const EWException*>(&e)) const_cast<EWException*>(w)->SetExceptionFlag(flag, on);
}

bool GetExceptionFlag(const std::exception& e, int flag) {
  const auto* w = dynamic_cast<const EWException*>(&e);
  return w && w->GetExceptionFlag(flag);
}

}  // namespace core
