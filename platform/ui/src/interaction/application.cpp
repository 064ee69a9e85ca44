/*
 * Holds the single application object, which records forced closes and shutdowns and decides how
 * an exception reaches the user.
 */
#include "ui/application.h"

#include <atomic>

#include "core/events.h"
#include "core/log.h"
#include "ui/interaction.h"

namespace ui {

const char* const evApplicationException = "EQQVLLL09";

TApplication& Application() {
  // Never deleted, so it stays usable while static objects are being destroyed.
  static auto* application = new TApplication;
  return *application;
}

void TApplication::AppForceCloseWindows(const std::string& text) {
  core::LogPrintLn(text);
  closedTexts_.push_back(text);
}

void TApplication::ForceAppShutdown(TDravoConnection* connection) {
  shutdowns_.push_back(connection);
  Terminate();
}

void TApplication::HandleException(std::exception& e) {
  if (dynamic_cast<const EAbort*>(&e)) return;
  // A handler that accepts the event replaces the standard display below.
  if (core::SendEvent(nullptr, evApplicationException, &e)) return;
  ShowException(e);
}

void TApplication::HandleCurrentException() {
  try {
    // Call this only from inside a catch block: rethrowing with no current exception terminates
    // the program. Exceptions not derived from std::exception pass on to the caller.
    throw;
  } catch (std::exception& e) {
    HandleException(e);
  }
}

void TApplication::ShowException(const std::exception& e) {
  core::LogExceptionIfNeed(e);
  shown_.push_back(e.what());
  if (HasInteractionPort()) InteractionPort().ShowError(e.what());
}

void TApplication::Reset() {
  terminated_ = false;
  closedTexts_.clear();
  shutdowns_.clear();
  shown_.clear();
}

namespace {
std::atomic<int> g_screenCursor{crDefault};
}  // namespace

TCursor ScreenCursor() { return static_cast<TCursor>(g_screenCursor.load()); }
void SetScreenCursor(TCursor cursor) { g_screenCursor.store(cursor); }

}  // namespace ui
