# Sourced by the peer scripts: the configuration as data, against a slave we did not write.
# Uses the caller's cli and peer_checks.sh (check, settings_of, $work).

# $1 the slave's name. $work/$1.cvc differs from the unit in the TAG alone; $work/$1.back.cvc
# is what the unit holds. diff-config --json names where the file holds the difference, and
# read-config --json gives every value the file read back holds.
check_config_json() {
  local name=$1
  check "$name diff-config --json key" "OTHERS/TAG" \
    "$(cli --json diff-config "$work/$name.cvc" 2>/dev/null |
      python3 -c 'import json, sys; print(" ".join(d["key"] for d in json.load(sys.stdin)["differences"]))')"
  check "$name read-config --json equals the file" "$(($(settings_of "$work/$name.back.cvc" | grep -c '=') - 1))" \
    "$(cli --json read-config 2>/dev/null | python3 -c '
import json, sys
d = json.load(sys.stdin)
lines = [l.rstrip("\r\n") for l in open(sys.argv[1], encoding="latin-1")]
section, found = "", {}
for l in lines:
    if l.startswith("["): section = l.strip("[]")
    elif "=" in l and section != "MODEL": k, v = l.split("=", 1); found[section + "/" + k.strip()] = v
print(sum(found.get(k) == v for k, v in d["values"].items()) if len(found) == len(d["values"]) else -1)' "$work/$name.back.cvc")"
}
