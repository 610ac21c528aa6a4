"""The identity card through the stand-in cardapi3. The bridge finds
libcardapi3.so through the loader's path, fixed when a process starts, so
each case runs in a Python process of its own."""

from __future__ import annotations

import json
import os
import subprocess
import sys
from pathlib import Path

from conftest import required_path

READ_CARD = """
import json, sys, ztreader
try:
    card = ztreader.read_id_card(sys.argv[1])
    print(json.dumps(card.__dict__))
except ztreader.IdCardError as error:
    print(json.dumps({"code": error.code, "function": error.function, "text": error.text}))
"""


def read_in_own_process(tmp_path: Path, card: Path, with_library: bool) -> dict:
    env = {key: value for key, value in os.environ.items() if key != "LD_LIBRARY_PATH"}
    env.update(CARDAPI3_CARD=str(card), TMPDIR=str(tmp_path))
    if with_library:
        env["LD_LIBRARY_PATH"] = str(required_path("CARDAPI3_DIR"))
    done = subprocess.run([sys.executable, "-c", READ_CARD, str(tmp_path / "photo.bmp")], env=env,
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


def test_every_field_of_the_sample_card_and_its_photo(tmp_path, source_dir):
    sample = source_dir / "sim/cardapi3/sample"
    card = read_in_own_process(tmp_path, sample / "card.txt", with_library=True)
    assert card == {
        "name": "张三", "sex": "男", "nation": "汉", "birth": "1990年01月02日",
        "address": "测试省示例市样本路1号", "number": "000000199001020000", "department": "示例市公安局",
        "expire_day": "2010.03.15-2030.03.15",
    }
    assert (tmp_path / "photo.bmp").read_bytes() == (sample / "photo.bmp").read_bytes()


def test_a_failed_read_is_an_id_card_error(tmp_path, source_dir):
    sample = source_dir / "sim/cardapi3/sample"
    failing = tmp_path / "card.txt"
    text = (sample / "card.txt").read_text(encoding="utf-8")
    failing.write_text(text.replace("read = 0", "read = 7").replace("读卡成功", "读卡失败"), encoding="utf-8")
    (tmp_path / "photo.bmp").write_bytes((sample / "photo.bmp").read_bytes())
    # The library's error text is there only with valid data, which a failed
    # first read does not leave.
    assert read_in_own_process(tmp_path, failing, with_library=True) == {
        "code": 7, "function": "ztIDCardRead", "text": ""}


def test_without_cardapi3_the_open_answers_30(tmp_path, source_dir):
    result = read_in_own_process(tmp_path, source_dir / "sim/cardapi3/sample/card.txt", with_library=False)
    assert result == {"code": 30, "function": "ztIDCardOpen", "text": ""}
