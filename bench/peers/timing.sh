# Sourced by the peer scripts. best CMD...: the best wall time, in seconds,
# of $repeats runs of the command (its output discarded).
best() {
  local best_t=""
  for ((i = 0; i < repeats; i++)); do
    local start end t
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best_t" ] || [ "$(echo "$t < $best_t" | bc -l)" = 1 ]; then best_t=$t; fi
  done
  echo "$best_t"
}
