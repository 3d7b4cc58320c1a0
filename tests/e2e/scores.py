"""tvscores on a table of small character files, its bulletins checked as a
caller and a browser see them.

    scores.py BIN_DIR

For each player set the six files are made in a fresh game directory and:
the .ans is drawn on an 80 x 24 terminal (pyte) and must show the expected
standings in their columns with nothing past row 23; the .utf8ans must give
the same cells, colours included; the .asc the same text with no escapes;
the JSON must parse and match; the HTML page is opened in headless Chromium
(--dump-dom) and its table must hold every alias as text, with no script
run, and it must fit a phone's screen and a desktop's. The expected
standings are worked out here, from the records.

Run it with Debian's /usr/bin/python3, which sees python3-pyte."""

import html.parser
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import pyte

BIN = sys.argv[1]
FAILS = []


def check(ok, what):
    if not ok:
        FAILS.append(what)
    return ok


def record(name, alias, level=1, kills=0, days=0):
    nums = [level, 12, kills, 3, 80, 1, 2, days]
    return b"".join(v + b"\r\n" for v in [name, alias] + [str(n).encode() for n in nums])


def shown(alias):
    """An alias as every bulletin shows it: controls as '?', code page 437."""
    return bytes(b if 0x20 <= b != 0x7F else 0x3F for b in alias).decode("cp437")


def on_screen(alias):
    """On the screens '@' is a '?' too: hosts expand their codes there."""
    return alias.replace("@", "?")


def expected(players, top):
    """(rank, shown alias, level, kills, days) best first."""
    def key(item):
        i, (alias, level, kills, _) = item
        folded = bytes(b - 32 if 0x61 <= b <= 0x7A else b for b in alias)
        return (-level, -kills, folded, alias, i)
    ranked = [p for _, p in sorted(enumerate(players), key=key)][:top]
    out = []
    for i, (alias, level, kills, days) in enumerate(ranked):
        tied = i and (level, kills) == (ranked[i - 1][1], ranked[i - 1][2])
        rank = out[-1][0] if tied else i + 1
        out.append((rank, shown(alias), level, kills, days))
    return out


def days_text(d):
    return f"{d} Days Ago" if d > 1 else "Today" if d == 0 else "Yesterday" if d == 1 else ""


# The hostile aliases: an escape sequence, markup and a script, the HTML and
# JSON specials, every high byte, controls of each kind, a 255-byte alias.
HOSTILE = [
    b"\x1b[2J\x1b[31mRed\x1b]0;title\x07",
    b"<script>document.title='pwned'</script>",
    b"Tom & \"Jerry\" 'x' </td></tr></table>",
    bytes(range(0x80, 0xC0)),
    bytes(range(0xC0, 0x100)),
    b"\x01\x07\x08\x09\x0b\x0c\x7f\x9b[2J",
    b"\\u0041 \\\" }]",
    b"@CLS@@EXEC:x@ @X1F",
    b"W" * 255,
]

SETS = [
    ("empty game", [], []),
    ("one player", [(b"Grimald", 9, 1200, 0)], []),
    ("ties in level and kills",
     [(b"zed", 3, 50, 1), (b"Alpha", 3, 50, 2), (b"beta", 3, 50, 3), (b"Top", 4, 0, 0),
      (b"Same", 3, 49, -1), (b"Same", 3, 49, 5), (b"alpha", 3, 50, 9)], []),
    ("more players than fit", [(b"P%02d" % i, i % 7, (i * 37) % 101, i % 4) for i in range(35)], []),
    ("more players than fit, top 30", [(b"P%02d" % i, i % 7, (i * 37) % 101, i % 4) for i in range(35)],
     ["--top", "30"]),
    ("top 3", [(b"P%02d" % i, i % 7, i, 0) for i in range(10)], ["--top", "3"]),
    ("hostile aliases", [(a, 9 - i, i * 11, i) for i, a in enumerate(HOSTILE)], []),
]

MONTHS = ["January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
          "November", "December"]


def screen_of(text):
    screen = pyte.Screen(80, 24)
    stream = pyte.Stream(screen)
    stream.feed(text)
    return screen


def cells(screen):
    return [[(screen.buffer[y][x].data, screen.buffer[y][x].fg, screen.buffer[y][x].bold)
             for x in range(80)] for y in range(24)]


SGR = re.compile(rb"\x1b\[[0-9;]*[mJH]")


def check_screens(name, d, want, players, date_text):
    ans = open(os.path.join(d, "scores.ans"), "rb").read()
    utf8 = open(os.path.join(d, "scores.utf8ans"), "rb").read()
    asc = open(os.path.join(d, "scores.asc"), "rb").read()
    check(ans.endswith(b"\x1a") and ans.count(b"\x1a") == 1, f"{name}: .ans does not end with one SUB")
    check(utf8.endswith(b"\x1a") and utf8.count(b"\x1a") == 1, f"{name}: .utf8ans does not end with one SUB")
    bare = SGR.sub(b"", ans[:-1])
    bad = sorted({b for b in bare if b < 0x20 and b not in (0x0D, 0x0A)} | ({0x7F} & set(bare)))
    check(not bad, f"{name}: .ans holds control bytes {bad} outside its own colour sequences")
    lines = bare.split(b"\r\n")
    check(lines[-1] == b"" and all(b"\r" not in l and b"\n" not in l for l in lines),
          f"{name}: .ans lines do not all end in CR LF")
    check(len(lines) - 1 <= 23 and max(len(l) for l in lines) <= 80,
          f"{name}: .ans is {len(lines) - 1} rows, widest {max(len(l) for l in lines)} columns")

    s = screen_of(ans[:-1].decode("cp437"))
    rows = s.display
    check(rows[23].strip() == "", f"{name}: row 24 is not empty: {rows[23]!r}")
    check((s.cursor.y, s.cursor.x) == (len(lines) - 1, 0),
          f"{name}: the cursor ends at {s.cursor.y + 1},{s.cursor.x + 1}, not below the last row")
    check("T  \u00c5  L  V  \u03a3  N  \u0398  R" in rows[0] and "Standings of " + date_text in rows[0],
          f"{name}: title row {rows[0]!r}")
    check(rows[1].startswith("\u2554") and "Name" in rows[1] and "Last Played" in rows[1],
          f"{name}: heading row {rows[1]!r}")
    onscreen = want[:20]
    body = rows[2:2 + max(1, len(onscreen))]
    for row, (rank, alias, level, kills, days) in zip(body, onscreen):
        got = (row[0], row[2:5].strip(), row[6:39].rstrip(), row[40:48].strip(), row[48:56].strip(),
               row[56:78].strip(), row[78])
        exp = ("\u2551", str(rank), on_screen(alias)[:33].rstrip(), str(level), str(kills), days_text(days), "\u2551")
        check(got == exp, f"{name}: screen row {got} is not {exp}")
    if not onscreen:
        check("No players yet." in body[0], f"{name}: empty game row {body[0]!r}")
    bottom = rows[2 + max(1, len(onscreen))]
    total = f"{players} player" + ("" if players == 1 else "s")
    note = total if len(onscreen) >= players else f"top {len(onscreen)} of {total}"
    check(bottom.startswith("\u255a") and f" {note} " in bottom, f"{name}: bottom border {bottom!r}, not {note!r}")
    check(all(r.strip() == "" for r in rows[3 + max(1, len(onscreen)):]), f"{name}: rows after the frame")
    # The game's colours: a frame in light green, aliases light magenta, levels green.
    if onscreen:
        c = s.buffer[2]
        check((c[0].fg, c[0].bold) == ("green", True), f"{name}: frame colour {c[0].fg}")
        check((c[6].fg, c[6].bold) == ("magenta", True), f"{name}: alias colour {c[6].fg}")
        check((c[40].fg, c[40].bold) == ("green", False), f"{name}: level colour {c[40].fg}")

    u = screen_of(utf8[:-1].decode("utf-8"))
    check(cells(u) == cells(s), f"{name}: .utf8ans cells differ from .ans")
    check(b"\x1b" not in asc and not any(b < 0x20 and b not in (0x0D, 0x0A) for b in asc),
          f"{name}: .asc holds escapes or controls")
    check(asc.decode("cp437").split("\r\n")[:-1] == [r.rstrip() for r in rows[:len(asc.split(b"\r\n")) - 1]],
          f"{name}: .asc differs from the screen")


def check_json(name, d, want, players, date):
    try:
        data = json.load(open(os.path.join(d, "scores.json"), encoding="utf-8"))
    except ValueError as e:
        check(False, f"{name}: scores.json does not parse: {e}")
        return
    check(data.get("schema") == "talvenor-scores" and data.get("version") == 1, f"{name}: JSON schema {data}")
    check(data.get("game") == "Talvenor" and data.get("date") == date and data.get("players") == players,
          f"{name}: JSON header {data}")
    got = [(e["rank"], e["alias"], e["level"], e["kills"], e["days_away"]) for e in data.get("standings", [])]
    check(got == want, f"{name}: JSON standings {got} are not {want}")


class Dom(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.title, self.scripts, self.rows, self._in, self._row, self._cell = "", 0, [], None, None, None

    def handle_starttag(self, tag, attrs):
        if tag == "script":
            self.scripts += 1
        elif tag == "title":
            self._in = "title"
        elif tag == "tr":
            self._row = []
        elif tag in ("td", "th") and self._row is not None:
            self._cell = ""

    def handle_endtag(self, tag):
        if tag == "title":
            self._in = None
        elif tag in ("td", "th") and self._cell is not None:
            self._row.append(self._cell)
            self._cell = None
        elif tag == "tr" and self._row is not None:
            self.rows.append(self._row)
            self._row = None

    def handle_data(self, data):
        if self._in == "title":
            self.title += data
        if self._cell is not None:
            self._cell += data


BROWSER = next((shutil.which(b) for b in ("chromium-headless-shell", "chromium") if shutil.which(b)), None)


def dump_dom(path, profile):
    # Root in CI has no sandbox to drop into.
    run = subprocess.run([BROWSER, "--headless", "--no-sandbox", "--disable-gpu", "--user-data-dir=" + profile,
                          "--virtual-time-budget=2000", "--dump-dom", "file://" + path],
                         capture_output=True, timeout=60)
    return run.stdout.decode("utf-8")


def layout(page, width, work, profile):
    """How the page lays out in a viewport `width` pixels wide: its scroll
    width, the table's right edge and the table's font size in pixels, as a
    harness page measures it through an iframe (the page itself runs no
    script)."""
    harness = os.path.join(work, "layout.html")
    with open(harness, "w") as f:
        f.write(f"""<!DOCTYPE html><title>none</title>
<iframe id="f" src="file://{page}" style="width:{width}px;height:800px;border:0"></iframe>
<script>document.getElementById("f").onload = function () {{
  var d = this.contentDocument, t = d.querySelector("table");
  document.title = [d.documentElement.scrollWidth, Math.ceil(t.getBoundingClientRect().right),
                    parseFloat(getComputedStyle(t).fontSize)].join(" ");
}};</script>""")
    run = subprocess.run([BROWSER, "--headless", "--no-sandbox", "--disable-gpu", "--user-data-dir=" + profile,
                          "--allow-file-access-from-files", "--virtual-time-budget=3000", "--dump-dom",
                          "file://" + harness], capture_output=True, timeout=60)
    try:
        return tuple(float(v) for v in parse(run.stdout.decode("utf-8")).title.split())
    except ValueError:
        return None


def parse(dom):
    p = Dom()
    p.feed(dom)
    return p


def check_html(name, d, want, players, date_text, profile):
    page = open(os.path.join(d, "scores.html"), encoding="utf-8").read()
    check(page.startswith("<!DOCTYPE html>\n") and re.search(r"(src|href)\s*=", page) is None,
          f"{name}: the page is not a whole page of its own")
    dom = parse(dump_dom(os.path.join(d, "scores.html"), profile))
    title = f"Talvenor standings, {date_text}"
    check(dom.title == title, f"{name}: the page's title is {dom.title!r} after loading, not {title!r}")
    check(dom.scripts == 0, f"{name}: the page's DOM holds {dom.scripts} script elements")
    rows = dom.rows[1:]
    check(dom.rows[:1] == [["#", "Name", "Level", "Kills", "Last played"]], f"{name}: table head {dom.rows[:1]}")
    exp = [[str(r), a, str(l), str(k), days_text(dd)] for r, a, l, k, dd in want]
    if not want:
        exp = [["No players yet."]]
    check(rows == exp, f"{name}: the browser's table {rows} is not {exp}")
    # Readable on a phone and on a desktop: the page never wider than the
    # screen, the table within it, its letters no smaller than 12 px.
    for width in (360, 1280):
        got = layout(os.path.join(d, "scores.html"), width, os.path.dirname(d), profile)
        check(got is not None and got[0] <= width and got[1] <= width and got[2] >= 12,
              f"{name}: at {width} px the page is (scroll width, table's right, font px) {got}")
    frag = open(os.path.join(d, "scores-fragment.html"), encoding="utf-8").read()
    first, _, rest = frag.partition("\n")
    check(first == f"<!-- {title} -->", f"{name}: fragment's first line {first!r}")
    check(rest and rest in page, f"{name}: the fragment is not the page's standings")


def tvscores(game, *args):
    return subprocess.run([os.path.join(BIN, "tvscores"), *args], cwd=game, capture_output=True, text=True,
                          stdin=subprocess.DEVNULL)


def main():
    if not BROWSER:
        print("FAIL: no chromium-headless-shell or chromium (`make test` installs chromium-headless-shell)")
        return 1
    work = tempfile.mkdtemp(prefix="tvscores.")
    try:
        profile = os.path.join(work, "profile")
        # The harness first: a page's script does run and change the title
        # under --dump-dom, so an unchanged title below means none ran.
        probe = os.path.join(work, "probe.html")
        with open(probe, "w") as f:
            f.write("<!DOCTYPE html><title>before</title><script>document.title='ran'</script>")
        if parse(dump_dom(probe, profile)).title != "ran":
            print("FAIL: the browser ran no script in a page that has one: the checks below would see nothing")
            return 1

        for name, players, args in SETS:
            game = os.path.join(work, re.sub(r"\W+", "_", name))
            os.mkdir(game)
            data = b"".join(record(b"Name %d" % i, a, l, k, dd) for i, (a, l, k, dd) in enumerate(players))
            with open(os.path.join(game, "Char.Dat"), "wb") as f:
                f.write(data)
            top = int(args[1]) if args else 20
            before = time.localtime()
            run = tvscores(game, *args)
            after = time.localtime()
            if not check(run.returncode == 0 and not run.stdout and not run.stderr,
                         f"{name}: tvscores exit {run.returncode}: {run.stdout}{run.stderr}"):
                continue
            check(open(os.path.join(game, "Char.Dat"), "rb").read() == data, f"{name}: Char.Dat changed")
            d = os.path.join(game, "bulletins")
            check(sorted(os.listdir(d)) == sorted(["scores.ans", "scores.utf8ans", "scores.asc", "scores.html",
                                                   "scores-fragment.html", "scores.json"]),
                  f"{name}: bulletins/ holds {sorted(os.listdir(d))}")
            want = expected(players, top)
            date = time.strftime("%Y-%m-%d", after)
            if time.strftime("%Y-%m-%d", before) != date:
                continue  # midnight passed during the run
            date_text = f"{after.tm_mday} {MONTHS[after.tm_mon - 1]} {after.tm_year}"
            check_screens(name, d, want, len(players), date_text)
            check_json(name, d, want, len(players), date)
            check_html(name, d, want, len(players), date_text, profile)

        # A damaged or missing character file: the run-time error, and the
        # previous bulletins are left as they were.
        game = os.path.join(work, "hostile_aliases")
        d = os.path.join(game, "bulletins")
        kept = {f: open(os.path.join(d, f), "rb").read() for f in os.listdir(d)}
        for what, content, code, line in [
                ("a bad number", record(b"A", b"a") + b"B\r\nb\r\nnine\r\n", 106, "Runtime error 106: Char.Dat"),
                ("LF line ends", record(b"A", b"a").replace(b"\r\n", b"\n"), 106, "Runtime error 106: Char.Dat"),
                ("no file", None, 2, "Runtime error 2: Char.Dat")]:
            path = os.path.join(game, "Char.Dat")
            if content is None:
                os.remove(path)
            else:
                open(path, "wb").write(content)
            run = tvscores(game)
            check(run.returncode == code and run.stderr.startswith(line),
                  f"{what}: exit {run.returncode}, {run.stderr!r}; expected {code}, {line!r}")
            now = {f: open(os.path.join(d, f), "rb").read() for f in os.listdir(d)}
            check(now == kept, f"{what}: the previous bulletins were not kept: {sorted(now)}")

        # --out: another directory, made when missing.
        out = os.path.join(work, "web", "talvenor")
        os.mkdir(os.path.dirname(out))
        run = tvscores(os.path.join(work, "one_player"), "--out", out)
        check(run.returncode == 0 and len(os.listdir(out)) == 6, f"--out: exit {run.returncode}, {run.stderr}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in FAILS:
        print("FAIL:", f)
    if not FAILS:
        print("PASS")
    return 1 if FAILS else 0


if __name__ == "__main__":
    sys.exit(main())
