#!/usr/bin/env bash
# Installs the Debian packages Tavlo needs to build and test, only when one is missing.
# Sourced by scripts/run and scripts/test.

TAVLO_PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev libxkbcommon-dev libssl-dev openssl libcanberra-dev
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev clang-format
  fonts-dejavu-core fonts-liberation2 ngircd inspircd dbus-daemon python3 xvfb xauth
)

tavlo_install_packages() {
  local missing=() pkg
  for pkg in "${TAVLO_PACKAGES[@]}"; do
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
