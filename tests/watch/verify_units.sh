#!/bin/sh
# systemd-analyze verify on the watch units as installed, with the service pointing at the
# program just built. Any word from the verifier fails the test.
#   verify_units.sh PROGRAM UNIT_FOLDER
set -eu
program="$1"
units="$2"
command -v systemd-analyze >/dev/null || { echo "systemd-analyze is missing (package systemd)"; exit 1; }
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
sed "s|^ExecStart=[^ ]*|ExecStart=$program|" "$units/shelfmirror-watch.service" > "$dir/shelfmirror-watch.service"
cp "$units/shelfmirror-watch.timer" "$dir/"
grep -q "^ExecStart=$program watch run" "$dir/shelfmirror-watch.service"
# They are user units: verified by a user manager, which needs a runtime folder of its own.
mkdir "$dir/runtime"
output="$(cd "$dir" && XDG_RUNTIME_DIR="$dir/runtime" systemd-analyze verify --user --man=no \
  shelfmirror-watch.service shelfmirror-watch.timer 2>&1)" || {
  echo "$output"; exit 1; }
[ -z "$output" ] || { echo "$output"; exit 1; }
echo "units verified"
