#!/usr/bin/env bash
# Installs what the desk needs to build and test on Debian 12, skipping what
# is already there. Run as root. Pass extra package names to add them.
set -eu
packages=(cmake g++ make libboost1.81-dev libgtest-dev googletest iproute2 util-linux python3 "$@")
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
