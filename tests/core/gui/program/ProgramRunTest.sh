#!/usr/bin/env bash
# The program itself on a clean home (run through scripts/run-gui-test.sh): a first start shows the
# first-time wizard, which a signal cancels; the wizard is then walked to its end in this home by
# the wizard test program (the test plug-ins, a synthetic BIOS); the next start goes straight on
# with those settings and is ended by a signal; a start that loads the chosen plug-ins and the game
# database, ended by a signal; boots of bad disc images named on the command line (missing, a
# folder, empty, random bytes, cut short), each refused with the file's name and the reason; a boot
# without a BIOS, whose BIOS error dialog the exit answers; help and a bad option without a display.
# The starts after the wizard must exit with 0, the settings must survive, the plug-ins must be
# shut down before the program ends, and no start may warn about its language or GTK's icons.
# Usage: ProgramRunTest.sh program wizard-test-program
set -uo pipefail
prog=$1
wizard=$2
log=$HOME/Documents/Tavro/logs/emuLog.txt
ini=$HOME/Documents/Tavro/inis/Tavro.ini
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

# A clean home: the wizard; the signal cancels it and the start-up ends.
"$prog" > out1.txt 2> err1.txt &
pid=$!
for _ in $(seq 1 600); do grep -qF "Creating UserLocalData folder" err1.txt && break; sleep 0.1; done
kill -TERM "$pid"
for _ in $(seq 1 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid"
    fail "run 1 did not end after the signal"
fi
wait "$pid"
grep -qF "User canceled FirstTime Wizard." err1.txt || fail "run 1 showed no first-time wizard"
[ -e "$ini" ] && fail "run 1 wrote settings although the wizard was cancelled"

timeout 120 "$wizard" --gtest_also_run_disabled_tests --gtest_filter=ProgramFirstStart.* > outw.txt 2>&1 || fail "the wizard walk failed"
bios=$(ls "$HOME"/Documents/Tavro/bios/*.bin 2>/dev/null | head -n 1)
[ -n "$bios" ] || fail "the wizard left no BIOS"
# The wizard's program wrote a log of its own: run 2 is under way once it has made its log.
rm -f "$log"

"$prog" > out2.txt 2> err2.txt &
pid=$!
for _ in $(seq 1 600); do [ -e "$log" ] && break; sleep 0.1; done
[ -e "$log" ] || fail "run 2 opened no log file"
stop 2
grep -qF "Wizard." err2.txt && fail "run 2 showed the wizard again"
grep -qF "BIOS=$bios" "$ini" || fail "run 2 lost the BIOS the wizard chose"
# Both recompilers reserve their caches, so the settings keep them on.
grep -q "^EnableEE=enabled" "$ini" || fail "run 2 turned the EE recompiler off"
grep -q "^EnableIOP=enabled" "$ini" || fail "run 2 turned the IOP recompiler off"
# So does microVU for both vector units, so they stay on it.
for unit in 0 1; do
    grep -q "^EnableVU$unit=enabled" "$ini" && grep -q "^UseMicroVU$unit=enabled" "$ini" ||
        fail "run 2 took VU$unit off microVU"
done

rm -f "$log" # run 2 may have got as far as the lines waited for
"$prog" > out3.txt 2> err3.txt &
pid=$!
waitFor "(GameDB) 2 games on record" || fail "run 3 did not load the game database"
waitFor "Plugins loaded successfully." || fail "run 3 did not load the plug-ins"
grep -qF "$HOME/kit-plugins/kit_gs.so" "$log" || fail "run 3 did not load the plug-ins the wizard chose"
stop 3
grep -qF "(GameDB) Unloading..." "$log" || fail "run 3 did not release the game database"

# Bad disc images named on the command line: each boot fails with the file's name and the reason,
# not as a failed CDVD plug-in.
mkdir -p images/folder.iso
: > images/empty.iso
head -c 300000 /dev/urandom > images/random.iso
genisoimage -quiet -o images/whole.iso "$HOME/kit-plugins" 2>/dev/null && head -c 40960 images/whole.iso > images/cut.iso
run=5
for bad in "missing.iso|File not found.Path: $PWD/images/missing.iso" \
           "folder.iso|This is a folder, not a disc image file." \
           "empty.iso|This file is not a disc image: it holds no valid volume descriptor." \
           "random.iso|This file is not a disc image: it holds no valid volume descriptor." \
           "cut.iso|The disc image is cut short at block 20"; do
    file=$PWD/images/${bad%%|*}
    reason=${bad#*|}
    rm -f "$log"
    "$prog" "$file" > "out$run.txt" 2> "err$run.txt" &
    pid=$!
    waitFor "$reason" || fail "run $run ($file) did not report: $reason"
    waitFor "Plugins shutdown successfully." || fail "run $run did not end the emulation"
    stop "$run"
    grep -qF "Path: $file" "$log" || fail "run $run did not name $file"
    grep -qF "CDVD plugin failed to open" "$log" && fail "run $run blamed the CDVD plug-in"
    run=$((run + 1))
done
rm -f "$log"

# Without its BIOS the boot fails, and the BIOS error dialog shows.
rm -f "$bios"

"$prog" --usecd > out4.txt 2> err4.txt &
pid=$!
waitFor "Plugins shutdown successfully." || fail "run 4 did not end the emulation"
stop 4
grep -qF "User denied option to re-configure BIOS." "$log" || fail "run 4 showed no BIOS error dialog"
grep -qF "Plugins opened successfully." "$log" || fail "run 4 did not boot"

# The empty tray of the command line boots too, and keeps the configured disc image.
: > "$HOME/game.iso"
sed -i "s|^CurrentIso=.*|CurrentIso=$HOME/game.iso|" "$ini"
iso=$(grep "^CurrentIso=" "$ini")
[ "$iso" = "CurrentIso=$HOME/game.iso" ] || fail "the settings have no CurrentIso to keep"
rm -f "$log" # run 4's log holds the text waited for
"$prog" --nodisc > out5.txt 2> err5.txt &
pid=$!
waitFor "Plugins shutdown successfully." || fail "run 5 did not end the emulation"
stop 5
grep -qF "Plugins opened successfully." "$log" || fail "run 5 did not boot"
[ "$(grep "^CurrentIso=" "$ini")" = "$iso" ] || fail "run 5 changed the configured disc image"

# Without a display, help and a bad option answer on the standard streams and end. (With one the
# options dialog follows; the GUI tests show it.)
DISPLAY= "$prog" --help > help.txt 2> helperr.txt
rc=$?
[ "$rc" -eq 0 ] || fail "--help without a display exited with $rc"
grep -qF "Usage: " help.txt && grep -qF -- "--elf=<str>" help.txt || fail "--help printed no usage text"
DISPLAY= "$prog" --bogus > bad.txt 2> baderr.txt
rc=$?
[ "$rc" -eq 1 ] || fail "a bad option without a display exited with $rc"
grep -qF "Unknown long option 'bogus'" baderr.txt || fail "a bad option was not reported"

# A start where nothing is wrong says nothing of languages or missing icon loaders.
grep -qF "Invalid Language Identifier" err2.txt err3.txt "$log" && fail "a start warned about its language"
grep -qF "Could not load a pixbuf" err*.txt && fail "a start could not load GTK's icons"

if [ "$failed" -ne 0 ]; then
    echo "--- emuLog"; cat "$log"; echo "--- stderr"; cat err*.txt; echo "--- wizard"; cat outw.txt
fi
exit "$failed"
