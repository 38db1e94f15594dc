#!/usr/bin/env python3
"""The bash completions as a user meets them: an interactive bash on a
terminal (readline), lines typed with Tab in a folder of names with spaces
and Chinese characters and a package with members. bash-completion loads ours
from a completions folder, as installed, on the first Tab for each program
(without bash-completion they are sourced). Each program is a shell function
there that prints the arguments it gets, so what Tab put on the line is
checked as the shell read it.

    completion_readline_test.py VPACK COMPLETION_DIR
"""
import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

# Typed text (Tab completes the last word) and the arguments the program gets.
CASES = [
    # First: vpack's completion loads the helpers it shares with the viewer's.
    ("vpack x game.pck 区\t", ["x", "game.pck", "区域 二/my file.clt"]),
    ("tollgrove my\t", ["my map.clt"]),
    ("tollgrove 'my m\t", ["my map.clt"]),
    ('tollgrove "区\t', ["区域 一.clt"]),
    ("tollgrove 区域\\ \t", ["区域 一.clt"]),
    ("tollgrove su\t", ["sub dir/"]),
    # HOME is the test's folder: the shell expands the tilde Tab kept.
    ("tollgrove ~/my\t", ["{home}/my map.clt"]),
    ("tollgrove game.pck ma\t", ["game.pck", "maps/precinct.clt"]),
    ("tollgrove-dump --json game.pck 区\t", ["--json", "game.pck", "区域 二/my file.clt"]),
    ("vpack cat game.pck MAPS\\\\p\t", ["cat", "game.pck", "maps\\precinct.clt"]),
    ("vpack remove gam\t", ["remove", "game.pck"]),
    ("vpack replace game.pck re\t", ["replace", "game.pck", "readme.txt"]),
    ("tollgrove-make in\t", ["in data.json"]),
]


def main():
    vpack = os.path.abspath(sys.argv[1])
    completions = os.path.abspath(sys.argv[2])
    work = tempfile.mkdtemp()
    try:
        return run(vpack, completions, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def run(vpack, completions, work):
    os.makedirs(os.path.join(work, "tree", "maps"))
    os.makedirs(os.path.join(work, "tree", "区域 二"))
    os.makedirs(os.path.join(work, "sub dir"))
    for name, text in [("tree/maps/precinct.clt", "x"), ("tree/区域 二/my file.clt", "y"),
                       ("tree/readme.txt", "z"), ("my map.clt", ""), ("区域 一.clt", ""),
                       ("区域.txt", ""), ("in data.json", "")]:
        with open(os.path.join(work, name), "w", encoding="utf-8") as f:
            f.write(text)
    subprocess.run([vpack, "create", "game.pck", "tree"], cwd=work, check=True,
                   stdout=subprocess.DEVNULL)
    shutil.rmtree(os.path.join(work, "tree"))

    # The user's completions folder of bash-completion, as the package's.
    installed = os.path.join(work, "data", "bash-completion", "completions")
    shutil.copytree(completions, installed)
    loader = "/usr/share/bash-completion/bash_completion"
    setup = ["bind 'set bell-style none'"]
    if os.path.exists(loader):
        setup.append(". %s" % loader)
    for program in ["tollgrove", "tollgrove-dump", "tollgrove-make", "vpack"]:
        if not os.path.exists(loader):
            setup.append(". '%s/%s'" % (installed, program))
        # The program prints its arguments, one <...> each, on one line.
        setup.append("%s() { printf '<%%s>' \"$@\"; echo; }" % program)
    done = "ALL%dDONE" % (6 * 7)

    env = dict(os.environ, HOME=work, PS1="$ ", INPUTRC="/dev/null", LC_ALL="C.UTF-8", TERM="dumb",
               HISTFILE="/dev/null", XDG_DATA_HOME=os.path.join(work, "data"), PATH=os.path.dirname(vpack) + os.pathsep + os.environ["PATH"])
    env.pop("BASH_COMPLETION_USER_DIR", None)
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(work)
        os.execvpe("bash", ["bash", "--norc", "--noprofile", "-i"], env)
    typed = "\n".join(setup) + "\n"
    typed += "".join(text + "\n" for text, _ in CASES)
    typed += "echo ALL$((6*7))DONE\nexit\n"
    os.write(fd, typed.encode("utf-8"))
    out = b""
    deadline = time.time() + 60
    while done.encode() not in out and time.time() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.2)
        if ready:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            out += chunk
    os.close(fd)
    os.waitpid(pid, 0)
    text = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", out.decode("utf-8", "replace"))
    got = [re.findall(r"<([^>]*)>", line) for line in text.split("\n") if line.startswith("<")]

    failures = 0
    if done not in text:
        print("FAIL: the shell did not finish; it printed:\n" + text[-2000:])
    for i, (typed_text, want) in enumerate(CASES):
        want = [w.replace("{home}", work) for w in want]
        have = got[i] if i < len(got) else None
        if have != want:
            print("FAIL: %r gave %r, not %r" % (typed_text, have, want))
            failures += 1
    if failures or done not in text:
        print("completion on a terminal: %d of %d cases failed" % (failures, len(CASES)))
        return 1
    print("completion on a terminal: %d cases pass" % len(CASES))
    return 0


if __name__ == "__main__":
    sys.exit(main())
