#!/usr/bin/env bash
# Frame time of qelt_viewer with plinth_gl against osgviewer on the same models, at the same
# window size, on Mesa's llvmpipe under Xvfb, both following the same camera orbit, measured in
# the same run, one program at a time.
#
#   scripts/install-bench-deps        # once: osgviewer and the model converter
#   bench/frame_time_compare.sh       # builds what it needs in build/bench, prints the table
#   bench/frame_time_compare.sh --ours-only   # qelt_viewer alone (no osgviewer needed)
#   bench/frame_time_compare.sh --ours-only --renderer both   # qelt_viewer with -gl and -dx8
#   bench/frame_time_compare.sh --indices     # qelt_viewer alone, per visibility index
#   bench/frame_time_compare.sh --styles      # the demo in every style, -gl and -dx8 side by side
#
# --renderer gl (the default), dx8 or both: the renderer qelt_viewer runs with. The GL frames are
# timed by Mesa's HUD; the Vulkan ones (lavapipe) by Mesa's overlay layer, which writes the frame
# rate of every half second: each period counts as its frames, all of its mean length.
#
# Models: the IFC house and the glTF 2 engine of assimp-testmodels, both converted to OBJ with
# `assimp export` so the two viewers read the same file, and the demo room the build generates
# (its OBJ). Each scene is built by qelt_orbit_scene, which also writes the orbit as a camera
# path that osgviewer replays (-p). Mesa's HUD dumps every swapped frame's time for both.
#
# --indices: the generated building of 1,000 rooms and town of 1,000 houses (qelt_large_scene: the
# visitor in the middle room or street, turning round once every 20 seconds) built with each
# visibility index (qelt_build --visibility list|octree|occlusion), and the demo room with the
# octree and the occlusion index; QELT_BENCH_ROUNDS runs each, the load average before each run.
# QELT_BENCH_SIZES (default 1000) lists the rooms and houses, QELT_BENCH_KINDS (default "building
# town") the scenes and QELT_BENCH_INDICES (default "list octree occlusion") the indices to
# measure; QELT_BENCH_DEMO=0 leaves the demo out (where the builder's own choice pays).
#
# --styles: the demo as the build publishes it (its timelines play, so every frame is drawn),
# from where the visitor starts, in each style of the context menu: the style's command is typed
# into the program's console (--console) QELT_BENCH_STYLE_DELAY seconds (default 3) after the
# start, once the scene shows; the frames of the first QELT_BENCH_SKIP seconds (the default
# style and the switch) are left out. Each style with -gl and then -dx8, QELT_BENCH_ROUNDS times
# (default here 1), QELT_BENCH_SECONDS each (default here 12).
#
# Environment: QELT_BENCH_DISPLAY (default :66), QELT_BENCH_SECONDS per run (default 30),
# QELT_BENCH_SKIP seconds of frames left out after the first (default 4), QELT_BENCH_ROUNDS (default 2),
# QELT_BENCH_OUT work folder (default build/bench/frame_time).
set -euo pipefail
cd "$(dirname "$0")/.."

ours_only=0
renderers=(gl)
indices=0
styles=0
while [ $# -gt 0 ]; do
    case "$1" in
    --ours-only) ours_only=1 ;;
    --indices) indices=1 ;;
    --styles) styles=1 ;;
    --renderer)
        case "${2:-}" in
        gl | dx8) renderers=("$2") ;;
        both) renderers=(gl dx8) ;;
        *) echo "frame_time_compare: --renderer gl, dx8 or both" >&2; exit 2 ;;
        esac
        shift
        ;;
    *)
        echo "usage: frame_time_compare.sh [--ours-only [--renderer gl|dx8|both] | --indices | --styles]" >&2
        exit 2
        ;;
    esac
    shift
done

display=${QELT_BENCH_DISPLAY:-:66}
if [ "$styles" = 1 ]; then
    seconds=${QELT_BENCH_SECONDS:-12}
    rounds=${QELT_BENCH_ROUNDS:-1}
else
    seconds=${QELT_BENCH_SECONDS:-30}
    rounds=${QELT_BENCH_ROUNDS:-2}
fi
skip=${QELT_BENCH_SKIP:-4}
build=build/bench
out=${QELT_BENCH_OUT:-$build/frame_time}
width=1024
height=768
models=/usr/share/assimp/models

tools=(Xvfb python3)
[ "$indices" = 1 ] || [ "$styles" = 1 ] || tools+=(assimp)
[ "$ours_only" = 1 ] || [ "$indices" = 1 ] || [ "$styles" = 1 ] || tools+=(osgviewer)
for tool in "${tools[@]}"; do
    command -v "$tool" >/dev/null || { echo "frame_time_compare: $tool missing (scripts/install-bench-deps)" >&2; exit 1; }
done

if [ ! -f "$build/build.ninja" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQELT_BENCH=ON -DQELT_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target qelt_viewer qelt_orbit_scene qelt_demo plinth_gl plinth_dx8 \
    qelt_build qelt_large_scene >/dev/null

mkdir -p "$out/tmp"
out=$(cd "$out" && pwd)

start_display() {
    Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
    xvfb=$!
    trap 'kill $xvfb 2>/dev/null || true' EXIT
    for _ in $(seq 50); do
        DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break
        sleep 0.1
    done
}

if [ "$indices" = 1 ]; then
    demo_indices=(octree occlusion)
    runs=()
    for size in ${QELT_BENCH_SIZES:-1000}; do
        for kind in ${QELT_BENCH_KINDS:-building town}; do
            "$build/bench/qelt_large_scene" "$kind" "$size" "$out/$kind-$size" >/dev/null
            for index in ${QELT_BENCH_INDICES:-list octree occlusion}; do
                "$build/tools/qelt_build" "$out/$kind-$size/$kind.toml" --visibility "$index" \
                    -o "$out/$kind-$size-$index.arc" >"$out/$kind-$size-$index.build.log" 2>&1
                runs+=("$kind-$size-$index")
            done
        done
    done
    [ "${QELT_BENCH_DEMO:-1}" = 1 ] || demo_indices=()
    for index in "${demo_indices[@]}"; do
        "$build/tools/qelt_build" "$build/demo/demo.toml" --visibility "$index" \
            -o "$out/demo-$index.arc" >"$out/demo-$index.build.log" 2>&1 ||
            { echo "frame_time_compare: the demo did not build (see $out/demo-$index.build.log)" >&2; exit 1; }
        runs+=("demo-$index")
    done
fi

# ---- the models, as OBJ for both viewers, and our scenes with their orbits ----------------------
declare -A source=(
    [house]="$models/IFC/AC14-FZK-Haus.ifc"
    [engine]="$models/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb"
)
names=(house engine demo)
[ "$indices" = 1 ] || [ "$styles" = 1 ] || for name in house engine; do
    [ -s "$out/$name.obj" ] || assimp export "${source[$name]}" "$out/$name.obj" >/dev/null
done
[ "$indices" = 1 ] || [ "$styles" = 1 ] || cp "$build/demo/"* "$out/" 2>/dev/null || true
[ "$indices" = 1 ] || [ "$styles" = 1 ] || [ -s "$out/demo.obj" ] || cp "$build/demo/room.obj" "$out/demo.obj"
[ "$indices" = 1 ] || [ "$styles" = 1 ] || for name in "${names[@]}"; do
    "$build/bench/qelt_orbit_scene" "$out/$name.obj" -o "$out/$name.arc" --path "$out/$name.path" \
        --size "${width}x${height}" --seconds 10 2>"$out/$name.build.log"
done

# ---- the display ----------------------------------------------------------------------------------
start_display

# Set while a run's frames are timed by the Vulkan overlay layer.
overlay=

# One run of a program for the given seconds with the HUD dumping frame times into folder.
measure() {
    local folder=$1
    shift
    rm -rf "$folder"
    mkdir -p "$folder"
    DISPLAY=$display TMPDIR="$out/tmp" LIBGL_ALWAYS_SOFTWARE=1 vblank_mode=0 \
        GALLIUM_HUD=simple,frametime GALLIUM_HUD_PERIOD=0 GALLIUM_HUD_VISIBLE=false \
        GALLIUM_HUD_DUMP_DIR="$folder" \
        VK_INSTANCE_LAYERS=${overlay:+VK_LAYER_MESA_overlay} \
        VK_LAYER_MESA_OVERLAY_CONFIG="no_display,frame_timing,output_file=$folder/vk_frametime" \
        timeout --signal=TERM --kill-after=5 "$seconds" "$@" >"$folder.log" 2>&1 || true
}

# Mean and median frame time in ms after the warm-up, and the number of frames.
summary() {
    python3 - "$1" "$skip" <<'PY'
import glob, statistics, sys
folder, skip = sys.argv[1], float(sys.argv[2])
files = [f for f in glob.glob(folder + "/*") if "frametime" in f.replace(" ", "").lower()]
times, weights = [], []
for f in files[:1]:
    lines = open(f).read().split("\n")
    if f.endswith("vk_frametime"):
        # The overlay: a header naming the columns ("fps", "frame_timing(us)"), then a line for
        # every sampling period: its frames a second and its length in microseconds.
        names = [name.strip() for name in lines[0].split(",")] if lines else []
        if "fps" not in names or "frame_timing(us)" not in names:
            continue
        fps, length = names.index("fps"), names.index("frame_timing(us)")
        for line in lines[1:]:
            cells = line.split(",")
            try:
                rate, period_ms = float(cells[fps]), float(cells[length]) / 1000.0
            except (ValueError, IndexError):
                continue
            if rate > 0:
                times.append(1000.0 / rate)
                weights.append(max(1, round(rate * period_ms / 1000.0)))
        continue
    for line in lines:
        try:
            times.append(float(line.split()[-1]))
            weights.append(1)
        except (ValueError, IndexError):
            pass
# The HUD dumps milliseconds ("frametime_(ms)"); the frames of the first seconds after the
# first swap are left out. The overlay's periods count as the frames they hold.
elapsed, kept = 0.0, []
for t, n in zip(times, weights):
    elapsed += t * n
    if elapsed > skip * 1000:
        kept.extend([t] * n)
if not kept:
    print("nan nan 0")
else:
    print("%.2f %.2f %d" % (statistics.mean(kept), statistics.median(kept), len(kept)))
PY
}

if [ "$styles" = 1 ]; then
    # Each style and the console command that chooses it, as the context menu's item sends it.
    style_names=(textured transparent shaded cartoon pencil background none silhouette wireframe sketch)
    declare -A style_command=(
        [textured]='scene.material "default"' [transparent]='scene.material "transparent"'
        [shaded]='scene.material "shaded"' [cartoon]='scene.material "cartoon"'
        [pencil]='scene.material "pencil"' [background]='scene.material "background"'
        [none]='scene.material "none"' [silhouette]='scene.styletoggle "silhouette"'
        [wireframe]='scene.styletoggle "wireframe"' [sketch]='scene.styletoggle "sketch"'
    )
    printf '%-11s %5s  %-26s %-26s %-14s  %s\n' style round "gl ms (mean median n)" \
        "dx8 ms (mean median n)" "dx8/gl (means)" "load (1 min)"
    for style in "${style_names[@]}"; do
        for round in $(seq "$rounds"); do
            load=$(cut -d' ' -f1 /proc/loadavg)
            line=()
            means=()
            for renderer in gl dx8; do
                overlay=
                [ "$renderer" = dx8 ] && overlay=1
                measure "$out/style-$renderer-$style-$round" "$build/qelt_viewer" "-$renderer" \
                    --console "$build/demo.arc" \
                    < <(sleep "${QELT_BENCH_STYLE_DELAY:-3}"; echo "${style_command[$style]}"; sleep "$seconds")
                overlay=
                read -r qm qd qn < <(summary "$out/style-$renderer-$style-$round")
                means+=("$qm")
                line+=("$qm $qd $qn")
            done
            ratio=$(python3 -c "import math; g,d=float('${means[0]}'),float('${means[1]}'); print('%.2f' % (d/g) if g>0 and not math.isnan(d) else 'nan')")
            printf '%-11s %5s  %-26s %-26s %-14s  %s\n' "$style" "$round" "${line[0]}" "${line[1]}" "$ratio" "$load"
        done
    done
    exit 0
fi
if [ "$indices" = 1 ]; then
    printf '%-20s %5s  %-26s %s\n' scene round "qelt ms (mean median n)" "load (1 min)"
    for run in "${runs[@]}"; do
        for round in $(seq "$rounds"); do
            load=$(cut -d' ' -f1 /proc/loadavg)
            measure "$out/qelt-$run-$round" "$build/qelt_viewer" -gl --size "${width}x${height}" \
                "$out/$run.arc"
            read -r qm qd qn < <(summary "$out/qelt-$run-$round")
            printf '%-20s %5s  %-26s %s\n' "$run" "$round" "$qm $qd $qn" "$load"
        done
    done
    exit 0
fi
if [ "$ours_only" = 1 ]; then
    printf '%-8s %-8s %5s  %s\n' model renderer round "qelt ms (mean median n)"
else
    printf '%-8s %5s  %-26s %-26s %s\n' model round "qelt ms (mean median n)" "osgviewer ms (mean median n)" "ratio (means)"
fi
for name in "${names[@]}"; do
    for round in $(seq "$rounds"); do
        for renderer in "${renderers[@]}"; do
            overlay=
            [ "$renderer" = dx8 ] && overlay=1
            measure "$out/qelt-$renderer-$name-$round" "$build/qelt_viewer" "-$renderer" "$out/$name.arc"
            overlay=
            read -r qm qd qn < <(summary "$out/qelt-$renderer-$name-$round")
            [ "$ours_only" = 1 ] && printf '%-8s %-8s %5s  %-26s\n' "$name" "$renderer" "$round" "$qm $qd $qn"
        done
        [ "$ours_only" = 1 ] && continue
        measure "$out/osg-$name-$round" osgviewer --window 0 0 "$width" "$height" \
            -p "$out/$name.path" "$out/$name.obj"
        read -r om od on < <(summary "$out/osg-$name-$round")
        ratio=$(python3 -c "import math,sys; q,o=float('$qm'),float('$om'); print('%.2f' % (q/o) if o>0 and not math.isnan(q) else 'nan')")
        printf '%-8s %5s  %-26s %-26s %s\n' "$name" "$round" "$qm $qd $qn" "$om $od $on" "$ratio"
    done
done
