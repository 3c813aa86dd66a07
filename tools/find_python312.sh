#!/usr/bin/env bash
# Prints the path of a CPython 3.12 interpreter, or fails with a message.
set -u
candidates=()
root="${PYENV_ROOT:-$HOME/.pyenv}"
for p in "$root"/versions/3.12*/bin/python3.12; do
  [ -x "$p" ] && candidates+=("$p")
done
candidates+=(/usr/local/bin/python3.12 /usr/bin/python3.12)
if command -v python3.12 >/dev/null 2>&1; then
  candidates+=("$(command -v python3.12)")
fi
for p in "${candidates[@]}"; do
  if [ -x "$p" ] && "$p" -c 'import sys, venv; assert sys.version_info[:2] == (3, 12)' >/dev/null 2>&1; then
    echo "$p"
    exit 0
  fi
done
echo "error: no CPython 3.12 interpreter found (looked in $root/versions/3.12*, /usr/bin, PATH); install one, e.g. 'pyenv install 3.12'" >&2
exit 1
