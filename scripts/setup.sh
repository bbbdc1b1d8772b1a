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
  libsqlite3-dev            # the profile store: one SQLite database per profile
  libpam0g-dev libpam-wrapper  # UPM logons through PAM; the tests use pam_wrapper's pam_matrix
  attr                      # getfattr/setfattr: the extended-attribute tests check what other tools see
  cpio                      # the package tests unpack payloads with the system's own tools
  distcc                    # compiles on other machines: the distributed-build test runs real daemons
  scdoc pkgconf man-db perl-doc  # manual pages, pkg-config files and their install test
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
