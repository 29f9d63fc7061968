#!/usr/bin/env python3
"""Prints, case by case, what the real PGP 2.6.3 does and what the stand-in
does with the same files: the open cases of PGP 2.6 both ways, for the
before-and-after table (a report, not a test: differences are expected).

    PGP263="$(../shared/pgp263/build)" tests/tools/pgp/pgp263/items.py build
    PGP263=... tests/tools/pgp/pgp263/items.py build 37   (only the terminal lines)
"""
import os
import atexit
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))))
DATA = os.path.join(ROOT, "tests", "data", "pgp263")
PHRASE = "this is a test"


class Dir:
    def __init__(self, kind, build, rings=True, engine="gpg1"):
        self.kind = kind
        self.path = tempfile.mkdtemp(prefix="items-" + kind + "-")
        atexit.register(shutil.rmtree, self.path, True)
        if kind == "si":
            self.program = os.path.join(build, "bin", "zifran-pgp")
            setup = [os.path.join(build, "bin", "setup-pgp-dir"), self.path]
            if engine != "gpg1":
                setup += ["--engine", engine]
            subprocess.run(setup, capture_output=True, check=True)
        else:
            self.program = os.environ["PGP263"]
            shutil.copy(os.path.join(DATA, "randseed.bin"), self.path)
        if rings:
            for ring in ("pubring.pgp", "secring.pgp"):
                shutil.copy(os.path.join(DATA, ring), self.path)

    def file(self, name):
        return os.path.join(self.path, name)

    def put(self, name, source=None, data=None):
        if data is None:
            with open(source or os.path.join(DATA, name), "rb") as f:
                data = f.read()
        with open(self.file(name), "wb") as f:
            f.write(data)

    def read(self, name):
        try:
            with open(self.file(name), "rb") as f:
                return f.read()
        except OSError:
            return None

    def run(self, *args, phrase=PHRASE, stdin=b""):
        env = dict(os.environ, PGPPATH=self.path, LC_ALL="C.UTF-8")
        env.pop("PGPPASS", None)
        r, w = os.pipe()
        os.write(w, (phrase + "\n").encode())
        os.close(w)
        if r != 3:
            os.dup2(r, 3)
            os.close(r)
        env["PGPPASSFD"] = "3"
        p = subprocess.run([self.program, *args], cwd=self.path, env=env, input=stdin, capture_output=True,
                           pass_fds=(3,))
        os.close(3)
        return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")

    def terminal(self, args, answers):
        """Runs on a pseudo terminal, typing the next answer whenever it waits quietly."""
        env = dict(os.environ, PGPPATH=self.path, LC_ALL="C.UTF-8")
        env.pop("PGPPASS", None)
        env.pop("PGPPASSFD", None)
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(self.path)
            os.execve(self.program, [self.program, *args], env)
        seen, answers = b"", list(answers)
        while True:
            ready, _, _ = select.select([fd], [], [], 1.5)
            if not ready:
                if not answers:
                    break
                os.write(fd, (answers.pop(0) + "\n").encode())
                continue
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            seen += chunk
        _, status = os.waitpid(pid, 0)
        return os.waitstatus_to_exitcode(status), seen.decode("utf-8", "replace")


def first_line(text, pattern=None):
    for line in text.splitlines():
        if line.strip() and (pattern is None or re.search(pattern, line)):
            return line.strip()
    return ""


def count_keys(d, ring="pubring.pgp"):
    """The closing count of the real program's listing of ring (read by PGP 2.6)."""
    return first_line(d.run("-kv", "", ring)[1], "matching key")


def real_count(build, si_dir, ring="pubring.pgp"):
    r = Dir("real", build, rings=False)
    r.put("ring.pgp", si_dir.file(ring))
    code, out, _ = r.run("-kv", "", "ring.pgp")
    return first_line(out, "matching key|Could not") or "(nothing)"


def packets_keyids(d, name):
    p = subprocess.run(["gpg1", "--list-packets", "--homedir", d.path, d.file(name)], capture_output=True, text=True)
    return sorted(set(re.findall(r"keyid ([0-9A-F]{16})", p.stdout)))


def make_v4_key(build):
    home = tempfile.mkdtemp(prefix="items-gpg1-")
    atexit.register(shutil.rmtree, home, True)
    params = "Key-Type: RSA\nKey-Length: 1024\nName-Real: Vera Neu\nName-Email: vera@example.org\n" \
             "Passphrase: vera\nExpire-Date: 0\n%commit\n"
    subprocess.run(["gpg1", "--homedir", home, "--batch", "--quick-random", "--gen-key"], input=params.encode(),
                   capture_output=True, check=True)
    return subprocess.run(["gpg1", "--homedir", home, "--armor", "--export", "vera"], capture_output=True,
                          check=True).stdout


ROWS = []


def row(item, case, real, si):
    ROWS.append((item, case, real, si))
    print(f"{item:>2} | {case} | {real} | {si}", flush=True)


# The lines users and mail programs act on (as tests/tools/pgp/pgp2/speech_test.cpp
# picks them from PGP 2.6's output), with the blank lines between them.
INTERFACE = re.compile(r"(Key for user ID: |Good signature from user |Bad signature from user |WARNING: Bad "
                       r"signature, |Signature made |Plaintext filename: |Ciphertext file: |Transport armor file: "
                       r"|Clear signature file: |Signature file: |WARNING:  Because this public key |signature, it "
                       r"is not known with high |actually belongs to: |[0-9]+-bit key, key ID ).*")
SUMMARY = re.compile(r"(Keyfile contains:| +[0-9]+ new .*|No new keys or signatures in keyfile\.)")


def interface_lines(text, summary=False):
    lines = []
    for line in text.replace("\a", "").replace("\r", "").split("\n"):
        if not line:
            if lines and lines[-1]:
                lines.append("")
        elif (SUMMARY if summary else INTERFACE).fullmatch(line):
            lines.append(line)
    while lines and not lines[-1]:
        lines.pop()
    return lines


SPEECH_FILES = ["brief.txt", "brief-changed.txt", "brief-e.pgp", "brief-es.pgp", "brief-sa.asc", "brief-sta.asc",
                "brief-sta-bad.asc", "brief.sig", "brief-sba.asc", "brief-c.pgp", "keys.asc", "ka-more.asc",
                "ka-revoked.asc"]
ADD_KEYS = ["-ka", "keys.asc", "+batchmode"]
# name, arguments, pass phrase, run first, -ka summary only (the cases of speech_test.cpp);
# "stranger": no secret keys and only austin's public key, added anew (not certified).
SPEECH = [
    ("read-e", ["brief-e.pgp", "-o", "out"], PHRASE, None, False),
    ("read-es", ["brief-es.pgp", "-o", "out"], PHRASE, None, False),
    ("read-sa", ["brief-sa.asc", "-o", "out"], PHRASE, None, False),
    ("read-sta", ["brief-sta.asc", "-o", "out"], PHRASE, None, False),
    ("read-sta-bad", ["brief-sta-bad.asc", "-o", "out"], PHRASE, None, False),
    ("read-sig", ["brief.sig", "brief.txt"], PHRASE, None, False),
    ("read-sba", ["brief-sba.asc", "brief.txt"], PHRASE, None, False),
    ("read-sig-bad", ["brief.sig", "brief-changed.txt"], PHRASE, None, False),
    ("read-sa-uncertified", ["brief-sa.asc", "-o", "out"], PHRASE, "stranger", False),
    ("read-sta-bad-uncertified", ["brief-sta-bad.asc", "-o", "out"], PHRASE, "stranger", False),
    ("read-c", ["brief-c.pgp", "-o", "out"], "geheim", None, False),
    ("e", ["-e", "brief.txt", "taustin"], PHRASE, None, False),
    ("ea", ["-ea", "brief.txt", "taustin", "austin"], PHRASE, None, False),
    ("es", ["-es", "brief.txt", "taustin", "-u", "austin"], PHRASE, None, False),
    ("s", ["-s", "brief.txt", "-u", "austin"], PHRASE, None, False),
    ("sa", ["-sa", "brief.txt", "-u", "austin"], PHRASE, None, False),
    ("sta", ["-sta", "brief.txt", "-u", "austin"], PHRASE, None, False),
    ("sb", ["-sb", "brief.txt", "-u", "austin"], PHRASE, None, False),
    ("c", ["-c", "brief.txt"], "geheim", None, False),
    ("e-uncertified", ["-e", "brief.txt", "prz", "taustin", "+batchmode"], PHRASE, ADD_KEYS, False),
    ("ka-keys", ADD_KEYS, PHRASE, None, True),
    ("ka-more", ["-ka", "ka-more.asc", "+batchmode"], PHRASE, None, True),
    ("ka-revoked", ["-ka", "ka-revoked.asc", "+batchmode"], PHRASE, None, True),
    ("ka-nothing", ADD_KEYS, PHRASE, ADD_KEYS, True),
]


def speech_rows(build):
    """37: the stand-in's interface lines against PGP 2.6's, and gpg's own lines at VERBOSE = 1."""
    for name, args, phrase, prepare, summary in SPEECH:
        stranger = prepare == "stranger"
        real, si = Dir("real", build, rings=not stranger), Dir("si", build, rings=not stranger)
        for d in (real, si):
            for f in SPEECH_FILES:
                d.put(f)
            if stranger:
                d.put("austin-pub.asc")
                d.run("-ka", "austin-pub.asc", *(["+batchmode"] if d is real else []))
            elif prepare:
                d.run(*prepare)
        _, out_r, _ = real.run(*args, phrase=phrase)
        # The stand-in's uncertified key is used when asked (PGP 2.6's +batchmode uses it unasked).
        rc_s, out_s, err_s = si.run(*[a for a in args if a != "+batchmode"], phrase=phrase, stdin=b"y\n")
        want, got = interface_lines(out_r, summary), interface_lines(err_s + out_s, summary)
        gpg = sum(1 for line in (err_s + out_s).splitlines() if line.startswith("gpg: "))
        missing = [line for line in want if line and line not in got]
        # The stand-in names NAME.EXT's output NAME.pgp, as the old program did (pgp-cli.md).
        renamed = [re.sub(r"(file: brief)\.txt(\.(pgp|asc|sig))$", r"\1\2", line) for line in want]
        verdict = ("equal" if want == got else
                   "equal but the output's name (NAME.EXT -> NAME.pgp)" if renamed == got else
                   f"missing {missing}" if missing else f"differs: {got}")
        row(37, f"{name}: pgp {' '.join(args)}", " / ".join(line for line in want if line),
            verdict + f"; exit {rc_s}; {gpg} gpg: lines")


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
    if not os.environ.get("PGP263"):
        sys.exit("items.py: set PGP263 to the real PGP 2.6.3")
    if sys.argv[2:] == ["37"]:
        speech_rows(build)
        return

    # 1. A file with a version 3 key and a version 4 key.
    v4 = make_v4_key(build)
    with open(os.path.join(DATA, "pubring.pgp"), "rb") as f:
        v3 = f.read()
    both = v3 + subprocess.run(["gpg1", "--dearmor"], input=v4, capture_output=True).stdout
    real, si = Dir("real", build, rings=False), Dir("si", build, rings=False)
    for d in (real, si):
        d.put("beide.pgp", data=both)
    rc_r, out_r, _ = real.run("-ka", "beide.pgp", "+batchmode")
    rc_s, _, err_s = si.run("-ka", "beide.pgp")
    row(1, "-ka of a v3 and a v4 key in one file", f"exit {rc_r}; {first_line(out_r, 'Could not')}; ring: {count_keys(real)}",
        f"exit {rc_s}; ring read by PGP 2.6: {real_count(build, si)}; stand-in -kv: "
        f"{first_line(si.run('-kv')[1], 'matching')}")

    # 2. keys.asc.
    real, si = Dir("real", build), Dir("si", build, rings=False)
    for d in (real, si):
        d.put("keys.asc")
    rc_r, _, _ = real.run("-ka", "keys.asc", "neu.pgp", "+batchmode")
    rc_s, _, err_s = si.run("-ka", "keys.asc")
    row(2, "-ka keys.asc (20 keys)", f"exit {rc_r}; {count_keys(real, 'neu.pgp')}",
        f"exit {rc_s}; {first_line(si.run('-kv')[1], 'matching')}; {first_line(err_s)[:90]}")
    si2 = Dir("si", build, rings=False)
    si2.put("keys.pgp")
    rc_v, out_v, _ = si2.run("-kv", "", "keys.pgp")
    rc_c, out_c, _ = si2.run("-kc", "", "keys.pgp")
    rc_e, _, err_e = si2.run("-e", "keys.pgp", "Zimmermann", "-o", "x.pgp")
    with open(os.path.join(DATA, "keys.kc")) as f:
        real_kc = f.read()
    row(2, "keys.pgp (PGP 2.6's ring of keys.asc): -kv, -kc, -e to a v2 key",
        f"-kv {len(re.findall(chr(10) + 'pub  ', chr(10) + open(os.path.join(DATA, 'keys.kv')).read()))} 'pub  '; "
        f"-kc {real_kc.count('sig!')} sig!, {real_kc.count('sig*')} sig*",
        f"-kv exit {rc_v}, {out_v.count('pub?')} 'pub?'; -kc exit {rc_c}, {out_c.count('sig!')} sig!, "
        f"{out_c.count('sig*')} sig*; -e exit {rc_e}")

    # 3. Secret keys.
    real, si = Dir("real", build, rings=False), Dir("si", build, rings=False)
    for d in (real, si):
        d.put("secring-26.pgp", os.path.join(DATA, "secring.pgp"))
        d.put("brief-e.pgp")
    rc_s, _, err_s = si.run("-ka", "secring-26.pgp")
    rc_l, out_l, err_l = si.run("-kv", "", "secring-26.pgp")
    rc_d, _, err_d = si.run("brief-e.pgp", "-o", "brief.txt")
    rc_rl, out_rl, _ = real.run("-kv", "", "secring-26.pgp")
    row(3, "-ka secring.pgp; -kv \"\" secring.pgp; decrypt with only the secret key",
        f"-kv exit {rc_rl}: {first_line(out_rl, '^sec')}",
        f"-ka exit {rc_s} ({first_line(err_s)[:60]}); -kv exit {rc_l} ({first_line(err_l + out_l)[:60]}); "
        f"decrypt exit {rc_d} ({first_line(err_d, 'key')[:60]})")

    # 4. The user's own key made by the stand-in.
    si = Dir("si", build, rings=False)
    subprocess.run([os.path.join(build, "bin", "setup-pgp-dir"), si.path, "--demo"], capture_output=True)
    rc_x, _, _ = si.run("-kxa", "demo", "demo.asc")
    real = Dir("real", build)
    real.put("demo.asc", si.file("demo.asc"))
    rc_r, out_r, _ = real.run("-ka", "demo.asc", "+batchmode")
    si.put("brief.txt", os.path.join(DATA, "brief.txt"))
    rc_sa, _, err_sa = si.run("-sa", "brief.txt", "-o", "s.asc", phrase="demo")
    real.put("s.asc", si.file("s.asc"))
    rc_v, out_v, _ = real.run("s.asc", "-o", "s.txt")
    row(4, "the stand-in's own key (setup-pgp-dir --demo): -kxa read by PGP 2.6; its -sa checked",
        f"-ka exit {rc_r}: {first_line(out_r, 'nsupported|not|rror|new')}; -sa read: exit {rc_v} "
        f"{first_line(out_v, 'nsupported|ignature|rror')}",
        f"-kxa exit {rc_x}, -sa exit {rc_sa}, warning: {'none' if 'PGP 2.6' not in err_sa else 'yes'}")

    # 5. -ke of a v3 key: new pass phrase, then PGP 2.6 reads the secret ring.
    si = Dir("si", build)
    code, seen = si.terminal(["-ke", "taustin"], ["passwd", PHRASE, "neu geheim", "neu geheim", "save"])
    real = Dir("real", build)
    real.put("secring.pgp", si.file("secring.pgp"))
    real.put("brief-e.pgp")
    rc_r, out_r, err_r = real.run("brief-e.pgp", "-o", "b.txt", phrase="neu geheim")
    row(5, "-ke new pass phrase of taustin (v3), then PGP 2.6 decrypts with it",
        "(PGP 2.6 with its own secring: exit 0)",
        f"-ke exit {code}; PGP 2.6 on the new secring: exit {rc_r} "
        f"{first_line(out_r + err_r, 'free|rror|good|bad')[:60]}")

    # 6. Key order after the same -ka steps.
    real, si = Dir("real", build, rings=False), Dir("si", build, rings=False)
    for who in ("taustin", "austin"):
        exp = Dir("real", build)
        exp.run("-kx", who if who == "taustin" else "austin@umich.edu", who + ".pgp")
        for d in (real, si):
            d.put(who + ".pgp", exp.file(who + ".pgp"))
    for who in ("taustin", "austin"):
        real.run("-ka", who + ".pgp", "+batchmode")
        si.run("-ka", who + ".pgp")
    for d in (real, si):
        d.put("brief.txt")
    real.run("-e", "brief.txt", "austin", "-o", "m.pgp", "+batchmode")
    rc_s, _, err_s = si.run("-e", "brief.txt", "austin", "-o", "m.pgp", stdin=b"y\n")
    ids = {"14C9F9581B58F87D": "austin@umich.edu", "77EA5ADB1E974D89": "taustin@eecs.umich.edu"}
    name = lambda d: ", ".join(ids.get(k, k) for k in packets_keyids(d, "m.pgp"))
    row(6, "-ka taustin, -ka austin, then -e FILE austin", f"to {name(real)}",
        f"to {name(si)}; 'Key for user ID' said: {'yes' if 'Key for user ID' in err_s else 'no'}")

    # 7. A PGP 2.6 directory taken over, then -ka.
    si = Dir("si", build, rings=False)
    exp = Dir("real", build)
    exp.run("-kx", "austin@umich.edu", "austin.pgp")
    exp.run("-kx", "taustin", "taustin.pgp")
    si.put("pubring.pgp", exp.file("austin.pgp"))
    subprocess.run([os.path.join(build, "bin", "setup-pgp-dir"), si.path], capture_output=True)
    si.put("taustin.pgp", exp.file("taustin.pgp"))
    rc_s, _, _ = si.run("-ka", "taustin.pgp")
    row(7, "setup-pgp-dir over a PGP 2.6 ring, -ka a v3 key, PGP 2.6 reads the ring", "(its own ring: 2 keys)",
        f"-ka exit {rc_s}; PGP 2.6 -kv: {real_count(build, si)}")

    # 8. Detached signatures.
    si = Dir("si", build)
    real = Dir("real", build)
    for d in (si, real):
        d.put("brief.txt")
        d.put("brief.sig")
    rc_b, _, err_b = si.run("-sb", "brief.txt", "-u", "taustin")
    rc_v, _, err_v = si.run("brief.sig", "brief.txt")
    rc_rv, out_rv, _ = real.run("brief.sig", "brief.txt")
    row(8, "-sb FILE; pgp FILE.sig FILE", f"-sb writes brief.txt.sig; check: exit {rc_rv} "
        f"{first_line(out_rv, 'ignature from')}", f"-sb exit {rc_b} ({first_line(err_b)[:50]}); check exit {rc_v} "
        f"({first_line(err_v)[:50]})")

    # 9. Multi-part armour.
    si, real = Dir("si", build), Dir("real", build)
    for d in (si, real):
        for part in ("zufall.as1", "zufall.as2", "zufall.as3"):
            d.put(part)
    rc_r, out_r, _ = real.run("zufall.as1", "-o", "z.bin")
    rc_s, _, err_s = si.run("zufall.as1", "-o", "z.bin")
    with open(os.path.join(DATA, "zufall.bin"), "rb") as f:
        z = f.read()
    row(9, "zufall.as1 .as2 .as3 (+armorlines=10)", f"exit {rc_r}, text {'equal' if real.read('z.bin') == z else 'NOT'}",
        f"exit {rc_s} ({first_line(err_s)[:60]})")

    # 10. Eyes only.
    si, real = Dir("si", build), Dir("real", build)
    for d in (si, real):
        d.put("brief-em.pgp")
    rc_r, out_r, _ = real.run("brief-em.pgp")
    rc_s, out_s, err_s = si.run("brief-em.pgp")
    files = lambda d: sorted(set(os.listdir(d.path)) - {"pubring.pgp", "secring.pgp", "randseed.bin", "brief-em.pgp",
                                                         "config.txt", "pgp.exe", "random_seed", "trustdb.gpg"})
    si.put("brief.txt")
    rc_m, _, err_m = si.run("-em", "brief.txt", "austin")
    row(10, "decrypt an -em message; -em", f"exit {rc_r}, asks: {'yes' if '(Y/n)?' in out_r else 'no'}, "
        f"files {files(real)}", f"exit {rc_s}, shown: {'yes' if 'Hallo Taustin' in out_s + err_s else 'no'}, "
        f"files {files(si)}; -em exit {rc_m}")

    # 11. Conventional encryption.
    g2 = Dir("si", build, rings=False, engine="gnupg2")
    g2.put("brief-c.pgp")
    rc_g, _, err_g = g2.run("brief-c.pgp", "-o", "b.txt", phrase="geheim")
    si, real = Dir("si", build), Dir("real", build)
    si.put("brief.txt")
    si.run("-c", "brief.txt", "-o", "c.pgp", phrase="geheim")
    real.put("c.pgp", si.file("c.pgp"))
    rc_r, out_r, _ = real.run("c.pgp", "-o", "c.txt", phrase="geheim")
    got = real.read("c.txt")
    row(11, "GnuPG 2 dir reads PGP 2.6's IDEA -c; PGP 2.6 reads the stand-in's -c", "reads its own -c: exit 0",
        f"GnuPG 2: exit {rc_g} ({first_line(err_g, 'pass')[:40]}); PGP 2.6 on the stand-in's -c: exit {rc_r}, "
        f"{len(got) if got is not None else 'no'} bytes written")

    # 12. Disabled keys.
    real = Dir("real", build)
    real.terminal(["-kd", "taustin"], ["n", "y"])  # not revoked, but disabled
    si = Dir("si", build, rings=False)
    si.put("pubring.pgp", real.file("pubring.pgp"))
    si.put("secring.pgp", os.path.join(DATA, "secring.pgp"))
    si.put("brief.txt")
    real.put("brief.txt")
    rc_re, _, _ = real.run("-e", "brief.txt", "taustin", "-o", "m.pgp", "+batchmode")
    rc_se, _, _ = si.run("-e", "brief.txt", "taustin", "-o", "m.pgp")
    rc_kd, _, err_kd = si.run("-kd", "austin", stdin=b"y\n")
    row(12, "taustin disabled by PGP 2.6 -kd: -kv, -e; the stand-in's -kd",
        f"-kv: {first_line(real.run('-kv', 'taustin')[1], '^pub')[:12]}…; -e exit {rc_re}, "
        f"{'written' if real.read('m.pgp') else 'nothing written'}",
        f"-kv: {first_line(si.run('-kv', 'taustin')[1], '^pub')[:12]}…; -e exit {rc_se}, "
        f"{'written' if si.read('m.pgp') else 'nothing written'}; -kd exit {rc_kd}")

    # 13. CHARSET.
    si, real = Dir("si", build), Dir("real", build)
    text = "Grüße aus Köln\n".encode("cp850")
    for d in (si, real):
        d.put("cp850.txt", data=text)
    rc_r, _, _ = real.run("-eat", "+charset=cp850", "cp850.txt", "taustin", "-o", "m.asc")
    rc_s, _, err_s = si.run("-eat", "+charset=cp850", "cp850.txt", "taustin", "-o", "m.asc")
    si.put("m.asc", real.file("m.asc"))
    with open(si.file("config.txt"), "a") as f:
        f.write("CHARSET = cp850\n")
    si.run("m.asc", "-o", "back.txt")
    row(13, "-eat +charset=cp850 of cp850 text; PGP 2.6's message read with CHARSET = cp850",
        f"exit {rc_r} (literal data in Latin-1)", f"exit {rc_s} ({first_line(err_s)[:50]}); read back "
        f"{'equal' if si.read('back.txt') == text else 'NOT equal: ' + repr(si.read('back.txt'))}")

    # 14. Line ends of clear-signed text.
    si, real = Dir("si", build), Dir("real", build)
    for d in (si, real):
        d.put("brief-sta.asc")
        d.put("brief.txt")
    si.run("brief-sta.asc", "-o", "b.txt")
    si.run("-sta", "brief.txt", "-u", "taustin", "-o", "s.asc")
    real.put("s.asc", si.file("s.asc"))
    real.run("s.asc", "-o", "s.txt")
    with open(os.path.join(DATA, "brief.txt"), "rb") as f:
        b = f.read()
    row(14, "clear-signed text: PGP 2.6's read by the stand-in, the stand-in's read by PGP 2.6",
        f"reads its own: {'equal' if real.run('brief-sta.asc', '-o', 'own.txt') and real.read('own.txt') == b else 'differs'}",
        f"PGP 2.6's -> {repr(si.read('b.txt')[-6:])} (want {repr(b[-6:])}); stand-in's -> {repr(real.read('s.txt')[-6:])}")

    # 15. -kc and exit codes.
    si, real = Dir("si", build), Dir("real", build)
    with open(os.path.join(DATA, "pubring.kc")) as f:
        kc_real = f.read()
    si.put("ring26.pgp", os.path.join(DATA, "pubring.pgp"))
    rc_kc, kc_si, _ = si.run("-kc", "", "ring26.pgp")
    row(15, "-kc of the two v3 keys", "trust table after the keys",
        "identical" if kc_si == kc_real else f"differs (exit {rc_kc}; trust table: "
        f"{'yes' if 'Trust' in kc_si else 'no'}; sig line: {first_line(kc_si, '^sig')!r})")
    for d in (si, real):
        for f in ("brief-e.pgp", "brief-es.pgp", "brief.txt", "pubring.pgp"):
            d.put(f)
        tampered = bytearray(open(os.path.join(DATA, "brief-sta.asc"), "rb").read())
        d.put("bad.asc", data=bytes(tampered).replace(b"Brief", b"Blatt"))
    cases = [
        ("unsigned decryption", ["brief-e.pgp", "-o", "x1"]),
        ("signed decryption", ["brief-es.pgp", "-o", "x2"]),
        ("bad signature", ["bad.asc", "-o", "x3"]),
        ("not a PGP file", ["brief.txt"]),
        ("missing ring", ["-kv", "", "fehlt.pgp"]),
        ("-ka of a missing file", ["-ka", "fehlt.asc"]),
        ("-kx of a missing key", ["-kx", "niemand", "n.pgp"]),
        ("-kr of a missing key", ["-kr", "niemand"]),
        ("-ks of a missing key", ["-ks", "niemand", "-u", "austin"]),
        ("-kv of a missing key", ["-kv", "niemand"]),
        ("-kv of two keys", ["-kv", "austin"]),
        ("-e to a missing key", ["-e", "brief.txt", "niemand"]),
    ]
    for what, args in cases:
        rc_r = real.run(*args)[0]
        rc_s = si.run(*args)[0]
        row(15, "exit code: " + what, str(rc_r), str(rc_s) + ("" if rc_r == rc_s else "  (differs)"))

    speech_rows(build)


if __name__ == "__main__":
    main()
