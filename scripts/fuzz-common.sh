# Shared by scripts/fuzz and scripts/fuzz-smoke (sourced, not run).
# The fuzz targets, their dictionaries, and the libFuzzer and sanitizer options.

FUZZ_TARGETS=(stratum_codec stratum_session node_rpc address config pool_lines device_api
              bridge_request)

fuzz_dict() {
  case "$1" in
    stratum_codec | stratum_session | pool_lines) echo fuzz/dict/stratum.dict ;;
    node_rpc | config | device_api) echo fuzz/dict/json.dict ;;
    bridge_request) echo fuzz/dict/http.dict ;;
    address) echo fuzz/dict/address.dict ;;
  esac
}

# The session target's server threads allocate across inputs, which would make libFuzzer
# scan the heap for leaks after every input; its leaks are checked once, at exit.
fuzz_leak_flag() {
  case "$1" in
    stratum_session) echo -detect_leaks=0 ;;
    *) echo -detect_leaks=1 ;;
  esac
}

fuzz_build() {
  cmake --preset fuzz >/dev/null
  cmake --build build/fuzz -j2 --target "${@/#/fuzz_}"
}

# Any crash, leak, sanitizer report or time-out is an error exit.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
if [[ -z "${ASAN_SYMBOLIZER_PATH:-}" ]] && command -v llvm-symbolizer >/dev/null; then
  export ASAN_SYMBOLIZER_PATH="$(command -v llvm-symbolizer)"
fi

# fuzz_run TARGET SECONDS SCRATCH_DIR [extra libFuzzer flags]: fuzzes for SECONDS, new
# inputs go to SCRATCH_DIR (the committed corpus is only read), findings to build/fuzz/findings.
fuzz_run() {
  local target="$1" seconds="$2" scratch="$3"
  shift 3
  local findings="build/fuzz/findings/$target"
  mkdir -p "$scratch" "$findings"
  build/fuzz/fuzz/"fuzz_$target" "$scratch" "fuzz/corpus/$target" \
    -dict="$(fuzz_dict "$target")" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -error_exitcode=77 -timeout_exitcode=78 "$(fuzz_leak_flag "$target")" -print_final_stats=1 \
    -artifact_prefix="$findings/" "$@"
}
