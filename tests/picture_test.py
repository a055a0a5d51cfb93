"""The picture `korrin play --picture` draws, as a person sees it once
rsvg-convert has rendered it: the size it states, the ladder of the match the
transcript shows on its rungs, bottom to top, each team's mark in each goal's
column on the rung its score put it on, in its colour, what each team may use
after the reshuffle, and the committed picture the README shows drawn anew.

    python3 picture_test.py KORRIN RSVG_CONVERT FAKETIME COMMITTED_SVG
"""

import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

import png

korrin, rsvg_convert, faketime, committed = sys.argv[1:5]
failures = []
SVG = "{http://www.w3.org/2000/svg}"
COLOURS = {"blue": (0x00, 0x87, 0xFF), "orange": (0xFF, 0x87, 0x00)}
# The README's picture: a fixed match, its clock frozen.
FROZEN = ["-f", "2026-12-19 10:00:00"]
SEED = "7"


def check(condition, what):
    if condition:
        print("ok: " + what)
    else:
        print("FAILED: " + what)
        failures.append(what)
    return condition


def play(picture, frozen=False, seed=SEED):
    command = [korrin, "play", "--seed", seed, "--picture", picture]
    if frozen:
        command = [faketime] + FROZEN + command
    return subprocess.run(command, capture_output=True, text=True)


def transcript_match(out):
    """The goals and the ladder as the transcript's goal lines show them:
    rung N's pickup is what a team with score N may use, before the last
    goal's reshuffle."""
    goals, ladder = [], {}
    pattern = re.compile(
        r"^(?:kick-off|goal +\d+ +(blue|orange)) +(\d+):(\d+) +"
        r"blue (\S+) +orange (\S+)$")
    for line in out.splitlines():
        found = pattern.match(line)
        if found:
            team, blue, orange, blue_pickup, orange_pickup = found.groups()
            goals.append((team, (int(blue), int(orange)),
                          (blue_pickup, orange_pickup)))
    for team, scores, pickups in goals[:-1]:
        for side in (0, 1):
            ladder.setdefault(scores[side], pickups[side])
    return goals, ladder


def nearest(items, value):
    return min(items, key=lambda item: abs(item[0] - value))


def check_picture(seed):
    with tempfile.TemporaryDirectory() as work:
        svg_path = os.path.join(work, "match.svg")
        run = play(svg_path, seed=seed)
        if not check(run.returncode == 0, f"seed {seed}: korrin play --picture "
                     f"exits with 0 ({run.stderr.strip()})"):
            return
        goals, ladder = transcript_match(run.stdout)
        check(len(goals) > 11 and sorted(ladder) == list(range(11)),
              f"seed {seed}: the transcript shows a whole match and its ladder")

        png_path = os.path.join(work, "match.png")
        subprocess.run([rsvg_convert, svg_path, "-o", png_path], check=True)
        width, height, rows, _ = png.Reader(filename=png_path).asRGB8()
        pixels = [list(row) for row in rows]

        def pixel(x, y):
            return tuple(pixels[round(y)][round(x) * 3:round(x) * 3 + 3])

        root = ElementTree.parse(svg_path).getroot()
        check((width, height) == (int(root.get("width")),
                                  int(root.get("height"))),
              f"seed {seed}: it renders at its stated size, {width}x{height}")

        # The rungs as a person reads them: labels bottom to top.
        labels = []
        for group in root.iter(SVG + "g"):
            if group.get("class") == "rung":
                text = [t for t in group.iter(SVG + "text")
                        if t.get("class") == "label"][0]
                labels.append((float(text.get("y")) - 5, text.text or "",
                               float(text.get("x"))))
        labels.sort(reverse=True)
        check([label for _, label, _ in labels] ==
              [ladder[rung] for rung in range(11)] + ["ladder climbed"],
              f"seed {seed}: the rungs, bottom to top, are the match's ladder")
        # Each label is drawn: dark pixels left of where it ends.
        check(all(any(sum(pixel(x, y + dy)) < 300
                      for x in range(int(end) - 60, int(end))
                      for dy in range(-4, 3))
                  for y, _, end in labels),
              f"seed {seed}: every rung's label shows")

        columns = [(float(t.get("x")), int(t.text))
                   for t in root.iter(SVG + "text") if t.get("class") == "goal"]
        check([goal for _, goal in sorted(columns)] ==
              list(range(len(goals))),
              f"seed {seed}: a column for the kick-off and each goal")
        column_width = (columns[-1][0] - columns[0][0]) / (len(columns) - 1)
        marks = {"blue": [], "orange": []}
        for circle in root.iter(SVG + "circle"):
            kind = (circle.get("class") or "").split()
            if kind[:1] == ["mark"]:
                marks[kind[1]].append((float(circle.get("cx")),
                                       float(circle.get("cy"))))
        placed = True
        for side, team in enumerate(("blue", "orange")):
            placed &= len(marks[team]) == len(goals)
            for x, y in marks[team]:
                column_x, goal = nearest(columns, x)
                rung_y, label, _ = nearest(labels, y)
                score = goals[goal][1][side]
                wanted = "ladder climbed" if score == 11 else ladder[score]
                if (abs(x - column_x) >= column_width / 2 or label != wanted
                        or abs(y - rung_y) > 2
                        or pixel(x, y) != COLOURS[team]):
                    placed = False
                    print(f"  {team} at goal {goal}, score {score}: a mark "
                          f"on {label!r}, {pixel(x, y)}; wanted {wanted!r}")
        check(placed, f"seed {seed}: each team's mark in each column is on "
              "the rung its score put it on, in its colour")

        after = " ".join(t.text or "" for group in root.iter(SVG + "g")
                         if group.get("class") == "reshuffle"
                         for t in group.iter(SVG + "text"))
        last = goals[-1][2]
        check(f"blue now on {last[0]}" in after and
              f"orange now on {last[1]}" in after,
              f"seed {seed}: the reshuffle shows what each team may use next")


for seed in (SEED, "2024", "31"):
    check_picture(seed)

with tempfile.TemporaryDirectory() as work:
    drawn = os.path.join(work, "match.svg")
    run = play(drawn, frozen=True)
    with open(committed, "rb") as old, open(drawn, "rb") as new:
        check(run.returncode == 0 and old.read() == new.read(),
              "the README's picture is what korrin draws now: make it anew "
              "with faketime " + " ".join(repr(a) for a in FROZEN) +
              " build/korrin play --seed " + SEED + " --picture docs/match.svg")
    run = subprocess.run([korrin, "play", "--seed", SEED, "--picture",
                          os.path.join(work, "missing", "match.svg")],
                         capture_output=True, text=True)
    check(run.returncode == 1 and run.stderr.endswith(
        "korrin play: cannot write the picture " +
        os.path.join(work, "missing", "match.svg") +
        ": No such file or directory\n"),
        "a picture that cannot be written is said so, with exit status 1")

sys.exit(1 if failures else 0)
