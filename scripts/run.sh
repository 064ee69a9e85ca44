#!/usr/bin/env bash
# Installs what is missing, builds, and runs the system's main job on its
# embedded default database. Until the administrator utility exists this is
# the database tool: it creates (or upgrades and checks) the embedded SQLite
# database from the data dictionary and prints what it holds.
#   scripts/run.sh [database-file]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh"
"$here/scripts/build.sh" "$here/build" >/dev/null
exec "$here/build/bin/nax_dbinit" "$@"
