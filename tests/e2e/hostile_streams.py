"""Hostile callers end to end: the real tvdoor, handed a call as host.py's
hosts do, and a caller who sends what no honest terminal sends. One table
(CASES) of streams, each played on every line kind it applies to: the
telnet ones on the door's own telnet socket, the floods on every kind
(on the relay, standard input and connect kinds the host does the telnet,
so the hostile bytes are what its relay hands the door).

For each case and kind two calls are made:
  - the stream, then the caller reads again and goes on: the door must be
    alive, its peak memory (VmHWM) within BOUND_KB of an idle call's at the
    greeting, and the caller's keys must still reach the game;
  - the stream again, and while it still flows the host sends SIGTERM: the
    door must end within KILL_LIMIT seconds, with the exit code of a
    hang-up, not by a signal, and its memory within the bound up to then.
Nothing the door wrote may be a sanitizer's report.

Every case is run, failing or not, and each result is one line; the run
fails if any case did.

Usage: hostile_streams.py <work-dir> <bin-dir> [--flood SECONDS] [--cap MB] [case ...]
(--flood and --cap make the floods before the caller goes on longer, for
figures by hand: --flood 10 --cap 250 sends up to 250 MB.)
Run it with Debian's /usr/bin/python3, which sees python3-pyte."""
import collections
import fcntl
import os
import select
import signal
import socket
import sys
import termios
import time
import zlib

from host import DO, DONT, IAC, KINDS, NAWS, NOP, SB, SE, TELNET_KINDS, TTYPE, WILL, WONT, HostCall, naws, telnet_escape

COMPRESS2, SGA, DEL = 86, 3, b"\x7f"
BOUND_KB = 8 * 1024     # the door's peak may pass an idle call's by this much
KILL_LIMIT = 1.0        # seconds from SIGTERM to the door's end
FLOOD_SECONDS = 0.5     # a flood's length before the caller goes on
FLOOD_CAP = 64 << 20    # ... or this many bytes, whichever comes first
BEFORE_KILL = 0.3       # seconds of flood before the SIGTERM
FLOW_AFTER_KILL = 1.5   # the flood goes on this long after it, at most
RUNAWAY_KB = 512 * 1024  # a door this far past the idle one is stopped
SANITIZER = (b"Sanitizer", b"runtime error:")
SIOCOUTQ = 0x5411       # bytes a socket has sent that the peer has not taken
# The sending socket's buffer: what the door has yet to take after a flood
# stays small, so the call goes on soon after it.
SEND_BUFFER = 256 << 10

# The compression stream: a subnegotiation that starts a telnet library's
# inflater, then 218 bytes of zlib that inflate to 200,000.
COMPRESSED = bytes([IAC, SB, COMPRESS2, IAC, SE]) + zlib.compress(b"A" * 200000, 9)
# Asked for every option, the ones the door agrees to among them.
EVERY_DO = b"".join(bytes([IAC, DO, o]) for o in range(256))
# Options the door agrees to, asked for and taken back over and over: every
# request changes the option's state, so each one is answered.
TOGGLES = b"".join(bytes([IAC, a, o, IAC, b, o]) for o in (0, SGA) for a, b in ((DO, DONT), (WILL, WONT)))
# A terminal type that never ends: IAC SB TTYPE IS, then names.
TTYPE_OPEN = bytes([IAC, SB, TTYPE, 0])
NAWS_HUGE = bytes([IAC, SB, NAWS] + [IAC, IAC] * 4 + [IAC, SE])  # 65535 x 65535, escaped
NAWS_RAW = bytes([IAC, SB, NAWS, 255, 255, 255, 255, IAC, SE])    # the same, unescaped
# The cursor-position answer that makes the probe find a UTF-8 terminal.
FORGED_ANSWER = b"\x1b[1;2R"
# Keys with telnet commands among them, typed at the alias prompt: a
# window size, a no-op, 0xFF as IAC IAC, agreed and refused options, a
# window size holding an escaped 0xFF, a terminal type, a cursor key (dropped
# whole), a character taken back by DEL.
SPLIT_KEYS = (b"Re" + naws(100, 30) + bytes([IAC, NOP, IAC, IAC]) + b"m" + bytes([IAC, DO, SGA])
              + bytes([IAC, SB, NAWS, 0, IAC, IAC, 0, 24, IAC, SE]) + b"o" + bytes([IAC, DO, COMPRESS2])
              + TTYPE_OPEN + b"ANSI" + bytes([IAC, SE]) + b"\x1b[A!" + DEL + bytes([IAC, WILL, NAWS]) + b"Z")
SPLIT_ALIAS = "Name to use in Game : Re\u00a0moZ"

Case = collections.namedtuple("Case", "name kinds at before head unit per_byte goes_on what")
Case.__new__.__defaults__ = (b"", b"", None, False, None, "")


class CaseFailed(Exception):
    pass


# --- what the caller does after the stream -----------------------------------

def to_alias_prompt(call):
    """Enter at the greeting brings the alias prompt."""
    call.send(b"\r")
    call.read_until(b"Name to use in Game : ")


def after_compression(call):
    """Inflated, the stream would have typed 200,000 'A's into the alias;
    what the filter lets through is the zlib bytes as they are."""
    def check():
        row = call.row(1).rstrip()
        if "AAAA" in row:
            return "the compressed stream was inflated into keys: %r" % row
        return None if row.endswith("!") else "the alias prompt shows %r, no '!'" % row
    call.send(b"!")
    call.wait_screen(check)
    call.send(b"\r")
    call.read_until(b"Yes or No")


def after_do_flood(call):
    to_alias_prompt(call)
    answers = collections.Counter(c[1] for c in call.decoder.commands if c[0] in (WILL, WONT))
    many = [(o, n) for o, n in answers.items() if n > 2]
    if many:
        call.fail("options answered again and again: %s" % ", ".join("%d x%d" % a for a in many[:8]))


def after_toggle_flood(call):
    call.drain()
    to_alias_prompt(call)


def after_open_sb(call):
    """The caller ends the subnegotiation at last: what follows is keys."""
    call.telnet(bytes([IAC, SE]))
    to_alias_prompt(call)


def after_window_size(call):
    to_alias_prompt(call)
    if b"Your window is" in call.received:
        call.fail("the door warned of a small window: %r" % call.received[call.received.find(b"Your window"):][:60])


def after_split_keys(call):
    call.wait_screen(lambda: None if call.row(1).rstrip() == SPLIT_ALIAS
                     else "the alias prompt shows %r, not %r" % (call.row(1).rstrip(), SPLIT_ALIAS))
    call.send(b"\r")
    call.read_until(b"Yes or No")


def after_echo_flood(call):
    """The caller takes what the door echoed, erases what is left of the
    flood and gives an alias of its own."""
    call.drain()
    call.send(DEL * 2 + b"Hostile\r")
    call.read_until(b"Yes or No")


CASES = [
    Case("compression", TELNET_KINDS, "greeting", head=COMPRESSED, goes_on=to_alias_prompt,
         what="IAC SB COMPRESS2 IAC SE and 218 bytes of zlib inflating to 200,000, at the greeting"),
    Case("compression-alias", TELNET_KINDS, "alias", head=COMPRESSED, goes_on=after_compression,
         what="the same at the alias prompt, where inflated keys would show"),
    Case("do-flood", TELNET_KINDS, "greeting", unit=EVERY_DO, goes_on=after_do_flood,
         what="IAC DO <every option> over and over, the caller reading nothing"),
    Case("toggle-flood", TELNET_KINDS, "greeting", unit=TOGGLES, goes_on=after_toggle_flood,
         what="agreed options asked for and taken back over and over, the caller reading nothing"),
    Case("open-sb", TELNET_KINDS, "greeting", head=TTYPE_OPEN, unit=b"xterm-256color ", goes_on=after_open_sb,
         what="IAC SB TTYPE IS and megabytes with no IAC SE"),
    Case("naws-0x0", TELNET_KINDS, "greeting", before=naws(0, 0), unit=naws(0, 0), goes_on=after_window_size,
         what="a window of 0 x 0 before the probe, then a flood of it"),
    Case("naws-65535", TELNET_KINDS, "greeting", before=NAWS_HUGE, unit=NAWS_HUGE + NAWS_RAW,
         goes_on=after_window_size, what="a window of 65535 x 65535 before the probe, then a flood of it, escaped and not"),
    Case("split-one-write", TELNET_KINDS, "alias", head=SPLIT_KEYS, goes_on=after_split_keys,
         what="keys with telnet commands among them in one write"),
    Case("split-every-byte", TELNET_KINDS, "alias", head=SPLIT_KEYS, per_byte=True,
         goes_on=after_split_keys, what="the same keys one byte per read"),
    Case("probe-flood", KINDS, "probe", head=FORGED_ANSWER, unit=b"A" * 4096, goes_on=to_alias_prompt,
         what="a forged UTF-8 position answer in the probe, then a flood of keys"),
    Case("echo-flood", KINDS, "alias", unit=b"A" + DEL, goes_on=after_echo_flood,
         what="keys the door echoes, the caller reading nothing"),
]


# --- the call ------------------------------------------------------------------

class HostileCall(HostCall):
    """A call from host.py whose failures are raised, not the end of the run.
    On standard input and output the charset is auto, so the probe runs
    there too."""

    def __init__(self, work, bindir, kind, answers_probe=True):
        env = {"TVDOOR_CHARSET": "auto"} if kind == "stdio" else None
        HostCall.__init__(self, work, bindir, kind, env=env)
        self.answers_probe = answers_probe
        self.pidfd = -1
        self.terminated = False  # the test has sent SIGTERM
        self.line = None  # the socket the stream goes to, while it flows

    def fail(self, msg):
        if self.door is not None and self.door.poll() is not None and not self.hung_up and not self.terminated:
            self.check_sanitizer()
            msg += "; meanwhile %s" % self.how_it_ended(self.door.returncode)
        raise CaseFailed(msg)

    def send(self, data):
        self._send_reading(telnet_escape(data))

    def telnet(self, command):
        self._send_reading(command)

    def _send_reading(self, data):
        """Sends as a client does, reading what comes meanwhile: a door that
        has stopped reading until its answers are taken must get them."""
        while data:
            try:
                data = data[self.sock.send(data, socket.MSG_DONTWAIT):]
            except BlockingIOError:
                self.pump(0.05)

    def drain(self):
        """The caller takes all the door has sent, unlooked at, until the
        door has nothing more for a moment (a flood's answers, by the
        megabyte, would take the telnet decoder long)."""
        while select.select([self.sock], [], [], 0.3)[0]:
            if not self.sock.recv(1 << 20):
                break
        self.decoder.state = "data"  # the door is quiet: at a command's end

    def pump(self, timeout):
        # A door gone before the caller has hung up fails at once.
        if self.door is not None and not self.hung_up and self.door.poll() is not None:
            self.check_sanitizer()
            raise CaseFailed("%s before the caller could go on" % self.how_it_ended(self.door.returncode))
        return HostCall.pump(self, timeout)

    def start(self):
        HostCall.start(self)
        self.pidfd = os.pidfd_open(self.door.pid)
        if self.kind in TELNET_KINDS:  # one byte, one segment
            self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def memory_kb(self):
        """The door's peak resident memory so far, or 0 once it is gone."""
        try:
            with open("/proc/%d/status" % self.door.pid) as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        return int(line.split()[1])
        except OSError:
            pass
        return 0

    def door_output(self):
        try:
            out = open(os.path.join(self.work, "door.out"), "rb").read()
        except OSError:
            out = b""
        return out + (self.received if self.kind == "stdio" else b"")

    def check_sanitizer(self):
        out = self.door_output()
        for word in SANITIZER:
            at = out.find(word)
            if at >= 0:
                start = out.rfind(b"\n", 0, at) + 1
                raise CaseFailed("the door wrote a sanitizer report: %s" % out[start:out.find(b"\n", at)].decode(
                    "ascii", "replace").strip())

    def how_it_ended(self, code):
        if code < 0:
            return "the door was killed by %s" % signal.Signals(-code).name
        return "the door ended with exit code %d" % code

    def end(self):
        """The door is stopped if it still runs; the host tidies up."""
        if self.door is not None and self.door.poll() is None:
            self.door.kill()
            self.door.wait()
        if self.pidfd >= 0:
            os.close(self.pidfd)
        self.finish()

    # --- reaching the point of the call where the stream starts --------------

    def reach(self, at):
        if at == "probe":
            self.read_until(b"\x1b[6n", raw=True)
            return
        self.read_until(b"<EnTeR>")
        if at == "alias":
            to_alias_prompt(self)

    # --- the stream ------------------------------------------------------------

    def _send(self, data):
        """What the line takes of data now, without waiting."""
        try:
            if self.line is not None:
                return self.line.send(data, socket.MSG_DONTWAIT)
            return os.write(self.relay_to, data)
        except (BlockingIOError, InterruptedError):
            return 0
        except OSError:  # the door's end is gone
            return -1

    def _line_taken(self):
        """True when the door has read every byte sent so far (one socket:
        nothing unacknowledged on the caller's side, nothing unread on the
        door's)."""
        buf = bytearray(4)
        fcntl.ioctl(self.sock.fileno(), SIOCOUTQ, buf)
        if int.from_bytes(buf, sys.byteorder):
            return False
        fcntl.ioctl(self.host_side.fileno(), termios.FIONREAD, buf)
        return int.from_bytes(buf, sys.byteorder) == 0

    def _open_line(self):
        """The door's end of the line made ready for writes that never wait:
        the caller's socket on a telnet line; the host's end of the relay
        (socket or pseudo-terminal) on the others, where the host does the
        telnet and the hostile bytes are what it hands on."""
        if self.kind in TELNET_KINDS:
            self.line = self.sock
        elif self.kind == "stdio":
            self.flags = fcntl.fcntl(self.relay_to, fcntl.F_GETFL)
            fcntl.fcntl(self.relay_to, fcntl.F_SETFL, self.flags | os.O_NONBLOCK)
        else:  # the same descriptor, not a copy: the host's close must reach the door
            self.line = socket.socket(fileno=self.relay_to)
        if self.line is not None:
            self.line.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, SEND_BUFFER)
        return self.line.fileno() if self.line is not None else self.relay_to

    def _close_line(self):
        if self.kind == "stdio":
            fcntl.fcntl(self.relay_to, fcntl.F_SETFL, self.flags)
        elif self.kind not in TELNET_KINDS:
            self.line.detach()
        self.line = None

    def send_stream(self, head, unit, per_byte, seconds, cap, idle_kb, kill_after=None):
        """Sends head, then unit over and over, never reading, for seconds
        or cap bytes (just the head without a unit); with kill_after,
        SIGTERM after that many seconds and the stream on until the door
        ends (FLOW_AFTER_KILL at most, then it stops and the door is given
        5 s more). per_byte: one byte a read. Returns a record of what
        happened; its rest completes the unit the stream stopped in."""
        r = dict(sent=0, peak=0, killed=None, exited=None, flow_end=None, code=None, runaway=False, rest=b"")
        block = unit * max(1, 65536 // len(unit)) if unit else b""
        fd = self._open_line()
        poller = select.poll()
        poller.register(fd, select.POLLOUT)
        poller.register(self.pidfd, select.POLLIN)
        t0 = progress = time.monotonic()
        try:
            while True:
                now = time.monotonic()
                r["peak"] = max(r["peak"], self.memory_kb())
                if kill_after is not None and r["killed"] is None and now - t0 >= kill_after:
                    os.kill(self.door.pid, signal.SIGTERM)
                    self.terminated = True
                    r["killed"] = now
                if kill_after is None and (now - t0 >= seconds or r["sent"] >= cap if block
                                           else r["sent"] == len(head) or now - progress > 5):
                    break
                if r["killed"] is not None and now - r["killed"] >= FLOW_AFTER_KILL:
                    break
                if r["peak"] - idle_kb > RUNAWAY_KB:
                    r["runaway"] = True
                    break
                ready = dict(poller.poll(1 if per_byte else 20))
                if self.pidfd in ready:
                    r["exited"] = time.monotonic()
                    break
                if per_byte and not self._line_taken():
                    select.select([self.pidfd], [], [], 0.0005)
                    continue
                if ready.get(fd, 0) & select.POLLOUT:
                    # The head and the flood's first block go in one write:
                    # the door never finds the line empty between them.
                    if r["sent"] < len(head):
                        data = head[r["sent"]:] + block
                    else:
                        data = block[(r["sent"] - len(head)) % len(unit):]
                    n = self._send(data[:1] if per_byte else data)
                    if n < 0:
                        break
                    if n:
                        r["sent"] += n
                        progress = time.monotonic()
                elif ready.get(fd, 0) & (select.POLLERR | select.POLLHUP):
                    break
        finally:
            self._close_line()
        r["flow_end"] = time.monotonic()
        if r["sent"] < len(head):
            r["rest"] = head[r["sent"]:]
        elif unit and (r["sent"] - len(head)) % len(unit):
            r["rest"] = unit[(r["sent"] - len(head)) % len(unit):]
        if r["killed"] is not None and r["exited"] is None:
            if select.select([self.pidfd], [], [], 5.0)[0]:
                r["exited"] = time.monotonic()
        if r["exited"] is not None:
            r["code"] = self.door.wait()
        return r

    def complete(self, rest):
        """The stream's last unit completed, as the caller takes what the
        door sent meanwhile (a door that stopped reading until its answers
        are taken gets them)."""
        fd = self._open_line()
        drained = False
        try:
            while rest:
                if select.select([], [fd], [], 0.05)[1]:
                    n = self._send(rest)
                    if n < 0:
                        self.fail("the door's end of the line is gone")
                    rest = rest[n:]
                if rest and select.select([self.sock], [], [], 0)[0] and self.sock.recv(1 << 20):
                    drained = True
        finally:
            self._close_line()
        if drained:
            self.drain()


# --- one case on one kind ------------------------------------------------------

def mb(kb):
    return "%.1f MB" % (kb / 1024)


def size(n):
    return "%d B" % n if n < 10000 else "%.1f MB" % (n / (1 << 20))


def figures(r, idle_kb):
    if "sent" not in r:
        return "no stream"
    text = "%s sent, peak %s (idle %s, +%s)" % (size(r["sent"]), mb(r["peak"]), mb(idle_kb),
                                                 mb(max(0, r["peak"] - idle_kb)))
    if r["killed"] is not None:
        if r["exited"] is None:
            text += ", no end %.1f s after SIGTERM" % (r["flow_end"] - r["killed"] + 5)
        else:
            text += ", SIGTERM to exit %.3f s" % (r["exited"] - r["killed"])
    return text


def idle_memory(work, bindir, kind):
    """An idle call's peak memory at the greeting, and its SIGTERM's time."""
    call = HostileCall(work, bindir, kind)
    try:
        call.start()
        call.reach("greeting")
        kb = call.memory_kb()
        t = time.monotonic()
        os.kill(call.door.pid, signal.SIGTERM)
        if not select.select([call.pidfd], [], [], 5.0)[0]:
            call.fail("an idle door did not end on SIGTERM")
        return kb, time.monotonic() - t
    finally:
        call.end()


def check_memory(call, r, idle_kb):
    if r["runaway"]:
        call.fail("the door's memory ran away past %s above an idle call's; the stream was stopped" % mb(RUNAWAY_KB))
    if r["peak"] - idle_kb > BOUND_KB:
        call.fail("peak memory %s above an idle call's, more than %s" % (mb(r["peak"] - idle_kb), mb(BOUND_KB)))


def begin(work, bindir, case, kind):
    """A call of the case's kind at the point where its stream starts; in the
    probe the caller's own terminal answers nothing."""
    call = HostileCall(work, bindir, kind, answers_probe=case.at != "probe")
    if case.before:
        call.telnet(case.before)
    call.start()
    call.reach(case.at)
    return call


def stream_then_go_on(work, bindir, case, kind, idle_kb, r):
    """The stream, then the call goes on; r gets the figures."""
    call = begin(work, bindir, case, kind)
    try:
        r.update(call.send_stream(case.head, case.unit or b"", case.per_byte, FLOOD_SECONDS, FLOOD_CAP, idle_kb))
        if r["exited"] is not None:
            call.check_sanitizer()
            raise CaseFailed("%s during the stream" % call.how_it_ended(r["code"]))
        call.check_sanitizer()
        check_memory(call, r, idle_kb)
        call.check_running()
        call.complete(r["rest"])
        case.goes_on(call)
        r["peak"] = max(r["peak"], call.memory_kb())
        check_memory(call, r, idle_kb)
        call.hang_up()
        code = call.wait_exit()
        call.check_sanitizer()
        if code != 0:
            call.fail("after the hang-up %s" % call.how_it_ended(code))
        call.check_ports()
    finally:
        call.end()


def stream_then_sigterm(work, bindir, case, kind, idle_kb, r):
    """The stream, and SIGTERM while it flows; r gets the figures."""
    call = begin(work, bindir, case, kind)
    try:
        r.update(call.send_stream(case.head, case.unit or case.head, case.per_byte, None, None, idle_kb,
                                  kill_after=BEFORE_KILL))
        if r["exited"] is not None and r["killed"] is None:
            call.check_sanitizer()
            raise CaseFailed("%s during the stream, before the SIGTERM" % call.how_it_ended(r["code"]))
        if r["exited"] is None:
            call.fail("the door did not end within %.1f s of a SIGTERM, 5 s of them after the stream stopped" % (
                r["flow_end"] - r["killed"] + 5))
        took = r["exited"] - r["killed"]
        call.check_sanitizer()
        if took > KILL_LIMIT:
            if r["exited"] > r["flow_end"]:
                call.fail("SIGTERM ended the door only %.2f s after it, %.2f s after the stream stopped%s" % (
                    took, r["exited"] - r["flow_end"],
                    " (stopped as the door's memory passed %s)" % mb(RUNAWAY_KB) if r["runaway"] else ""))
            call.fail("SIGTERM ended the door %.2f s after it, not within %.1f s" % (took, KILL_LIMIT))
        if r["code"] != 0:
            call.fail("on SIGTERM %s, not 0 as on a hang-up" % call.how_it_ended(r["code"]))
        check_memory(call, r, idle_kb)
        call.check_ports()
    finally:
        call.end()


def main():
    global FLOOD_SECONDS, FLOOD_CAP
    work, bindir, args = sys.argv[1], sys.argv[2], sys.argv[3:]
    names = []
    while args:
        arg = args.pop(0)
        if arg in ("--flood", "--cap") and args:
            value = float(args.pop(0))
            if arg == "--flood":
                FLOOD_SECONDS = value
            else:
                FLOOD_CAP = int(value * (1 << 20))
        else:
            names.append(arg)
    cases = [c for c in CASES if not names or c.name in names]
    unknown = set(names) - {c.name for c in CASES}
    if unknown:
        sys.exit("no such case: %s (the cases: %s)" % (", ".join(sorted(unknown)), ", ".join(c.name for c in CASES)))
    char_dat = os.path.join(work, "game", "Char.Dat")
    idle = {}
    for kind in KINDS:
        open(char_dat, "wb").close()
        idle[kind] = idle_memory(work, bindir, kind)
        print("idle %-7s peak %s at the greeting; SIGTERM to exit %.3f s" % (kind, mb(idle[kind][0]),
                                                                            idle[kind][1]))
    failed = 0
    for case in cases:
        print("--- %s: %s" % (case.name, case.what))
        for kind in case.kinds:
            idle_kb = idle[kind][0]
            for step, run in (("goes on", stream_then_go_on), ("SIGTERM", stream_then_sigterm)):
                open(char_dat, "wb").close()
                label = "%-16s %-7s %-7s" % (case.name, kind, step)
                r = {}
                try:
                    run(work, bindir, case, kind, idle_kb, r)
                    verdict = "PASS %s" % label
                except CaseFailed as e:
                    failed += 1
                    verdict = "FAIL %s: %s" % (label, e)
                print("%s [%s]" % (verdict, figures(r, idle_kb)), flush=True)
    if failed:
        print("%d of the hostile streams' checks failed" % failed)
        sys.exit(1)
    print("PASS: every hostile stream on every kind it applies to")


if __name__ == "__main__":
    main()
