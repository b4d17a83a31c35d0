#!/bin/sh
# SPDX-License-Identifier: MIT
# Each man page must render without a single warning, by groff and by mandoc: both report a bad
# macro or escape on stderr (mandoc's lint on stdout), yet exit 0, so any output at all fails.
# Usage: tests/man_lint.sh PAGE...
status=0
for page in "$@"; do
  warnings=$({ groff -ww -z -man "$page" && mandoc -Tlint -Wwarning "$page"; } 2>&1) || status=1
  if [ -n "$warnings" ]; then
    printf '%s:\n%s\n' "$page" "$warnings"
    status=1
  fi
done
exit $status
