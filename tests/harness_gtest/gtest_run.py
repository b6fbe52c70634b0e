#!/usr/bin/env python3
"""Runs one GoogleTest program (under Wine when an emulator is given) and passes only when the
program says so AND its XML report and output agree.

Under Wine a crashed program can end with status 0: an exception that escapes a thread, an
ExitProcess(0) in the middle of a case, a fault that winedbg reports and Wine then ends
quietly. GoogleTest writes its XML report only once every selected case has run, so a
missing or short report is the sign that cases went unrun, whatever the status says.

Usage: gtest_run.py --name NAME [--emulator WINE64] [--report-dir DIR] -- PROGRAM [ARGS...]

The report lands, in this order of choice, where an --gtest_output=xml:... argument says,
where GTEST_OUTPUT says (a folder gives FOLDER/NAME.xml, as the test command collects them),
or in DIR/NAME.xml. Every argument after "--" reaches the program.
"""
import argparse
import os
import re
import subprocess
import sys
import threading
import xml.etree.ElementTree as ET

# What Wine (kernelbase, winedbg) and libstdc++ print when a program dies of an unhandled
# fault or exception; none of them belongs in a passing run's output.
CRASH_MARKERS = re.compile(
    r"Unhandled (?:exception|page fault|stack overflow|illegal instruction|privileged instruction|"
    r"division by zero|overflow|array bounds|alignment)|terminate called")

# Output still arriving this long after the program ended is left unread: a Wine service
# started by the program can hold the pipe open for as long as the Wine server lives.
DRAIN_SECONDS = 3.0


def UnixPath(text):
    """A path as GoogleTest is given it (maybe "Z:\\..." under Wine) on this side."""
    if re.match(r"^[Zz]:[\\/]", text):
        text = text[2:]
    return text.replace("\\", "/")


def ReportPath(name, reportArg, reportDir):
    """Where this run's XML report goes: from --gtest_output, GTEST_OUTPUT or the folder."""
    for value in (reportArg, os.environ.get("GTEST_OUTPUT")):
        if value and value.startswith("xml"):
            target = value[4:] if value.startswith("xml:") else ""
            if not target:
                return os.path.abspath("test_detail.xml")
            target = UnixPath(target)
            if target.endswith("/"):
                return os.path.abspath(os.path.join(target, name + ".xml"))
            return os.path.abspath(target)
    return os.path.abspath(os.path.join(reportDir or ".", name + ".xml"))


def ReportProblems(path):
    """Why the report at path does not show a whole run: an empty list when it does."""
    if not os.path.exists(path):
        return [f"no XML report at {path}: the program ended before its cases were all run"]
    try:
        root = ET.parse(path).getroot()
    except ET.ParseError as e:
        return [f"the XML report {path} is not whole: {e}"]
    if root.tag != "testsuites":
        return [f"the XML report {path} has <{root.tag}> where <testsuites> belongs"]
    problems = []
    try:
        declared = int(root.get("tests", ""))
    except ValueError:
        return [f"the XML report {path} gives no count of its cases"]
    present = 0
    for suite in root.findall("testsuite"):
        cases = suite.findall("testcase")
        # Failures outside any case (a global set-up) come as a suite of their own that the
        # count leaves out; its failure element already fails the totals.
        if suite.get("name") == "NonTestSuiteFailure":
            continue
        present += len(cases)
        if suite.get("tests") != str(len(cases)):
            problems.append(f"suite {suite.get('name')} declares {suite.get('tests')} cases and lists {len(cases)}")
        for case in cases:
            status, result = case.get("status"), case.get("result")
            unfinished = not ((status == "run" and result in ("completed", "skipped")) or
                              (status == "notrun" and result == "suppressed"))
            if unfinished:
                problems.append(f"case {suite.get('name')}.{case.get('name')} did not finish "
                                f"(status {status}, result {result})")
    if present != declared:
        problems.append(f"the XML report declares {declared} cases and lists {present}")
    return problems


def StartWineSession(emulator):
    """Starts the prefix's server and Wine's own services with their output going nowhere, and
    makes Wine report a crash in the output and end the program instead of showing its crash
    dialog, which on a display waits for a click until the entry's time-out.

    The first Wine program of a session starts those services; they inherit its output and live
    as long as the server, so started by the test program they would hold this entry's output
    open after the program ended. The server is kept a minute after its last program (longer
    when the test command started it so), so the program started next finds them running."""
    quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
    server = os.path.join(os.path.dirname(emulator), "wineserver")
    steps = [[server, "-p60"], [emulator, "wineboot"]]
    prefix = os.environ.get("WINEPREFIX") or os.path.expanduser("~/.wine")
    # The server needs the prefix's folder; wineboot makes a new prefix in it.
    os.makedirs(prefix, exist_ok=True)
    try:
        with open(os.path.join(prefix, "user.reg"), encoding="utf-8", errors="replace") as f:
            quietDialog = re.search(r'\[Software\\\\Wine\\\\WineDbg\][^\[]*"ShowCrashDialog"=dword:00000000', f.read())
    except OSError:
        quietDialog = None  # a prefix not made yet
    if not quietDialog:
        steps.append([emulator, "reg", "add", r"HKCU\Software\Wine\WineDbg", "/v", "ShowCrashDialog", "/t",
                      "REG_DWORD", "/d", "0", "/f"])
    for step in steps:
        try:
            subprocess.run(step, **quiet)
        except (OSError, subprocess.TimeoutExpired) as e:
            print(f"gtest_run: {os.path.basename(step[0])} {step[1]} failed: {e}", flush=True)


def RunProgram(command):
    """Runs command with its output shown as it comes; returns (status, output text)."""
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    seen = []

    def Pump():
        for line in iter(process.stdout.readline, b""):
            seen.append(line)
            sys.stdout.buffer.write(line)
            sys.stdout.buffer.flush()

    reader = threading.Thread(target=Pump, daemon=True)
    reader.start()
    status = process.wait()
    reader.join(DRAIN_SECONDS)
    return status, b"".join(list(seen)).decode("utf-8", "replace")


def main():
    parser = argparse.ArgumentParser(description="Runs a GoogleTest program and checks its report.")
    parser.add_argument("--name", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--report-dir", default="")
    parser.add_argument("program", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    program = args.program[1:] if args.program[:1] == ["--"] else args.program
    if not program:
        parser.error("no program to run")

    reportArg = None
    passed = []
    for arg in program[1:]:
        if arg.startswith("--gtest_output="):
            reportArg = arg[len("--gtest_output="):]
        else:
            passed.append(arg)
    report = ReportPath(args.name, reportArg, args.report_dir)
    os.makedirs(os.path.dirname(report), exist_ok=True)
    # A report left by an earlier run must not stand in for this one's.
    if os.path.exists(report):
        os.remove(report)
    os.environ.pop("GTEST_OUTPUT", None)

    if args.emulator:
        StartWineSession(args.emulator)
    command = ([args.emulator] if args.emulator else []) + [program[0]] + passed
    outputFlag = "--gtest_output=xml:" + (("Z:" + report) if args.emulator else report)
    status, output = RunProgram(command + [outputFlag])

    problems = []
    if status != 0:
        problems.append(f"the program ended with status {status}")
    problems += ReportProblems(report)
    for marker in sorted(set(m.group(0) for m in CRASH_MARKERS.finditer(output))):
        problems.append(f'the output holds "{marker}"')
    sys.stdout.flush()
    for problem in problems:
        print(f"gtest_run: FAIL {args.name}: {problem}", flush=True)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
