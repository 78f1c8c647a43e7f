#!/bin/sh
# Writes where a sanitizer run's checkout and build folder lie, for the
# sorters (sort-logs.sh reads it as LOGDIR/layout): a frame whose source
# names a file of the checkout or of the build folder is ours. The compiler
# names the checkout's sources by absolute path or relative to the build
# folder (ccache's base folder rewrites them), and the build folder's
# generated ones relative to it; a library's debug information names its
# own sources relative to a build folder of its own ("../sysdeps/...",
# "nptl/..."), which read from ours land on names neither folder holds. So
# the layout keeps each folder's path and the names at its top.
# Usage: layout.sh SOURCE_ROOT BUILD_FOLDER >LOGDIR/layout
set -eu
[ $# -eq 2 ] && [ -d "$1" ] && [ -d "$2" ] || {
  echo "usage: layout.sh SOURCE_ROOT BUILD_FOLDER (both existing folders)" >&2; exit 2; }
source="$(cd "$1" && pwd)" build="$(cd "$2" && pwd)"
echo "source=$source"
echo "build=$build"
(cd "$source" && ls -A) | sed 's/^/source-entry=/'
(cd "$build" && ls -A) | sed 's/^/build-entry=/'
