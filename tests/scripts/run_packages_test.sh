#!/usr/bin/env bash
# scripts/run installs only what building and running need: no IRC server, since Debian's
# servers conflict with one another and installing ours could remove the machine's own.
# Checks the list scripts/run installs by name and, where apt knows the package, by what it
# provides; and that scripts/run installs that list and nothing else.
set -uo pipefail
root=$1
source "$root/scripts/deps.sh"
status=0

# scripts/run passes exactly the run list to the installer.
calls=$(grep -E '^\s*tavlo_install_packages' "$root/scripts/run")
if [ "$calls" != 'tavlo_install_packages "${TAVLO_RUN_PACKAGES[@]}"' ]; then
  echo "scripts/run installs something besides the run list: $calls"
  status=1
fi

for pkg in "${TAVLO_RUN_PACKAGES[@]}"; do
  case "$pkg" in
    *ircd*|inspircd|charybdis|solanum|oragono|ergo|miniircd)
      echo "scripts/run would install the IRC server $pkg"; status=1 ;;
  esac
  # Servers provide the virtual package "ircd" (ngircd, inspircd, ircd-hybrid, ...).
  if provides=$(apt-cache show --no-all-versions "$pkg" 2>/dev/null | grep -m1 '^Provides:'); then
    if grep -qwE 'ircd' <<<"$provides"; then
      echo "scripts/run would install $pkg, which is an IRC server ($provides)"; status=1
    fi
  fi
done

# The test list still brings the servers the integration tests start.
for server in ngircd inspircd; do
  if ! printf '%s\n' "${TAVLO_TEST_PACKAGES[@]}" | grep -qx "$server"; then
    echo "scripts/test no longer installs $server"; status=1
  fi
done
exit $status
