#!/usr/bin/env bash
# The program itself, started three times on a clean home (run through scripts/run-gui-test.sh):
# a first start (first-time wizard, recompiler errors) ended by a signal; a start that loads the
# test plug-ins and the game database, ended by a signal; a boot without a BIOS, whose BIOS error
# dialog the exit answers. Each must exit with 0, the settings must survive, the plug-ins must be
# shut down before the program ends. Usage: ProgramRunTest.sh program plugin-folder
set -uo pipefail
prog=$1
kit=$2
log=$HOME/Documents/Tavro/logs/emuLog.txt
ini=$HOME/Documents/Tavro/inis/Tavro.ini
args=()
for kind in gs pad spu2 cdvd usb fw dev9; do args+=("--$kind=$kit/kit_$kind.so"); done
printf -- '-- test database\nSerial = SLUS-00001\nName = One\nSerial = SLUS-00002\nName = Two\n' > GameIndex.dbf
failed=0
fail() { echo "FAILED: $*"; failed=1; }

# Waits (the limit only stops a hang) until the log holds the text.
waitFor() {
    for _ in $(seq 1 600); do
        grep -qF -- "$1" "$log" 2>/dev/null && return 0
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}
# Sends SIGTERM and waits for the end; a program still running after 60 s is killed and fails.
stop() {
    kill -TERM "$pid"
    for _ in $(seq 1 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid"
        fail "run $1 did not end after the signal"
    fi
    wait "$pid"
    local rc=$?
    [ "$rc" -eq 0 ] || fail "run $1 exited with $rc"
}

"$prog" "${args[@]}" > out1.txt 2> err1.txt &
pid=$!
for _ in $(seq 1 600); do [ -e "$log" ] && break; sleep 0.1; done
[ -e "$log" ] || fail "run 1 opened no log file"
stop 1
grep -q "^EnableEE=disabled" "$ini" || fail "run 1 lost the recompiler settings"

"$prog" "${args[@]}" > out2.txt 2> err2.txt &
pid=$!
waitFor "(GameDB) 2 games on record" || fail "run 2 did not load the game database"
waitFor "Plugins loaded successfully." || fail "run 2 did not load the plug-ins"
stop 2
grep -qF "(GameDB) Unloading..." "$log" || fail "run 2 did not release the game database"

"$prog" "${args[@]}" --usecd > out3.txt 2> err3.txt &
pid=$!
waitFor "Plugins shutdown successfully." || fail "run 3 did not end the emulation"
stop 3
grep -qF "User denied option to re-configure BIOS." "$log" || fail "run 3 showed no BIOS error dialog"
grep -qF "Plugins opened successfully." "$log" || fail "run 3 did not boot"

if [ "$failed" -ne 0 ]; then
    echo "--- emuLog"; cat "$log"; echo "--- stderr"; cat err*.txt
fi
exit "$failed"
