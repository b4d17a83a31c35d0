#!/bin/sh
# Each man page must render without a single warning: groff reports a bad macro or escape on
# stderr, yet exits 0, so any output at all fails.
# Usage: tests/man_lint.sh PAGE...
status=0
for page in "$@"; do
  warnings=$(groff -ww -z -man "$page" 2>&1) || status=1
  if [ -n "$warnings" ]; then
    printf '%s:\n%s\n' "$page" "$warnings"
    status=1
  fi
done
exit $status
