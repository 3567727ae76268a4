#!/usr/bin/env bash
# bench.sh [--quick]: builds the benchmarks of the default configuration, runs every one of them
# and prints one table of their figures beside their targets. Each benchmark's own output is kept
# in build/bench/<name>.txt. None of this is part of the test suite. --quick runs shorter samples.
# The gateway's comparison with stunnel4 and haproxy runs with whichever of the two is installed
# (bench/tlsrelay/run_relay_bench.sh installs them).
set -uo pipefail
cd "$(dirname "$0")/.."
quick=0
[ "${1:-}" = "--quick" ] && quick=1
benches=(cmdlink_parser_bench cmdlink_pool_bench engine_host_bench engine_tag_bench provider_host_bench provcommon_tracer_bench
         provcommon_log_bench relay_bench setcontext_bench provsvc_profile_init_bench vvol_ops_bench
         hotpatch_bench arrayos_bench famgen_bench mapaudit_bench mapaudit_io_bench mapaudit_claim_bench mapaudit_excp_bench mapaudit_check_bench mapaudit_dds_bench mapaudit_defrag_bench scale_bench arrayosd_bench
         sharetally_bench discovery_bench lun_discovery_bench storesweep_bench storesweep_server_bench spbm_compliance_bench events_bench)
bash scripts/build.sh default "${benches[@]}" || exit 1
b=build/default/bench
out=build/bench
mkdir -p "$out"
rm -f "$out"/*.txt "$out"/*.json

run() {
  local name=$1
  shift
  echo "=== $name: $*" >&2
  "$@" >"$out/$name.txt" 2>&1
  local rc=$?
  [ $rc -eq 0 ] || echo "RESULT|$name|the run|failed (exit $rc, see $out/$name.txt)||not met" >>"$out/$name.txt"
}

if [ $quick -eq 1 ]; then
  parser=(3 10000) pool=(1) host=(0.5 3) provider=(0.5) gb=(--benchmark_min_time=0.05) setcontext=(50) vvol=(1)
  hotpatch=(200 5000) arrayos=(100000 7) famgen=(8 1) mapaudit=(50 250 2) mapaudit_io=(20000 50000 1) mapaudit_claim=(1000000 1) mapaudit_excp=(1) mapaudit_check=(1) mapaudit_dds=(1) mapaudit_defrag=(1000000 1) arrayosd=(2000)
  sharetally=(16384 1) discovery=(20) lun_discovery=(2) storesweep=(1048576) storesweep_server=(3) compliance=(1) events=(2 3 16)
else
  parser=(7 10000) pool=(3) host=(1 5) provider=(2) gb=() setcontext=(200) vvol=(3) hotpatch=(1000 20000)
  arrayos=(200000 15) famgen=(32 3) mapaudit=(200 1000 5) mapaudit_io=(100000 200000 3) mapaudit_claim=(1000000 5) mapaudit_excp=(3) mapaudit_check=(3) mapaudit_dds=(3) mapaudit_defrag=(1000000 5) arrayosd=(20000)
  sharetally=(65536 3) discovery=(100) lun_discovery=(5) storesweep=(4194304) storesweep_server=(20) compliance=(3) events=()
fi
run parser "$b/qortcl_api/cmdlink_parser_bench" "${parser[@]}"
run pool "$b/qortcl_api/cmdlink_pool_bench" "${pool[@]}"
run engine_host "$b/engine/engine_host_bench" "${host[@]}"
run engine_tag "$b/engine/engine_tag_bench"
run provider_host "$b/service_skel/provider_host_bench" "${provider[@]}"
run tracer "$b/util/provcommon_tracer_bench" "${gb[@]}" --benchmark_out="$out/tracer.json" --benchmark_out_format=json
run log "$b/util/provcommon_log_bench" "${gb[@]}" --benchmark_out="$out/log.json" --benchmark_out_format=json
relay=()
command -v stunnel4 >/dev/null && relay+=(--stunnel "$(command -v stunnel4)")
[ -x /usr/sbin/haproxy ] && relay+=(--haproxy /usr/sbin/haproxy)
run relay "$b/tlsrelay/relay_bench" "${relay[@]}"
run setcontext "$b/ws2vasa/setcontext_bench" "${setcontext[@]}"
run profile_init "$b/vasa_session_mgr/provsvc_profile_init_bench"
run vvol_ops "$b/vasa_vvol/vvol_ops_bench" "${vvol[@]}"
run hotpatch "$b/kernelpatch/hotpatch_bench" "${hotpatch[@]}"
run arrayos "$b/arrayos/arrayos_bench" "${arrayos[@]}"
run famgen "$b/famgen/famgen_bench" "${famgen[@]}"
run mapaudit "$b/mapaudit/mapaudit_bench" "${mapaudit[@]}"
run mapaudit_io "$b/mapaudit/mapaudit_io_bench" "${mapaudit_io[@]}"
run mapaudit_claim "$b/mapaudit/mapaudit_claim_bench" "${mapaudit_claim[@]}"
run mapaudit_excp "$b/mapaudit/mapaudit_excp_bench" "${mapaudit_excp[@]}"
run mapaudit_check "$b/mapaudit/mapaudit_check_bench" "${mapaudit_check[@]}"
run mapaudit_dds "$b/mapaudit/mapaudit_dds_bench" "${mapaudit_dds[@]}"
run mapaudit_defrag "$b/mapaudit/mapaudit_defrag_bench" "${mapaudit_defrag[@]}"
run scale "$b/vasa_vvol/scale_bench"
run arrayosd "$b/arrayos/arrayosd_bench" "${arrayosd[@]}"
run sharetally "$b/sharetally/sharetally_bench" "${sharetally[@]}"
run discovery "$b/vasa_storage_discovery/discovery_bench" "${discovery[@]}"
run lun_discovery "$b/vasa_storage_discovery/lun_discovery_bench" "${lun_discovery[@]}"
run storesweep "$b/storesweep/storesweep_bench" "${storesweep[@]}"
run storesweep_server "$b/storesweep/storesweep_server_bench" "${storesweep_server[@]}"
run compliance "$b/vasa_spbm/spbm_compliance_bench" "${compliance[@]}"
run events "$b/vasa_system_status/events_bench" "${events[@]}"

python3 - "$out" <<'EOF'
import json, os, re, sys
out = sys.argv[1]
rows = []
def text(name):
    p = os.path.join(out, name + ".txt")
    return open(p, errors="replace").read() if os.path.exists(p) else ""
for name in ("parser", "pool", "engine_host", "engine_tag", "provider_host", "tracer", "log", "relay", "setcontext",
             "profile_init", "vvol_ops", "hotpatch", "arrayos", "famgen", "mapaudit", "mapaudit_io", "mapaudit_claim", "mapaudit_excp", "mapaudit_check", "mapaudit_dds", "mapaudit_defrag", "scale", "arrayosd",
             "sharetally", "discovery", "lun_discovery", "storesweep", "storesweep_server", "compliance", "events"):
    t = text(name)
    for line in t.splitlines():
        if line.startswith("RESULT|"):
            rows.append(line.split("|")[1:6])
    if name == "provider_host":
        for line in t.splitlines():
            m = re.match(r"^(\S.{0,19}?)\s+(\d+)\s+(\d+)\s+([\d.]+)\s+([\d.]+)\s+(\d+)$", line)
            if m:
                rows.append(["provider host", "%s, %s conns" % (m.group(1).strip(), m.group(2)),
                             "%s req/s, p50 %s us, p99 %s us, %s failed" % m.group(3, 4, 5, 6), "", "-"])
    if name == "relay":
        for line in t.splitlines():
            if re.match(r"^(tlsrelay|stunnel4|haproxy|direct)\s", line):
                rows.append(["gateway", line[:9].strip(), line[9:].strip(), "", "-"])
    if name == "setcontext":
        for line in t.splitlines():
            m = re.match(r"^\s*(\d+)\s+(\S+)\s+([\d.]+)\s+([\d.]+)\s+([\d.]+)\s+(\d+)$", line)
            if m:
                rows.append(["setContext", "%s hosts, %s" % m.group(1, 2),
                             "p50 %s us, p99 %s us, %s commands/call, %s errors" % m.group(3, 4, 5, 6), "", "-"])
    if name == "profile_init":
        for line in t.splitlines():
            m = re.match(r"^(\d+)\s+(\d+)\s+(\d+)\s+([\d.]+)\s", line)
            if m:
                rows.append(["session init", "%s hosts, %s VLUNs" % m.group(1, 2),
                             "%s commands, %s ms" % m.group(3, 4), "", "-"])
    if name in ("tracer", "log"):
        p = os.path.join(out, name + ".json")
        if os.path.exists(p):
            for bm in json.load(open(p)).get("benchmarks", []):
                fig = []
                if "bytes_per_second" in bm:
                    fig.append("%.1f MB/s in" % (bm["bytes_per_second"] / 1e6))
                if "written" in bm:
                    fig.append("%.1f MB/s written" % (bm["written"] / 1e6))
                if "items_per_second" in bm:
                    fig.append("%.0f items/s" % bm["items_per_second"])
                if not fig:
                    fig.append("%.0f %s" % (bm.get("real_time", 0), bm.get("time_unit", "")))
                rows.append([name, bm["name"], ", ".join(fig), "", "-"])
w = [max(len(r[i]) for r in rows + [["benchmark", "case", "figure", "target", "verdict"]]) for i in range(5)]
fmt = "  ".join("%%-%ds" % x for x in w)
print(fmt % ("benchmark", "case", "figure", "target", "verdict"))
print("  ".join("-" * x for x in w))
for r in rows:
    print(fmt % tuple(r))
EOF
