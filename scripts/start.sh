#!/usr/bin/env bash
# Installs what is missing, builds the desk and starts it; it opens the desk
# page in the default browser and runs until the page stops its heartbeats.
# Without a desktop it says in this terminal where the page is, and ends by
# itself when no page comes. Its log: ${XDG_STATE_HOME:-~/.local/state}/orvanteel/desk.log.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh xdg-utils
scripts/build.sh build -DDESK_TESTS=OFF
exec build/orvanteel-desk "$@"
