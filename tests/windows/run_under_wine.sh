#!/usr/bin/env bash
# The Windows build under Wine: the core's tests and the Windows host layer's, then
# vantrel-cli.exe against the simulated unit on COM ports that Wine maps onto the unit's
# pseudo-terminals, compared with the Linux tool on the same unit.
#   run_under_wine.sh WINDOWS_BIN LINUX_BIN
# WINDOWS_BIN holds the .exe files (build-windows/bin), LINUX_BIN vantrel-sim and vantrel-cli.
set -uo pipefail
winbin=$(cd "$1" && pwd)
linbin=$(cd "$2" && pwd)
work=$(mktemp -d)
export WINEPREFIX=${VANTREL_WINEPREFIX:-$work/wine}
export WINEDEBUG=-all
# No Mono or Gecko: nothing here is .NET or HTML, and their installers would ask.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
sims=()
cleanup() {
  kill "${sims[@]}" 2>/dev/null
  wait "${sims[@]}" 2>/dev/null
  wineserver -k >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
check() { # name expected actual
  if [ "$2" != "$3" ]; then
    echo "FAIL $1:"
    echo "  expected [$2]"
    echo "  got      [$3]"
    failures=$((failures + 1))
  else
    echo "ok   $1"
  fi
}

echo "== a Wine prefix"
# A new prefix is set up in the background after wineboot returns (the device manager maps
# the system's serial ports then, the serial-port map with them): everything waits for that.
wineserver -k >/dev/null 2>&1 # a server of an earlier run would never end
[ -d "$WINEPREFIX/dosdevices" ] || wineboot -i >/dev/null 2>&1
wineserver -w
# One server for the whole run: the serial-port map is volatile and lives in it.
wineserver -p >/dev/null 2>&1
wine cmd /c ver >/dev/null 2>&1

# A unit on COM5 for the command-line tool, one on COM12 for the host layer's own tests
# (a port of two digits opens only by its \\.\ name), one refusing a parameter on COM7.
start_sim() { # link, then vantrel-sim's options
  local link=$1
  shift
  "$linbin/vantrel-sim" "$@" --link "$link" >"$link.out" 2>&1 &
  sims+=($!)
  for _ in $(seq 100); do [ -e "$link" ] && break; sleep 0.05; done
}
map_port() { # COMn link
  local n=${1#COM}
  ln -sfn "$2" "$WINEPREFIX/dosdevices/com$n"
  wine reg add 'HKLM\HARDWARE\DEVICEMAP\SERIALCOMM' /v "\\Device\\VantrelSim$n" /t REG_SZ \
    /d "$1" /f >/dev/null 2>&1
}
start_sim "$work/port5" --model Q4200 --serial 4242424 --flow 5000
start_sim "$work/port12" --model R212-P --serial 54321
start_sim "$work/port7" --model Q4200 --serial 4242 --fault exception --fault-register 14
# And one whose port goes away in the middle of a read, as a pulled USB converter's does.
start_sim "$work/port9" --model Q4200 --serial 4243 --fault disconnect --fault-register 14 \
  --fault-delay 3000
map_port COM5 "$work/port5"
map_port COM12 "$work/port12"
map_port COM7 "$work/port7"
map_port COM9 "$work/port9"

echo "== the core's tests and the host layer's"
for test in core_tests win32_tests; do
  if ! (cd "$work" && VANTREL_TEST_PORT=COM12 wine "$winbin/$test.exe" --gtest_brief=1 \
      >"$work/$test.log" 2>&1); then
    cat "$work/$test.log"
    echo "FAIL $test"
    failures=$((failures + 1))
  else
    echo "ok   $test: $(grep -E '^\[  PASSED' "$work/$test.log") \
$(grep -cE '^\[  SKIPPED \]' "$work/$test.log") skipped"
  fi
done

echo "== vantrel-cli.exe against the simulated unit"
# A portable copy: a folder of its own that it may write, its files beside it.
mkdir -p "$work/portable"
cp "$winbin/vantrel-cli.exe" "$work/portable/"
win() { (cd "$work/portable" && wine vantrel-cli.exe "$@" 2>&1 | tr -d '\r'); }
lin() { "$linbin/vantrel-cli" --settings "$work/linux.ini" "$@" 2>&1; }

ports=$(win ports)
check "ports: COM5 from the serial-port map" "COM5	\\\\.\\COM5	\\Device\\VantrelSim5" \
  "$(echo "$ports" | grep '^COM5	')"
check "ports: COM12 too" "COM12	\\\\.\\COM12	\\Device\\VantrelSim12" \
  "$(echo "$ports" | grep '^COM12	')"

check "identify as on Linux" "$(lin --port "$work/port5" identify)" "$(win --port COM5 identify)"
check "identify on COM12" "$(lin --port "$work/port12" identify)" "$(win --port com12 identify)"
check "log lists as on Linux" "$(lin --port "$work/port5" log-lists)" \
  "$(win --port COM5 log-lists)"

# The configuration file without its date line, which says when it was read.
undated() { tr -d '\r' <"$1" | grep -v '^Date: '; }
win --port COM5 read-config -o win.cvc >/dev/null
lin --port "$work/port5" read-config -o "$work/linux.cvc" >/dev/null
check "read-config as on Linux" "$(undated "$work/linux.cvc")" "$(undated "$work/portable/win.cvc")"
check "read-config wrote a file" "yes" "$([ -s "$work/portable/win.cvc" ] && echo yes || echo no)"
# A file name outside the code page, from the command line to the disk.
win --port COM5 read-config -o "Zähler № 7.cvc" >/dev/null
check "a file name outside the code page" "$(undated "$work/portable/win.cvc")" \
  "$(undated "$work/portable/Zähler № 7.cvc")"

# A write with its check: one value changed in the file, written from Windows, read back
# on Linux.
sed -i 's/^TAG\( *\)=.*/TAG\1=4711/' "$work/portable/win.cvc"
check "the file changed" "1" "$(grep -c '^TAG *=4711' "$work/portable/win.cvc")"
out=$(win --port COM5 write-config win.cvc); status=$?
check "write-config status" 0 $status
lin --port "$work/port5" read-config -o "$work/after.cvc" >/dev/null
check "written value read back on Linux" "$(undated "$work/portable/win.cvc" | grep '^TAG')" \
  "$(undated "$work/after.cvc" | grep '^TAG')"
# And the unit as the Linux tool leaves it after writing the same file.
lin --port "$work/port5" write-config "$work/portable/win.cvc" >/dev/null
lin --port "$work/port5" read-config -o "$work/after-linux.cvc" >/dev/null
check "the unit as the Linux tool's write leaves it" "$(undated "$work/after-linux.cvc")" \
  "$(undated "$work/after.cvc")"

check "raw-write" "" "$(win --port COM5 raw-write 170 3 0x12345)"
check "raw-read" "74565 01 23 45" "$(win --port COM5 raw-read 170 3)"
check "exception as on Linux" "$(lin --port "$work/port5" raw-read 9000 2)" \
  "$(win --port COM5 raw-read 9000 2)"
check "silent unit as on Linux" "$(lin --port "$work/port5" --slave 9 --tries 1 --timeout 50 identify)" \
  "$(win --port COM5 --slave 9 --tries 1 --timeout 50 identify)"
check "absent port" "vantrel-cli: unable to open COM231: COM231 is not present (is the converter plugged in?)." \
  "$(win --port COM231 identify | head -1)"
check "scan finds the unit" "9600 8N1 RTU address 1: Q4200 serial 4242424 version 03:01:05" \
  "$(win --port COM5 scan --bauds 9600 --framing rtu --addresses 1-2)"

out=$(win --port COM9 read-config -o pulled.cvc); status=$?
check "a pulled converter: status" 1 $status
check "a pulled converter: the one message" \
  "The port COM9 has gone away. Check the converter's cable, then Port Setup." \
  "$(echo "$out" | grep 'has gone away')"

# An installed copy (the uninstaller beside it) keeps its logs in %LOCALAPPDATA%\Vantrel.
mkdir -p "$work/installed"
cp "$winbin/vantrel-cli.exe" "$work/installed/"
echo MZ >"$work/installed/Uninstall.exe"
local_app=$(wine cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r')
local_unix=$(winepath -u "$local_app\\Vantrel" 2>/dev/null)
out=$(cd "$work/installed" && wine vantrel-cli.exe --port COM7 read-config -o faulty.cvc 2>&1 | tr -d '\r')
readlog=$(ls "$local_unix"/ReadLog*.txt 2>/dev/null | head -1)
check "installed copy: ReadLog in %LOCALAPPDATA%\\Vantrel" "yes" "$([ -n "$readlog" ] && echo yes || echo no)"
check "installed copy: named in the last line" "1" \
  "$(echo "$out" | tail -1 | grep -c "Please check the ReadLog: $(echo "$local_app" | sed 's/\\/\\\\/g')\\\\Vantrel\\\\ReadLog")"
check "installed copy: nothing beside the program" "" "$(ls "$work/installed" | grep -v -e '^vantrel-cli.exe$' -e '^Uninstall.exe$')"

[ $failures -eq 0 ] && echo "== all Windows checks passed under Wine"
exit $failures
