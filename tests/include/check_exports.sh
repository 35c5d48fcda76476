#!/bin/sh
# Lists the dynamic symbols libqxvela.so defines and compares them with the
# four entry points a host may call.
set -eu
lib="$1"
got=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TtDdBbRrVvWw]$/ {print $3}' | grep -v '^_' | sort | tr '\n' ' ')
want="qxextent qxextver qxvela qxvercn1 "
if [ "$got" != "$want" ]; then
  echo "exported: $got"
  echo "expected: $want"
  exit 1
fi
echo "exports: $got"
