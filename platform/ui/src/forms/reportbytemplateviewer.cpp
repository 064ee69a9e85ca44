/*
 * Keeps one process-wide viewer function and forwards report requests to it, throwing when none is
 * set. Setting a viewer returns the previous one, so a caller can put it back.
 */
#include "ui/reportbytemplateviewer.h"

#include <mutex>
#include <utility>

#include "core/exceptions.h"

namespace ui {

const char* const SNoReportByTemplateViewer = "Просмотр отчёта по шаблону недоступен";

namespace {
std::mutex g_viewerMutex;
TReportByTemplateViewer g_viewer;
}  // namespace

TReportByTemplateViewer SetReportByTemplateViewer(TReportByTemplateViewer viewer) {
  std::lock_guard lock(g_viewerMutex);
  std::swap(g_viewer, viewer);
  return viewer;
}

void ShowReportByTemplate(const std::string& dataFile, const std::string& templateFile, int openMode) {
  TReportByTemplateViewer viewer;
  {
    std::lock_guard lock(g_viewerMutex);
    // The viewer is copied under the lock and called after its release, so it may call
    // SetReportByTemplateViewer without deadlocking.
    viewer = g_viewer;
  }
  if (!viewer) throw core::EError(SNoReportByTemplateViewer);
  viewer(dataFile, templateFile, openMode);
}

}  // namespace ui
