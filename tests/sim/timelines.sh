#!/usr/bin/env bash
# Golden timelines: each NAME.cmd holds velmor-sim's words, NAME.out what it must print.
# With --update, writes the .out files from what it prints now.
set -u
dir=$1
update=${2:-}
sim=${VELMOR_SIM:?set VELMOR_SIM to the velmor-sim binary}
cd "$dir" || exit 1
failed=0
passed=0
for cmd in *.cmd; do
  name=${cmd%.cmd}
  eval "set -- $(cat "$cmd")"
  actual=$("$sim" "$@" 2>&1; echo "exit $?")
  if [ "$update" = --update ]; then
    printf '%s\n' "$actual" > "$name.out"
  elif diff -u "$name.out" <(printf '%s\n' "$actual"); then
    passed=$((passed + 1))
  else
    echo "FAILED: $name"
    failed=$((failed + 1))
  fi
done

# Rejected words: one line on standard error, exit status 2, nothing on standard output.
reject() {
  local out err status
  out=$("$sim" "$@" 2>/tmp/velmor-sim-err.$$)
  status=$?
  err=$(cat /tmp/velmor-sim-err.$$)
  rm -f /tmp/velmor-sim-err.$$
  if [ "$status" = 2 ] && [ -z "$out" ] && [ "$(printf '%s\n' "$err" | wc -l)" = 1 ]; then
    passed=$((passed + 1))
  else
    echo "FAILED: velmor-sim $* gave status $status, stdout '$out', stderr '$err'"
    failed=$((failed + 1))
  fi
}
reject --screen 0x100 -- /s
reject --screen 1920 -- /s
reject --twips-per-pixel -3 -- /s
reject --twips-per-pixel abc
reject --for 1.5
reject --for
reject --bogus
reject --events /nonexistent/events
reject --events <(printf '100 click\n50 click\n')
reject --events <(printf '100 move 1\n')
reject --events <(printf '1000 hold 5000\n3000 key 65\n')

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
