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
  git libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev clang-format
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

# The real IRC servers the integration tests start themselves (inspircd is in the list above).
# scripts/test installs them; ircd-hybrid can't be installed beside ngircd, so
# scripts/fetch_ircd_hybrid.sh unpacks it into the build tree instead. mount, util-linux and
# iproute2 give the tests unshare, setpriv, prlimit, mount and ip.
TAVLO_TEST_SERVER_PACKAGES=(atheme-services znc bitlbee iproute2 mount util-linux)

# Debian starts a packaged daemon at installation; the tests need none of them (each test
# starts its own on free ports), so a policy that refuses every start is in place while they
# are installed, unless the machine already has one, and units the installation enabled are
# disabled again.
tavlo_install_test_server_packages() {
  local missing=() pkg
  for pkg in "${TAVLO_TEST_SERVER_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  local units=(bitlbee.service atheme-services.service znc.service) unit enabled_before=()
  if command -v systemctl >/dev/null && [ -d /run/systemd/system ]; then
    for unit in "${units[@]}"; do
      systemctl is-enabled --quiet "$unit" 2>/dev/null && enabled_before+=("$unit")
    done
  fi
  local policy=/usr/sbin/policy-rc.d own_policy=0
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | "${sudo[@]}" tee "$policy" >/dev/null &&
      "${sudo[@]}" chmod 755 "$policy" && own_policy=1
  fi
  echo "Installing test servers: ${missing[*]}"
  local status=0
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -o DPkg::Lock::Timeout=300 &&
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
      -o DPkg::Lock::Timeout=300 "${missing[@]}" || status=1
  [ "$own_policy" -eq 1 ] && "${sudo[@]}" rm -f "$policy"
  if command -v systemctl >/dev/null && [ -d /run/systemd/system ]; then
    for unit in "${units[@]}"; do
      if [[ ! " ${enabled_before[*]} " == *" $unit "* ]] &&
          systemctl is-enabled --quiet "$unit" 2>/dev/null; then
        "${sudo[@]}" systemctl disable --now "$unit"
      fi
    done
  fi
  return $status
}
