#!/usr/bin/env bash
# The board over the network, whole processes: phylab-cli runs a script of
# 3000 MDIO reads (rt 3) on the simulated board's pseudo-terminal directly
# and through ser2net on loopback (socket:// and rfc2217://), in pairs that
# alternate their order; each pair's ratio, then the medians.  Then the same
# script through a connection with 1 ms added to each round trip: the cost
# per read.
#
#   bench/bench_remote_board.sh [BUILD_DIR] [PAIRS]     (default build, 7)
#   SIM_OPTS="--pacing" bench/bench_remote_board.sh    (the board at its real line rate)
#
# The 1 ms round trip: a network namespace whose loopback has netem's delay
# (0.5 ms each way) when tc can make one (root, the sch_netem module); else a
# forwarder that holds each byte 0.5 ms each way (bench/delay_proxy.py), and
# the script says which it used.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-build}"
pairs="${2:-7}"
cli="$build/bin/phylab-cli"
sim="$build/bin/phylab-sim"
reads=3000
for p in "$cli" "$sim"; do
  [ -x "$p" ] || { echo "bench_remote_board: $p is not built (pbuild --target phylab-cli phylab-sim)" >&2; exit 1; }
done

work="$(mktemp -d)"
pids=()
netns=""
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  [ -n "$netns" ] && ip netns del "$netns" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port_pair() {
  python3 - <<'PY'
import socket
for _ in range(50):
    a = socket.socket(); a.bind(("127.0.0.1", 0)); p = a.getsockname()[1]
    b = socket.socket()
    try:
        b.bind(("127.0.0.1", p + 1))
    except OSError:
        continue
    finally:
        a.close(); b.close()
    print(p); break
PY
}

# Waits (20 s at most) until FILE holds TEXT.
await_text() {
  local file="$1" text="$2" deadline=$((SECONDS + 20))
  until grep -q -- "$text" "$file" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || { echo "bench_remote_board: no '$text' in $file:" >&2; cat "$file" >&2; exit 1; }
    sleep 0.05
  done
}

# Starts phylab-sim with --board-tcp (under the command prefix given, if
# any); sets pty, raw_url, rfc_url and ser2net_pid.
start_bench() {
  local out="$work/sim$#.out" port
  port="$(free_port_pair)"
  "$@" "$sim" --chassis-port 0 ${SIM_OPTS:-} --board-tcp "$port" >"$out" 2>&1 &
  pids+=($!)
  local sim_pid=$!
  await_text "$out" "(RFC 2217)"
  pty="$(sed -n 's/^board serial: //p' "$out")"
  raw_url="socket://127.0.0.1:$port"
  rfc_url="rfc2217://127.0.0.1:$((port + 1))"
  # ser2net runs as the simulator's child (inside the namespace, its pid
  # as this side sees it).
  ser2net_pid="$(pgrep -P "$sim_pid" ser2net || true)"
}

# ser2net keeps the line a moment after its client left; the next run, on
# the line directly, waits until it has let go.
await_line_free() {
  [ -n "${ser2net_pid:-}" ] || return 0
  local deadline=$((SECONDS + 5)) target
  target="$(readlink -f "$pty")"
  while ls -l "/proc/$ser2net_pid/fd" 2>/dev/null | grep -q -- "-> $target\$"; do
    [ $SECONDS -lt $deadline ] || break
    sleep 0.005
  done
}

printf 'loop %d\r\n  rt 3\r\nendloop\r\n' "$reads" >"$work/reads.txt"

# One run: its wall time in microseconds; the output must hold every read.
run_us() {
  local start end count
  await_line_free
  start=$(date +%s%N)
  "$@" "$cli" --port "$port_text" run "$work/reads.txt" >"$work/run.out" 2>&1 || true
  end=$(date +%s%N)
  count=$(grep -c '^<rt 3> = 5D11' "$work/run.out" || true)
  if [ "$count" -ne "$reads" ]; then
    echo "bench_remote_board: $port_text gave $count of $reads reads:" >&2
    tail -5 "$work/run.out" >&2
    exit 1
  fi
  echo $(((end - start) / 1000))
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

start_bench
echo "phylab-cli run of $reads MDIO reads (rt 3), $pairs pairs, whole processes; $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
port_text="$pty" run_us >/dev/null  # warm-up
for url in "$raw_url" "$rfc_url"; do
  : >"$work/local" ; : >"$work/remote" ; : >"$work/ratio"
  port_text="$url" run_us >/dev/null
  for i in $(seq 1 "$pairs"); do
    if [ $((i % 2)) -eq 1 ]; then
      l=$(port_text="$pty" run_us); r=$(port_text="$url" run_us)
    else
      r=$(port_text="$url" run_us); l=$(port_text="$pty" run_us)
    fi
    echo "$l" >>"$work/local"; echo "$r" >>"$work/remote"
    awk -v r="$r" -v l="$l" 'BEGIN { printf "%.3f\n", r / l }' >>"$work/ratio"
  done
  kind="${url%%://*}"
  printf '%-8s pseudo-terminal %6.1f ms  ser2net %6.1f ms  ratio median %s (pairs: %s)\n' "$kind" \
    "$(median <"$work/local" | awk '{ print $1 / 1000 }')" "$(median <"$work/remote" | awk '{ print $1 / 1000 }')" \
    "$(median <"$work/ratio")" "$(tr '\n' ' ' <"$work/ratio" | sed 's/ $//')"
done

# 1 ms more per round trip.
delay_how=""
probe="phylab-netem-$$"
if ip netns add "$probe" 2>/dev/null; then
  netns="$probe"
  if ip netns exec "$netns" ip link set lo up 2>/dev/null &&
     ip netns exec "$netns" tc qdisc add dev lo root netem delay 500us 2>/dev/null; then
    delay_how="a network namespace whose loopback delays each packet 0.5 ms (netem)"
  else
    ip netns del "$netns" 2>/dev/null || true
    netns=""
  fi
fi
if [ -n "$netns" ]; then
  start_bench ip netns exec "$netns"
  delayed_url="$raw_url"
  prefix=(ip netns exec "$netns")
else
  delay_how="no netem here (tc cannot add its qdisc: no sch_netem), so a forwarder holding each byte 0.5 ms each way"
  proxy_port="$(free_port_pair)"
  python3 "$here/delay_proxy.py" "$proxy_port" "${raw_url##*:}" 500 >"$work/proxy.out" 2>&1 &
  pids+=($!)
  await_text "$work/proxy.out" ready
  delayed_url="socket://127.0.0.1:$proxy_port"
  prefix=()
fi
: >"$work/delayed"
for i in $(seq 1 3); do port_text="$delayed_url" run_us "${prefix[@]}" >>"$work/delayed"; done
: >"$work/plain"
for i in $(seq 1 3); do port_text="$pty" run_us >>"$work/plain"; done
d=$(median <"$work/delayed"); p=$(median <"$work/plain")
echo "1 ms round trip added ($delay_how):"
awk -v d="$d" -v p="$p" -v n="$reads" 'BEGIN {
  printf "  %.1f ms for %d reads: %.3f ms per read (%.3f ms more than on the pseudo-terminal)\n", d / 1000, n, d / 1000 / n, (d - p) / 1000 / n }'
