#!/usr/bin/env bash
# The Debian packages Tavlo needs, in two lists, and their installation (only of the missing
# ones). Sourced by scripts/run and scripts/test.

# Building the client and running it. No IRC server here: Debian's servers conflict with
# each other, so installing one to run the client could remove the one a machine serves.
TAVLO_RUN_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libxkbcommon-dev libssl-dev openssl libcanberra-dev
  fonts-dejavu-core fonts-liberation2
)

# Building and running the tests, benchmarks and fuzzers on top of that: the test servers,
# the test libraries, clang for the fuzzers, a session bus and an X server for the trials.
TAVLO_TEST_PACKAGES=(
  git libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
  ngircd inspircd dbus-daemon python3 xvfb xauth
)

tavlo_install_packages() {  # tavlo_install_packages <package>...
  local missing=() pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -o DPkg::Lock::Timeout=300
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
    -o DPkg::Lock::Timeout=300 "${missing[@]}"
}
