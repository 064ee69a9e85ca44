// TRunningRequest: counts a request of a connection as running for the lifetime of the scope,
// also when the request raises (a null connection counts nothing).
#pragma once

#include "ui/connection.h"

namespace mwclient {

class TRunningRequest {
 public:
  explicit TRunningRequest(ui::TDravoConnection* c) : c_(c) {
    if (c_) c_->PerformingAsyncRequestIsStarted();
  }
  ~TRunningRequest() {
    if (c_) c_->PerformingAsyncRequestIsFinished();
  }
  TRunningRequest(const TRunningRequest&) = delete;
  TRunningRequest& operator=(const TRunningRequest&) = delete;

 private:
  ui::TDravoConnection* c_;
};

}  // namespace mwclient
