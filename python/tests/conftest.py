"""Fixtures: the simulated reader ztsim on a pseudo-terminal, of either
generation, started for a test and stopped by its PID."""

from __future__ import annotations

import os
import subprocess
from pathlib import Path
from typing import Callable, Iterator, List

import pytest

BAUD = "115200"
SIM_LIFETIME_MS = "120000"  # a simulator left behind stops by itself


def required_path(variable: str) -> Path:
    value = os.environ.get(variable)
    if not value:
        pytest.fail(f"{variable} is not set (ctest of the native tree sets it)")
    return Path(value)


@pytest.fixture
def start_ztsim(tmp_path: Path) -> Iterator[Callable[..., str]]:
    """start_ztsim(*options) -> a path of the simulator's terminal.

    The library keeps a reader for each port string it opened, of the
    generation it found there, and the kernel hands out terminal numbers
    again: each simulator is reached through a link of its own, so a test
    never meets the reader of an earlier test's simulator."""
    ztsim = required_path("ZTSIM")
    running: List[subprocess.Popen] = []

    def start(*options: str) -> str:
        # --stdin-lifetime: the simulator also ends with the test process.
        process = subprocess.Popen([str(ztsim), "--stdin-lifetime", "--exit-after-ms", SIM_LIFETIME_MS, *options],
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        running.append(process)
        assert process.stdout is not None
        port = process.stdout.readline().strip()
        assert port.startswith("/"), f"ztsim named no terminal (exit {process.poll()})"
        link = tmp_path / f"ztsim{len(running)}"
        link.symlink_to(port)
        return str(link)

    yield start
    for process in running:
        process.terminate()
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        for stream in (process.stdin, process.stdout):
            if stream:
                stream.close()


@pytest.fixture
def source_dir() -> Path:
    return required_path("ZTREADER_SOURCE_DIR")
