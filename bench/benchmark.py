"""Measures Quarnel on real footage, beside MPEG-4 and VP8, and prints Markdown tables. Run by scripts/benchmark.

Every codec reads the same raw pictures and is judged on FFmpeg's decoding: PSNR is that of the luma plane, from the
mean squared error of the whole clip. A speed is the best of several runs, and leaves out the reading of the pictures.
Where two speeds make a ratio, they run by turns in the same rounds, and the ratio is the median of the rounds'.
"""

import argparse
import functools
import json
import math
import os
import re
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass
from pathlib import Path

FRAME_RATE = 25
QPS = (20, 26, 32, 38)
SPEED_QP = 26
VP8_SPEED_QUANTISER = 24
FFMPEG = ("ffmpeg", "-hide_banner", "-nostdin", "-nostats", "-y")

# Values of the public header.
INTRA_CLASS_50, INTRA_CLASS_100 = 18, 19
PROFILE_HIGH_10 = 4
RATE_CBR, RATE_VBR = 0, 2
FIELDS, MBAFF = 1, 2


def run(*command, **how):
    result = subprocess.run([str(word) for word in command], capture_output=True, text=True, **how)
    if result.returncode:
        sys.exit(f"{' '.join(result.args)}\nfailed with status {result.returncode}:\n{result.stderr}")
    return result


def stay_on_one_core():
    os.sched_setaffinity(0, {max(os.sched_getaffinity(0))})


def stay_on_cores(count):
    """A function that keeps a child process on the last `count` of the processors that this one may use."""
    return lambda: os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[-count:])


# ---- Footage ----


@dataclass(frozen=True)
class Clip:
    name: str
    package: str  # of Debian
    movie: str  # in that package
    width: int
    height: int
    frames: int
    filters: str = "null"
    form: str = "rawvideo"  # or "v210"


DOG_MOVIE = ("forensics-samples-files", "VID_20191220_170832.mp4")
BIRD_MOVIE = ("python3-imageio", "cockatoo.mp4")
DOG = Clip("dog", *DOG_MOVIE, 1920, 1080, 41)
BIRD = Clip("bird", *BIRD_MOVIE, 1280, 720, 100)
WHOLE_BIRD = Clip("whole-bird", *BIRD_MOVIE, 1280, 720, 280)
FADING_DOG = Clip("fading-dog", *DOG_MOVIE, 1920, 1080, 41, "fade=out:0:50")
FADING_BIRD = Clip("fading-bird", *BIRD_MOVIE, 1280, 720, 41, "format=yuv420p,fade=out:0:50")
# The movies are soft at their own size. Scaled down, this one has the detail on which fine motion pays.
SMALL_BIRD = Clip("small-bird", *BIRD_MOVIE, 320, 180, 100, "scale=320:180")
FADING_SMALL_BIRD = Clip("fading-small-bird", *BIRD_MOVIE, 320, 180, 41, "scale=320:180,format=yuv420p,fade=out:0:50")
WOVEN_DOG = Clip("woven-dog", *DOG_MOVIE, 1920, 1080, 20, "tinterlace=interleave_top")
WOVEN_BIRD = Clip("woven-bird", *BIRD_MOVIE, 1280, 720, 50, "format=yuv420p,tinterlace=interleave_top")
DEEP_DOG = Clip("deep-dog", *DOG_MOVIE, 1920, 1080, 41, form="v210")
DEEP_NARROW_DOG = Clip("deep-narrow-dog", *DOG_MOVIE, 1440, 1080, 41, "scale=1440:1080", "v210")
DEEP_BIRD = Clip("deep-bird", *BIRD_MOVIE, 1280, 720, 100, form="v210")
DEEP_NARROW_BIRD = Clip("deep-narrow-bird", *BIRD_MOVIE, 960, 720, 100, "scale=960:720", "v210")


def fetch_movie(clip):
    movie = options.footage / clip.movie
    if not movie.exists():
        print(f"Fetching {clip.package}", file=sys.stderr)
        with tempfile.TemporaryDirectory(dir=options.footage) as folder:
            run("apt-get", "download", clip.package, cwd=folder)
            run("dpkg-deb", "-x", next(Path(folder).glob("*.deb")), folder)
            next(Path(folder).rglob(clip.movie)).rename(movie)
    return movie


def raw_file(clip):
    """The clip's raw pictures, made on first use."""
    deep = clip.form == "v210"
    path = options.footage / (clip.name + (".v210" if deep else ".yuv"))
    if not path.exists():
        unfinished = path.with_suffix(".unfinished")
        run(*FFMPEG, "-i", fetch_movie(clip), "-an", "-vf", clip.filters, "-fps_mode", "passthrough",
            "-frames:v", clip.frames, "-pix_fmt", "yuv422p10le" if deep else "yuv420p",
            "-c:v", clip.form, "-f", "rawvideo", unfinished)
        unfinished.rename(path)
    return path


def raw_input(clip):
    return ("-f", clip.form, "-video_size", f"{clip.width}x{clip.height}", "-framerate", FRAME_RATE,
            "-i", raw_file(clip))


# ---- Measuring ----


@dataclass(frozen=True)
class Point:
    kbit_rate: float
    psnr: float


def measure(stream, payload_bytes, clip, frames):
    """Decodes a stream and compares it, picture by picture, with the looped clip."""
    luma = "extractplanes=y,settb=1,setpts=N"
    result = run(*FFMPEG, "-xerror", "-err_detect", "explode", "-i", stream, "-stream_loop", -1, *raw_input(clip),
                 "-lavfi", f"[0]{luma}[coded];[1]{luma}[source];[coded][source]psnr=shortest=1:stats_file=-",
                 "-fps_mode", "passthrough", "-c:v", "rawvideo", "-f", "null", "-")
    decoded = len(result.stdout.splitlines())
    if decoded != frames:
        sys.exit(f"{clip.name}: {decoded} of {frames} pictures were decoded")
    return Point(payload_bytes * 8 / 1000 * FRAME_RATE / frames, float(re.search(r"PSNR y:(\S+)", result.stderr)[1]))


def bd_rate(curve, anchor):
    """Bjøntegaard's mean difference in bits at equal PSNR, as a share of the anchor's: negative is better."""

    def log_rate(points, psnr):  # the cubic through four points
        return sum(math.log(p.kbit_rate) * math.prod((psnr - q.psnr) / (p.psnr - q.psnr) for q in points if q is not p)
                   for p in points)

    low = max(min(p.psnr for p in points) for points in (curve, anchor))
    high = min(max(p.psnr for p in points) for points in (curve, anchor))
    if low >= high:
        return math.nan
    start, middle, end = (log_rate(curve, psnr) - log_rate(anchor, psnr) for psnr in (low, (low + high) / 2, high))
    return math.expm1((start + 4 * middle + end) / 6)  # Simpson's rule is exact for a cubic


def in_parallel(function, clip, cases):
    raw_file(clip)
    with ThreadPoolExecutor(options.jobs) as pool:
        return list(pool.map(lambda case: function(clip, case), cases))


# ---- Quarnel ----


def encode(clip, settings, **how):
    """The driver's report, and how often a picture was coded again, which the library prints."""
    words = (f"{name}={value}" for name, value in settings.items())
    output = run(options.driver, raw_file(clip), f"width={clip.width}", f"height={clip.height}", *words, **how).stdout
    return json.loads(output.splitlines()[-1]) | {"repeats": output.count("requant frame")}


def quarnel_point(clip, settings):
    with tempfile.TemporaryDirectory() as folder:
        stream = Path(folder, "stream.h264")
        for _ in range(2 if settings.get("two_pass") else 1):
            report = encode(clip, settings | {"threads": 1, "output": stream}, cwd=folder)
        return measure(stream, report["bytes"], clip, report["frames"])


@functools.cache
def quarnel_curve(clip, **settings):
    return in_parallel(quarnel_point, clip, [settings | {"qp": qp} for qp in QPS])


def fastest_run(clip, **settings):
    pin = stay_on_one_core if settings.get("threads") == 1 else None
    return max((encode(clip, settings, preexec_fn=pin) for _ in range(options.runs)), key=lambda report: report["fps"])


# ---- The yardsticks ----


@dataclass(frozen=True)
class Yardstick:
    container: str
    quantisers: tuple
    arguments: str

    def command(self, clip, quantiser, stream):
        return (*FFMPEG, *raw_input(clip), "-threads", 1, "-g", 33, *self.arguments.format(q=quantiser).split(),
                "-f", self.container, stream)

    def point(self, clip, quantiser):
        with tempfile.NamedTemporaryFile() as stream:
            run(*self.command(clip, quantiser, stream.name))
            sizes = run("ffprobe", "-show_entries", "packet=size", "-of", "csv=p=0", stream.name).stdout
            return measure(stream.name, sum(map(int, sizes.split())), clip, clip.frames)

    def curve(self, clip):
        return in_parallel(self.point, clip, self.quantisers)

    def fps(self, clip, quantiser):
        command = self.command(clip, quantiser, os.devnull)
        return clip.frames / (fastest_seconds(*command) - fastest_seconds(*reading_command(clip)))


def ffmpeg_seconds(*command):
    log = run(*command, "-benchmark", preexec_fn=stay_on_one_core).stderr
    return float(re.search(r"rtime=([\d.]+)", log)[1])


def fastest_seconds(*command):
    return min(ffmpeg_seconds(*command) for _ in range(options.runs))


def reading_command(clip):
    """What FFmpeg spends on reading the pictures, which its speeds leave out."""
    return (*FFMPEG, *raw_input(clip), "-c:v", "copy", "-f", "null", "-")


MPEG4 = Yardstick("m4v", (2, 4, 8, 16), "-c:v mpeg4 -bf 2 -mbd rd -flags +mv4+aic -trellis 1 -cmp 2 -subcmp 2 -q:v {q}")
VP8 = Yardstick("ivf", (8, 18, 32, 48), "-c:v libvpx -deadline good -cpu-used 1 -b:v 100M -qmin {q} -qmax {q} -crf {q}")
# What a user who wants speed runs.
VP8_FAST = Yardstick("ivf", VP8.quantisers, VP8.arguments.replace("-cpu-used 1", "-cpu-used 4"))


def in_turn(first, second):
    """Runs two speed measurements by turns, so that both meet the machine as it is: the best of each, and the sorted
    ratios of the first to the second in each round."""
    rounds = [(first(), second()) for _ in range(options.runs)]
    return max(a for a, _ in rounds), max(b for _, b in rounds), sorted(a / b for a, b in rounds)


def one_thread_fps(clip, settings):
    return encode(clip, settings | {"threads": 1}, preexec_fn=stay_on_one_core)["fps"]


def beside_vp8_fast(clip):
    """Quarnel on one thread and VP8's fast mode by turns."""
    reading = fastest_seconds(*reading_command(clip))
    command = VP8_FAST.command(clip, VP8_SPEED_QUANTISER, os.devnull)
    return in_turn(lambda: one_thread_fps(clip, {"qp": SPEED_QP}),
                   lambda: clip.frames / (ffmpeg_seconds(*command) - reading))


def spread(ratios, unit=""):
    """The median of sorted ratios, then the lowest and the highest."""
    return f"{ratios[len(ratios) // 2]:.2f}{unit} ({ratios[0]:.2f} to {ratios[-1]:.2f})"


# ---- Output ----


def print_row(*cells):
    print("| " + " | ".join(map(str, cells)) + " |", flush=True)


def start_table(title, *columns):
    print(f"\n### {title}\n")
    print_row(*columns)
    print_row(*["---"] * len(columns))


def percent(share):
    return f"{100 * share:+.1f} %"


def write_plot(title, curves):
    """PSNR against a logarithmic rate, as SVG."""
    left, right, top, bottom = 60, 620, 40, 350
    points = [point for curve in curves.values() for point in curve]
    rates, psnrs = [point.kbit_rate for point in points], [point.psnr for point in points]
    low_rate, high_rate = min(rates) / 1.15, max(rates) * 1.15
    low_psnr, high_psnr = math.floor(min(psnrs) / 2) * 2, math.ceil(max(psnrs) / 2) * 2

    def x(rate):
        return round(left + (right - left) * math.log(rate / low_rate, high_rate / low_rate), 1)

    def y(psnr):
        return round(bottom - (bottom - top) * (psnr - low_psnr) / (high_psnr - low_psnr), 1)

    def text(at_x, at_y, words, anchor="middle", colour="#333"):
        return f'<text x="{at_x}" y="{at_y}" text-anchor="{anchor}" fill="{colour}">{words}</text>'

    shapes = ['<rect width="640" height="400" fill="white"/>', text((left + right) / 2, top - 16, title),
              text((left + right) / 2, bottom + 38, "kbit/s")]
    for rate in (digit * 10**power for power in range(6) for digit in (1, 2, 5)):
        if low_rate <= rate <= high_rate:
            shapes += [f'<path d="M{x(rate)} {top}V{bottom}" stroke="#ddd"/>', text(x(rate), bottom + 18, rate)]
    for psnr in range(low_psnr, high_psnr + 1, 2):
        shapes += [f'<path d="M{left} {y(psnr)}H{right}" stroke="#ddd"/>',
                   text(left - 8, y(psnr) + 4, f"{psnr} dB", "end")]
    for row, ((name, curve), colour) in enumerate(zip(curves.items(), ("#0072b2", "#009e73", "#d55e00"))):
        corners = " ".join(f"{x(point.kbit_rate)},{y(point.psnr)}" for point in curve)
        shapes.append(f'<polyline points="{corners}" fill="none" stroke="{colour}" stroke-width="2"/>')
        shapes += [f'<circle cx="{x(point.kbit_rate)}" cy="{y(point.psnr)}" r="4" fill="{colour}"/>' for point in curve]
        shapes.append(text(left + 12, top + 20 + 18 * row, name, "start", colour))
    svg = '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 640 400" font-family="sans-serif" font-size="13">'
    options.plot.parent.mkdir(exist_ok=True)
    options.plot.write_text("\n".join([svg, *shapes, "</svg>\n"]))


# ---- The sections ----


def bits():
    """rate and PSNR beside the yardsticks, and their plot"""
    curves = {"Quarnel": quarnel_curve(BIRD), "VP8": VP8.curve(BIRD), "MPEG-4": MPEG4.curve(BIRD)}
    start_table("Rate and luma PSNR on bird", "codec", "finest", "", "", "coarsest")
    for name, curve in curves.items():
        print_row(name, *(f"{point.kbit_rate:.0f} kbit/s, {point.psnr:.2f} dB" for point in curve))
    write_plot(f"Luma PSNR against bit rate: bird, {BIRD.width}x{BIRD.height}", curves)
    return curves


def targets():
    """the same, then speed, scaling and memory against their targets"""
    curves = bits()
    start_table("Speed and efficiency", "figure", "on", "measured", "target")
    against_mpeg4, against_vp8 = (percent(bd_rate(curves["Quarnel"], curves[name])) for name in ("MPEG-4", "VP8"))
    print_row("bits at equal luma PSNR", "bird", f"{against_mpeg4} against MPEG-4 ({against_vp8} against VP8)",
              "-40 % or better")

    for clip in (DOG, BIRD):
        fps, fast_fps, ratios = beside_vp8_fast(clip)
        if clip == DOG:
            vp8_fps = VP8.fps(DOG, VP8_SPEED_QUANTISER)
            print_row("frames per second on one thread", "dog",
                      f"{fps:.1f}: {fps / vp8_fps:.2f} times VP8's {vp8_fps:.1f}", "at least 1.5 times")
        print_row("the same, beside VP8's fast mode (-cpu-used 4)", clip.name,
                  f"{spread(ratios, ' times')}: {fps:.1f} and {fast_fps:.1f}", "at least 1.5 times")

    looped = {"qp": SPEED_QP, "frames": 20 * DOG.frames}  # long enough that starting up does not count
    everywhere = []

    def every_core():
        everywhere.append(encode(DOG, looped))
        return everywhere[-1]["fps"]

    fps, _, ratios = in_turn(every_core, lambda: one_thread_fps(DOG, looped))
    print_row(f"all {len(os.sched_getaffinity(0))} cores against one thread", "dog, looped",
              f"{spread(ratios, ' times')}: {fps:.1f} frames per second", "at least 6.5 times on 8")

    shorter = encode(DOG, looped | {"frames": 4 * DOG.frames})
    highest = max(everywhere, key=lambda report: report["peak_mb"])
    print_row("peak memory at 1080p", "dog, looped",
              ", ".join(f"{report['peak_mb']:.0f} MB over {report['frames']} frames" for report in (shorter, highest)),
              "under 60 MB, flat")

    intra = fastest_run(DEEP_DOG, preset=INTRA_CLASS_100, frames=4 * DOG.frames)
    print_row("AVC-Intra 100, 1080p25, all cores", "dog, looped", f"{intra['fps']:.1f} frames per second", "25")


def levels():
    """speed and bits of the performance levels"""
    start_table("Performance levels on bird", "level", f"frames per second, one thread, Q {SPEED_QP}", "kbit/s", "PSNR",
                "bits at equal PSNR against level 9")
    for level in range(16):
        curve = quarnel_curve(BIRD, level=level)
        point = curve[QPS.index(SPEED_QP)]
        fps = fastest_run(BIRD, qp=SPEED_QP, level=level, threads=1)["fps"]
        print_row(level, f"{fps:.1f}", f"{point.kbit_rate:.0f}", f"{point.psnr:.2f}",
                  percent(bd_rate(curve, quarnel_curve(BIRD))))


def scaling():
    """speed on a few cores and on all, against one thread"""
    all_cores = len(os.sched_getaffinity(0))
    core_counts = sorted({count for count in (2, 4, 8) if count < all_cores} | {all_cores})
    start_table("Frames per second on one thread, and times as many on more cores (median, lowest and highest round)",
                "settings", "on", "one thread", *(f"{count} cores" for count in core_counts))
    rows = (("level 9", DOG, {"qp": SPEED_QP}), ("level 15", DOG, {"qp": SPEED_QP, "level": 15}),
            ("AVC-Intra 100", DEEP_DOG, {"preset": INTRA_CLASS_100}))
    for name, clip, settings in rows:
        looped = settings | {"frames": 8 * clip.frames}  # long enough that starting up does not count

        def fps(cores):
            if cores == 1:
                return one_thread_fps(clip, looped)
            return encode(clip, looped, preexec_fn=stay_on_cores(cores))["fps"]

        # Each round runs every core count, and its ratios are to its own one-thread run.
        rounds = [{count: fps(count) for count in (1, *core_counts)} for _ in range(options.runs)]
        one = sorted(speeds[1] for speeds in rounds)
        cells = [spread(sorted(speeds[count] / speeds[1] for speeds in rounds)) for count in core_counts]
        print_row(name, f"{clip.name}, looped", f"{one[len(one) // 2]:.1f} ({one[0]:.1f} to {one[-1]:.1f})", *cells)


def tools():
    """what each coding tool gains"""
    no_b_pictures = {"reordering_delay": 1, "use_b_slices": 0, "adaptive_b_frames": 0}
    plain, fading = (BIRD, DOG, SMALL_BIRD), (FADING_BIRD, FADING_DOG, FADING_SMALL_BIRD)
    rows = [  # the tool, its clips, the settings with it, and what is changed to do without it
        ("B pictures", plain, {}, no_b_pictures),
        ("CABAC", plain, {}, {"entropy_coding_mode": 0}),
        ("8x8 transform and intra prediction", plain, {}, {"enable_intra_8x8": 0, "enable_inter_8x8": 0}),
        ("quarter-sample motion", plain, {}, {"me_subpel_mode": 0}),
        ("partitions below 16x16", plain, {}, {"inter_search_shape": 0}),
        ("the same, without the fast search", plain, {"fast_sub_block_me": 0}, {"inter_search_shape": 0}),
        # The validator admits a single reference in High 10, but not in High.
        ("three references for one, without B pictures", plain, no_b_pictures | {"profile_id": PROFILE_HIGH_10},
         {"num_reference_frames": 1}),
        ("deblocking", plain, {}, {"use_deblocking_filter": 0}),
        ("weighted prediction, on a fade", fading, {}, {"me_weighted_p_mode": 0}),
    ]
    start_table("Bits at equal PSNR with a tool against without it", "tool", "bird", "dog", "bird at 320x180")
    for tool, clips, on, off in rows:
        gains = (bd_rate(quarnel_curve(clip, **on), quarnel_curve(clip, **on | off)) for clip in clips)
        print_row(tool, *map(percent, gains))


def rates():
    """how closely rate control meets a bit rate"""
    frames = 400

    def settings(mode, kbit_rate, peak_ratio, two_pass):
        peak = int(1000 * kbit_rate * peak_ratio)
        return {"frames": frames, "bit_rate_mode": mode, "bit_rate": 1000 * kbit_rate, "max_bit_rate": peak,
                "bit_rate_buffer_size": peak // 8, "hrd_maintain": 1, "two_pass": two_pass}

    modes = {"CBR (7 %)": (RATE_CBR, 1, 0), "VBR (10 %)": (RATE_VBR, 1.5, 0),
             "CBR, two passes (3 %)": (RATE_CBR, 1, 1), "VBR, two passes (3 %)": (RATE_VBR, 1.5, 1)}
    start_table(f"Mean rate against the target (and its tolerance): {frames} frames, a buffer of one second",
                "clip", "kbit/s", *modes)
    for clip, target in ((WHOLE_BIRD, 512), (WHOLE_BIRD, 2048), (DOG, 1024), (DOG, 4096)):
        points = in_parallel(quarnel_point, clip, [settings(mode, target, *rest) for mode, *rest in modes.values()])
        print_row(f"{clip.name}, looped", target,
                  *(f"{percent(point.kbit_rate / target - 1)}, {point.psnr:.2f} dB" for point in points))


def interlace():
    """field pictures and MBAFF on woven footage"""
    start_table("Bits at equal PSNR against progressive frames", "clip", "MBAFF", "field pictures")
    for clip in (WOVEN_BIRD, WOVEN_DOG):
        progressive = quarnel_curve(clip)
        print_row(clip.name, *(percent(bd_rate(quarnel_curve(clip, interlace_mode=mode), progressive))
                               for mode in (MBAFF, FIELDS)))


def filler_share(stream, frames):
    """An AVC-Intra frame is filled up behind its last slice, with zero bytes or with cabac_zero_words."""
    parameter_set_bytes = 512
    data = stream.read_bytes()[parameter_set_bytes:]
    size = len(data) // frames
    backwards = (data[start:start + size][::-1] for start in range(0, len(data), size))
    return sum(re.match(rb"(?:\x03\0\0|\0+)*", frame).end() for frame in backwards) / len(data)


def intra():
    """how AVC-Intra uses its fixed frame size"""
    start_table(f"AVC-Intra at {FRAME_RATE} frames per second", "class", "clip", "Mbit/s", "PSNR", "filler",
                "coding passes per frame")
    for name, preset, clips in ((50, INTRA_CLASS_50, (DEEP_NARROW_BIRD, DEEP_NARROW_DOG)),
                                (100, INTRA_CLASS_100, (DEEP_BIRD, DEEP_DOG))):
        for clip in clips:
            with tempfile.NamedTemporaryFile(suffix=".h264") as stream:
                report = encode(clip, {"preset": preset, "output": stream.name})
                point = measure(stream.name, report["bytes"], clip, clip.frames)
                filler = filler_share(Path(stream.name), clip.frames)
            print_row(name, f"{clip.name}, {clip.width}x{clip.height}", f"{point.kbit_rate / 1000:.1f}",
                      f"{point.psnr:.2f}", f"{100 * filler:.1f} %", f"{1 + report['repeats'] / clip.frames:.2f}")


SECTIONS = {section.__name__: section for section in (bits, targets, scaling, levels, tools, rates, interlace, intra)}


def parse_options():
    listing = "".join(f"\n  {name:11}{section.__doc__}" for name, section in SECTIONS.items())
    parser = argparse.ArgumentParser(description=__doc__, epilog="sections:" + listing,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("sections", nargs="*", metavar="SECTION", default=[name for name in SECTIONS if name != "bits"])
    parser.add_argument("--driver", type=os.path.abspath, required=True, help="the program encode_bench")
    parser.add_argument("--footage", type=lambda path: Path(path).resolve(), required=True, help="folder of the clips")
    parser.add_argument("--plot", type=Path, required=True, help="SVG file to write")
    parser.add_argument("--jobs", type=int, default=1, help="untimed encodings that run at once")
    parser.add_argument("--runs", type=int, default=3, help="timed runs, of which the best counts")
    parsed = parser.parse_args()
    for name in set(parsed.sections) - set(SECTIONS):
        parser.error(f"no section {name}; choose from: {' '.join(SECTIONS)}")
    return parsed


if __name__ == "__main__":
    options = parse_options()
    options.footage.mkdir(parents=True, exist_ok=True)
    for chosen in options.sections:
        SECTIONS[chosen]()
