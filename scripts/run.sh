#!/usr/bin/env bash
# Installs what is missing, builds, and starts the administrator utility nax_adm in its
# command shell on the embedded default database ($XDG_DATA_HOME/nax/nax.db).
#
#   scripts/run.sh [SCHEMA]                       # at a terminal: sign in and type commands
#   printf '0101\n%s\nstatus\nquit\n' "$pw" | scripts/run.sh   # a script on standard input
#
# First run: nax_dbinit creates the database with one administrator account (access level 0,
# login NAX_ADMIN_LOGIN, default 0101). At a terminal its password is asked twice without
# echo. Otherwise standard input is what nax_adm reads (the login, the password, then
# commands); its first two lines make the account. With nothing on standard input the
# account gets a one-time random password that only this run uses, and a short demonstration
# script runs. The password never appears on a command line, in the output or in a file.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh"
"$here/scripts/build.sh" "$here/build" >/dev/null
bin="$here/build/bin"

schema="${1:-NAX}"
login="${NAX_ADMIN_LOGIN:-0101}"
db="${XDG_DATA_HOME:-$HOME/.local/share}/nax/nax.db"
demo=$'status\nmenu\nopen S_OVD\nactions\nabout\nquit'

# A fresh account has no data folder yet; nax_dbinit makes only the file.
mkdir -p -m 0700 "$(dirname "$db")"

new_account() {  # $1: the password
  printf '%s\n' "$1" | "$bin/nax_dbinit" --add-account "$login" --level 0 -- "$db" >/dev/null
}

if [ -t 0 ]; then
  if [ ! -f "$db" ]; then
    echo "Новая база данных: $db; учётная запись администратора $login"
    while :; do
      IFS= read -r -s -p "Пароль: " pw; echo
      IFS= read -r -s -p "Повторите пароль: " pw2; echo
      [ -n "$pw" ] && [ "$pw" = "$pw2" ] && break
      echo "Пароли пусты или не совпадают"
    done
    new_account "$pw"
    unset pw pw2
  else
    "$bin/nax_dbinit" -- "$db" >/dev/null
  fi
  exec "$bin/nax_adm" "$schema"
fi

# Not a terminal: standard input is nax_adm's script.
if IFS= read -r first; then
  IFS= read -r pw || pw=""
  if [ ! -f "$db" ]; then
    login="$first"
    new_account "$pw"
  else
    "$bin/nax_dbinit" -- "$db" >/dev/null
  fi
  { printf '%s\n%s\n' "$first" "$pw"; unset pw; cat; } | "$bin/nax_adm" "$schema"
elif [ ! -f "$db" ]; then
  pw="$(head -c 18 /dev/urandom | base64)"
  new_account "$pw"
  echo "Создана база данных $db. Учётная запись $login получила случайный пароль только для этого"
  echo "запуска; свой пароль задаёт первый запуск с терминала (после удаления базы данных)."
  { printf '%s\n%s\n' "$login" "$pw"; unset pw; printf '%s\n' "$demo"; } | "$bin/nax_adm" "$schema"
else
  "$bin/nax_dbinit" -- "$db" >/dev/null
  echo "База данных $db на месте. Войти: scripts/run.sh с терминала, или логин, пароль и команды"
  echo "на стандартный ввод: printf '0101\\n%s\\nstatus\\nquit\\n' \"\$pw\" | scripts/run.sh"
fi
