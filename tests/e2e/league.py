#!/usr/bin/env python3
"""A whole league round with real binkd: the hub's binkd listens on a
loopback port this test picks, the boards' binkd poll it. Each board
exports, polls (its snapshot goes to the hub, whose exec hook imports it at
once), the hub publishes, the boards poll again and import the ranking:
both boards then hold the same ranking, each naming the other's best player
with its board's name, and tvscores writes the league's bulletins. Then
what needs the mailer's directories: a replayed duplicate, a file from a
session without a password, a ../ path and another board's session given to
the hook, a snapshot dated in the future, the hub down for two nights, a new
game number, a board removed, and a transfer cut mid-file and resumed.

    league.py BIN_DIR
"""

import hashlib
import hmac
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

BIN = TVLEAGUE = None  # set by use_programs()
BINKD = shutil.which("binkd") or "/usr/sbin/binkd"
failures = []


def use_programs(bin_dir):
    global BIN, TVLEAGUE
    BIN = bin_dir
    TVLEAGUE = os.path.join(bin_dir, "tvleague")


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def record(name, alias, level, kills, days=0):
    nums = [level, 12, kills, 3, 80, 1, 2, days]
    return b"".join(v + b"\r\n" for v in [name, alias] + [str(n).encode() for n in nums])


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    try:
        socket.create_connection(("127.0.0.1", port), 1).close()
        return True
    except OSError:
        return False


def run(game, *args, expect=0):
    p = subprocess.run([TVLEAGUE, "--dir", game, *args], capture_output=True, text=True, timeout=60)
    check(p.returncode == expect, f"tvleague {' '.join(args)} in {os.path.basename(game)}: exit {p.returncode}, "
          f"stderr {p.stderr.strip()!r}")
    return p


HUB, B2, B3 = "21:1/100", "21:1/102", "21:1/103"
PASSWORDS = {B2: "pw-two", B3: "pw-three"}


def binkd_conf(root, me, port, nodes, hook=None):
    os.makedirs(f"{root}/outb", exist_ok=True)
    os.makedirs(f"{root}/inb", exist_ok=True)
    os.makedirs(f"{root}/insecure", exist_ok=True)
    lines = [f"domain fidonet {root}/outb 21", f"address {me}@fidonet", 'sysname "test"', 'sysop "test"',
             'location "test"', "nodeinfo 115200,TCP,BINKP", f"iport {port}", f"oport {port}",
             f"listen 127.0.0.1:{port}" if port else "", f"inbound {root}/inb",
             f"inbound-nonsecure {root}/insecure", f"log {root}/binkd.log", "loglevel 4", "conlog 0",
             f"pid-file {root}/binkd.pid", "timeout 20s", "call-delay 1", "rescan-delay 1", "try 1"]
    for addr, host, pw in nodes:
        lines.append(f"node {addr}@fidonet {host} {pw}")
    if hook:
        lines.append(hook)
    path = f"{root}/binkd.conf"
    with open(path, "w") as f:
        f.write("\n".join(l for l in lines if l) + "\n")
    return path


def poll(conf, node):
    p = subprocess.run([BINKD, "-p", "-P", node, conf], capture_output=True, text=True, timeout=60)
    check(p.returncode == 0, f"binkd poll of {node}: exit {p.returncode} {p.stderr[-400:]!r}")


def wait_for(cond, what, seconds=20):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if cond():
            return True
        time.sleep(0.005)
    check(False, what)
    return False


def ranking_rows(game):
    """The ranking file's rows: (board, alias)."""
    text = open(f"{game}/league/ranking.tvl", encoding="utf-8").read()
    return [tuple(l.split("\t")[i] for i in (1, 5)) for l in text.splitlines() if l.startswith("r\t")], \
        {l.split("\t")[1]: l.split("\t")[3] for l in text.splitlines() if l.startswith("b\t")}


PLAYERS = {1: record(b"Ann", b"HubHero", 7, 300) + record(b"Al", b"HubTwo", 2, 9),
           2: record(b"Bob", b"NorthStar", 9, 900) + record(b"Bo", b"Second", 3, 40),
           3: record(b"Cy", b"Esc\x1b[2Jape", 8, 500)}


class League:
    """A hub (board 1) and two boards in directories under top: each a game
    directory and the mailer's, the hub's binkd on a loopback port of its
    own; the keys made by the hub and copied to the boards."""

    def __init__(self, top, players=PLAYERS):
        self.top = top
        self.port = free_port()
        self.games = {n: f"{top}/game{n}" for n in (1, 2, 3)}
        for n, g in self.games.items():
            os.makedirs(g)
            open(f"{g}/Char.Dat", "wb").write(players[n])
        self.hub_mail = f"{top}/mail1"
        hook = f'exec "{TVLEAGUE} --dir {self.games[1]} import --peer *A0 --secure *P *F" *.tvl'
        self.hub_conf = binkd_conf(self.hub_mail, HUB, self.port,
                                   [(B2, "-", PASSWORDS[B2]), (B3, "-", PASSWORDS[B3])], hook)
        self.board_confs = {}
        for n, addr in ((2, B2), (3, B3)):
            self.board_confs[n] = binkd_conf(
                f"{top}/mail{n}", addr, 0, [(HUB, f"127.0.0.1:{self.port}", PASSWORDS[addr])],
                f'exec "{TVLEAGUE} --dir {self.games[n]} import --peer *A0 --secure *P *F" *.tvl')
        g = self.games
        run(g[1], "init", "--league", "NORTH", "--board", "1", HUB, "--hub", "1", HUB, "--name", "Hub BBS",
            "--sysop", "Ann", "--outbound", f"{self.hub_mail}/outb", "--inbound", f"{self.hub_mail}/inb",
            "--nonsecure-inbound", f"{self.hub_mail}/insecure")
        for n, addr, name in ((2, B2, "North Board"), (3, B3, "East Board")):
            out = run(g[1], "board", "add", str(n), addr, name, f"Sysop{n}").stdout
            key = f"{g[1]}/league/keys/{n}.key"
            check(open(key).read().strip() not in out, "board add shows the key")
            run(g[n], "init", "--league", "NORTH", "--board", str(n), addr, "--hub", "1", HUB,
                "--outbound", f"{top}/mail{n}/outb", "--inbound", f"{top}/mail{n}/inb")
            shutil.copy(key, f"{g[n]}/league/league.key")
            os.chmod(f"{g[n]}/league/league.key", 0o640)
        self.hub = None

    def start_hub(self):
        self.hub = subprocess.Popen([BINKD, "-s", self.hub_conf], stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        wait_for(lambda: listening(self.port), "the hub's binkd listens")

    def stop_hub(self):
        if self.hub:
            self.hub.terminate()
            self.hub.wait(10)
            self.hub = None

    def state(self, n):
        try:
            return open(f"{self.games[n]}/league/state").read()
        except FileNotFoundError:
            return "next 1\n"

    def round(self):
        """Export, poll (the hub's hook imports), publish, poll (the boards'
        hooks import): until both boards hold the new ranking."""
        g = self.games
        before = {n: self.state(n) for n in (1, 2, 3)}
        for n in (2, 3):
            run(g[n], "export")
            poll(self.board_confs[n], HUB)
        for n in (2, 3):
            next_seq = int(before[n].split()[1])  # "next N": the snapshot just sent
            wait_for(lambda n=n, q=next_seq: f"seen {n} snapshot {q} " in self.state(1),
                     f"the hub took board {n}'s snapshot")
        run(g[1], "export")
        out = run(g[1], "publish").stdout
        check("queued for 2 boards" in out, f"publish: {out!r}")
        for n in (2, 3):
            poll(self.board_confs[n], HUB)
            wait_for(lambda n=n: "ranking" in self.state(n) and
                     [l for l in self.state(n).splitlines() if " ranking " in l] !=
                     [l for l in before[n].splitlines() if " ranking " in l],
                     f"board {n} took the ranking")

    def bare_polls(self, size=0):
        """The same four polls carrying, when size is given, a plain file of
        that size each way the round sends one (no hook takes it): what the
        mailer alone does in a round."""
        addrs = {1: HUB, 2: B2, 3: B3}
        mail = {1: self.hub_mail, 2: f"{self.top}/mail2", 3: f"{self.top}/mail3"}

        def attach(src, dst, flavour):
            net, node = addrs[dst].split(":")[1].split("/")
            path = f"{self.top}/plain{src}to{dst}.dat"
            open(path, "wb").write(b"x" * size)
            with open(f"{mail[src]}/outb/{int(net):04x}{int(node):04x}.{flavour}lo", "a") as f:
                f.write(f"^{path}\n")

        for n in (2, 3):
            if size:
                attach(n, 1, "f")
            poll(self.board_confs[n], HUB)
        for n in (2, 3):
            if size:
                attach(1, n, "h")
            poll(self.board_confs[n], HUB)
        for m in mail.values():
            for f in os.listdir(f"{m}/inb"):
                if f.endswith(".dat"):
                    os.unlink(f"{m}/inb/{f}")


def packet(sender, seq, players, game=1, key=None, keys=None):
    """A snapshot as a board writes it, signed with its key (or key)."""
    body = (f"TVLEAGUE 1\nkind snapshot\nleague NORTH\ngame {game}\nfrom {sender}\nto 1\nseq {seq}\n"
            f"date {time.strftime('%Y-%m-%d')}\nplayers {len(players)}\n"
            + "".join(f"p\t{lv}\t{k}\t0\t{a}\n" for lv, k, a in players)).encode()
    key = key or keys[sender]
    return body + b"hmac " + hmac.new(key, body, hashlib.sha256).hexdigest().encode() + b"\n"


def hostile_table(league):
    """Each hostile packet, dropped into the hub's secure inbound and
    imported, is refused with its reason in the log, and leaves the hub's
    state, snapshots and ranking as they were."""
    g = league.games[1]
    keys = {n: bytes.fromhex(open(f"{g}/league/keys/{n}.key").read().strip()) for n in (2, 3)}
    good = [(5, 50, "Mallory")]
    signed = packet(2, 700, good, keys=keys)
    table = [
        ("forged board number", packet(2, 701, good, key=keys[3]), "does not match board 2's key"),
        ("tampered byte", signed.replace(b"\t50\t", b"\t90\t"), "does not match board 2's key"),
        ("wrong key", packet(2, 702, good, key=os.urandom(32)), "does not match board 2's key"),
        ("old game number", packet(2, 703, good, game=0, keys=keys), "game number 0, the league plays game 1"),
        ("over 64 KiB", signed + b"#" * 65536, "larger than 65536 bytes"),
        ("more than 50 players", packet(2, 704, good * 51, keys=keys), "51 players, more than 50"),
        ("values out of range", packet(2, 705, [(10, 50, "Big")], keys=keys), "out of range"),
        ("ESC in an alias", packet(2, 706, [(5, 50, "A\x1b[2J")], keys=keys), "control character"),
        ("C1 in an alias", packet(2, 707, [(5, 50, "A\u009b2J")], keys=keys), "control character"),
        ("unlisted board", packet(7, 708, good, key=keys[2]), "board 7 is not in the league"),
    ]
    inbound = f"{league.hub_mail}/inb"
    watched = ["league/state", "league/ranking.tvl", "league/boards/2.tvl", "league/boards/3.tvl"]
    before = {f: open(f"{g}/{f}", "rb").read() for f in watched}
    for i, (what, data, reason) in enumerate(table):
        name = f"tvs{(7 if 'unlisted' in what else 2):04d}{800 + i:010d}.tvl"
        open(f"{inbound}/{name}", "wb").write(data)
        run(g, "import", expect=10)
        log = open(f"{g}/league/league.log").read().splitlines()[-1]
        check(f"refused {name}: " in log and reason in log, f"{what}: {log!r}")
        check(not os.path.exists(f"{inbound}/{name}") and any(f.startswith(name) for f in os.listdir(f"{g}/league/refused")),
              f"{what}: not moved aside")
        for f in watched:
            check(open(f"{g}/{f}", "rb").read() == before[f], f"{what}: {f} changed")


def cut_and_resumed():
    """A snapshot whose transfer is cut mid-file (the board's mailer killed
    outright) is resumed by binkd from where it stopped on the next poll,
    and taken once, whole: its HMAC passes."""
    top = tempfile.mkdtemp(prefix="tvleague-cut-")
    players = dict(PLAYERS)
    # 50 players of long aliases: a snapshot of some 6.6 kB, at 1 kB/s.
    players[2] = b"".join(record(b"U%d" % i, b"\xb0" * 38 + b"%02d" % i, 5, i) for i in range(50))
    league = League(top, players)
    conf = league.board_confs[2]
    text = open(conf).read()
    open(conf, "w").write(text.replace(f"node {HUB}@fidonet 127.0.0.1", f"node {HUB}@fidonet -bw 1k 127.0.0.1"))
    league.start_hub()
    try:
        run(league.games[2], "export")
        out = f"{league.games[2]}/league/out"
        sent = open(f"{out}/{os.listdir(out)[0]}", "rb").read()
        inbound, outbound = f"{league.hub_mail}/inb", f"{top}/mail2/outb"
        p = subprocess.Popen([BINKD, "-p", "-P", HUB, conf], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             start_new_session=True)
        wait_for(lambda: any(f.endswith(".dt") and os.path.getsize(f"{inbound}/{f}") > 0 for f in os.listdir(inbound)),
                 "no part of the snapshot arrived")
        os.killpg(p.pid, signal.SIGKILL)
        p.wait()
        check("snapshot" not in league.state(1), "a cut snapshot was taken")
        # The killed mailer's busy flags stay behind, as after a crash;
        # binkd's kill-old-bsy would remove them in time.
        for f in os.listdir(outbound):
            if f.endswith((".bsy", ".csy")):
                os.unlink(f"{outbound}/{f}")
        poll(conf, HUB)
        wait_for(lambda: "seen 2 snapshot 1 " in league.state(1), "the resumed snapshot was not taken")
        log = open(f"{league.hub_mail}/binkd.log").read()
        check("interrupted at" in log and "byte(s) of tvs00020000000001.tvl" in log, "binkd did not resume")
        check(open(f"{league.games[1]}/league/boards/2.tvl", "rb").read() == sent, "the resumed snapshot differs")
    finally:
        league.stop_hub()
    if not failures:
        shutil.rmtree(top)


def main():
    use_programs(sys.argv[1])
    top = tempfile.mkdtemp(prefix="tvleague-e2e-")
    league = League(top)
    games, hub_mail, port, board_confs, hub_conf = (league.games, league.hub_mail, league.port,
                                                    league.board_confs, league.hub_conf)
    league.start_hub()
    try:
        league.round()
        rows2, names2 = ranking_rows(games[2])
        rows3, names3 = ranking_rows(games[3])
        check(rows2 == rows3 and rows2, f"the boards' rankings differ: {rows2} / {rows3}")
        check(rows2[:3] == [("2", "NorthStar"), ("3", "Esc?[2Jape"), ("1", "HubHero")], f"ranking: {rows2}")
        check(names2 == {"1": "Hub BBS", "2": "North Board", "3": "East Board"}, f"boards: {names2}")
        check(open(f"{games[3]}/league/nodes.lst").read().count("\n") == 3, "board 3's node list")
        # The league's bulletins on each board: the same standings, with
        # the boards' names; the board's own bulletins beside them.
        import json
        tvscores = os.path.join(BIN, "tvscores")
        league_json = {}
        for n in (1, 2, 3):
            p = subprocess.run([tvscores], cwd=games[n], capture_output=True, text=True, timeout=60)
            check(p.returncode == 0 and not p.stderr, f"tvscores on board {n}: {p.returncode} {p.stderr!r}")
            for f in ("league.ans", "league.utf8ans", "league.asc", "league.html", "league-fragment.html",
                      "scores.json"):
                check(os.path.exists(f"{games[n]}/bulletins/{f}"), f"board {n} has no bulletins/{f}")
            league_json[n] = json.load(open(f"{games[n]}/bulletins/league.json"))
        check(league_json[2]["standings"] == league_json[3]["standings"], "the league bulletins differ")
        first = league_json[2]["standings"][0]
        check((first["alias"], first["board"]) == ("NorthStar", 2), f"league.json's first: {first}")
        check("North Board" in open(f"{games[3]}/bulletins/league.asc", encoding="cp437").read(),
              "board 3's league screen does not name board 2")
        status = run(games[1], "status").stdout
        check("North Board" in status and "packet 1, taken" in status, f"status: {status!r}")
        status = run(games[3], "status").stdout
        check("North Board" in status and "as of " in status and "Last ranking from the hub" in status,
              f"board 3's status: {status!r}")

        hostile_table(league)
        # A replay: board 2's snapshot sent again, as binkd's renamed duplicate.
        snap = open(f"{games[1]}/league/boards/2.tvl").read()
        before = open(f"{games[1]}/league/state").read()
        inbound = f"{hub_mail}/inb"
        open(f"{inbound}/tvs00020000000001.tvl.1", "w").write(snap)
        # The same file in the inbound of sessions without a password.
        open(f"{hub_mail}/insecure/tvs00020000000002.tvl", "w").write(snap)
        run(games[1], "import", expect=10)
        log = open(f"{games[1]}/league/league.log").read()
        check("a replay or a duplicate" in log, "the replay is not logged")
        check("without a password" in log, "the session without a password is not logged")
        check(open(f"{games[1]}/league/state").read() == before, "a refused packet changed the state")
        check(not os.listdir(inbound) and not os.listdir(f"{hub_mail}/insecure"), "refused files left in place")
        # The hook given a path out of the inbound.
        run(games[1], "import", f"{inbound}/../insecure/tvs00020000000003.tvl", expect=10)
        check("not a league packet's name" in open(f"{games[1]}/league/league.log").read(), "../ not refused")
        # A snapshot of board 2 handed over in a session of board 3 (the
        # hook's --peer): refused, the state unchanged; then in its own
        # session it is taken.
        run(games[2], "export")
        out = f"{games[2]}/league/out"
        name = sorted(f for f in os.listdir(out) if f.startswith("tvs"))[-1]
        shutil.copy(f"{out}/{name}", f"{inbound}/{name}")
        before = league.state(1)
        run(games[1], "import", "--peer", f"{B3}@fidonet", "--secure", "1", f"{inbound}/{name}", expect=10)
        check(f"board 2 is at {B2}, the session was {B3}" in open(f"{games[1]}/league/league.log").read(),
              "a packet from another board's session is not refused")
        check(league.state(1) == before, "a packet from another board's session changed the state")
        poll(board_confs[2], HUB)
        wait_for(lambda: league.state(1) != before, "the hub took board 2's snapshot in its own session")
        # A snapshot signed with board 2's key but dated years ahead, which
        # would keep the board from ever being marked silent.
        key = bytes.fromhex(open(f"{games[1]}/league/keys/2.key").read().strip())
        body = ("TVLEAGUE 1\nkind snapshot\nleague NORTH\ngame 1\nfrom 2\nto 1\nseq 999\ndate 2099-01-01\n"
                "players 1\np\t9\t1\t0\tLate\n")
        signed = body + "hmac " + hmac.new(key, body.encode(), hashlib.sha256).hexdigest() + "\n"
        open(f"{inbound}/tvs00020000000999.tvl", "w").write(signed)
        before = league.state(1)
        run(games[1], "import", expect=10)
        check("dated 2099-01-01, in the future" in open(f"{games[1]}/league/league.log").read(),
              "a snapshot dated in the future is not refused")
        check(league.state(1) == before, "a snapshot dated in the future changed the state")
        # The hub down for two nights: board 2 queues two snapshots; when the
        # hub is back both arrive, the newer one wins whatever order the
        # hook sees them in, and no player is ranked twice.
        league.stop_hub()
        open(f"{games[2]}/Char.Dat", "ab").write(record(b"Ed", b"Newcomer", 5, 77))
        newest = int(league.state(2).split()[1]) + 1  # the second night's sequence
        for night in (1, 2):
            run(games[2], "export")
            subprocess.run([BINKD, "-p", "-P", HUB, board_confs[2]], capture_output=True, timeout=60)
        league.start_hub()
        poll(board_confs[2], HUB)
        wait_for(lambda: f"seen 2 snapshot {newest} " in league.state(1),
                 "the hub took board 2's newest snapshot")
        run(games[1], "publish")
        rows1, _ = ranking_rows(games[1])
        aliases = [a for _, a in rows1]
        check(len(aliases) == len(set(aliases)) and "Newcomer" in aliases, f"after the hub's nights away: {rows1}")
        # A new game at the hub: a board still on the old one is refused.
        cfg = open(f"{games[1]}/league/league.cfg").read()
        open(f"{games[1]}/league/league.cfg", "w").write(cfg.replace("game 1", "game 2"))
        before = open(f"{games[1]}/league/state").read()
        run(games[3], "export")
        poll(board_confs[3], HUB)
        wait_for(lambda: "the league plays game 2" in open(f"{games[1]}/league/league.log").read(),
                 "an old game's snapshot is not refused")
        check(open(f"{games[1]}/league/state").read() == before, "an old game's snapshot changed the state")
        open(f"{games[1]}/league/league.cfg", "w").write(cfg)
        # The next night after a board leaves: it is gone from the ranking.
        run(games[1], "board", "remove", "3")
        run(games[1], "publish")
        rows1, _ = ranking_rows(games[1])
        check(all(b != "3" for b, _ in rows1), f"a removed board is still ranked: {rows1}")
    finally:
        league.stop_hub()
    if not failures:
        shutil.rmtree(top)
    cut_and_resumed()
    if failures:
        print(f"{len(failures)} failures; files kept in {top} (and tvleague-cut-* beside it)")
        return 1
    print("PASS league round over binkd")
    return 0


if __name__ == "__main__":
    sys.exit(main())
