#!/usr/bin/env bash
# scripts/symbol-versions.sh on programs compiled here (glibc 2.36's
# arc4random is past the limit) and on symbol tables of the C++ runtimes that
# no compiler here makes, given through a stand-in for objdump.
#   symbol_versions_test.sh <source dir>
set -uo pipefail
source_dir="$1"
check="$source_dir/scripts/symbol-versions.sh"
# shellcheck source=script_test.sh
source "$source_dir/tests/packaging/script_test.sh"

# Real binaries, read by the real objdump.
printf '#include <stdio.h>\nint main(void) { return printf("x") < 0; }\n' >"$scratch/within.c"
printf '#include <stdlib.h>\nint main(void) { return (int)(arc4random() & 1); }\n' >"$scratch/past.c"
for program in within past; do
  cc -o "$scratch/$program" "$scratch/$program.c" || fail "cannot compile $program.c"
done
report="$(bash "$check" "$scratch/within" 2>&1)" || fail "a program asking for GLIBC_2.2.5 is refused: $report"
if report="$(bash "$check" "$scratch/within" "$scratch/past" 2>&1)"; then
  fail "a program asking for arc4random (GLIBC_2.36) passes"
fi
grep -qF "$scratch/past: arc4random needs GLIBC_2.36 (at most GLIBC_2.35)" <<<"$report" ||
  fail "the refusal does not name the file, symbol and versions: $report"
grep -qF "$scratch/within" <<<"$report" && fail "the program within the limits is named: $report"

# Symbol tables as objdump prints them: "<version> <symbol> <verdict>" a case.
mkdir "$scratch/bin"
cat >"$scratch/bin/objdump" <<'STUB'
#!/bin/sh
printf '%s\n' "" "$2:     file format elf64-x86-64" "" "DYNAMIC SYMBOL TABLE:"
printf '0000000000000000      DF *UND*\t0000000000000000 (%s) %s\n' "$VERSION" "$SYMBOL"
printf '0000000000000000  w   D  *UND*\t0000000000000000  Base        __gmon_start__\n'
printf '00000000000a1b20 g    DF .text\t0000000000000042  LIBAVCODEC_REDAVAVE_99 avcodec_open2\n'
STUB
chmod +x "$scratch/bin/objdump"
while read -r version symbol verdict; do
  if VERSION="$version" SYMBOL="$symbol" PATH="$scratch/bin:$PATH" bash "$check" "$scratch/within" >/dev/null; then
    got=within
  else
    got=past
  fi
  [ "$got" = "$verdict" ] || fail "$symbol@$version is taken as $got"
done <<'CASES'
GLIBC_2.35 pidfd_open within
GLIBC_2.2.5 malloc within
GLIBCXX_3.4.30 _ZSt21__glibcxx_assert_failPKciS0_S0_ within
GLIBCXX_3.4.9 _ZNSo9_M_insertIdEERSoT_ within
GLIBCXX_3.4.31 _ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEE15_M_replace_coldEPcmPKcmm past
GLIBCXX_3.4.32 _ZSt21ios_base_library_initv past
CXXABI_1.3.13 __cxa_call_terminate within
CXXABI_1.3.14 __cxa_call_terminate past
GCC_12.0.0 __extendxfbf2 within
GCC_13.0.0 __truncsfbf2 past
GLIBC_2.38 strlcpy past
CASES

finish "symbol-versions.sh: refuses what Ubuntu 22.04's runtimes lack, takes the rest"
