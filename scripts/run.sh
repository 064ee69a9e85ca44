#!/usr/bin/env bash
# Installs what is missing, builds, and runs the system's main job on its
# embedded default database. Until the administrator utility exists that job is:
#   1. nax_dbinit creates the embedded SQLite database from the data dictionary
#      (or checks an existing one against the program's dictionary version);
#   2. stmtree-query parses a request text, distils it against the stored
#      dictionary, prints the SQL it writes and the rows it returns.
#   scripts/run.sh [database-file] [request text]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh"
"$here/scripts/build.sh" "$here/build" >/dev/null
bin="$here/build/bin"

db="${1:-${XDG_DATA_HOME:-$HOME/.local/share}/nax/nax.db}"
request="${2:-SELECT s.КлючНастр, s.ЗначТекст FROM SETTINGS s WHERE s.КлючНастр <> 'dbd' ORDER BY s.КлючНастр}"

# A fresh account has no data folder yet; nax_dbinit makes only the file.
mkdir -p -m 0700 "$(dirname "$db")"
"$bin/nax_dbinit" -- "$db"
echo
echo "Request: $request"
echo "SQL:     $("$bin/stmtree-query" --db "$db" "$request")"
echo "Rows:"
"$bin/stmtree-query" --db "$db" --run "$request"
