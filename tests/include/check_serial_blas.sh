#!/bin/sh
# The OpenBLAS that libqxvela.so loads, as the dynamic linker resolves it for
# a host loading the library: it must be the serial build.
set -eu
lib="$1"
serial_dir="$2"
blas=$(ldd "$lib" | awk '$1 ~ /^libopenblas/ {print $3}')
real=$(readlink -f "$blas")
want=$(readlink -f "$serial_dir")
echo "libqxvela.so loads $blas ($real)"
case "$real" in
  "$want"/*) exit 0 ;;
  *) echo "expected the serial OpenBLAS in $want"; exit 1 ;;
esac
