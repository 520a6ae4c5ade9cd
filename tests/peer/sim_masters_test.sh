#!/usr/bin/env bash
# vantrel-sim as a slave to masters we did not write:
#  a. mbpoll, the command-line Modbus master, reads and writes the simulated unit on its
#     pseudo-terminal (RTU at the line's speed, with parity and two stop bits) and behind its
#     Modbus TCP gateway (the manual page's example); a function the unit does not know (6,
#     write single register) is refused with exception 1, and the unit answers the next
#     request as before; a master at another speed is not heard;
#  b. pymodbus's serial client, in ASCII and in RTU: the same reads, writes and refusal;
#  c. Qt SerialBus's RTU client on the pseudo-terminal and its Modbus TCP client through the
#     gateway: the same.
set -uo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/peer_checks.sh"

# The values mbpoll printed, one "[ref]=value" a register, on one line.
values() { sed -n 's/^\[\([0-9]*\)\]:[[:space:]]*\([0-9-]*\).*/[\1]=\2/p' | tr '\n' ' ' | sed 's/ $//'; }
# mbpoll once (-1) with a short time-out, the rest its options.
poll() { timeout 20 mbpoll -1 -t 4 -o 1 "$@" 2>&1; }

# Serial number 1234567 = 18 * 65536 + 54919 in registers 165 and 166 (mbpoll counts from 1).
serial_regs="[166]=18 [167]=54919"

echo "== RTU on the pseudo-terminal"
for line in "9600 N 1" "19200 E 1" "38400 O 2"; do
  read -r baud parity stop <<<"$line"
  "$bin/vantrel-sim" --model Q4200 --serial 1234567 --baud "$baud" --parity "$parity" \
    --stop-bits "$stop" >"$work/sim-$baud" 2>&1 &
  pids+=($!)
  sim=$!
  port=$(first_line "$work/sim-$baud") || { echo "FAIL vantrel-sim at $baud did not start"; failures=$((failures + 1)); continue; }
  case $parity in N) p=none ;; E) p=even ;; O) p=odd ;; esac
  serial=(-m rtu -b "$baud" -P "$p" -s "$stop" -a 1)
  check "read at $baud $parity$stop" "$serial_regs" "$(poll "${serial[@]}" -r 166 -c 2 "$port" | values)"
  # A write (function 16, two registers) and the value read back: the tag number.
  out=$(poll "${serial[@]}" -r 171 "$port" 0 4711)
  check "write at $baud $parity$stop" "1" "$(grep -c 'Written 2 references' <<<"$out")"
  check "tag read back at $baud $parity$stop" "[171]=0 [172]=4711" \
    "$(poll "${serial[@]}" -r 171 -c 2 "$port" | values)"
  kill $sim 2>/dev/null
  wait $sim 2>/dev/null
done

echo "== a function the unit does not know"
"$bin/vantrel-sim" --model Q4200 --serial 1234567 >"$work/sim-f6" 2>&1 &
pids+=($!)
port=$(first_line "$work/sim-f6")
out=$(poll -m rtu -b 9600 -P none -a 1 -r 171 "$port" 12)
check "function 6 refused" "1" "$(grep -ci 'illegal function' <<<"$out")"
check "answers after the refusal" "$serial_regs" "$(poll -m rtu -b 9600 -P none -a 1 -r 166 -c 2 "$port" | values)"
# A master at another speed is not heard, as on a real line.
check "another speed unheard" "1" \
  "$(poll -m rtu -b 19200 -P none -a 1 -r 166 -c 2 "$port" | grep -ci 'timed out')"

echo "== behind the Modbus TCP gateway"
"$bin/vantrel-sim" --model Q4200 --serial 1234567 --modbus-tcp 0 >"$work/gateway" 2>&1 &
pids+=($!)
address=$(first_line "$work/gateway")
tcp=(-m tcp -a 1 -p "${address##*:}")
check "read over Modbus TCP" "$serial_regs" "$(poll "${tcp[@]}" -r 166 -c 2 127.0.0.1 | values)"
out=$(poll "${tcp[@]}" -r 171 127.0.0.1 0 815)
check "write over Modbus TCP" "1" "$(grep -c 'Written 2 references' <<<"$out")"
check "read back over Modbus TCP" "[171]=0 [172]=815" "$(poll "${tcp[@]}" -r 171 -c 2 127.0.0.1 | values)"
# Unit id 255 (a gateway's own) reaches the unit too.
check "unit id 255" "$serial_regs" "$(poll -m tcp -a 255 -p "${address##*:}" -r 166 -c 2 127.0.0.1 | values)"

echo "== pymodbus's serial client"
for framing in ascii rtu; do
  mode=()
  [ $framing = ascii ] && mode=(--ascii)
  "$bin/vantrel-sim" --model Q4200 --serial 1234567 "${mode[@]}" >"$work/py-$framing" 2>&1 &
  pids+=($!)
  port=$(first_line "$work/py-$framing")
  out=$(timeout 60 /usr/bin/python3 "$here/pymodbus_master.py" "$port" $framing read:165:2 \
    write:170:0,4711 read:170:2 single:170:5 read:165:2 | tr '\n' '|')
  check "pymodbus $framing" "18 54919|written|0 4711|exception 1|18 54919|" "$out"
done

echo "== Qt SerialBus's clients"
"$bin/vantrel-sim" --model Q4200 --serial 1234567 >"$work/qt-rtu" 2>&1 &
pids+=($!)
port=$(first_line "$work/qt-rtu")
out=$(timeout 60 "$bin/qt_master" "$port" 9600 read:165:2 write:170:0,4711 read:170:2 \
  single:170:5 read:165:2 | tr '\n' '|')
check "Qt RTU client" "18 54919|written|0 4711|exception 1|18 54919|" "$out"
# Qt's Modbus TCP client through the gateway above, unit ids 1 and 255.
out=$(timeout 60 "$bin/qt_master" "tcp:127.0.0.1:${address##*:}" 1 read:165:2 write:170:0,815 \
  read:170:2 single:170:5 read:165:2 | tr '\n' '|')
check "Qt Modbus TCP client" "18 54919|written|0 815|exception 1|18 54919|" "$out"
check "Qt Modbus TCP client, unit id 255" "18 54919" \
  "$(timeout 60 "$bin/qt_master" "tcp:127.0.0.1:${address##*:}" 255 read:165:2)"

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks of the simulated unit under other masters passed"
