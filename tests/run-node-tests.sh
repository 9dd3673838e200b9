#!/usr/bin/env bash
# Runs Node test files. Pure page-script tests run together; every process and
# browser test file runs in a network namespace of its own with its own
# loopback (and a multicast route on it), so files run side by side without
# sharing the desk's fixed ports.
set -u
cd "$(dirname "$0")/.."
status=0

run_isolated() {
  # A peer program that refuses to run as root, or ignores the loopback, runs
  # beside the desk as its own user behind a pair of cards: its test file
  # needs real root in a namespace without a user namespace of its own.
  local isolate=(unshare -rn)
  case "$1" in tests/peers/*) isolate=(unshare -n) ;; esac
  "${isolate[@]}" bash -c '
    ip link set lo up
    ip route add 224.0.0.0/4 dev lo 2>/dev/null
    # Cards made beside a browser get no IPv6 link-local address: its arrival
    # a few seconds later is a network change to Chromium, which then fails
    # every request in flight with ERR_NETWORK_CHANGED.
    case "$1" in tests/browser/*) echo 1 >/proc/sys/net/ipv6/conf/default/disable_ipv6 ;; esac
    # A hung file fails instead of stalling the whole run.
    exec timeout -k 10 900 node --test "$1"
  ' _ "$1"
}

if [ "$#" -gt 0 ]; then files=("$@"); else
  mapfile -t files < <(ls tests/js/*.test.mjs tests/process/*.test.mjs tests/peers/*.test.mjs tests/browser/*.test.mjs 2>/dev/null)
fi

pure=()
isolated=()
for f in "${files[@]}"; do
  case "$f" in
    tests/js/*) pure+=("$f") ;;
    *) isolated+=("$f") ;;
  esac
done

if [ "${#pure[@]}" -gt 0 ]; then
  node --test "${pure[@]}" || status=1
fi

# Two files at a time, one per core: more starves the fake hosts and the
# browser of a busy machine.
logs=$(mktemp -d)
pids=()
names=()
for f in "${isolated[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "${NODE_TEST_JOBS:-2}" ]; do wait -n || true; done
  log="$logs/$(echo "$f" | tr / _).log"
  (run_isolated "$f" >"$log" 2>&1; echo $? >"$log.rc") &
done
wait
for f in "${isolated[@]}"; do
  log="$logs/$(echo "$f" | tr / _).log"
  echo "=== $f"
  cat "$log"
  rc=$(cat "$log.rc" 2>/dev/null || echo 1)
  [ "$rc" = 0 ] || { echo "FAILED: $f (exit $rc)"; status=1; }
done
rm -rf "$logs"
exit $status
