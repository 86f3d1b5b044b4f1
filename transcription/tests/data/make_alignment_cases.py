#!/usr/bin/python3
"""Writes alignment_cases.tsv beside this script: the reference alignments the scoring tests
compare with, from an implementation of the alignment rule of its own (a full cost table, no
shortcuts), its edit distances checked against python3-levenshtein's Levenshtein.distance.

Rerun by hand (apt-get install python3-levenshtein) only when the rule itself changes; the build
never runs it.

Columns: mode ("words": the texts are items split at spaces; "chars": each character is an item),
reference, hypothesis, hits, substitutions, deletions, insertions, the chunk list
("type:ref_start-ref_end:hyp_start-hyp_end" joined by ","), and the rates wer, mer and wip as
fractions (wip only for words), written with repr().
"""
import os
import random

import Levenshtein


def align(a, b):
    """The rule: common prefix, then common suffix, then the least-cost table over the middle,
    traced back preferring a deletion, then an insertion where the diagonal ties, else a pair."""
    p = 0
    while p < len(a) and p < len(b) and a[p] == b[p]:
        p += 1
    s = 0
    while s < len(a) - p and s < len(b) - p and a[len(a) - 1 - s] == b[len(b) - 1 - s]:
        s += 1
    ma, mb = a[p:len(a) - s], b[p:len(b) - s]
    n, m = len(ma), len(mb)
    cost = [[0] * (m + 1) for _ in range(n + 1)]
    for i in range(n + 1):
        cost[i][0] = i
    for j in range(m + 1):
        cost[0][j] = j
    for i in range(1, n + 1):
        for j in range(1, m + 1):
            d = 0 if ma[i - 1] == mb[j - 1] else 1
            cost[i][j] = min(cost[i - 1][j] + 1, cost[i][j - 1] + 1, cost[i - 1][j - 1] + d)
    ops = []
    i, j = n, m
    while i > 0 and j > 0:
        c = cost[i][j]
        if c == cost[i - 1][j] + 1:
            ops.append("delete")
            i -= 1
        elif c == cost[i][j - 1] + 1 and c == cost[i - 1][j - 1]:
            ops.append("insert")
            j -= 1
        else:
            ops.append("equal" if ma[i - 1] == mb[j - 1] else "substitute")
            i -= 1
            j -= 1
    ops += ["delete"] * i + ["insert"] * j
    ops = ["equal"] * p + ops[::-1] + ["equal"] * s
    assert cost[n][m] == sum(op != "equal" for op in ops)

    chunks = []
    r = h = 0
    k = 0
    while k < len(ops):
        kind = ops[k]
        run = 0
        while k < len(ops) and ops[k] == kind:
            run += 1
            k += 1
        dr = 0 if kind == "insert" else run
        dh = 0 if kind == "delete" else run
        chunks.append((kind, r, r + dr, h, h + dh))
        r += dr
        h += dh
    return ops, chunks


def row(mode, ref, hyp):
    a = ref.split(" ") if mode == "words" else list(ref)
    b = (hyp.split(" ") if hyp else []) if mode == "words" else list(hyp)
    ops, chunks = align(a, b)
    hits = ops.count("equal")
    subs = ops.count("substitute")
    dels = ops.count("delete")
    ins = ops.count("insert")
    # The independent check of minimality: the same distance as the library's.
    symbols = {item: chr(0x100 + k) for k, item in enumerate(sorted(set(a) | set(b)))}
    assert subs + dels + ins == Levenshtein.distance("".join(symbols[x] for x in a), "".join(symbols[x] for x in b))
    wer = (subs + dels + ins) / (hits + subs + dels)
    mer = (subs + dels + ins) / (hits + subs + dels + ins)
    wip = "" if mode == "chars" else repr(0.0 if not a or not b else hits * hits / (len(a) * len(b)))
    chunk_text = ",".join(f"{kind}:{rs}-{re}:{hs}-{he}" for kind, rs, re, hs, he in chunks)
    return "\t".join([mode, ref, hyp, str(hits), str(subs), str(dels), str(ins), chunk_text, repr(wer), repr(mer), wip])


def main():
    rng = random.Random(35105)
    # The rule's minimality over many more pairs than the file keeps.
    for _ in range(20000):
        a = "".join(rng.choice("abc") for _ in range(rng.randint(1, 12)))
        b = "".join(rng.choice("abc") for _ in range(rng.randint(0, 12)))
        ops, _ = align(list(a), list(b))
        assert sum(op != "equal" for op in ops) == Levenshtein.distance(a, b), (a, b)
    rows = []
    # The worked examples of the rules.
    rows.append(row("words", "x y", "y x"))
    rows.append(row("words", "the quick brown fox jumps over the lazy dog", "the quick brown fox jump over lazy dog now"))
    rows.append(row("words", "one", "two three four"))
    rows.append(row("words", "a b c", ""))
    rows.append(row("chars", "sunday", "saturday"))
    rows.append(row("chars", "abcd", "axd"))
    rows.append(row("chars", "abc", "x"))
    words = "abcdefghijkl"
    for case in range(300):
        mode = "words" if case % 2 == 0 else "chars"
        size = 2 + case % 11  # alphabets of 2 to 12 items: small ones give many ties
        alphabet = words[:size]
        n = rng.randint(1, 40)
        m = rng.randint(0, 40)
        if case % 3 == 0:
            # A hypothesis made from the reference by a few edits: long common runs.
            ref_items = [rng.choice(alphabet) for _ in range(n)]
            hyp_items = list(ref_items)
            for _ in range(rng.randint(1, 6)):
                op = rng.choice("sdi")
                at = rng.randint(0, max(len(hyp_items) - 1, 0))
                if op == "s" and hyp_items:
                    hyp_items[at] = rng.choice(alphabet)
                elif op == "d" and hyp_items:
                    del hyp_items[at]
                else:
                    hyp_items.insert(at, rng.choice(alphabet))
        else:
            ref_items = [rng.choice(alphabet) for _ in range(n)]
            hyp_items = [rng.choice(alphabet) for _ in range(m)]
        sep = " " if mode == "words" else ""
        rows.append(row(mode, sep.join(ref_items), sep.join(hyp_items)))
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "alignment_cases.tsv")
    with open(path, "w", encoding="utf-8") as out:
        out.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
