#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Starts or stops the Wine session that the Windows build's tests share. Wine's background
# services inherit the output of the process that starts them, and a test whose output pipe a
# service holds open waits seconds for it to let go: so the session starts here, once, with its
# output nowhere, and its server stays until stop. The first start also creates the prefix.
# Usage: tests/wine_session.sh start|stop env VAR=VALUE... wine
set -euo pipefail
action=$1
shift
environment=("${@:1:$#-1}")  # the emulator without its last word, wine
case $action in
  start)
    for word in "${environment[@]}"; do  # the server needs the prefix's directory to exist
      if [[ $word == WINEPREFIX=* ]]; then mkdir -p "${word#WINEPREFIX=}"; fi
    done
    "${environment[@]}" wineserver -p < /dev/null > /dev/null 2>&1
    "$@" wineboot --init < /dev/null > /dev/null 2>&1
    ;;
  stop) "${environment[@]}" wineserver -k < /dev/null > /dev/null 2>&1 || true ;;
esac
