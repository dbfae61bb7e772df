#!/usr/bin/env bash
# The program told to exit while its guest prints to the console without pause (run through
# scripts/run-gui-test.sh): the home is set up by the wizard test program, the printing ROM is laid
# over the reset code of the BIOS it chose; after a first start, the program boots it and is sent SIGTERM once the
# guest's lines reach the log, again and again. Every run must end, with 0.
# Usage: ProgramExitStressTest.sh program wizard-test-program printer-rom.bin exits
set -uo pipefail
prog=$1
wizard=$2
rom=$3
exits=$4
log=$HOME/Documents/Tavro/logs/emuLog.txt
failed=0
fail() { echo "FAILED: $*"; failed=1; }

timeout 120 "$wizard" --gtest_also_run_disabled_tests --gtest_filter=ProgramFirstStart.* > outw.txt 2>&1 || fail "the wizard walk failed"
bios=$(ls "$HOME"/Documents/Tavro/bios/*.bin 2>/dev/null | head -n 1)
if [ -z "$bios" ]; then
    fail "the wizard left no BIOS"
    cat outw.txt
    exit 1
fi
dd if="$rom" of="$bios" conv=notrunc status=none || fail "cannot lay the ROM over $bios"

# The first start after the wizard may report recompilers this host or build cannot reserve, in a
# dialog that waits; it turns them off in the settings, so the signal ends this start.
rm -f "$log"
"$prog" > /dev/null 2> err0.txt &
pid=$!
for _ in $(seq 1 600); do [ -e "$log" ] && break; sleep 0.1; done
sleep 1
kill -TERM "$pid"
for _ in $(seq 1 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && { kill -KILL "$pid"; fail "the first start did not end after the signal"; }
wait "$pid"
# The guest's console lines reach the log only with the EE console source on.
ini=$HOME/Documents/Tavro/inis/Tavro.ini
sed -i 's/^\.EEout=.*/.EEout=enabled/' "$ini"
grep -q '^\.EEout=enabled' "$ini" || fail "the settings have no EE console source to turn on"

grep -q '^EnableEE=' "$ini" || fail "the settings have no EE back-end choice"

# Odd runs on the EE recompiler, even runs on the interpreter.
for run in $(seq 1 "$exits"); do
    if [ $((run % 2)) -eq 1 ]; then ee=enabled; else ee=disabled; fi
    sed -i "s/^EnableEE=.*/EnableEE=$ee/" "$ini"
    rm -f "$log"
    "$prog" --nodisc > /dev/null 2> err.txt &
    pid=$!
    printed=0
    for _ in $(seq 1 600); do
        grep -qF "tick 0" "$log" 2>/dev/null && { printed=1; break; }
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    [ "$printed" -eq 1 ] || fail "run $run (EnableEE=$ee): the guest printed nothing"
    # A varying moment inside the printing, so the signal meets the writer at different points.
    sleep "0.$((RANDOM % 10))"
    kill -TERM "$pid"
    for _ in $(seq 1 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid"
        fail "run $run (EnableEE=$ee) did not end after the signal"
    fi
    wait "$pid"
    rc=$?
    [ "$rc" -eq 0 ] || fail "run $run (EnableEE=$ee) exited with $rc"
    if [ "$failed" -ne 0 ]; then
        echo "--- emuLog (end)"; tail -n 40 "$log"; echo "--- stderr"; tail -n 40 err.txt
        break
    fi
done
exit "$failed"
