#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with, when they are missing.
# Runs apt-get update once, and only when something has to be installed.
set -euo pipefail

packages=(
  cmake ninja-build g++ libgtest-dev libgmock-dev
  libperl-dev regina-rexx libregina3-dev librpm-dev rpm
  clang libclang-rt-14-dev
  binutils   # ar and strip: the archive tests and install -s use the system tools
  lld        # links the libraries with export lists: a versioned export set with no extra symbol
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -q
  $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
