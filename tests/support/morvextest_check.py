#!/usr/bin/env python3
"""The shared streams stay the bytes the published benchmark figures were
measured with, and a stream is exactly as long as asked."""

import hashlib
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import morvextest  # noqa: E402


class StreamTest(unittest.TestCase):

    def test_seeded_blocks_are_the_measured_ones(self):
        # (kind, seed): length and SHA-256 of the 1 MB block. The first two
        # are compare.py's streams, the last drain_bench.py's mixed stream.
        cases = {
            ("text", morvextest.TEXT_SEED): (
                1048601, "7b83aa45d99ae9661988719f4a2e6580eda238c5656b47a293ac9fcc516ee7b0"),
            ("mixed", morvextest.MIXED_SEED): (
                1048646, "5832e4f0e75e4df31ec236761f8935f11689ee565f5b68df27c851b788bac1a5"),
            ("mixed", 1): (
                1048593, "325ae85f824b1c4b1a4fc654aa16bfa39cd501344eaef54fc892720e568eafe0"),
        }
        for (kind, seed), (length, digest) in cases.items():
            with self.subTest(kind=kind, seed=seed):
                block = morvextest.lines(kind, 1 << 20, seed)
                self.assertEqual(len(block), length)
                self.assertEqual(hashlib.sha256(block).hexdigest(), digest)

    def test_lines_hold_only_what_their_kind_promises(self):
        text = morvextest.lines("text", 200_000, 5)
        self.assertTrue(text.endswith(b"\r\n"))
        for line in text[:-2].split(b"\r\n"):
            self.assertLessEqual(len(line), 120)
            self.assertTrue(all(0x20 <= b < 0x7F for b in line), line)
        mixed = morvextest.lines("mixed", 200_000, 5)
        escapes = re.findall(rb"\x1b[^\x1b]*?[A-Za-z]", mixed)
        self.assertGreater(len(escapes), 1000)
        for seq in escapes:
            self.assertRegex(seq, rb"^\x1b\[(([1-9]|1[0-9]|2[0-3]);([1-9]|[1-6][0-9]|7[0-8])H"
                                  rb"|K|[1-5][ABCD])$")
        plain = re.sub(rb"\x1b\[[0-9;]*[A-Za-z]", b"", mixed)
        self.assertTrue(all(0x20 <= b < 0x7F or b in b"\r\n" for b in plain))

    def test_stream_is_the_block_repeated_and_cut_at_its_total(self):
        for total in (1, 65536, (1 << 20) + 12345, 3 * (1 << 20) + 7):
            with self.subTest(total=total):
                stream = morvextest.Stream("text", total)
                data = stream.data()
                self.assertEqual(len(data), total)
                block = stream.block
                whole, rest = divmod(total, len(block))
                self.assertEqual(data, block * whole + block[:rest])
                self.assertEqual(b"".join(stream.chunks(4096)), data)
        self.assertEqual(morvextest.Stream("mixed", 0).data(), b"")
        with self.assertRaises(ValueError):
            morvextest.lines("binary", 10, 1)


if __name__ == "__main__":
    unittest.main()
