"""WendrelParser on hand-written and generated files of every format, and on
truncated, malformed and hostile ones."""

import os
import random
import subprocess
import sys
import textwrap

import pytest
from wendrel import WendrelParser

from kelvane.scheduling import wendrel_pb2


def parse(path):
    parser = WendrelParser()
    ok = parser.parse_file(path)
    return ok, parser.problem()


def summary(p):
    """Everything the message holds, as plain values."""
    return {
        "resources": [(r.max_capacity, r.renewable, r.doubly_constrained) for r in p.resources],
        "tasks": [
            (
                list(t.successors),
                [(m.duration, list(m.demands)) for m in t.modes],
                [list(d.min_delays) for d in t.successor_delays],
            )
            for t in p.tasks
        ],
        "max": p.is_rcpsp_max,
        "horizon": p.horizon,
        "project": (p.release_date, p.due_date, p.tardiness_cost, p.mpm_time),
        "base": (p.basedata, p.seed),
    }


EXPECTED = {
    "a.sm": {
        "resources": [(3, True, False), (4, True, False)],
        "tasks": [
            ([1, 2], [(0, [0, 0])], []),
            ([3], [(3, [2, 1])], []),
            ([3], [(5, [1, 0])], []),
            ([4], [(4, [0, 3])], []),
            ([], [(0, [0, 0])], []),
        ],
        "max": False,
        "horizon": 21,
        "project": (0, 12, 4, 11),
        "base": ("j30_17.bas", 28123),
    },
    "b.mm": {
        "resources": [(5, True, False), (10, False, False), (3, False, True)],
        "tasks": [
            ([1, 2], [(0, [0, 0, 0])], []),
            ([3], [(2, [4, 0, 1]), (5, [2, 3, 0]), (9, [1, 0, 2])], []),
            ([3], [(4, [3, 6, 0]), (7, [1, 2, 1])], []),
            ([], [(0, [0, 0, 0])], []),
        ],
        "max": False,
        "horizon": 30,
        "project": (1, 15, 3, 14),
        "base": ("mm1_.bas", 1787221316),
    },
    "c.rcp": {
        "resources": [(6, True, False), (3, True, False)],
        "tasks": [
            ([1, 2], [(0, [0, 0])], []),
            ([3], [(5, [2, 1])], []),
            ([3], [(3, [4, 0])], []),
            ([], [(0, [0, 0])], []),
        ],
        "max": False,
        "horizon": 8,  # No horizon in the file: the sum of the durations.
        "project": (0, 0, 0, 0),
        "base": ("", 0),
    },
    "d.sch": {
        "resources": [(4, True, False)],
        "tasks": [
            ([1, 2], [(0, [0])], [[0], [0]]),
            ([2, 3], [(4, [2])], [[4], [-2]]),
            ([3], [(6, [3])], [[6]]),
            ([], [(0, [0])], []),
        ],
        "max": True,
        "horizon": 10,
        "project": (0, 0, 0, 0),
        "base": ("", 0),
    },
    "e.sch": {
        "resources": [(4, True, False), (7, False, False)],
        "tasks": [
            ([1], [(0, [0, 0])], [[0, 1]]),
            ([2], [(3, [2, 1]), (5, [1, 0])], [[3, 5]]),
            ([], [(0, [0, 0])], []),
        ],
        "max": True,
        "horizon": 6,
        "project": (0, 0, 0, 0),
        "base": ("", 0),
    },
}


@pytest.mark.parametrize("name", sorted(EXPECTED))
def test_each_format_is_read_with_its_counts_and_values(sample, name):
    ok, problem = parse(sample(name))
    assert ok
    assert isinstance(problem, wendrel_pb2.WendrelProblem)
    assert summary(problem) == EXPECTED[name]
    assert problem.name == name


@pytest.mark.parametrize("name", ["a.sm", "c.rcp", "d.sch"])
def test_format_is_recognised_by_content_not_extension(sample, name):
    ok, problem = parse(sample("data.txt", sample.texts[name]))
    assert ok
    assert summary(problem) == EXPECTED[name]


def test_file_name_keyword_bytes_and_bytearray(sample):
    path = sample("a.sm")
    expected = parse(path)[1]
    for arg in (path, os.fsencode(path), bytearray(os.fsencode(path))):
        parser = WendrelParser()
        assert parser.parse_file(file_name=arg)
        assert parser.problem() == expected


def test_names_and_text_that_are_not_utf8_come_out_replaced(sample, tmp_path):
    path = sample("a.sm", sample.texts["a.sm"].replace("j30_17.bas", "j\udc8330.bas").encode("utf-8", "surrogateescape"))
    odd = os.fsencode(str(tmp_path)) + b"/\xff\xfeodd.sm"
    os.rename(path, odd)
    ok, problem = parse(odd)
    assert ok
    assert problem.name == "\ufffd\ufffdodd.sm"
    assert problem.basedata == "j\ufffd30.bas"


def test_problem_returns_distinct_copies(sample):
    parser = WendrelParser()
    assert parser.problem() == wendrel_pb2.WendrelProblem()
    assert parser.parse_file(sample("b.mm"))
    first, second = parser.problem(), parser.problem()
    assert first is not second
    assert first == second
    first.tasks[1].modes[0].duration = 99
    del first.resources[:]
    assert parser.problem() == second


def test_each_parse_starts_empty_and_a_failure_leaves_it_empty(sample):
    parser = WendrelParser()
    assert parser.parse_file(sample("b.mm"))
    assert parser.parse_file(sample("c.rcp"))
    assert summary(parser.problem()) == EXPECTED["c.rcp"]
    assert not parser.parse_file(sample("bad.sm", sample.texts["a.sm"][:400]))
    assert parser.problem() == wendrel_pb2.WendrelProblem()


def last_content_line(name, lines):
    # PSPLIB files end in a line of stars that carries nothing.
    k = len(lines)
    while lines[k - 1].startswith("*"):
        k -= 1
    return k


@pytest.mark.parametrize("name", sorted(EXPECTED))
def test_every_truncation_is_refused_with_an_empty_problem(sample, name):
    text = sample.texts[name]
    lines = text.splitlines(keepends=True)
    needed = last_content_line(name, lines)
    cuts = ["".join(lines[:k]) for k in range(needed)]
    # And cuts inside the last line (e.g. a missing capacity).
    last = lines[needed - 1].rstrip("\n")
    cuts += ["".join(lines[: needed - 1]) + last[:i] for i in range(1, len(last)) if last[i - 1] in " \t"]
    for cut in cuts:
        ok, problem = parse(sample(name, cut))
        assert not ok, repr(cut[-60:])
        assert problem == wendrel_pb2.WendrelProblem()


def edit(text, old, new):
    assert old in text
    return text.replace(old, new, 1)


def malformed(sample):
    sm, mm, rcp, sch = (sample.texts[n] for n in ("a.sm", "b.mm", "c.rcp", "d.sch"))
    return {
        "sm more jobs announced": edit(sm, "):  5", "):  6"),
        "sm project job count": edit(sm, "    1      3      0", "    1      4      0"),
        "sm successor count": edit(sm, "   2        1          1           4", "   2        1          2           4"),
        "sm successor out of range": edit(sm, "   4        1          1           5", "   4        1          1           6"),
        "sm successor zero": edit(sm, "   4        1          1           5", "   4        1          1           0"),
        "sm job order": edit(sm, "   3        1          1", "   7        1          1"),
        "sm missing request": edit(sm, "  3      1     5       1    0\n", ""),
        "sm negative duration": edit(sm, "  2      1     3", "  2      1    -3"),
        "sm capacity count": edit(sm, "    3    4\n", "    3\n"),
        "sm int overflow": edit(sm, "  4      1     4", "  4      1     99999999999"),
        "sm float": edit(sm, "  4      1     4", "  4      1     4.5"),
        "sm two projects": edit(sm, "projects                      :  1", "projects :  2"),
        "sm huge resource count": edit(sm, "renewable                 :  2", "renewable :  2147483647"),
        "sm huge job count": edit(sm, "):  5", "):  2147483647"),
        "sm huge mode count": edit(sm, "   5        1          0", "   5        2147483647          0"),
        "sm resource count repeated": edit(sm, "RESOURCES\n", "RESOURCES\n  - renewable :  2147483647   R\n"),
        "sm resource count changed later": edit(sm, "PROJECT INFORMATION", "  - renewable :  2147483647   R\nPROJECT INFORMATION"),
        "sm seed": edit(sm, ": 28123", ": 28x123"),
        "sm unknown line": edit(sm, "RESOURCES\n", "RESOURCES\nbananas\n"),
        "mm missing mode": edit(mm, "         3     9       1    0    2\n", ""),
        "mm extra mode": edit(mm, "  3      1     4", "         4     1       1    0    2\n  3      1     4"),
        "mm zero modes": edit(mm, "   4        1          0", "   4        0          0"),
        "rcp extra token": rcp + " 7\n",
        "rcp successor out of range": edit(rcp, "    3    4    0    1\n  4", "    3    4    0    1\n  5"),
        "rcp huge job count": edit(rcp, "   4    2", "   2147483647    2"),
        "rcp huge resource count": edit(rcp, "   4    2", "   4    2147483647"),
        "rcp huge successor count": edit(rcp, "    5    2    1    1    4", "    5    2    1    2147483647    4"),
        "rcp negative count": edit(rcp, "   4    2", "   -4    2"),
        "sch lag count": edit(sch, "[4]\t[-2]", "[4]"),
        "sch two lags for one mode pair": edit(sch, "[4]\t[-2]", "[4 1]\t[-2]"),
        "sch lag outside brackets": edit(sch, "[4]\t[-2]", "[4]\t-2"),
        "sch unbalanced bracket": edit(sch, "[4]\t[-2]", "[4\t[-2]"),
        "sch activity order": edit(sch, "2\t1\t1\t3\t[6]", "5\t1\t1\t3\t[6]"),
        "sch mode number": edit(sch, "1\t1\t4\t2", "1\t2\t4\t2"),
        "sch text after capacities": sch + "5\n",
        "sch huge activity count": edit(sch, "2\t1\t0\t0", "2147483647\t1\t0\t0"),
        "sch huge modes": edit(sch, "1\t1\t2\t2\t3", "1\t2147483647\t2\t2\t3"),
        "empty": "",
        "blank": "\n \n\t\n",
        "one number": "7\n",
        "nul byte": edit(rcp, "   6    3", "   6 \0  3"),
        "garbage": "\x89PNG\r\n\x1a\n\xff\xfe",
    }


def test_malformed_files_are_refused_with_an_empty_problem(sample):
    for label, text in malformed(sample).items():
        ok, problem = parse(sample("x.dat", text.encode("latin-1")))
        assert not ok, label
        assert problem == wendrel_pb2.WendrelProblem(), label


def test_unreadable_names_return_false(tmp_path, sample):
    path = sample("a.sm")
    fifo = str(tmp_path / "pipe.sm")
    os.mkfifo(fifo)
    for name in [str(tmp_path / "missing.sm"), str(tmp_path), "", path + "\0.txt", path.encode() + b"\0",
                 fifo, "/dev/zero", "/dev/null"]:
        ok, problem = parse(name)
        assert not ok
        assert problem == wendrel_pb2.WendrelProblem()


@pytest.mark.parametrize("header", ["RESOURCE AVAILABILITIES:", "Resource Availabilities:"])
def test_availability_header_with_a_blank(sample, header):
    ok, problem = parse(sample("a.sm", edit(sample.texts["a.sm"], "RESOURCEAVAILABILITIES:", header)))
    assert ok
    assert summary(problem) == EXPECTED["a.sm"]


def test_refusals_are_logged_with_their_reason_and_line(sample, tmp_path):
    # A warning of the toolkit's log, shown from threshold 1 (in a child: the
    # threshold is process-wide).  The answer stays a plain False.
    files = [
        sample("cap.sm", edit(sample.texts["a.sm"], "    3    4\n", "    3\n")),
        sample("demand.rcp", edit(sample.texts["c.rcp"], "    5    2    1", "    5    x    1")),
        sample("lag.sch", edit(sample.texts["d.sch"], "[4]\t[-2]", "[4]\t-2")),
        sample("what.txt", "1 2 3\n"),
        str(tmp_path / "missing.sm"),
    ]
    source = textwrap.dedent(f"""
        import sys, init, wendrel
        flags = init.CppFlags()
        flags.stderrthreshold = int(sys.argv[1])
        init.CppBridge.set_flags(flags)
        print([wendrel.WendrelParser().parse_file(f) for f in {files!r}])
    """)
    lines = {}
    for threshold in (1, 2):
        result = subprocess.run([sys.executable, "-c", source, str(threshold)], capture_output=True,
                                text=True, timeout=60)
        assert result.returncode == 0, result.stderr
        assert result.stdout.strip() == str([False] * len(files))
        lines[threshold] = result.stderr.splitlines()
    assert lines[2] == []
    assert lines[1] == [
        f'Invalid PSPLIB file "{files[0]}": line 36: expected 2 availabilities',
        f'Invalid Patterson file "{files[1]}": line 5: expected a demand (an integer of at least 0), not "x"',
        f'Invalid RCPSP/max file "{files[2]}": line 3: expected a time lag in brackets, not "-2"',
        f'Invalid project-scheduling file "{files[3]}": unknown format: neither PSPLIB, Patterson nor RCPSP/max',
        f'Cannot read a project-scheduling file: cannot open "{files[4]}"',
    ]


@pytest.mark.parametrize(
    "args, kwargs",
    [((None,), {}), ((3,), {}), (("a\udcff",), {}), ((), {}), (("a", "b"), {}), ((), {"name": "a"})],
)
def test_bad_arguments_are_type_errors(args, kwargs):
    with pytest.raises(TypeError):
        WendrelParser().parse_file(*args, **kwargs)


# --- Generated problems of every format, written out and read back. --------


def random_problem(rng, fmt):
    multi = fmt in ("mm", "sch") and rng.random() < 0.5
    n = rng.randint(2, 30)
    kinds = [rng.randint(0, 3), rng.randint(0, 2) if fmt != "rcp" else 0, rng.randint(0, 1) if fmt != "rcp" else 0]
    if fmt == "rcp":
        kinds[0] = rng.randint(0, 4)
    num_res = sum(kinds)
    tasks = []
    for t in range(n):
        succ = sorted(rng.sample(range(t + 1, n), min(n - t - 1, rng.randint(0, 3)))) if t < n - 1 else []
        nmodes = rng.randint(1, 3) if multi else 1
        modes = [(rng.randint(0, 40), [rng.randint(0, 9) for _ in range(num_res)]) for _ in range(nmodes)]
        tasks.append([succ, modes, []])
    if fmt == "sch":
        for t in tasks:
            t[2] = [[rng.randint(-20, 30) for _ in range(len(t[1]) * len(tasks[s][1]))] for s in t[0]]
    resources = (
        [(rng.randint(0, 50), True, False) for _ in range(kinds[0])]
        + [(rng.randint(0, 500), False, False) for _ in range(kinds[1])]
        + [(rng.randint(0, 50), False, True) for _ in range(kinds[2])]
    )
    return {"resources": resources, "tasks": tasks, "kinds": kinds}


def write_psplib(p, rng):
    n, kinds, res = len(p["tasks"]), p["kinds"], p["resources"]
    labels = [f"{k} {i + 1}" for k, c in zip("RND", kinds) for i in range(c)]
    out = ["*" * 72, "file with basedata            : gen.bas", "initial value random generator: 77", "*" * 72]
    out += ["projects                      :  1", f"jobs (incl. supersource/sink ):  {n}", "horizon                       :  123"]
    out += ["RESOURCES"] + [f"  - {w:25s} :  {c}   {k}" for w, c, k in zip(["renewable", "nonrenewable", "doubly constrained"], kinds, "RND")]
    out += ["*" * 72, "PROJECT INFORMATION:", "pronr.  #jobs rel.date duedate tardcost  MPM-Time", f"    1 {n - 2} 2 40 5 33", "*" * 72]
    out += ["PRECEDENCE RELATIONS:", "jobnr.    #modes  #successors   successors"]
    out += [f"   {t + 1}  {len(modes)}  {len(succ)}   " + "  ".join(str(s + 1) for s in succ) for t, (succ, modes, _) in enumerate(p["tasks"])]
    out += ["*" * 72, "REQUESTS/DURATIONS:", "jobnr. mode duration  " + "  ".join(labels), "-" * 72]
    for t, (_, modes, _) in enumerate(p["tasks"]):
        for m, (d, dem) in enumerate(modes):
            head = f"  {t + 1}" if m == 0 else "   "
            out.append(f"{head}   {m + 1}   {d}   " + "  ".join(map(str, dem)))
    out += ["*" * 72, "RESOURCEAVAILABILITIES:", "  " + "  ".join(labels), "  " + "  ".join(str(r[0]) for r in res), "*" * 72]
    p["horizon"], p["project"], p["base"] = 123, (2, 40, 5, 33), ("gen.bas", 77)
    return "\n".join(out) + "\n"


def write_rcp(p, rng):
    out = [f"{len(p['tasks'])} {len(p['resources'])}", " ".join(str(r[0]) for r in p["resources"]), ""]
    for succ, modes, _ in p["tasks"]:
        d, dem = modes[0]
        words = [d, *dem, len(succ), *[s + 1 for s in succ]]
        # Any line breaks between the numbers.
        out.append("".join(f"{w}{rng.choice([' ', '  ', chr(9), chr(10)])}" for w in words))
    p["horizon"] = sum(m[0][0] for _, m, _ in p["tasks"])
    p["project"], p["base"] = (0, 0, 0, 0), ("", 0)
    return "\n".join(out) + "\n"


def write_sch(p, rng):
    tasks, kinds = p["tasks"], p["kinds"]
    out = [f"{len(tasks) - 2}\t" + "\t".join(map(str, kinds))]
    for t, (succ, modes, lags) in enumerate(tasks):
        out.append("\t".join(map(str, [t, len(modes), len(succ), *succ])) + "\t" + "\t".join("[" + " ".join(map(str, g)) + "]" for g in lags))
    for t, (_, modes, _) in enumerate(tasks):
        for m, (d, dem) in enumerate(modes):
            out.append("\t".join(map(str, [t, m + 1, d, *dem])))
    out.append("\t".join(str(r[0]) for r in p["resources"]))
    p["horizon"] = sum(max([m[0] for m in modes] + [x for g in lags for x in g]) for _, modes, lags in tasks)
    p["project"], p["base"] = (0, 0, 0, 0), ("", 0)
    return "\n".join(out) + "\n"


WRITERS = {"sm": write_psplib, "mm": write_psplib, "rcp": write_rcp, "sch": write_sch}


@pytest.mark.parametrize("fmt", sorted(WRITERS))
def test_generated_problems_read_back(sample, fmt):
    rng = random.Random(fmt)
    for i in range(40):
        p = random_problem(rng, fmt)
        text = WRITERS[fmt](p, rng)
        ok, problem = parse(sample(f"g{i}.{fmt}", text))
        assert ok, text
        got = summary(problem)
        assert got["resources"] == p["resources"]
        assert got["tasks"] == [(s, m, l) for s, m, l in p["tasks"]]
        assert got["max"] == (fmt == "sch")
        assert (got["horizon"], got["project"], got["base"]) == (p["horizon"], p["project"], p["base"])


@pytest.mark.parametrize("call", [
    lambda p: p.problem(),
    lambda p: p.parse_file("x.sm"),
    lambda p: WendrelParser.problem(None),
    lambda p: WendrelParser.parse_file(None, "x.sm"),
    lambda p: WendrelParser.problem(0),
])
def test_uninitialised_or_foreign_self_is_a_type_error(call):
    with pytest.raises(TypeError):
        call(WendrelParser.__new__(WendrelParser))
