#!/usr/bin/env bash
# Checks that the game's binaries ask nothing of the C and C++ runtimes that
# the oldest release the package installs on lacks: Ubuntu 22.04, with glibc
# 2.35 and GCC 12's libstdc++ and libgcc. A build on a newer release takes
# newer symbol versions without a word (a glibc's new arc4random or strlcpy, a
# libstdc++'s new std::string internals), and the game then no longer starts
# on the older one: the dynamic linker refuses it before main.
#
#   symbol-versions.sh FILE...
#
# Prints each symbol past the limits and exits 1; silent and 0 when all are
# within. The symbols the files ask for are read with `objdump -T`.
set -euo pipefail

# The newest version of each runtime's symbols that may be asked for.
limits="GLIBC_2.35 GLIBCXX_3.4.30 CXXABI_1.3.13 GCC_12.0.0"

[ $# -gt 0 ] || { echo "usage: $0 FILE..." >&2; exit 2; }
past=0
for file in "$@"; do
  if ! table="$(objdump -T "$file" 2>&1)"; then
    echo "symbol-versions: cannot read $file: $table" >&2
    exit 2
  fi
  # Undefined symbols are what the file asks of other libraries; their
  # version is the field before the name, in parentheses when hidden.
  # Versions are compared part by part as numbers (3.4.9 is before 3.4.30).
  if ! awk -v file="$file" -v limits="$limits" '
    BEGIN {
      n = split(limits, list, " ")
      for (i = 1; i <= n; ++i) {
        split(list[i], part, "_")
        limit[part[1]] = part[2]
        named[part[1]] = list[i]
      }
    }
    # Whether dotted version a is past b.
    function past(a, b,   x, y, i, count) {
      count = split(a, x, ".")
      if (split(b, y, ".") > count) count = split(b, y, ".")
      for (i = 1; i <= count; ++i) {
        if (x[i] + 0 != y[i] + 0) return x[i] + 0 > y[i] + 0
      }
      return 0
    }
    /\*UND\*/ && NF >= 6 {
      version = $(NF - 1)
      gsub(/[()]/, "", version)
      runtime = version
      sub(/_[^_]*$/, "", runtime)
      number = substr(version, length(runtime) + 2)
      if ((runtime in limit) && (number !~ /^[0-9.]+$/ || past(number, limit[runtime]))) {
        printf "symbol-versions: %s: %s needs %s (at most %s)\n", file, $NF, version, named[runtime]
        found = 1
      }
    }
    END { exit found }' <<<"$table"; then
    past=1
  fi
done
[ "$past" -eq 0 ]
