#!/usr/bin/env python3
"""Proves gtest_run.py: each way harness_crash can end a run (behind a case that passes) must
fail the wrapper, for the reason that shows it; the clean run must pass; and the report check
must refuse reports that are short, cut off or hold unfinished cases.

Usage: gtest_run_check.py --emulator WINE64 --work DIR HARNESS_CRASH_EXE
The crash runs' reports go to DIR: never to the test command's results folder, where their
deliberate failures would count.
"""
import argparse
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import gtest_run  # noqa: E402

# (cases selected behind HarnessCrash.Passes, wrapper passes?, texts its verdict must hold)
RUNS = [
    ("PassesAfter", True, []),
    ("AccessViolation:HarnessCrash.PassesAfter", False, ["no XML report", "Unhandled page fault"]),
    ("AccessViolationOnThread:HarnessCrash.PassesAfter", False, ["no XML report", "Unhandled page fault"]),
    ("ThrowFromThread:HarnessCrash.PassesAfter", False, ["no XML report", 'holds "terminate called"']),
    ("Abort:HarnessCrash.PassesAfter", False, ["no XML report"]),
    ("ExitProcessZero:HarnessCrash.PassesAfter", False, ["no XML report"]),
]

CASE = ('<testcase name="{name}" status="{status}" result="{result}" time="0" classname="S">{body}</testcase>')


def Report(declared, cases, suiteDeclared=None, cut=False):
    body = "".join(CASE.format(name=f"C{i}", status=s, result=r, body="") for i, (s, r) in enumerate(cases))
    suite = suiteDeclared if suiteDeclared is not None else len(cases)
    text = (f'<?xml version="1.0" encoding="UTF-8"?>\n<testsuites tests="{declared}" name="AllTests">'
            f'<testsuite name="S" tests="{suite}">{body}</testsuite></testsuites>\n')
    return text[:len(text) // 2] if cut else text


DONE = ("run", "completed")
# (what the report shows, its text, whether the check must accept it)
REPORTS = [
    ("every case run", Report(3, [DONE, DONE, ("run", "skipped")]), True),
    ("a disabled case", Report(2, [DONE, ("notrun", "suppressed")]), True),
    ("a filtered run of one case", Report(1, [DONE]), True),
    ("a case missing from the list", Report(3, [DONE, DONE], suiteDeclared=3), False),
    ("fewer cases than the root declares", Report(3, [DONE, DONE]), False),
    ("a report cut off in the middle", Report(3, [DONE, DONE, DONE], cut=True), False),
    ("a case that never finished", Report(2, [DONE, ("run", "")]), False),
    ("no count of cases", Report("", [DONE]), False),
    ("an empty file", "", False),
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--emulator", default="")
    parser.add_argument("--work", required=True)
    parser.add_argument("program")
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    failures = 0

    def Check(what, ok, detail=""):
        nonlocal failures
        print(f"check: {'ok  ' if ok else 'FAIL'} {what}{': ' + detail if detail and not ok else ''}", flush=True)
        failures += 0 if ok else 1

    for what, text, accepted in REPORTS:
        path = os.path.join(args.work, "made.xml")
        with open(path, "w") as f:
            f.write(text)
        problems = gtest_run.ReportProblems(path)
        Check(f"report with {what} is {'accepted' if accepted else 'refused'}", (not problems) == accepted,
              "; ".join(problems) or "accepted")
    os.remove(path)
    Check("a missing report is refused", bool(gtest_run.ReportProblems(path)))

    env = dict(os.environ)
    env.pop("GTEST_OUTPUT", None)
    for cases, passes, reasons in RUNS:
        name = "crash_" + cases.split(":")[0]
        command = [sys.executable, os.path.join(HERE, "gtest_run.py"), "--name", name, "--report-dir", args.work]
        if args.emulator:
            command += ["--emulator", args.emulator]
        command += ["--", args.program, "--gtest_color=no", "--gtest_filter=HarnessCrash.Passes:HarnessCrash." + cases]
        try:
            run = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        except subprocess.TimeoutExpired as e:
            # Wine's crash dialog waiting for a click on the display, as the wrapper must prevent.
            Check(f"{cases}: the run ends", False, f"still running after 60 s\n{(e.stdout or b'').decode()}")
            continue
        output = run.stdout.decode("utf-8", "replace")
        verdict = "\n".join(line for line in output.splitlines() if line.startswith("gtest_run:"))
        shown = "[ RUN      ] HarnessCrash.Passes" in output
        if passes:
            report = os.path.join(args.work, name + ".xml")
            listed = output.count("[       OK ]")
            Check(f"{cases}: the wrapper passes a clean filtered run with its output shown",
                  run.returncode == 0 and shown and listed == 2 and not gtest_run.ReportProblems(report),
                  f"status {run.returncode}, {listed} cases passed\n{output}")
            continue
        missing = [r for r in reasons if r not in verdict]
        Check(f"{cases}: the wrapper fails the run ({verdict.splitlines()[-1] if verdict else 'no verdict'})",
              run.returncode != 0 and verdict != "" and shown and not missing,
              f"status {run.returncode}, verdict lacks {missing}\n{output}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
