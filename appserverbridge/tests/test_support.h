// Test support of the bridge's tests: a log capture, and a small stand-in for the
// application server behind appserver::IJavaCaller that answers scripted functions,
// records every call (function, session id, request id, arguments) and runs a "slow"
// function that ends only when "cancel-request" names its request id.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "appserver/javacaller.h"
#include "core/log.h"
#include "core/variant.h"

namespace apsbridge_test {

class LogCapture {
 public:
  LogCapture() {
    old_ = core::SetLogSink([this](const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    });
  }
  ~LogCapture() { core::SetLogSink(old_); }
  std::string Text() {
    std::lock_guard lock(mutex_);
    std::string all;
    for (const std::string& l : lines_) all += l + "\n";
    return all;
  }

 private:
  core::LogSink old_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

struct TRecordedCall {
  std::string function;
  std::string sessionId;
  std::string requestId;
  core::VariantArray args;  // the function's own arguments
};

class TestJavaServer : public appserver::IJavaCaller {
 public:
  using THandler = std::function<core::Variant(const core::VariantArray& args)>;

  // An answer for a function; a handler may raise appserver::EJavaSideError.
  void On(const std::string& function, THandler handler) {
    std::lock_guard lock(mutex_);
    handlers_[function] = std::move(handler);
  }

  // Makes function run like "slow": until "cancel-request" names its request id.
  void Slow(const std::string& function) {
    std::lock_guard lock(mutex_);
    slow_.insert(function);
  }

  core::Variant ProcessRequest(const std::string& funcName, const core::Variant& args) override {
    const core::VariantArray& all = args.AsArray();
    TRecordedCall call{funcName, all.at(0).AsString(), all.at(1).AsString(),
                       core::VariantArray(all.begin() + 2, all.end())};
    THandler handler;
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(call);
      if (funcName == "cancel-request") {
        cancelled_.push_back(call.args.at(0).AsString());
        changed_.notify_all();
      }
      auto it = handlers_.find(funcName);
      if (it != handlers_.end()) handler = it->second;
    }
    if (IsSlow(funcName)) return RunSlow(call.requestId);
    if (handler) return handler(call.args);
    if (funcName == "cancel-request") return core::Variant::Null();
    throw appserver::EJavaSideError(
        "com.caucho.hessian.server.HessianServiceException: The service has no method named: " + funcName);
  }

  void SetLogCallback(appserver::TJavaLogCallback callback) override {
    std::lock_guard lock(mutex_);
    logCallback_ = std::move(callback);
  }
  bool HasLogCallback() {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(logCallback_);
  }
  void Log(int level, const std::string& text) {
    appserver::TJavaLogCallback callback;
    {
      std::lock_guard lock(mutex_);
      callback = logCallback_;
    }
    if (callback) callback(level, text);
  }

  std::vector<TRecordedCall> Calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<TRecordedCall> CallsOf(const std::string& function) {
    std::vector<TRecordedCall> out;
    for (const TRecordedCall& c : Calls())
      if (c.function == function) out.push_back(c);
    return out;
  }
  bool IsSlow(const std::string& function) {
    std::lock_guard lock(mutex_);
    return slow_.count(function) != 0;
  }
  // Waits (up to five seconds) until the slow requests running have all ended.
  bool WaitSlowEnded() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [this] { return runningSlow_ == 0; });
  }
  int StoppedSlow() {
    std::lock_guard lock(mutex_);
    return stoppedSlow_;
  }

 private:
  // Runs until "cancel-request" names this request's id (at most five seconds), then
  // fails the way the server reports a cancelled operation.
  core::Variant RunSlow(const std::string& requestId) {
    std::unique_lock lock(mutex_);
    ++runningSlow_;
    const bool cancelled = changed_.wait_for(lock, std::chrono::seconds(5), [&] {
      for (const std::string& id : cancelled_)
        if (id == requestId) return true;
      return false;
    });
    --runningSlow_;
    if (cancelled) ++stoppedSlow_;
    changed_.notify_all();
    lock.unlock();
    if (cancelled)
      throw appserver::EJavaSideError(
          "ru.nax.appserver.service.impl.context.operation.CancelOperationException: cancelled");
    return core::Variant("finished");
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, THandler> handlers_;
  std::vector<TRecordedCall> calls_;
  std::vector<std::string> cancelled_;
  std::set<std::string> slow_{"slow"};
  appserver::TJavaLogCallback logCallback_;
  int runningSlow_ = 0;
  int stoppedSlow_ = 0;
};

}  // namespace apsbridge_test
