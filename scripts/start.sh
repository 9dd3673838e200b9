#!/usr/bin/env bash
# Installs what is missing, builds the desk and starts it; it opens the desk
# page in the default browser and runs until the page stops its heartbeats.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh xdg-utils
scripts/build.sh build -DDESK_TESTS=OFF
exec build/orvanteel-desk "$@"
