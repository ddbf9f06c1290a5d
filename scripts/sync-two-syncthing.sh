#!/usr/bin/env bash
# Syncs the card history of two Tolvane computers through two real Syncthing
# processes on the loopback address, on this one machine.
#
#   bash scripts/sync-two-syncthing.sh [BUILD-FOLDER]     (default: build)
#
# Each Syncthing has its own home, listens on 127.0.0.1 only and never looks
# beyond it: no global or local discovery, no relays, no NAT traversal, no
# usage or crash reports, no upgrades. The two are introduced to each other by
# their device IDs and share one folder (a folder of each, kept in step).
# Then two Tolvane computers, each a process of its own with its own HOME and
# XDG folders, use those folders as their sync folders: the first offloads a
# card and syncs; once Syncthing has carried its files across, the second
# syncs now and greets the same card as copied ("COPIED … → SHUTTLE A").
#
# Opt-in: CI does not run this, and scripts/install-deps does not install
# Syncthing. Install it with:  sudo apt-get install syncthing
#
# Ports (change them when they are taken): SYNCTHING_PORT_A/B (sync protocol,
# default 22101/22102), SYNCTHING_GUI_A/B (REST API, default 28401/28402).
# Leaves its folders behind with KEEP=1.
set -euo pipefail

build=${1:-build}
tests="$build/Tolvane/TolvaneUiTests"
port_a=${SYNCTHING_PORT_A:-22101}
port_b=${SYNCTHING_PORT_B:-22102}
gui_a=${SYNCTHING_GUI_A:-28401}
gui_b=${SYNCTHING_GUI_B:-28402}
folder_id=tolvane-memora

say() { printf 'sync-two-syncthing: %s\n' "$*"; }
fail() { printf 'sync-two-syncthing: %s\n' "$*" >&2; exit 1; }

command -v syncthing >/dev/null || fail "syncthing is not installed (sudo apt-get install syncthing)"
command -v curl >/dev/null || fail "curl is not installed (sudo apt-get install curl)"
[[ -x $tests ]] || fail "$tests is missing: cmake --build $build --target TolvaneUiTests"
for port in "$port_a" "$port_b" "$gui_a" "$gui_b"; do
  if ss -Hltn "sport = :$port" 2>/dev/null | grep -q .; then
    fail "port $port on this machine is taken; choose others with SYNCTHING_PORT_A/B and SYNCTHING_GUI_A/B"
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-syncthing.XXXXXX")
pids=()
finish() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [[ ${KEEP:-0} == 1 ]]; then say "left in $work"; else rm -rf "$work"; fi
}
trap finish EXIT

# One Syncthing home: keys and a configuration that never leaves the loopback
# address. Prints the device ID.
make_home() { # name listen-port gui-port
  local home=$work/$1/syncthing
  syncthing generate --home="$home" --no-default-folder >"$work/$1-generate.log" 2>&1 \
    || fail "syncthing could not make its keys: $(cat "$work/$1-generate.log")"
  local c=$home/config.xml
  sed -i \
    -e "s|<listenAddress>default</listenAddress>|<listenAddress>tcp://127.0.0.1:$2</listenAddress>|" \
    -e "s|<address>127.0.0.1:8384</address>|<address>127.0.0.1:$3</address>|" \
    -e 's|<globalAnnounceEnabled>true<|<globalAnnounceEnabled>false<|' \
    -e 's|<localAnnounceEnabled>true<|<localAnnounceEnabled>false<|' \
    -e 's|<relaysEnabled>true<|<relaysEnabled>false<|' \
    -e 's|<natEnabled>true<|<natEnabled>false<|' \
    -e 's|<urAccepted>0<|<urAccepted>-1<|' \
    -e 's|<crashReportingEnabled>true<|<crashReportingEnabled>false<|' \
    -e 's|<autoUpgradeIntervalH>12<|<autoUpgradeIntervalH>0<|' \
    -e 's|<startBrowser>true<|<startBrowser>false<|' \
    "$c"
  # Every one of those must have taken: a missed one would reach out.
  for want in "tcp://127.0.0.1:$2" "<address>127.0.0.1:$3<" "<globalAnnounceEnabled>false<" \
      "<localAnnounceEnabled>false<" "<relaysEnabled>false<" "<natEnabled>false<" "<urAccepted>-1<" \
      "<crashReportingEnabled>false<" "<autoUpgradeIntervalH>0<"; do
    grep -qF "$want" "$c" || fail "this syncthing's configuration differs from what the script knows ($want)"
  done
  sed -n 's|.*Device ID: *\([A-Z0-9-]*\).*|\1|p' "$work/$1-generate.log"
}

key_of() { sed -n 's|.*<apikey>\(.*\)</apikey>.*|\1|p' "$work/$1/syncthing/config.xml"; }

# The REST API of one Syncthing: api NAME METHOD PATH [JSON]
api() {
  local gui key
  gui=$([[ $1 == a ]] && echo "$gui_a" || echo "$gui_b")
  key=$(key_of "$1")
  curl -fsS -X "$2" -H "X-API-Key: $key" -H 'Content-Type: application/json' \
    ${4:+--data "$4"} "http://127.0.0.1:$gui$3"
}

# Waits up to SECONDS for a command to succeed.
wait_for() { # seconds what command…
  local seconds=$1 what=$2
  shift 2
  for ((i = 0; i < seconds * 2; i++)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.5
  done
  fail "gave up waiting for $what"
}

id_a=$(make_home a "$port_a" "$gui_a")
id_b=$(make_home b "$port_b" "$gui_b")
[[ -n $id_a && -n $id_b ]] || fail "syncthing printed no device ID"
mkdir -p "$work/a/sync" "$work/b/sync"
say "device A $id_a  (sync 127.0.0.1:$port_a, API 127.0.0.1:$gui_a)"
say "device B $id_b  (sync 127.0.0.1:$port_b, API 127.0.0.1:$gui_b)"

for n in a b; do
  STNOUPGRADE=1 syncthing serve --home="$work/$n/syncthing" --no-browser --no-restart --no-upgrade \
    --logfile="$work/$n/syncthing.log" >"$work/$n/syncthing.out" 2>&1 &
  pids+=($!)
done
wait_for 60 "syncthing A's API" api a GET /rest/system/ping
wait_for 60 "syncthing B's API" api b GET /rest/system/ping

# Introduce each to the other at its loopback address, and share the folder.
introduce() { # name other-id other-port own-id
  api "$1" POST /rest/config/devices \
    "{\"deviceID\":\"$2\",\"name\":\"tolvane-$1-peer\",\"addresses\":[\"tcp://127.0.0.1:$3\"],\"autoAcceptFolders\":false}" >/dev/null
  api "$1" POST /rest/config/folders \
    "{\"id\":\"$folder_id\",\"label\":\"Tolvane sync folder\",\"path\":\"$work/$1/sync\",\"type\":\"sendreceive\",
      \"rescanIntervalS\":5,\"fsWatcherEnabled\":true,\"fsWatcherDelayS\":1,
      \"devices\":[{\"deviceID\":\"$4\"},{\"deviceID\":\"$2\"}]}" >/dev/null
}
introduce a "$id_b" "$port_b" "$id_a"
introduce b "$id_a" "$port_a" "$id_b"
connected() { api a GET /rest/system/connections | tr -d ' \n' | grep -q "\"$id_b\":{[^}]*\"connected\":true"; }
wait_for 90 "the two syncthings to connect" connected
say "the two syncthings are connected"

# Each Tolvane computer: its own HOME, XDG folders and temporary folder.
computer() { # name env-var folder test
  local home=$work/$1/home
  mkdir -p "$home/tmp"
  say "Tolvane computer $1: HOME=$home, sync folder $3"
  env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" XDG_STATE_HOME="$home/.local/state" XDG_RUNTIME_DIR="$home/run" \
    TMPDIR="$home/tmp" QT_QPA_PLATFORM=offscreen \
    "$2=$3" TOLVANE_SYNCTHING_PHRASE="$work/key-phrase" \
    "$tests" --gtest_filter="DeckSyncTest.$4" >"$work/$1.log" 2>&1 || true
  if ! grep -q '^\[  PASSED  \] 1 test' "$work/$1.log"; then
    cat "$work/$1.log"
    fail "computer $1 did not pass (KEEP=1 keeps $work)"
  fi
  # Its sync journal lines, its status in Settings and its card greeting.
  grep -E '^(first|second) (journal|status):|^greeting:' "$work/$1.log" | sed 's/^/    /'
}
mkdir -p "$work/a/home/run" "$work/b/home/run"
chmod 700 "$work/a/home/run" "$work/b/home/run"

computer a TOLVANE_SYNCTHING_A "$work/a/sync" ThroughSyncthingTheFirstComputerOffloadsAndSends

# Syncthing carries the first computer's files: wait until A has scanned them
# all and B holds every one of them.
api a POST "/rest/db/scan?folder=$folder_id" >/dev/null
carried() {
  local want have
  want=$(find "$work/a/sync/Memora" -type f | wc -l)
  have=$(find "$work/b/sync/Memora" -type f ! -name '.syncthing.*' 2>/dev/null | wc -l)
  [[ $want -gt 0 && $have -ge $want ]] || return 1
  api b GET "/rest/db/status?folder=$folder_id" | tr -d ' \n' | grep -q '"needFiles":0,'
}
wait_for 120 "syncthing to carry the first computer's files to the second" carried
say "syncthing carried $(find "$work/b/sync/Memora" -type f | wc -l) files to B's folder:"
(cd "$work/b/sync" && find Memora -type f | sort | sed 's/^/    /')

computer b TOLVANE_SYNCTHING_B "$work/b/sync" ThroughSyncthingTheSecondComputerGreetsTheCard

grep -q 'journal: MEMORA SYNC · from your other' "$work/b.log" \
  || fail "the second computer's journal does not say the records arrived"
grep -q '^greeting: COPIED .* → SHUTTLE A' "$work/b.log" || fail "the second computer did not greet the card as copied"
say "done: the second computer greets the card: $(sed -n 's/^greeting: //p' "$work/b.log")"
