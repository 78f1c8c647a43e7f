#!/usr/bin/env bash
# Installs every Debian package the build, tests and runner need.
# Idempotent: runs apt-get only when something is missing. The one place
# package names are listed.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git lld
  libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libexpat1-dev libsqlite3-dev sqlite3 libcurl4-openssl-dev libssl-dev
  libprotobuf-dev protobuf-compiler rapidjson-dev
  libmp3lame-dev libopencore-amrnb-dev libmpg123-dev mpg123
  libpng-dev libjpeg62-turbo-dev libgif-dev
  libcpp-httplib-dev libjavascriptcoregtk-4.1-dev libicu-dev tzdata
  curl
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "deps: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
