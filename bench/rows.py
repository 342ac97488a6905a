#!/usr/bin/env python3
"""Runs Google Benchmark programs of bench/ pinned to one core with
independent repetitions, their rows interleaved at random (so that a busy
machine weighs on a row and its peer alike), and prints every row's
minimum, median and maximum over the repetitions, then the table of rows
against their peers: ours, the peer's, and the ratio of the medians
(ours / peer's time per item: above 1, the peer is faster).

    bench/rows.py BENCH_DIR [--core C] [--repetitions N] [BENCH...]
    bench/rows.py BENCH_DIR --against OTHER_DIR [--rounds N] [--filter RE] [BENCH...]

BENCH_DIR is build/release/bench; BENCHes are program names (bench_vm),
all of those the table below names by default. A row's time is its manual
time where it sets one, its real time where it asks for that, and its CPU
time otherwise (as Google Benchmark reports them, per iteration).

With --against, every row is compared with the same row of another build
(OTHER_DIR, the bench folder of a build of other sources): each round runs
both programs once on the core, in turns (ours first in even rounds), and
the table gives both rows' median [min - max] over the rounds and the ratio
of the medians (ours / other's). --counters NAME,... adds a table of those
counters of the rows, side by side the same way (a row's memory, say).
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

# (program, our row, the peer's row): rows as Google Benchmark names them; a
# peer given as a number is a bound in seconds (a frame at 60 fps, an aim).
FRAME_60 = 1 / 60


def _pairs():
    p = []

    def add(bench, ours, peer):
        p.append((bench, ours, peer))

    for k in (0, 1):
        add("bench_actions", f"BM_DispatchInherited/{k}", f"BM_DispatchPlainLoop/{k}")
        add("bench_actions", f"BM_CollisionPass/{k}", f"BM_CollisionPlainLoop/{k}")
    for n in (1000, 10000):
        for copy in (1, 0):
            add("bench_actors", f"BM_ActorTick/{n}/{copy}", FRAME_60)
    add("bench_actors", "BM_DestroyClonesOfOneName", "BM_PlainFree")
    for size in (32, 1024):
        add("bench_allocation", f"BM_EngineMallocFree/{size}", f"BM_MallocFree/{size}")
        add("bench_allocation", f"BM_EngineMallocFreeUnlocked/{size}", f"BM_MallocFree/{size}")
    add("bench_allocation", "BM_EngineMallocFree/32/threads:3", "BM_MallocFree/32/threads:3")
    for game in (0, 1):
        add("bench_heap_limit", f"BM_TimerFrames/limited:1/game:{game}/iterations:1/manual_time",
            f"BM_TimerFrames/limited:0/game:{game}/iterations:1/manual_time")
    for row in ("BM_WriteBytes/0", "BM_WriteBytes/1", "BM_ReadBytes/0", "BM_ReadBytes/1",
                "BM_WriteFields/0", "BM_WriteFields/1", "BM_ReadFields/0", "BM_ReadFields/1"):
        add("bench_bitstream", row, "BM_Memcpy")
    add("bench_bitstream", "BM_EncodeNames", "BM_MemcpyNames")
    add("bench_bitstream", "BM_DecodeNames", "BM_MemcpyNames")
    for level in (0, 1, 2):
        add("bench_blitters", f"BM_OpaqueSquare565_Ours/level:{level}", "BM_CopyLimit")
    add("bench_blitters", "BM_Opaque565_Ours/level:2", "BM_Opaque565_SdlRle")
    add("bench_blitters", "BM_Opaque24_Ours/level:2", "BM_Opaque32_SdlRle")
    add("bench_blitters", "BM_Translucent_Ours/level:2", "BM_Translucent_SdlRleAlpha")
    add("bench_blitters", "BM_ColourXform565_Ours/level:2", "BM_Opaque565_SdlRle")
    add("bench_blitters", "BM_AlphaXform565_Ours/level:2", "BM_SurfaceAlpha565_SdlRle")
    for f in ("sprintf_d", "sprintf_s", "sprintf_2f", "strcpy", "strlen"):
        add("bench_clib", f"Library_{f}", f"Glibc_{f}")
    add("bench_collision", "BM_CountAnd", "BM_ByteAnd")
    for lines in (1000, 10000, 50000):
        add("bench_compiler", f"BM_DriverCompileGameText/{lines}/manual_time", f"BM_TccCompileGameText/{lines}/manual_time")
    for size in (256, 65536, 4194304):
        add("bench_crc32", f"BM_EngineCrc32/{size}", f"BM_ZlibCrc32/{size}")
    for turn in (0, 1, 2, 3):
        add("bench_display", f"BM_Present/{turn}", "BM_Memcpy")
        add("bench_display", f"BM_Turn/{turn}", f"BM_PixmanTurn/{turn}")
    for texts in (1000, 10000, 30000):
        add("bench_driver", f"BM_GameLoadActions/{texts}", f"BM_LuaLoadScript/{texts}")
    add("bench_driver", "BM_OneCompile/0", "BM_LuaLoadOneChunk")
    for n in (100, 1000, 10000):
        add("bench_engine", f"BM_TickWithDrawing/{n}", FRAME_60)
    for n in (100, 1000):
        for t in (0, 1):
            add("bench_gl", f"BM_MovingSprites/sprites:{n}/gl:1/translucent:{t}/real_time",
                f"BM_MovingSprites/sprites:{n}/gl:0/translucent:{t}/real_time")
    for n in (100, 1000, 10000):
        add("bench_hashmap", f"BM_HashMapFind/{n}", f"BM_UnorderedMapFind/{n}")
        add("bench_hashmap", f"BM_HashMapFindStr/{n}", f"BM_UnorderedMapFind/{n}")
        add("bench_hashmap", f"BM_HashMapRemoveAdd/{n}", f"BM_UnorderedMapEraseEmplace/{n}")
    for kind in (0, 1):
        for packing in (0, 1, 2):
            add("bench_media", f"BM_FirstPlayPackedSound/{kind}/{packing}", f"BM_PlainFileSdlMixer/{kind}")
    add("bench_media", "BM_SaveVars/10000", "BM_WriteFlushRenamePeer/10000")
    for n in (10, 100, 1000):
        add("bench_moveto", f"BM_PrepareUnmoved/{n}", f"BM_SumPositions/{n}")
        add("bench_moveto", f"BM_PrepareMoved/{n}", f"BM_SumPositions/{n}")
    add("bench_moveto", "BM_StraightMoveTo", "BM_Velocities")
    add("bench_network", "BM_WriteFullState1000", "BM_MemcpyVariableBlocks1000")
    add("bench_network", "BM_ApplyFullState1000", "BM_MemcpyVariableBlocks1000")
    for after in (0, 65531):
        add("bench_package", f"BM_TrailerSearch/{after}", f"BM_TrailerPreadMemmem/{after}")
    for block in (4096, 65536):
        add("bench_package", f"BM_SubStreamReadMapped/{block}", f"BM_MemcpyFromMapping/{block}")
        add("bench_package", f"BM_SubStreamReadStdio/{block}", f"BM_MemcpyFromMapping/{block}")
    for n in (100, 1000, 10000):
        add("bench_pathfinder", f"BM_RTreeQuery/{n}", f"BM_LinearScanQuery/{n}")
    for row in range(1, 9):
        add("bench_player_load", f"BM_PlayerLoadPerActor/{row}/iterations:3/manual_time", 50e-6)
    for t in (0, 1):
        add("bench_player_load", f"BM_PlayerFrame/{t}/iterations:1/manual_time", FRAME_60)
    for n in (100, 1000):
        for w in (320, 640):
            for mode in (0, 1):
                add("bench_render", f"BM_Frame/sprites:{n}/width:{w}/mode:{mode}/moving%:100",
                    f"BM_Frame/sprites:{n}/width:{w}/mode:2/moving%:100")
    for n in (1000, 10000):
        for order in (0, 1, 2):
            add("bench_render", f"BM_InsertByDepth/siblings:{n}/order:{order}",
                f"BM_InsertByDepthMultimap/siblings:{n}/order:{order}")
    for scale in (50, 75, 150, 200):
        for kind in ("Nearest", "Bilinear"):
            add("bench_scaled_draw", f"BM_Canvas{kind}/src_width:320/scale%:{scale}",
                f"BM_Pixman{kind}/src_width:320/scale%:{scale}")
    for scale in (25, 50):
        add("bench_scaled_draw", f"BM_CanvasBoxAverage/src_width:640/scale%:{scale}",
            f"BM_PixmanBox/src_width:640/scale%:{scale}")
    for scale in (150, 300):
        add("bench_scaled_draw", f"BM_FrameScaled/scale%:{scale}/per_pixel:0", f"BM_FrameScaled/scale%:{scale}/per_pixel:1")
    add("bench_scene", "BM_PathTick", "BM_PathTickCatmullRom")
    for pen in (1, 9):
        add("bench_scene", f"BM_CanvasLines/{pen}", f"BM_CanvasLinesFillRect/{pen}")
    add("bench_scene", "BM_RegionLoad200", 1 / 30)
    add("bench_teardown", "BM_StopWithTimers/40000/iterations:1/manual_time", 0.5)
    for cap in (0, 1, 2):
        add("bench_teardown", f"BM_StopWithActors/{cap}/iterations:1/manual_time", 0.3)
    add("bench_teardown", "BM_DestroyTimerHolder/40000/iterations:1/manual_time", 0.05)
    # Removing clones: at most what the clones of a live template took before
    # on a quiet core (0.29 s at 65,000; at 260,000, 1.00 s destroyed and 1.13
    # s cleared by a load), and the stop 0.3 s.
    for clones, aims in ((65000, (0.29, 0.29)), (260000, (1.00, 1.13))):
        for alive in (0, 1):
            for load in (0, 1):
                row = f"clones:{clones}/template_alive:{alive}/load:{load}/iterations:1/manual_time"
                add("bench_teardown", f"BM_RemoveClones/{row}", aims[load])
                add("bench_teardown", f"BM_StopRemovingClones/{row}", 0.3)
    # The collision pass: a frame with the handler against the frame without
    # it (aim: at most twice it, plus 5 ms), 12,500 contacts in one frame
    # (1 s) and a stop during a pass (0.5 s).
    for pairs in (1000, 2000, 4000):
        for handler in (1, 2):
            add("bench_collision_pass", f"BM_FrameApart/{pairs}/{handler}/iterations:1/manual_time",
                f"BM_FrameApart/{pairs}/0/iterations:1/manual_time")
    for handler in (1, 2):
        add("bench_collision_pass", f"BM_ContactsFirstFrame/{handler}/iterations:1/manual_time", 1.0)
        add("bench_collision_pass", f"BM_StopInAPass/{handler}/iterations:1/manual_time", 0.5)
    for depth in (5000, 10000, 20000):
        add("bench_node_chain", f"BM_ChainFrame/{depth}/iterations:1/manual_time", 1 / 30)
    add("bench_node_chain", "BM_ChainDestroyRoot/20000/iterations:1/manual_time", 1 / 30)
    add("bench_node_chain", "BM_ChainGrowDownward/20000/iterations:1/manual_time", 1 / 30)
    for r in (0, 1, 10, 100):
        add("bench_script_binding", f"BM_Execute/{r}", f"BM_PeerDirectCopies/{r}")
    for size in (16, 256, 4096):
        add("bench_script_memory", f"BM_TrackedAllocFree/{size}", f"BM_GlibcAllocFree/{size}")
    add("bench_script_memory", "BM_TrackedChurn", "BM_GlibcChurn")
    for k in range(5):
        add("bench_script_programs", f"BM_ScriptProgram/{k}", f"BM_LuaProgram/{k}")
        add("bench_script_programs", f"BM_ScriptProgram/{k}", f"BM_GccO0Program/{k}/iterations:10/manual_time")
    for size in (1048576, 4194304, 16777216):
        add("bench_script_text", f"BM_PreprocessProcess/{size}/manual_time", f"BM_CppPeer/{size}/manual_time")
    for width in (320, 4000):
        add("bench_text_layout", f"BM_CutLine/width:{width}", f"BM_CutPlainWay/width:{width}")
    for multi in (0, 1):
        add("bench_text_widget", f"BM_TypeIntoWidget/multi:{multi}/frames:0", "BM_PlainEditor")
    for fused in (0, 1):
        add("bench_vm", f"BM_VmArithmeticLoop/{fused}", "BM_LuaArithmeticLoop")
        add("bench_vm", f"BM_VmFib/{fused}", "BM_LuaFib")
    add("bench_vm", "BM_VmShortRun/1", "BM_VmShortRun/0")
    return p


PAIRS = _pairs()
UNITS = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
# Rate counters: where a row and its peer both count one, their ratio is
# taken from it, so that rows whose iterations hold different amounts of
# the same work still compare per item.
RATES = ("items_per_second", "bytes_per_second", "pixels")


def row_time(run):
    name = run["run_name"]
    if name.endswith("/manual_time") or name.endswith("/real_time"):
        return run["real_time"], run["time_unit"]
    return run["cpu_time"], run["time_unit"]


def run_bench(path, core, repetitions, pattern):
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as out:
        out_path = out.name
    command = ["taskset", "-c", core, path, f"--benchmark_repetitions={repetitions}",
               "--benchmark_enable_random_interleaving=true", f"--benchmark_out={out_path}",
               "--benchmark_out_format=json"]
    if pattern:
        command.append(f"--benchmark_filter={pattern}")
    # Headless: no display's or sound card's costs come into the figures.
    env = dict(os.environ)
    env.setdefault("SDL_VIDEODRIVER", "dummy")
    env.setdefault("SDL_AUDIODRIVER", "dummy")
    subprocess.run(command, stdout=subprocess.DEVNULL, check=False, env=env)
    with open(out_path) as f:
        data = json.load(f)
    os.unlink(out_path)
    rows = {}
    for run in data.get("benchmarks", []):
        if run.get("run_type") != "iteration" or run.get("error_occurred"):
            continue
        time, unit = row_time(run)
        row = rows.setdefault(run["run_name"], {"unit": unit, "times": [], "rates": {}, "label": run.get("label", ""),
                                                "counters": {}})
        row["times"].append(time)
        for name, value in run.items():
            if isinstance(value, (int, float)) and name not in ("real_time", "cpu_time", "iterations"):
                row["counters"].setdefault(name, []).append(value)
        for rate in RATES:
            if rate in run:
                row["rates"].setdefault(rate, []).append(run[rate])
    return data.get("context", {}), rows


def human(value):
    for unit, scale in (("s", 1.0), ("ms", 1e-3), ("us", 1e-6)):
        if value >= scale:
            return f"{value / scale:.3g} {unit}"
    return f"{value / 1e-9:.3g} ns"


def spread(row):
    t = [x * UNITS[row["unit"]] for x in sorted(row["times"])]
    return f"{human(statistics.median(t))} [{human(t[0])} - {human(t[-1])}]"


def counter_spread(values):
    v = sorted(values)
    return f"{statistics.median(v):.4g} [{v[0]:.4g} - {v[-1]:.4g}]"


def seconds(row):
    return statistics.median(row["times"]) * UNITS[row["unit"]]


def compare_builds(options, benches):
    """Rows of two builds, run in turns (see the top)."""
    with open("/proc/loadavg") as f:
        print(f"core {options.core}, {options.rounds} rounds against {options.against}, "
              f"load before: {f.read().split()[0]}")
    sides = {"ours": {}, "other": {}}
    for round_number in range(options.rounds):
        for bench in benches:
            turns = [("ours", options.bench_dir), ("other", options.against)]
            if round_number % 2:
                turns.reverse()
            for side, directory in turns:
                _, rows = run_bench(os.path.join(directory, bench), options.core, 1, options.filter)
                for name, row in rows.items():
                    kept = sides[side].setdefault((bench, name), {"unit": row["unit"], "times": [], "label": row["label"],
                                                                  "counters": {}})
                    kept["times"] += row["times"]
                    for counter, values in row["counters"].items():
                        kept["counters"].setdefault(counter, []).extend(values)
    print("\nprogram | row | ours: median [min - max] | other: median [min - max] | ratio")
    for key, row in sides["ours"].items():
        other = sides["other"].get(key)
        if other:
            print(f"{key[0]} | {key[1]} | {spread(row)} | {spread(other)} | {seconds(row) / seconds(other):.3f}")
    if options.counters:
        print("\nprogram | row | counter | ours: median [min - max] | other: median [min - max] | ratio")
        for key, row in sides["ours"].items():
            other = sides["other"].get(key)
            for counter in options.counters.split(","):
                ours_values = row["counters"].get(counter)
                other_values = other["counters"].get(counter) if other else None
                if ours_values and other_values:
                    ratio = statistics.median(ours_values) / statistics.median(other_values)
                    print(f"{key[0]} | {key[1]} | {counter} | {counter_spread(ours_values)} | "
                          f"{counter_spread(other_values)} | {ratio:.3f}")
    with open("/proc/loadavg") as f:
        print(f"load after: {f.read().split()[0]}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bench_dir")
    parser.add_argument("--core", default="2")
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--against")
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--filter")
    parser.add_argument("--counters")
    parser.add_argument("benches", nargs="*")
    options = parser.parse_intermixed_args()
    benches = options.benches or sorted({p[0] for p in PAIRS})
    if options.against:
        return compare_builds(options, benches)
    with open("/proc/loadavg") as f:
        print(f"core {options.core}, {options.repetitions} repetitions, load before: {f.read().split()[0]}")
    results = {}
    for bench in benches:
        context, rows = run_bench(os.path.join(options.bench_dir, bench), options.core, options.repetitions, None)
        results[bench] = rows
        print(f"\n{bench} ({context.get('num_cpus', '?')} cpus, {context.get('mhz_per_cpu', '?')} MHz)")
        for name, row in rows.items():
            print(f"  {name:60} {spread(row):>34}  {row['label']}")
    print("\nprogram | row | peer | ours: median [min - max] | peer: median [min - max] | ratio")
    for bench, ours, peer in PAIRS:
        rows = results.get(bench, {})
        if ours not in rows:
            continue
        if isinstance(peer, float):
            print(f"{bench} | {ours} | bound | {spread(rows[ours])} | {human(peer)} | {seconds(rows[ours]) / peer:.2f}")
        elif peer in rows:
            ratio = seconds(rows[ours]) / seconds(rows[peer])
            for rate in RATES:
                if rate in rows[ours]["rates"] and rate in rows[peer]["rates"]:
                    ratio = statistics.median(rows[peer]["rates"][rate]) / statistics.median(rows[ours]["rates"][rate])
                    break
            print(f"{bench} | {ours} | {peer} | {spread(rows[ours])} | {spread(rows[peer])} | {ratio:.2f}")
    with open("/proc/loadavg") as f:
        print(f"load after: {f.read().split()[0]}")


if __name__ == "__main__":
    sys.exit(main())
