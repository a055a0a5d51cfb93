#!/usr/bin/env python3
"""Instructions per goal of the handler, the host's goal and a console goal.

Runs BM_GoalScored, BM_HostGoal and BM_ConsoleGoal of a bench build under
callgrind, counting only inside the timed loops: counters are zeroed when a
run's loop starts and dumped when it ends, one file per run, and the longest
run is read. So the setup before each loop (loading the module, the
allocation checks' goals and switch lines) is left out.

  handler       PickLadder::onGoalScored over its calls, in BM_GoalScored
  host goal     Host::scoreGoal over its calls, in BM_HostGoal
  console goal  Console::runGoal over its calls, plus what Console::execute
                spends outside the commands' handlers (reading the line,
                dispatch, writing) over all lines the loop ran: the goals
                and the `score 0 0` after every ninth

Usage: bench/callgrind_per_goal.py BUILD_DIR OUT_DIR [CPU]
BUILD_DIR is a bench preset build (build-bench); OUT_DIR receives callgrind's
files; CPU, if given, is the core the runs are pinned to with taskset.
"""
import glob
import re
import subprocess
import sys

BENCHMARKS = ['GoalScored', 'HostGoal', 'ConsoleGoal']


def run(build, out, cpu):
    for name in BENCHMARKS:
        for old in glob.glob(f'{out}/{name}.out*'):
            subprocess.run(['rm', '-f', old], check=True)
        command = [
            'valgrind', '--tool=callgrind',
            f'--callgrind-out-file={out}/{name}.out',
            "--zero-before=benchmark::State::StartKeepRunning()",
            "--dump-before=benchmark::State::FinishKeepRunning()",
            f'{build}/pickladder_bench', f'--benchmark_filter=^BM_{name}$',
            '--benchmark_min_time=0.5'
        ]
        if cpu is not None:
            command = ['taskset', '-c', cpu] + command
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)


def longest_run(out, name):
    files = glob.glob(f'{out}/{name}.out.*')
    return max(files, key=lambda f: int(f.rsplit('.', 1)[1]))


def functions(path):
    """Each function's inclusive count and the calls made to it."""
    text = subprocess.run(
        ['callgrind_annotate', '--inclusive=yes', '--tree=caller', path],
        capture_output=True, text=True, check=True).stdout
    found = {}
    block = []
    for line in text.splitlines() + ['']:
        if line.strip():
            block.append(line)
            continue
        calls = 0
        for entry in block:
            caller = re.match(r'\s*[\d,]+ .*?<\s+.* \(([\d,]+)x\)', entry)
            if caller:
                calls += int(caller.group(1).replace(',', ''))
            callee = re.match(r'\s*([\d,]+) .*?\*\s+\S*?:(.*?) \[', entry)
            if callee:
                found[callee.group(2)] = (int(callee.group(1).replace(
                    ',', '')), calls)
        block = []
    return found


def one(found, prefix):
    hits = [value for key, value in found.items() if key.startswith(prefix)]
    if len(hits) != 1:
        sys.exit(f'{prefix}: {len(hits)} functions match')
    return hits[0]


def some(found, prefix):
    return sum(value[0] for key, value in found.items()
               if key.startswith(prefix))


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    build, out = sys.argv[1], sys.argv[2]
    run(build, out, sys.argv[3] if len(sys.argv) == 4 else None)

    incl, calls = one(functions(longest_run(out, 'GoalScored')),
                      'PickLadder::onGoalScored(')
    handler = incl / calls
    incl, calls = one(functions(longest_run(out, 'HostGoal')),
                      'korrin::Host::scoreGoal(')
    host = incl / calls
    console = functions(longest_run(out, 'ConsoleGoal'))
    line_incl, lines = one(
        console, 'korrin::Console::execute(std::basic_string_view<char, '
        'std::char_traits<char> >, std::basic_string_view')
    goal_incl, goals = one(console, 'korrin::Console::runGoal(')
    score_incl = some(console, 'korrin::Console::runScore(')
    per_line = (line_incl - goal_incl - score_incl) / lines
    goal = goal_incl / goals + per_line
    print(f'handler      {handler:9,.0f}')
    print(f'host goal    {host:9,.0f}')
    print(f'console goal {goal:9,.0f}  ({goal_incl / goals:,.0f} in runGoal, '
          f'{per_line:,.0f} a line around it)')
    print(f'console goal / handler   {goal / handler:.3f}')
    print(f'console goal / host goal {goal / host:.3f}')
    print(f'host goal / handler      {host / handler:.3f}')


if __name__ == '__main__':
    main()
