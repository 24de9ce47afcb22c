#!/usr/bin/env python3
"""Counts the instructions along one path through a DOS program's code.

Reads `objdump -d` output (standard input) of the program's ELF file and
walks it from an entry symbol the way the processor would: into every call
and back at its return, along every jump, and at each conditional branch
the way a list of decisions says ('t' taken, 'n' not taken, in the order
the branches are met). The walk ends at the entry's return from interrupt
(or at the entry function's own return). Prints the path, one instruction a
line with the decision at each branch, then the count.

    pc_path_walk.py ENTRY DECISIONS [--quiet] < listing

The decisions belong to one build: when the code along a path changes, the
listing shows where they have to change with it. A walk that runs out of
decisions, meets an indirect jump or call, or goes on for too long stops
with an error instead of printing a count.
"""
import re
import sys

LINE = re.compile(r"^ *([0-9a-f]+):\t(\S+)\s*(.*)$")
SYMBOL = re.compile(r"^([0-9a-f]+) <(.+)>:$")
TARGET = re.compile(r"^([0-9a-f]+) <")
LIMIT = 2000


def read_listing(stream):
    code = {}
    order = []
    symbols = {}
    current = None
    for raw in stream:
        raw = raw.rstrip("\n")
        symbol = SYMBOL.match(raw)
        if symbol:
            current = symbol.group(2)
            symbols[current] = int(symbol.group(1), 16)
            continue
        line = LINE.match(raw)
        if line:
            address = int(line.group(1), 16)
            code[address] = (line.group(2), line.group(3).strip(), current)
            order.append(address)
    following = {a: b for a, b in zip(order, order[1:])}
    return code, following, symbols


def target_of(operands):
    match = TARGET.match(operands)
    if not match:
        return None
    return int(match.group(1), 16)


def walk(entry, decisions, code, following, symbols):
    if entry not in symbols:
        sys.exit(f"pc_path_walk: no symbol {entry}")
    address = symbols[entry]
    returns = []
    path = []
    remaining = list(decisions)
    while True:
        if len(path) > LIMIT:
            sys.exit("pc_path_walk: the path does not end")
        if address not in code:
            sys.exit(f"pc_path_walk: no instruction at {address:x}")
        mnemonic, operands, function = code[address]
        note = ""
        next_address = following.get(address)
        if mnemonic.startswith("iret"):
            path.append((address, function, mnemonic, operands, note))
            break
        if mnemonic.startswith("ret"):
            path.append((address, function, mnemonic, operands, note))
            if not returns:
                break
            address = returns.pop()
            continue
        if mnemonic.startswith("call"):
            target = target_of(operands)
            if target is None:
                sys.exit(f"pc_path_walk: indirect call at {address:x}")
            path.append((address, function, mnemonic, operands, note))
            returns.append(next_address)
            address = target
            continue
        if mnemonic.startswith("jmp"):
            target = target_of(operands)
            if target is None:
                sys.exit(f"pc_path_walk: indirect jump at {address:x}")
            path.append((address, function, mnemonic, operands, note))
            address = target
            continue
        if mnemonic.startswith("j") or mnemonic.startswith("loop"):
            if not remaining:
                path.append((address, function, mnemonic, operands, "?"))
                show(path)
                sys.exit(f"pc_path_walk: out of decisions at {address:x} ({function})")
            choice = remaining.pop(0)
            path.append((address, function, mnemonic, operands, "taken" if choice == "t" else "not taken"))
            address = target_of(operands) if choice == "t" else next_address
            continue
        if mnemonic.startswith("l") and mnemonic in ("lcall", "lcallw", "ljmp", "ljmpw"):
            sys.exit(f"pc_path_walk: far transfer at {address:x}")
        path.append((address, function, mnemonic, operands, note))
        address = next_address
    if remaining:
        show(path)
        sys.exit(f"pc_path_walk: {len(remaining)} decisions left over")
    return path


def show(path):
    function = None
    for address, owner, mnemonic, operands, note in path:
        if owner != function:
            print(f"  <{owner}>")
            function = owner
        text = f"    {address:5x}  {mnemonic} {operands}"
        if note:
            text = f"{text:60} ({note})"
        print(text)


def main():
    arguments = [a for a in sys.argv[1:] if not a.startswith("--")]
    quiet = "--quiet" in sys.argv
    if len(arguments) != 2:
        sys.exit(__doc__)
    entry, decisions = arguments
    decisions = decisions.replace(" ", "")
    if any(c not in "tn" for c in decisions):
        sys.exit("pc_path_walk: decisions are t and n")
    path = walk(entry, decisions, *read_listing(sys.stdin))
    if not quiet:
        show(path)
    print(len(path))


if __name__ == "__main__":
    main()
