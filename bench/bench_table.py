#!/usr/bin/env python3
"""The table of the benchmark's figures, in Markdown, on standard output.

  bench_table.py FIGURES COMMAND [summary]

FIGURES holds the "figure KEY VALUE NOTE" lines of every piece; COMMAND is the make command
that ran them, named in the table's first line. With `summary`, only the ten figures a user
asks about, in plain words (the README's table); without it, every figure (bench/README.md).
"""
import datetime, os, platform, sys

figures = {}
for line in open(sys.argv[1]):
    parts = line.split(None, 3)[1:]
    if len(parts) >= 2:
        figures[parts[0]] = (parts[1], parts[2] if len(parts) > 2 else "")

def value(key):
    return figures[key][0] if key in figures else None

def note(key):
    return figures[key][1].strip() if key in figures else ""

def num(key):
    try:
        return float(value(key))
    except (TypeError, ValueError):
        return None

# One speaker tick (65536 timer counts) and the shortest sound of the shipped A-ELE.DTA,
# its 0.08-tick click-up.
TICK_S = 65536 / 1193182
SHORTEST_S = 0.08 * TICK_S

rows = []
def row(what, measured, against):
    rows.append((what, measured, against))

def missing(key):
    return "not measured" if value(key) is None else value(key)

minutes = os.environ.get("TIMELINE_SECONDS", "600")
minutes = "%g-minute" % (float(minutes) / 60)
b = num("boundary_error_samples")
row("Largest error of a sound boundary against the ideal timeline, %s random practice at "
    "20 wpm on PulseAudio (recorded)" % minutes,
    "%d samples (%.3f ms)" % (b, b / 48) if b is not None else missing("boundary_error_samples"),
    "ideal 0; %s" % note("boundary_error_samples"))
u = num("underruns")
row("Underruns during it, every core loaded",
    "%d" % u if u is not None else missing("underruns"),
    "ideal 0; %s %s" % (value("load_cores") or "", note("load_cores")))
c = num("practice_cpu_s_per_min")
row("CPU per minute of random practice at 20 wpm",
    "%.3f s" % c if c is not None else missing("practice_cpu_s_per_min"),
    "%.2f of the 1 %% target (%s)" % (c / 60 * 100, note("practice_cpu_s_per_min"))
    if c is not None else "target under 1 % of a core")
for key, what in (("prompt_cpu_s_per_min", "CPU per minute waiting at a prompt"),
                  ("pause_cpu_s_per_min", "CPU per minute in the pause (F9)"),
                  ("key_still_cpu_s_per_min", "CPU per minute in manual keying, key still")):
    c = num(key)
    row(what, "%.4f s" % c if c is not None else missing(key), note(key))
for key, what in (("key_down_ms", "Key-down to the tone in the recording, manual keying (median)"),
                  ("key_up_ms", "Key-up to the tone's end in the recording, manual keying (median)"),
                  ("keyboard_down_ms", "Key-down to the tone in the recording, Space bar as "
                   "the key through the kitty keyboard protocol (median)"),
                  ("keyboard_up_ms", "Key-up to the tone's end in the recording, Space bar as the key (median)")):
    k = num(key)
    row(what, "%.2f ms" % k if k is not None else missing(key),
        "%.2f of the 15 ms budget; %s" % (k / 15, note(key)) if k is not None else "budget 15 ms")
for key, what, budget in (("key_latency_spread_ms", "Spread of the key-edge latency, key-down and key-up", 1),
                          ("key_hold_error_ms", "Largest hold against the tone heard, manual keying", 1)):
    k = num(key)
    row(what, "%.3f ms" % k if k is not None else missing(key),
        "budget %d ms; %s" % (budget, note(key)))
for server, name in (("pulseaudio", "PulseAudio"), ("pipewire", "PipeWire")):
    key = "sounder_edge_ms_" + server
    k = num(key)
    row("Sounder edge against the recorded sound's edge, 20 wpm practice and manual keying "
        "on %s (median)" % name,
        "%.3f ms" % k if k is not None else missing(key),
        "budget 2 ms; %s" % note(key) if k is not None else "budget 2 ms")
w = num("wire_send_ms")
row("Wire: the key's edge that ends a packet to the packet at a peer through the test relay (median)",
    "%.2f ms" % w if w is not None else missing("wire_send_ms"), note("wire_send_ms"))
h = num("wire_heard_ms")
row("Wire: a peer's packet to its tone in the recording, PulseAudio (median)",
    "%.1f ms" % h if h is not None else missing("wire_heard_ms"), note("wire_heard_ms"))
c = num("wire_idle_cpu_s_per_min")
row("CPU per minute working a wire, connected with nobody sending",
    "%.4f s" % c if c is not None else missing("wire_idle_cpu_s_per_min"),
    note("wire_idle_cpu_s_per_min"))
f = num("first_sound_error_ms")
row("First-sound boundary error, 50 wpm file practice from start-up (recorded)",
    "%.3f ms" % f if f is not None else missing("first_sound_error_ms"),
    "one sample is 0.021 ms; %s" % note("first_sound_error_ms"))
for jitter, target in (("10", 99), ("20", 95)):
    key = "read_back_" + jitter
    lowest = num(key + "_lowest")
    row("Read-back: characters read right per class, generated hand sending at %s %% jitter "
        "(12 to 25 wpm, the five fists below)" % jitter,
        value(key) and (value(key) + " " + note(key)).split(";")[0] or missing(key),
        "target %d %% in each class; %s" % (target, "lowest %.1f %% (%s)" % (
            lowest * 100, note(key).split("lowest ")[-1].split(";")[0]) if lowest is not None
            else "not measured"))
for jitter in ("10", "20"):
    for fist, what in (("even", "even"), ("light", "light (marks 0.85, silences 1/0.85)"),
                       ("heavy", "heavy (marks 1/0.85, silences 0.85)"),
                       ("light_weighted", "light by a quarter unit"),
                       ("heavy_weighted", "heavy by a quarter unit")):
        key = "read_back_%s_%s" % (jitter, fist)
        if value(key) is not None:
            row("Read-back at %s %% jitter, %s fist, per class" % (jitter, what),
                (value(key) + " " + note(key)).strip(), "12 to 25 wpm within each text")
e = num("reader_edges_per_s")
row("Reader's pace under a flood of key edges (the worst of seven floods of 200,000)",
    "%.0f edges a second" % e if e is not None else missing("reader_edges_per_s"),
    note("reader_edges_per_s"))
for key in sorted(k for k in figures if k.startswith("reader_unlike_")):
    measured, rest = (value(key) + " " + note(key)).split(";", 1)
    row("Reader on a sender unlike its start (%s), a new reader each text: characters per class"
        % key[len("reader_unlike_"):].replace("_", " "), measured.strip(), rest.strip())
e, p = num("reader_list_edges_per_s"), num("reader_pykob_edges_per_s")
row("Reader's pace on a generated code list of hand sending (edges a second)",
    "%.0f edges a second" % e if e is not None else missing("reader_list_edges_per_s"),
    "PyKOB's Reader on the same list %.0f, %.1f times it (target 10)" % (p, e / p)
    if e is not None and p is not None else "PyKOB's Reader: " + missing("reader_pykob_edges_per_s"))
t = num("reader_longest_turn_ms")
row("Reader's longest turn of the keying loop under a flood",
    "%.3f ms" % t if t is not None else missing("reader_longest_turn_ms"),
    note("reader_longest_turn_ms"))
r, rb = num("redraw_us"), num("redraw_bytes")
row("Status-panel redraw by a live key (drawStatusPanel and the ANSI writer)",
    "%.1f us, %d bytes" % (r, rb) if r is not None and rb is not None else missing("redraw_us"),
    "%.4f of the shortest sound (%.1f ms click)" % (r / 1e6 / SHORTEST_S, SHORTEST_S * 1000)
    if r is not None else "")
s = num("startup_ms")
row("Start-up to the first prompt", "%.1f ms" % s if s is not None else missing("startup_ms"),
    note("startup_ms"))
m = num("practice_memory_kib")
file_mib = float(os.environ.get("FILE_MIB", "1024"))
row("Peak memory of a practice of a %g MiB file" % file_mib,
    "%.1f MiB" % (m / 1024) if m is not None else missing("practice_memory_kib"),
    "%.4f of the file's size; %s" % (m / 1024 / file_mib, note("practice_memory_kib"))
    if m is not None else "")
m = num("progress_memory_kib")
row("Peak memory of --progress on a %s MiB record" % (value("progress_mib") or "200"),
    "%.1f MiB" % (m / 1024) if m is not None else missing("progress_memory_kib"),
    "a few MiB whatever the size; %s" % note("progress_memory_kib") if m is not None else "")

# Peak memory of a practice per sound, beside the peers measured in the same run.
for key, sound in (("pulse", "PulseAudio"), ("pipewire", "PipeWire"),
                   ("pipewire_pulse", "PipeWire via pipewire-pulse"), ("null", "--audio null")):
    k = num("memory_kib_" + key)
    target = {"pulse": "target at or under morse's 6.0 MiB", "null": "target under 5 MiB"}
    row("Peak memory (VmHWM) of a random practice at 20 wpm, %s" % sound,
        "%.2f MiB" % (k / 1024) if k is not None else missing("memory_kib_" + key),
        "; ".join(x for x in (target.get(key, ""), note("memory_kib_" + key)) if x))

# Manual keying with the key still, landline and its server, per sound, against PulseAudio's
# cost (the whole system's figures below, measured with nothing recording the sink).
pulse_keying = num("syscpu_keying_key_still")
for key, sound in (("syscpu_keying_key_still", "PulseAudio"),
                   ("syscpu_keying_key_still_on_PipeWire", "PipeWire"),
                   ("syscpu_keying_key_still_on_PipeWire_via_pipewire-pulse",
                    "PipeWire via pipewire-pulse")):
    k = num(key)
    against = "target 0.35 CPU-s a minute in all"
    if pulse_keying is not None and key != "syscpu_keying_key_still":
        against += "; PulseAudio %.3f in the same run" % pulse_keying
    row("CPU per minute of manual keying with the key still, landline and the server, %s" % sound,
        "%.3f CPU-s" % k if k is not None else missing(key), against)

# The whole system's CPU, landline beside the sound server above its own baseline.
# Straight through ALSA there is no server: landline's own threads are the whole cost.
for key in sorted(k for k in figures if k.startswith("syscpu_")):
    what = key[7:].replace("_", " ")
    if what.endswith(" on ALSA"):
        label = "Landline alone, straight through ALSA (the test device), " + what[:-len(" on ALSA")]
    else:
        label = "Landline plus the sound server above its baseline, " + what
    rows.append((label, value(key) + " CPU-s per minute", note(key)))

# The ten figures a user asks about, each in plain words.
def share_of_core(key):
    c = num(key)
    return "%.2f %% of one core" % (c / 60 * 100) if c is not None else missing(key)

def lowest_class(key):
    lowest = num(key + "_lowest")
    return "at least %.1f %% read right in every class" % (lowest * 100) if lowest is not None \
        else missing(key)

def figure(key, form, scale=1.0):
    v = num(key)
    return form % (v * scale) if v is not None else missing(key)

summary = [
    ("Timing error of the sound, a %s practice (recorded)" % minutes,
     figure("boundary_error_samples", "%.3f ms at most", 1 / 48)),
    ("Timing error of the first sound of a practice", figure("first_sound_error_ms", "%.3f ms")),
    ("CPU while practising (landline and the sound server)",
     share_of_core("syscpu_random_practice_at_20_wpm")),
    ("CPU while waiting at a question (landline and the sound server)",
     share_of_core("syscpu_at_a_question")),
    ("Key to tone, telegraph key (median)", figure("key_down_ms", "%.1f ms")),
    ("Key to tone, Space bar in a kitty-protocol terminal (median)",
     figure("keyboard_down_ms", "%.1f ms")),
    ("Start-up to the first question", figure("startup_ms", "%.0f ms")),
    ("Memory while practising a %g MiB file" % file_mib,
     figure("practice_memory_kib", "%.1f MiB", 1 / 1024)),
    ("Read-back of hand sending, timing jitter 10 %", lowest_class("read_back_10")),
    ("Read-back of hand sending, timing jitter 20 %", lowest_class("read_back_20")),
]

cpu = ""
try:
    for line in open("/proc/cpuinfo"):
        if line.startswith("model name"):
            cpu = line.split(":", 1)[1].strip()
            break
except OSError:
    pass
print("`%s`, %s UTC, %d cores (%s), %s" % (
    sys.argv[2], datetime.datetime.utcnow().strftime("%Y-%m-%d %H:%M"), os.cpu_count(),
    cpu or platform.machine(), platform.platform(terse=True)))
print()
if len(sys.argv) > 3 and sys.argv[3] == "summary":
    print("| What | Measured |")
    print("|---|---|")
    for what, measured in summary:
        print("| %s | %s |" % (what, measured))
else:
    print("| Figure | Measured | Against |")
    print("|---|---|---|")
    for what, measured, against in rows:
        print("| %s | %s | %s |" % (what, measured, against.strip("; ")))
