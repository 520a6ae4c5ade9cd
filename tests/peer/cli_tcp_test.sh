#!/usr/bin/env bash
# vantrel-cli over the network, on the loopback, mostly against servers we did not write:
#  a. Modbus TCP (--modbus-tcp): pymodbus's and Qt SerialBus's TCP servers; vantrel-sim's own
#     gateway;
#  b. the line's frames through a TCP port (--tcp): pymodbus's TCP server with its RTU and
#     ASCII framers, the simulated unit's pty behind socat as a serial device server, and
#     vantrel-sim's own raw port;
#  c. connections that fail: refused, never answered, closed in the middle of a read.
# Behind pymodbus and Qt is the simulated unit's register image (peer_unit --backend, --qt-tcp),
# so every answer can be held against what the same verb gives against vantrel-sim on a pty.
set -uo pipefail
bin=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/peer_checks.sh"
. "$here/config_json_checks.sh"
section() { echo "== $*"; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }
# A loopback port nobody listens on at the moment.
free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
# Waits until something accepts connections on the loopback's port $1.
wait_port() {
  for _ in $(seq 200); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.05
  done
  return 1
}

unit="$bin/peer_unit"
# pymodbus's TCP server on the loopback's port $1, the rest its options; its pid in $server.
pymodbus_tcp() {
  local port=$1
  shift
  /usr/bin/python3 "$here/pymodbus_slave.py" --tcp "$port" --unit "$unit" "$@" \
    >"$work/pymodbus-$port.out" 2>&1 &
  server=$!
  pids+=($server)
  wait_port "$port" || echo "FAIL pymodbus's TCP server on port $port did not start"
}

# A gateway that drops the connection in the middle of a read: it passes connections through
# to the loopback's port UPSTREAM and, on the first of them, closes both sides when request
# DROP+1 comes (not passed on). The connections after it are passed through whole. Prints the
# port it listens on.
cat >"$work/dropper.py" <<'EOF'
import socket, sys, threading
upstream, drop = int(sys.argv[1]), int(sys.argv[2])
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(4)
print(listener.getsockname()[1], flush=True)

def close(*sockets):
    for s in sockets:
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        s.close()

def answers(up, client):
    try:
        while data := up.recv(4096):
            client.sendall(data)
    except OSError:
        pass

def serve(client, limit):
    up = socket.create_connection(("127.0.0.1", upstream))
    threading.Thread(target=answers, args=(up, client), daemon=True).start()
    requests = 0
    try:
        while data := client.recv(4096):  # a request a segment: the master waits for answers
            requests += 1
            if limit is not None and requests > limit:
                break
            up.sendall(data)
    except OSError:
        pass
    close(client, up)

first = True
while True:
    client, _ = listener.accept()
    threading.Thread(target=serve, args=(client, drop if first else None), daemon=True).start()
    first = False
EOF

# A host that never answers a connection: a listener on the loopback that accepts nothing,
# its queue filled, so that the kernel lets further connection requests go unanswered.
cat >"$work/blackhole.py" <<'EOF'
import socket, time
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(0)
port = listener.getsockname()[1]
held = []
for _ in range(3):
    s = socket.socket()
    s.setblocking(False)
    try:
        s.connect(("127.0.0.1", port))
    except BlockingIOError:
        pass
    held.append(s)
time.sleep(0.3)
print(port, flush=True)
time.sleep(3600)
EOF

# The reference: the same unit simulated by our own slave on a pty, in either framing.
section "reference: the simulated unit on a pty"
for framing in rtu ascii; do
  mode=()
  [ $framing = ascii ] && mode=(--ascii)
  "$bin/vantrel-sim" --model Q4200 --serial 4242424 --logger --flow 0 --instant "${mode[@]}" \
    --link "$work/sim-$framing" >/dev/null &
  pids+=($!)
  wait_for "$work/sim-$framing"
  ref() { "$bin/vantrel-cli" --settings "$work/ref.ini" --port "$work/sim-$framing" "--$framing" "$@"; }
  ref identify >"$work/ref-$framing.identify" 2>/dev/null
  check "reference identify $framing" 0 $?
  ref read-config -o "$work/ref-$framing.cvc" 2>/dev/null
  check "reference read $framing" 0 $?
  ref values >"$work/ref.values" 2>/dev/null
done
ref log-lists >"$work/ref.lists" 2>/dev/null
check "reference log lists" "0	RUNTIME LIST
1	EVENT LIST
2	ALARM LIST" "$(cat "$work/ref.lists")"

# The tool led to the server of the moment: its options in target, its settings file in ini.
target=()
ini=$work/settings.ini
cli() { "$bin/vantrel-cli" --settings "$ini" "${target[@]}" "$@"; }
towards() { ini=$work/$1.ini; shift; target=("$@"); }

# Every verb against one server: $1 its name, $2 the framing of the reference, the rest the
# options that lead the tool to it.
all_verbs() {
  local name=$1 framing=$2 out
  shift 2
  towards "$name" "$@"

  out=$(cli identify 2>&1)
  check "$name identify" "0 $(cat "$work/ref-$framing.identify")" "$? $out"
  check "$name raw-read" "4242424 40 BB F8" "$(cli raw-read 165 3 2>&1)"
  out=$(cli raw-read 9000 2 2>&1)
  check "$name exception" "1 Last Result: Reading not possible (ErrorCode: 2)" \
    "$? $(echo "$out" | tail -1)"

  cli read-config -o "$work/$name.cvc" 2>"$work/$name.err"
  check "$name read-config" 0 $?
  check "$name read-config equals the simulated unit's" "$(settings_of "$work/ref-$framing.cvc")" \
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
  check "$name values" "0 $(cat "$work/ref.values")" "$? $out"
  out=$(cli values --watch 0.2 --count 3 2>/dev/null)
  check "$name values --watch" "0 4" "$? $(echo "$out" | wc -l)"
  cli clear-total 2>/dev/null
  check "$name clear-total" "0 Total: 0.0 US GAL" "$? $(cli values 2>/dev/null | grep '^Total:')"

  check "$name log-lists" "$(cat "$work/ref.lists")" "$(cli log-lists 2>&1)"
  out=$(cli log-read 0 2>&1)
  check "$name log-read" "0 ## read;DATE;TIME;FLOWRATE;TOTAL|Total number of retries: 0" \
    "$? $(echo "$out" | sed -n 4p)|$(echo "$out" | tail -1)"

  # Every answer heard at the first try.
  out=$(cli --log-traffic read-config 2>&1 >/dev/null)
  check "$name no answer thrown away" "0 0" \
    "$(echo "$out" | cut -f2 | grep -c '^discarded$') $(echo "$out" | cut -f2 | grep -c '^no answer$')"
}

# ---------------------------------------------------------------------------------------------
section "a. Modbus TCP: pymodbus's TCP server (MBAP)"
mbap_port=$(free_port)
pymodbus_tcp "$mbap_port" --mbap -- --logger --still
all_verbs modbus-tcp rtu --modbus-tcp "127.0.0.1:$mbap_port" --slave 1

# Over Modbus TCP the search goes through the unit identifiers only. pymodbus stays silent for
# a unit identifier it does not serve, as a gateway with nothing at that address does.
out=$(cli scan --addresses 1-5 2>/dev/null)
check "modbus-tcp scan, unit 1" "0 Modbus TCP unit 1: Q4200 serial 4242424 version 03:01:05" \
  "$? $out"
unit3_port=$(free_port)
pymodbus_tcp "$unit3_port" --mbap --address 3 -- --logger --still
towards unit3 --modbus-tcp "127.0.0.1:$unit3_port"
out=$(cli scan --addresses 1-5 2>/dev/null)
check "modbus-tcp scan, unit 3" "0 Modbus TCP unit 3: Q4200 serial 4242424 version 03:01:05" \
  "$? $out"
out=$(cli scan --addresses 1-2 2>&1)
check "modbus-tcp scan, none" "1 No unit found." "$? $out"
out=$(cli --slave 3 identify 2>&1)
check "modbus-tcp --slave 3 identify" "0 $(cat "$work/ref-rtu.identify")" "$? $out"
out=$(cli --slave 2 --tries 1 --timeout 100 raw-read 165 3 2>&1)
check "modbus-tcp unit 2, nobody there" "1 Last Result: Response Timed Out" \
  "$? $(echo "$out" | tail -1)"
out=$(cli --slave 2 --tries 1 --timeout 100 log-lists 2>&1)
check "modbus-tcp log-lists, nobody there" \
  "1 No log lists were found on the unit.|Last Result: Response Timed Out" \
  "$? $(echo "$out" | paste -sd'|')"
# The port left out: 502 (nobody listens there on the loopback).
out=$("$bin/vantrel-cli" --settings "$work/modbus-tcp.ini" --modbus-tcp 127.0.0.1 identify 2>&1)
check "modbus-tcp default port 502" "1 1" "$? $(echo "$out" | grep -c '127.0.0.1:502 ')"

section "a. Modbus TCP: Qt SerialBus's TCP server"
qt_port=$(free_port)
"$unit" --qt-tcp "$qt_port" --logger --still >"$work/qt-tcp.out" 2>&1 &
pids+=($!)
wait_port "$qt_port" || echo "FAIL Qt's TCP server on port $qt_port did not start"
all_verbs qt-modbus-tcp rtu --modbus-tcp "127.0.0.1:$qt_port" --slave 1

# ---------------------------------------------------------------------------------------------
section "b. RTU over TCP: pymodbus's TCP server with its RTU framer"
rtu_port=$(free_port)
pymodbus_tcp "$rtu_port" -- --logger --still
all_verbs rtu-over-tcp rtu --tcp "127.0.0.1:$rtu_port" --rtu
out=$(cli scan --addresses 1-2 2>/dev/null)
check "rtu-over-tcp scan" "0 RTU over TCP address 1: Q4200 serial 4242424 version 03:01:05" \
  "$? $out"

section "b. ASCII over TCP: pymodbus's TCP server with its ASCII framer"
ascii_port=$(free_port)
pymodbus_tcp "$ascii_port" --ascii -- --logger --still
towards ascii-over-tcp --tcp "127.0.0.1:$ascii_port" --ascii
out=$(cli identify 2>&1)
check "ascii-over-tcp identify" "0 $(cat "$work/ref-ascii.identify")" "$? $out"
cli read-config -o "$work/ascii-over-tcp.cvc" 2>/dev/null
check "ascii-over-tcp read-config" "0 $(settings_of "$work/ref-ascii.cvc")" \
  "$? $(settings_of "$work/ascii-over-tcp.cvc")"

section "b. RTU over TCP: the simulated unit's pty behind socat"
"$bin/vantrel-sim" --model Q4200 --serial 4242424 --logger --flow 0 --instant \
  --link "$work/sim-socat" >/dev/null &
pids+=($!)
wait_for "$work/sim-socat"
socat_port=$(free_port)
# A connection each run of the tool, each opening the pty anew (fork). One at a time, and each
# ended as soon as the tool closes its end (-t 0): socat's child otherwise lingers half a
# second on the pty and takes the answers meant for the next connection.
socat -t 0 "TCP-LISTEN:$socat_port,bind=127.0.0.1,reuseaddr,fork,max-children=1" \
  "FILE:$work/sim-socat,raw,echo=0" 2>"$work/socat.err" &
pids+=($!)
wait_port "$socat_port"
towards socat --tcp "127.0.0.1:$socat_port" --rtu
out=$(cli identify 2>&1)
check "socat identify" "0 $(cat "$work/ref-rtu.identify")" "$? $out"
cli read-config -o "$work/socat.cvc" 2>/dev/null
check "socat read-config" "0 $(settings_of "$work/ref-rtu.cvc")" "$? $(settings_of "$work/socat.cvc")"
out=$(cli values 2>&1)
check "socat values" "0 $(cat "$work/ref.values")" "$? $out"


# The simulated unit's own TCP ports: the raw port of a serial device server (--tcp 0) and a
# Modbus TCP gateway with the unit behind it (--modbus-tcp 0). Each prints 127.0.0.1:PORT.
# $1 a name, the rest vantrel-sim's options; the address in $address.
sim_tcp() {
  local name=$1
  shift
  "$bin/vantrel-sim" --model Q4200 --serial 4242424 --logger --flow 0 --instant "$@" \
    >"$work/$name.address" 2>"$work/$name.sim.err" &
  pids+=($!)
  address=$(first_line "$work/$name.address") ||
    echo "FAIL vantrel-sim $* printed no address: $(cat "$work/$name.sim.err")"
}

section "b. RTU over TCP: vantrel-sim's raw TCP port"
sim_tcp sim-raw --tcp 0
towards sim-raw --tcp "$address" --rtu
out=$(cli identify 2>&1)
check "sim-raw identify" "0 $(cat "$work/ref-rtu.identify")" "$? $out"
cli read-config -o "$work/sim-raw.cvc" 2>/dev/null
check "sim-raw read-config" "0 $(settings_of "$work/ref-rtu.cvc")" "$? $(settings_of "$work/sim-raw.cvc")"

section "a. Modbus TCP: vantrel-sim's gateway"
sim_tcp sim-gateway --modbus-tcp 0
towards sim-gateway --modbus-tcp "$address"
out=$(cli identify 2>&1)
check "sim-gateway identify" "0 $(cat "$work/ref-rtu.identify")" "$? $out"
cli read-config -o "$work/sim-gateway.cvc" 2>/dev/null
check "sim-gateway read-config" "0 $(settings_of "$work/ref-rtu.cvc")" \
  "$? $(settings_of "$work/sim-gateway.cvc")"
out=$(cli values 2>&1)
check "sim-gateway values" "0 $(cat "$work/ref.values")" "$? $out"
# Nothing at unit 9 behind the gateway: it answers exception 11 (the target did not respond),
# which the tool takes for the unit's silence.
out=$(cli --slave 9 --tries 1 --log-traffic raw-read 165 3 2>&1)
check "sim-gateway unit 9, nobody there" "1 1 Last Result: Response Timed Out" \
  "$? $(echo "$out" | grep -c 'exception 11') $(echo "$out" | tail -1)"

# A gateway that sends a stale reply (an earlier transaction's) before the answer now and
# then: the stale ones are put aside by their transaction identifier and the read is whole.
sim_tcp sim-stale --modbus-tcp 0 --fault stale-reply --fault-rate 0.3
towards sim-stale --modbus-tcp "$address"
cli --log-traffic read-config -o "$work/sim-stale.cvc" 2>"$work/sim-stale.err"
check "sim-gateway stale replies, read-config" "0 $(settings_of "$work/ref-rtu.cvc")" \
  "$? $(settings_of "$work/sim-stale.cvc")"
stale=$(grep -c 'a stale one' "$work/sim-stale.err")
[ "$stale" -gt 0 ] || check "sim-gateway stale replies put aside" "some" "$stale"
check "sim-gateway stale replies, every request answered once" \
  "$(grep -c '	request	' "$work/sim-stale.err")" "$(grep -c '	answer	' "$work/sim-stale.err")"

# ---------------------------------------------------------------------------------------------
# A failed connection: exit 1, one line on standard error naming the host and port, nothing on
# standard output, within the time given. $1 the name, $2 the longest it may take in ms, $3
# the message (an extended regular expression for the whole line, after "vantrel-cli: "), $4
# host:port, the rest the options and the verb.
connect_fails() {
  local name=$1 limit=$2 message=$3 where=$4
  shift 4
  local t0 status elapsed
  t0=$(now_ms)
  "$bin/vantrel-cli" --settings "$work/fail.ini" "$@" >"$work/fail.out" 2>"$work/fail.err"
  status=$?
  elapsed=$(($(now_ms) - t0))
  check "$name: exit status" 1 $status
  [ "$elapsed" -le "$limit" ] || check "$name: ends within $limit ms" "<= $limit" "$elapsed ms"
  check "$name: nothing on standard output" "" "$(cat "$work/fail.out")"
  check "$name: one line on standard error" 1 "$(grep -c . "$work/fail.err")"
  grep -Eqx "vantrel-cli: ($message)" "$work/fail.err" ||
    check "$name: the message" "vantrel-cli: $message" "$(cat "$work/fail.err")"
  grep -Fq "$where" "$work/fail.err" ||
    check "$name: the message names $where" "$where" "$(cat "$work/fail.err")"
  echo "   $name ($elapsed ms): $(paste -sd'|' "$work/fail.err")"
}
refused='The connection to [^ ]+ was refused: nothing listens on that port, or the gateway turned it away\.'
no_answer='[^ ]+ did not answer the connection within 3 seconds\. Check the address, the network and the gateway.s power\.'
no_route='[^ ]+ cannot be reached: there is no route to it from this computer\.'

section "c. connections that fail"
nobody=$(free_port)
connect_fails "refused, Modbus TCP" 2000 "$refused" "127.0.0.1:$nobody" \
  --modbus-tcp "127.0.0.1:$nobody" identify
connect_fails "refused, RTU over TCP" 2000 "$refused" "127.0.0.1:$nobody" \
  --tcp "127.0.0.1:$nobody" --rtu read-config

/usr/bin/python3 "$work/blackhole.py" >"$work/blackhole.port" &
pids+=($!)
hole=$(first_line "$work/blackhole.port")
# The connect time-out is 3 s; a second's margin.
connect_fails "never answered" 4000 "$no_answer" "127.0.0.1:$hole" \
  --modbus-tcp "127.0.0.1:$hole" identify
# TEST-NET-1: nothing there. Depending on the machine's network the connection times out,
# finds no route or is refused (by a gateway that holds the address).
connect_fails "TEST-NET-1" 4000 "$no_answer|$no_route|$refused" "192.0.2.1:502" \
  --modbus-tcp 192.0.2.1 identify

# A connection dropped in the middle of read-config: exit 1, the reason once, the file it was
# to write left as it was and nothing else left beside it. $1 the name, the rest the options
# and the verb.
dropped_read() {
  local name=$1
  shift
  local t0 status elapsed where
  mkdir -p "$work/$name.out"
  echo "a configuration read before" >"$work/$name.out/unit.cvc"
  cp "$work/$name.out/unit.cvc" "$work/$name.before"
  t0=$(now_ms)
  "$bin/vantrel-cli" --settings "$work/$name.ini" "$@" read-config -o "$work/$name.out/unit.cvc" \
    >"$work/$name.stdout" 2>"$work/$name.err"
  status=$?
  elapsed=$(($(now_ms) - t0))
  where=$(echo "$*" | grep -Eo '127\.0\.0\.1:[0-9]+')
  check "$name: exit status" 1 $status
  [ "$elapsed" -le 3000 ] || check "$name: ends within 3000 ms" "<= 3000" "$elapsed ms"
  check "$name: nothing on standard output" "" "$(cat "$work/$name.stdout")"
  check "$name: the reason, once" \
    "The connection to $where has been closed. Check the gateway and the network, then Port Setup." \
    "$(grep 'closed' "$work/$name.err")"
  check "$name: the last line" \
    "read-config: failed, the configuration was not read and nothing was saved." \
    "$(tail -1 "$work/$name.err")"
  cmp -s "$work/$name.before" "$work/$name.out/unit.cvc"
  check "$name: the file left as it was" 0 $?
  check "$name: nothing else left in its folder" "unit.cvc" "$(ls -A "$work/$name.out")"
  echo "   $name ($elapsed ms): $(grep -v -e '^Progress' -e '^Status' "$work/$name.err" | paste -sd'|')"
}

# Through a gateway of our own making that closes the first connection half-way through
# read-config and passes the later ones whole: the next run connects again and reads the unit.
# $1 the name, $2 the server's port, the rest the options, the gateway's address as @GATEWAY@.
drop_mid_read() {
  local name=$1 upstream=$2
  shift 2
  local requests gateway
  requests=$("$bin/vantrel-cli" --settings "$work/$name.ini" "${@//@GATEWAY@/127.0.0.1:$upstream}" \
    --log-traffic read-config 2>&1 >/dev/null | cut -f2 | grep -c '^request$')
  /usr/bin/python3 "$work/dropper.py" "$upstream" $((requests / 2)) >"$work/$name.port" &
  pids+=($!)
  gateway=$(first_line "$work/$name.port")
  echo "   $name: closed at request $((requests / 2 + 1)) of $requests"
  dropped_read "$name" "${@//@GATEWAY@/127.0.0.1:$gateway}"
  "$bin/vantrel-cli" --settings "$work/$name.ini" "${@//@GATEWAY@/127.0.0.1:$gateway}" \
    read-config -o "$work/$name.out/unit.cvc" 2>/dev/null
  check "$name: the next run reads the unit" "0 $(settings_of "$work/ref-rtu.cvc")" \
    "$? $(settings_of "$work/$name.out/unit.cvc")"
}

drop_port=$(free_port)
pymodbus_tcp "$drop_port" --mbap -- --logger --still
drop_mid_read drop-modbus-tcp "$drop_port" --modbus-tcp @GATEWAY@ --slave 1
drop_rtu_port=$(free_port)
pymodbus_tcp "$drop_rtu_port" -- --logger --still
drop_mid_read drop-rtu-over-tcp "$drop_rtu_port" --tcp @GATEWAY@ --rtu

# vantrel-sim's gateway closing the connection instead of answering, a request in five at
# random: read-config fails as above, and the runs after it connect again (a single read
# gets through within a few runs).
sim_tcp sim-drop --modbus-tcp 0 --fault drop-connection --fault-rate 0.2
dropped_read sim-drop --modbus-tcp "$address"
runs=0
until "$bin/vantrel-cli" --settings "$work/sim-drop.ini" --modbus-tcp "$address" \
  raw-read 165 3 >"$work/sim-drop.read" 2>"$work/sim-drop.err"; do
  runs=$((runs + 1))
  grep -q 'has been closed' "$work/sim-drop.err" ||
    check "sim-drop: a run after, connected" "has been closed" "$(cat "$work/sim-drop.err")"
  [ $runs -lt 10 ] || break
done
check "sim-drop: a run after reads the unit" "4242424 40 BB F8" "$(cat "$work/sim-drop.read")"

[ $failures -eq 0 ] && echo "all CLI checks over TCP passed"
exit $failures
