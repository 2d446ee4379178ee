# The sanitizer runtimes' options for this tree's tests and fuzzers, sourced by
# scripts/run-tests.sh and .ci/sanitizers.sh. Each is exported only when it is
# not already set, so a caller can still choose its own; a build without the
# sanitizers ignores them. The suppressions (code that is not ours only) are
# in tests/hardening/sanitizers/.
glowtide_supp="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/hardening/sanitizers"
: "${ASAN_OPTIONS:=detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1:abort_on_error=0}"
: "${UBSAN_OPTIONS:=print_stacktrace=1:halt_on_error=1}"
: "${LSAN_OPTIONS:=suppressions=$glowtide_supp/lsan.supp:print_suppressions=0}"
: "${TSAN_OPTIONS:=suppressions=$glowtide_supp/tsan.supp:halt_on_error=1:second_deadlock_stack=1:print_suppressions=0}"
export ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS TSAN_OPTIONS
unset glowtide_supp
