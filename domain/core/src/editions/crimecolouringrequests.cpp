/*
 * Sends an event through the given link and returns the file list that its handlers have left in
 * it.
 */
#include "qel/core/crimecolouringrequests.h"

#include "core/events.h"
#include "ui/dblink.h"

namespace qel {

const char* const evGetCrimeColouringRequestFiles = "3AFLGRV5T";

std::vector<std::string> GetCrimeColouringRequestFiles(ui::TDBLink& link) {
  TGetCrimeColouringRequestFilesEvent ask;
  core::SendEvent(&link, evGetCrimeColouringRequestFiles, &ask);
  return ask.Files;
}

}  // namespace qel
