# Sourced by the peer scripts: a scratch folder and the background programs, both gone when the
# script ends; check, which counts what failed in $failures; and waits for what a background
# program makes.
work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; wait "${pids[@]}" 2>/dev/null; rm -rf "$work"' EXIT

failures=0
check() { # name expected actual
  if [ "$2" != "$3" ]; then
    echo "FAIL $1: expected [$2] got [$3]"
    failures=$((failures + 1))
  fi
}
# Waits until path $1 exists.
wait_for() { for _ in $(seq 200); do [ -e "$1" ] && return 0; sleep 0.05; done; return 1; }
# The first line a background program writes to file $1 (its path, its address).
first_line() {
  for _ in $(seq 200); do
    [ -s "$1" ] && head -1 "$1" | grep -q . && { head -1 "$1"; return 0; }
    sleep 0.05
  done
  return 1
}
# A settings or configuration file from its first section on, without CRs.
settings_of() { sed -n '/^\[/,$p' "$1" | tr -d '\r'; }
