#!/usr/bin/env bash
# Installs every Debian package the project builds and tests with.
# Safe to run again: it only calls apt-get when something is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache mold
  libsqlite3-dev sqlite3 libpq-dev postgresql zlib1g-dev libcurl4-openssl-dev libssl-dev
  python3-dev python3-docx python3-lxml
  libarchive-dev libarchive-tools libmsgpack-cxx-dev libboost-dev
  nlohmann-json3-dev libicu-dev libxml2-dev libsodium-dev libcli11-dev
  libjpeg62-turbo-dev libpng-dev libtiff-dev libgif-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  locales
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# npm installs the declension rules below. It is not in the list: Node.js from another
# source brings its own npm, which conflicts with Debian's package.
if ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# A test formats numbers under a comma-decimal locale: generate it when it is missing.
if ! locale -a 2>/dev/null | grep -qi '^ru_RU\.utf-\?8$'; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "Generating the ru_RU.UTF-8 locale"
  $SUDO sed -i 's/^# *\(ru_RU\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^ru_RU\.UTF-8 UTF-8' /etc/locale.gen || echo 'ru_RU.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen
fi

# The rules of the name-declension package (petrovich.zip) come from the npm package
# petrovich, pinned; the build reads them from NAX_NPM_PREFIX.
NAX_NPM_PREFIX="${NAX_NPM_PREFIX:-/usr/local/share/nax-npm}"
if [ ! -f "$NAX_NPM_PREFIX/node_modules/petrovich/rules.json" ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "Installing the npm package petrovich 0.2.1"
  $SUDO mkdir -p "$NAX_NPM_PREFIX"
  $SUDO npm install --prefix "$NAX_NPM_PREFIX" --no-save --ignore-scripts --no-audit --no-fund petrovich@0.2.1
fi
