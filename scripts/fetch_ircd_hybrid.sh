#!/usr/bin/env bash
# Unpacks Debian's ircd-hybrid into <build dir>/test-servers/ircd-hybrid for each build dir
# given, for the integration tests. It can't be installed: its package conflicts with
# ngircd's. Downloads the package once (apt-get download, no installation, no root needed
# unless the package lists are missing) and does nothing for a build dir that has it already.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 <build dir>..." >&2; exit 2; }

needed=()
for build in "$@"; do
  [ -x "$build/test-servers/ircd-hybrid/usr/sbin/ircd-hybrid" ] || needed+=("$build")
done
[ ${#needed[@]} -eq 0 ] && exit 0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# apt's download user must be able to write here.
chmod 0777 "$work"
download() { (cd "$work" && apt-get download -q ircd-hybrid); }
if ! download; then
  sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -o DPkg::Lock::Timeout=300
  download
fi
deb=$(ls "$work"/ircd-hybrid_*.deb)
for build in "${needed[@]}"; do
  dest="$build/test-servers/ircd-hybrid"
  rm -rf "$dest.part"
  mkdir -p "$dest.part"
  dpkg -x "$deb" "$dest.part"
  rm -rf "$dest"
  mv "$dest.part" "$dest"
  echo "ircd-hybrid unpacked into $dest"
done
