// Work folders of background executors: "<base>/<project>_1" to "<base>/<project>_200",
// each held by one process through the lock file "TEMP/<project>.lck" inside it, locked
// with flock. A lock is held until the process ends (or Finalize of the domain library);
// two calls in one process take two folders.
#pragma once

#include <string>

namespace qel {

// The first free folder under baseDir, locked for this process (its TEMP subfolder made).
// EError "Не удалось получить рабочий каталог в каталоге \"%s\"." (logged) when all are held.
std::string GetBkgWorkDirectoryName(const std::string& baseDir);
// Releases every folder this process holds (the lock files stay; only the locks go).
void ReleaseBkgWorkDirectories();

}  // namespace qel
