#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs whichever of the Debian packages that the build and the test suite need are missing,
# and says which: as root directly, otherwise through sudo. When all are there it changes
# nothing and needs no rights. Extra packages (another target's tools) may be named.
# Usage: tests/install_dependencies.sh [PACKAGE...]
set -euo pipefail
packages=(cmake ninja-build g++ gcc binutils libgtest-dev python3
  groff-base mandoc                                 # the man pages' check
  python3-unicorn python3-pyelftools python3-numpy  # the workload check
  chromium python3-pil                              # the HTML page's test
  gdb                                               # the kernels' check runs AVX ones natively
  "$@")

if ! command -v dpkg-query > /dev/null; then
  echo "install_dependencies.sh: no dpkg here; install the equivalents of: ${packages[*]}" >&2
  exit 0
fi
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}\n' "$package" 2> /dev/null | grep -q '^install ok installed$' ||
    missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "install_dependencies.sh: installing ${missing[*]}"
if [[ $(id -u) -eq 0 ]]; then
  as_root=(env)
elif command -v sudo > /dev/null; then
  as_root=(sudo env)
else
  echo "install_dependencies.sh: run as root or with sudo to install them" >&2
  exit 1
fi
"${as_root[@]}" DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  "${missing[@]}" > /dev/null
