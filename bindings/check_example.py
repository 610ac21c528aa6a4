"""Compiles the example program of a binding, checks that the guide shows it
as it is, and runs it against ztsim: it must print the response of the
simulated card to GET CHALLENGE.

    check_example.py csharp GUIDE EXAMPLE WORKDIR ZTSIM MCS MONO ASSEMBLY
    check_example.py java   GUIDE EXAMPLE WORKDIR ZTSIM JAVAC JAVA CLASSPATH
"""

from __future__ import annotations

import os
import re
import subprocess
import sys
from pathlib import Path

CHALLENGE = "8899AABBCCDDEEFF9000"


def guide_blocks(guide: Path, language: str) -> list:
    return re.findall(rf"^```{language}\n(.*?)^```$", guide.read_text(encoding="utf-8"), re.M | re.S)


def compile_and_command(language: str, example: Path, work: Path, tools: list) -> list:
    if language == "csharp":
        mcs, mono, assembly = tools
        program = work / "Apdu.exe"
        subprocess.run([mcs, "-nologo", "-warnaserror+", f"-r:{assembly}", f"-out:{program}", str(example)],
                       check=True)
        os.environ["MONO_PATH"] = str(Path(assembly).parent)
        return [mono, str(program)]
    javac, java, classpath = tools
    subprocess.run([javac, "-encoding", "UTF-8", "-Xlint:all,-path", "-Werror", "-cp", classpath, "-d", str(work),
                    str(example)], check=True)
    return [java, "-cp", f"{classpath}:{work}", "Apdu"]


def main(argv: list) -> int:
    language, guide, example, work, ztsim, *tools = argv[1:]
    example_text = Path(example).read_text(encoding="utf-8")
    if example_text not in guide_blocks(Path(guide), language):
        print(f"{guide} has no ```{language} block that is {example} as it stands", file=sys.stderr)
        return 1
    Path(work).mkdir(parents=True, exist_ok=True)
    command = compile_and_command(language, Path(example), Path(work), tools)
    simulator = subprocess.Popen([ztsim, "--stdin-lifetime", "--exit-after-ms", "60000", "--cpu", "0",
                                  "--apdu", f"0:0084000008={CHALLENGE}"],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        port = simulator.stdout.readline().strip()
        done = subprocess.run(command + [port, "115200"], capture_output=True, text=True, timeout=60)
    finally:
        simulator.stdin.close()
        simulator.wait(timeout=10)
    print(done.stdout, done.stderr, sep="")
    if done.returncode != 0 or f"response {CHALLENGE}" not in done.stdout:
        print(f"the example did not print 'response {CHALLENGE}'", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
