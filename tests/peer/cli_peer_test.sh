#!/usr/bin/env bash
# vantrel-cli against slaves we did not write, each on one end of a socat pty pair and answering
# at once, as simulators on a virtual pair do: a libmodbus RTU slave (peer_unit --libmodbus), Qt
# SerialBus's RTU server (peer_unit --qt) and pymodbus's serial server in RTU, ASCII and ASCII
# with lower-case hex. Behind each is the simulated unit's register image, so every answer can
# be held against vantrel-sim's.
set -uo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/peer_checks.sh"
. "$here/config_json_checks.sh"

# A pty pair: the tool on $1, the slave on $2.
pair() {
  socat pty,raw,echo=0,link="$1" pty,raw,echo=0,link="$2" 2>/dev/null &
  pids+=($!)
  wait_for "$1" && wait_for "$2"
}

# The reference: the same unit simulated by our own slave, paced at the line's speed, in
# either framing.
for framing in rtu ascii; do
  mode=()
  [ $framing = ascii ] && mode=(--ascii)
  "$bin/vantrel-sim" --model Q4200 --serial 4242424 --logger --flow 0 "${mode[@]}" \
    --link "$work/sim-$framing" >/dev/null &
  pids+=($!)
  wait_for "$work/sim-$framing"
  ref() { "$bin/vantrel-cli" --settings "$work/ref.ini" --port "$work/sim-$framing" "--$framing" "$@"; }
  ref identify >"$work/ref.identify" 2>/dev/null
  ref read-config -o "$work/ref-$framing.cvc" 2>/dev/null
  check "reference read $framing" 0 $?
done
check "reference log lists" "0	RUNTIME LIST
1	EVENT LIST
2	ALARM LIST" "$(ref log-lists 2>/dev/null)"
ref log-lists >"$work/ref.lists" 2>/dev/null

# Our own unit answering at once, as a simulator on a virtual pair does, reads the same.
"$bin/vantrel-sim" --model Q4200 --serial 4242424 --logger --flow 0 --instant \
  --link "$work/sim-instant" >/dev/null &
pids+=($!)
wait_for "$work/sim-instant"
"$bin/vantrel-cli" --settings "$work/ref.ini" --port "$work/sim-instant" \
  read-config -o "$work/instant.cvc" 2>/dev/null
check "instant read-config" "0 $(settings_of "$work/ref-rtu.cvc")" "$? $(settings_of "$work/instant.cvc")"

# One slave: $1 its name, $2 the framing option, the rest the command that serves $work/<name>.s
try_peer() {
  local name=$1 framing=$2
  shift 2
  pair "$work/$name" "$work/$name.s"
  "$@" >"$work/$name.out" 2>&1 &
  pids+=($!)
  sleep 0.5
  cli() {
    "$bin/vantrel-cli" --settings "$work/$name.ini" --port "$work/$name" "$framing" "$@"
  }

  check "$name identify" "$(cat "$work/ref.identify")" "$(cli identify 2>&1)"
  check "$name raw-read" "4242424 40 BB F8" "$(cli raw-read 165 3 2>&1)"
  out=$(cli raw-read 9000 2 2>&1)
  check "$name exception" "1 Last Result: Reading not possible (ErrorCode: 2)" \
    "$? $(echo "$out" | tail -1)"

  cli read-config -o "$work/$name.cvc" 2>"$work/$name.err"
  check "$name read-config" 0 $?
  check "$name read-config equals the simulated unit's" "$(settings_of "$work/ref-${framing#--}.cvc")" \
    "$(settings_of "$work/$name.cvc")"
  sed 's/^\(TAG *=\).*/\14711/' "$work/$name.cvc" >"$work/$name.changed.cvc"
  cli write-config "$work/$name.changed.cvc" 2>"$work/$name.err"
  check "$name write-config" "0 Status: values were written correctly to the device." \
    "$? $(tail -1 "$work/$name.err")"
  cli read-config -o "$work/$name.back.cvc" 2>/dev/null
  check "$name written TAG read back" "TAG            =4711" \
    "$(settings_of "$work/$name.back.cvc" | grep '^TAG')"
  cli diff-config "$work/$name.back.cvc" >/dev/null 2>&1
  check "$name diff-config, the same" 0 $?
  out=$(cli diff-config "$work/$name.cvc" 2>/dev/null)
  check "$name diff-config, the TAG" "1 1" "$? $(echo "$out" | grep -c 'Tagnumber')"
  # The same as data.
  check_config_json "$name"
  cli raw-write 170 3 0x12345 2>/dev/null
  check "$name raw-write" "0 74565 01 23 45" "$? $(cli raw-read 170 3 2>&1)"

  out=$(cli values 2>&1)
  check "$name values" "0 Flow rate|Total|Acc. total|Battery status|Error status" \
    "$? $(echo "$out" | cut -d: -f1 | paste -sd'|')"
  out=$(cli values --watch 0.2 --count 3 2>/dev/null)
  check "$name values --watch" "0 4" "$? $(echo "$out" | wc -l)"
  cli clear-total 2>/dev/null
  check "$name clear-total" "0 Total: 0.0 US GAL" "$? $(cli values 2>/dev/null | grep '^Total:')"

  check "$name log-lists" "$(cat "$work/ref.lists")" "$(cli log-lists 2>&1)"
  out=$(cli log-read 0 2>&1)
  check "$name log-read" "0 ## read;DATE;TIME;FLOWRATE;TOTAL|Total number of retries: 0" \
    "$? $(echo "$out" | sed -n 4p)|$(echo "$out" | tail -1)"

  out=$(cli scan --bauds 9600 --framing "${framing#--}" --addresses 1-2 2>/dev/null)
  check "$name scan" "0 9600 8N1 $(echo "${framing#--}" | tr a-z A-Z) address 1: Q4200 serial 4242424" \
    "$? $(echo "$out" | cut -d" " -f1-8)"

  # The line was taken for what it is: a virtual port, every answer heard at the first try.
  # A slave in Python on a loaded machine may take longer than the default 500 ms: the
  # time-out is long enough here that only an answer thrown away as too early can show.
  out=$(cli --timeout 3000 --log-traffic read-config 2>&1 >/dev/null)
  check "$name no answer thrown away" "0 0" \
    "$(echo "$out" | cut -f2 | grep -c '^discarded$') $(echo "$out" | cut -f2 | grep -c '^no answer$')"

  # Nobody at address 9: the log lists' report words why none was found. (Last: libmodbus's
  # slave does not hear the next request or two after one for another address.)
  out=$(cli --slave 9 --tries 1 --timeout 300 log-lists 2>&1)
  check "$name log-lists, nobody there" \
    "1 No log lists were found on the unit.|Last Result: Response Timed Out" \
    "$? $(echo "$out" | paste -sd'|')"
}

unit="$bin/peer_unit"
try_peer libmodbus --rtu "$unit" --libmodbus "$work/libmodbus.s" --logger --still
try_peer qt --rtu "$unit" --qt "$work/qt.s" --logger --still

# The search past addresses nobody answers: Qt's server at address 3 lets the requests for 1 and
# 2 go by and answers its own. (libmodbus's slave would miss it: after a request for another
# address it takes the next frame for that slave's answer.)
pair "$work/qt3" "$work/qt3.s"
"$unit" --qt "$work/qt3.s" --address 3 --still >"$work/qt3.out" 2>&1 &
pids+=($!)
sleep 0.5
out=$("$bin/vantrel-cli" --settings "$work/qt3.ini" --port "$work/qt3" --rtu \
  scan --bauds 9600 --framing rtu --addresses 1-4 2>/dev/null)
check "qt scan past silent addresses" "0 9600 8N1 RTU address 3: Q4200 serial 4242424" \
  "$? $(echo "$out" | cut -d" " -f1-8)"
pymodbus=("$here/pymodbus_slave.py" --unit "$unit")
try_peer pymodbus-rtu --rtu /usr/bin/python3 "${pymodbus[@]}" --port "$work/pymodbus-rtu.s" \
  -- --logger --still
try_peer pymodbus-ascii --ascii /usr/bin/python3 "${pymodbus[@]}" --ascii \
  --port "$work/pymodbus-ascii.s" -- --logger --still
try_peer pymodbus-lower --ascii /usr/bin/python3 "${pymodbus[@]}" --lower-hex \
  --port "$work/pymodbus-lower.s" -- --logger --still

# A unit on ASCII with seven data bits behind pymodbus's ASCII server: the configuration read
# says so (the data bits are read because the protocol just read is not RTU).
pair "$work/seven" "$work/seven.s"
/usr/bin/python3 "${pymodbus[@]}" --ascii --port "$work/seven.s" -- --ascii --data-bits 7 --still &
pids+=($!)
sleep 1
"$bin/vantrel-cli" --settings "$work/seven.ini" --port "$work/seven" --ascii --data-bits 7 \
  --timeout 3000 read-config -o "$work/seven.cvc" 2>/dev/null
check "pymodbus ASCII seven bits: read-config status" 0 $?
check "pymodbus ASCII seven bits: protocol and data bits" "2 1" \
  "$(tr -d '\r' <"$work/seven.cvc" | sed -n 's/^PROTOCOL *=//p; s/^DATABITS *=//p' | tr '\n' ' ' | sed 's/ $//')"

[ $failures -eq 0 ] && echo "all peer CLI checks passed"
exit $failures
