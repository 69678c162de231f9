#!/usr/bin/env bash
# Configures and builds everything into build/ (or $BUILD_DIR) and installs the server module.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
SUDO=""
[ "$(id -u)" = 0 ] || SUDO="sudo"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo}
cmake --build "$build" -j "$(nproc)"
# The extension goes into the server's own directories, so CREATE EXTENSION finds it.
$SUDO cmake --install "$build"
