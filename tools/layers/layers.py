#!/usr/bin/env python3
"""Include and call edges between the firmware's layers.

Reads the layer order from firmware/LAYERS (lowest first; each line a layer
name followed by the folders it holds) and the quoted includes of
every source under firmware/. A file may include its own layer and the
layers below it; an include that goes up a layer is a fault. The same holds
for what the built objects use: an object of a layer may use the functions
and variables that its own layer and the layers below it define.

  layers.py [--root DIR] check    list upward includes, headers included
                                  twice in one file and weak definitions in
                                  the sources; exit 1 if any
  layers.py [--root DIR] edges [--objects DIR] [--nm NM]
                                  print the include edges between layers and,
                                  with the folder of the firmware's objects,
                                  the call edges beside them; exit 1 if any
                                  goes up
  layers.py [--root DIR] calls OBJECTS [--nm NM]
                                  list every use, in the objects below
                                  OBJECTS (the build's folder of the
                                  firmware library's objects, which mirrors
                                  firmware/), of a symbol that an object of
                                  a higher layer defines; exit 1 if any
  layers.py [--root DIR] weak PROGRAM [--nm NM]
                                  list the weak symbols that nm shows in
                                  PROGRAM defined in the firmware's sources;
                                  exit 1 if any

A weak definition hides a missing or mismatched real one from the linker,
so the firmware has none.
"""
import argparse
import os
import re
import subprocess
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_ENDINGS = ('.cpp', '.h')
WEAK = re.compile(r'__attribute__\s*\(\(\s*weak|\[\[\s*gnu::weak|#\s*pragma\s+weak')


def read_layers(path):
    """[(name, [folders])], lowest first. Each folder directly under firmware/
    is one layer's, so that a file's path tells its layer: a line names whole
    folders, never a file or a folder within another."""
    firmware = os.path.dirname(path)
    layers, placed = [], {}
    with open(path, encoding='ascii') as f:
        for number, line in enumerate(f, 1):
            line = line.split('#', 1)[0].strip()
            if not line:
                continue
            words = line.split()
            if len(words) < 2:
                raise SystemExit(f'{path}:{number}: a layer needs a name and at least one folder')
            folders = [w.rstrip('/') for w in words[1:]]
            for folder in folders:
                if '/' in folder or not os.path.isdir(os.path.join(firmware, folder)):
                    raise SystemExit(f'{path}:{number}: {folder} is no folder of firmware/: '
                                     f'a layer holds whole folders')
                if folder in placed:
                    raise SystemExit(f'{path}:{number}: {folder} is in the layer {placed[folder]} already')
                placed[folder] = words[0]
            layers.append((words[0], folders))
    return layers


def layer_of(relpath, layers):
    """Index of the layer whose folder holds relpath, or None."""
    folder = relpath.split('/', 1)[0]
    for index, (_, folders) in enumerate(layers):
        if folder in folders and '/' in relpath:
            return index
    return None


def sources(firmware):
    for folder, dirs, files in os.walk(firmware):
        dirs.sort()
        for name in sorted(files):
            if name.endswith(SOURCE_ENDINGS):
                full = os.path.join(folder, name)
                yield os.path.relpath(full, firmware).replace(os.sep, '/'), full


def lines(full):
    with open(full, encoding='ascii', errors='replace') as f:
        yield from enumerate(f, 1)


def includes(full):
    for number, line in lines(full):
        m = INCLUDE.match(line)
        if m:
            yield number, m.group(1)


def scan(root):
    """(layers, edges, faults): edges[(from, to)] = count over layer indices;
    faults lists text lines for unplaced files and upward includes."""
    firmware = os.path.join(root, 'firmware')
    layers = read_layers(os.path.join(firmware, 'LAYERS'))
    known = {rel for rel, _ in sources(firmware)}
    edges, faults = {}, []
    for rel, full in sources(firmware):
        here = layer_of(rel, layers)
        if here is None:
            faults.append(f'firmware/{rel}: in no layer of firmware/LAYERS')
            continue
        for number, line in lines(full):
            if WEAK.search(line):
                faults.append(f'firmware/{rel}:{number}: a weak definition')
        seen = set()
        for number, target in includes(full):
            if target in seen:
                faults.append(f'firmware/{rel}:{number}: includes {target} a second time')
            seen.add(target)
            if target not in known:
                continue  # outside the firmware (link/, generated tables)
            there = layer_of(target, layers)
            if there is None:
                continue  # reported as unplaced on its own line
            edges[(here, there)] = edges.get((here, there), 0) + 1
            if there > here:
                faults.append(f'firmware/{rel}:{number}: {layers[here][0]} includes {target} '
                              f'of the higher layer {layers[there][0]}')
    return layers, edges, faults


# nm's letters for a symbol an object defines for other objects: every
# global kind (upper case), the indirect functions (i: the name of a
# function built for several processors, whose resolver picks a clone at
# load time) and the unique globals (u). Weak ones (W, V: inline functions
# and templates of headers, one copy kept per program) are left out: every
# object that needs one has its own, so they carry no edge; the include
# check covers the headers they come from. U is a use, N a debugging
# symbol, I a reference to another symbol: none defines anything.
NOT_A_DEFINITION = set('UWVNI')


def defines_for_others(kind):
    return kind in ('i', 'u') or (kind.isupper() and kind not in NOT_A_DEFINITION)


def object_sources(objects):
    """[(relpath under firmware/, object path)] of the objects below the
    folder; an object of a generated source (outside firmware/, under "__")
    holds tables that use nothing and is left out."""
    found = []
    for folder, dirs, files in os.walk(objects):
        dirs.sort()
        for name in sorted(files):
            if not name.endswith('.o'):
                continue
            full = os.path.join(folder, name)
            rel = os.path.relpath(full, objects).replace(os.sep, '/')[:-2]
            if rel.split('/', 1)[0] == '__':
                continue
            found.append((rel, full))
    return found


def read_symbols(paths, nm):
    """{object path: (defined set, undefined set)} of mangled names."""
    table = {p: (set(), set()) for p in paths}
    # One run over many objects; nm -A names the object on every line.
    for start in range(0, len(paths), 200):
        chunk = paths[start:start + 200]
        out = subprocess.run([nm, '-A', '-P', *chunk], check=True, capture_output=True, text=True).stdout
        for line in out.splitlines():
            where, _, rest = line.partition(': ')
            words = rest.split()
            if where not in table or len(words) < 2:
                continue
            name, kind = words[0], words[1]
            if kind == 'U':
                table[where][1].add(name)
            elif defines_for_others(kind):
                table[where][0].add(name)
    return table


def demangled(names, nm):
    """{mangled: readable} through c++filt beside nm, else the names as they are."""
    names = sorted(names)
    tool = os.path.join(os.path.dirname(nm), 'c++filt') if os.path.dirname(nm) else 'c++filt'
    try:
        out = subprocess.run([tool], input='\n'.join(names) + '\n', check=True, capture_output=True,
                             text=True).stdout.splitlines()
    except (OSError, subprocess.CalledProcessError):
        out = []
    if len(out) != len(names):
        out = names
    return dict(zip(names, out))


def call_edges(root, objects, nm):
    """(layers, edges, upward): edges[(from, to)] counts the (object, symbol)
    pairs in which an object of one layer uses what an object of the other
    defines; upward lists them for the pairs that go up, as text lines."""
    layers = read_layers(os.path.join(root, 'firmware', 'LAYERS'))
    # An object whose source is gone is a leftover of an earlier build.
    placed = [(rel, full, layer_of(rel, layers)) for rel, full in object_sources(objects)
              if os.path.exists(os.path.join(root, 'firmware', rel))]
    table = read_symbols([full for _, full, _ in placed], nm)
    owner = {}
    for rel, full, here in placed:
        for name in table[full][0]:
            owner[name] = (rel, here)
    edges, found = {}, []
    for rel, full, here in placed:
        if here is None:
            continue  # the include check names a file in no layer
        for name in table[full][1]:
            if name not in owner:
                continue  # the runtime, the link library, generated tables
            where, there = owner[name]
            if there is None:
                continue
            edges[(here, there)] = edges.get((here, there), 0) + 1
            if there > here:
                found.append((rel, name, where, here, there))
    readable = demangled({f[1] for f in found}, nm)
    upward = [f'firmware/{rel}: {layers[here][0]} uses {readable[name]} of firmware/{where} '
              f'({layers[there][0]})' for rel, name, where, here, there in sorted(found)]
    return layers, edges, upward


def weak_symbols(root, program, nm):
    """Weak symbols of program whose definition nm places in the firmware's
    sources. Inline functions of headers are weak too (one copy per program
    is kept) and are no stand-in, so only a definition in a .cpp or on a line
    that says weak counts."""
    firmware = os.path.realpath(os.path.join(root, 'firmware')) + os.sep
    out = subprocess.run([nm, '--defined-only', '-C', '-l', program], check=True,
                         capture_output=True, text=True).stdout
    found = []
    for line in out.splitlines():
        words = line.split(None, 2)
        if len(words) < 3 or words[1] not in ('W', 'V', 'w', 'v'):
            continue
        name, _, where = words[2].rpartition('\t')
        path, _, number = where.rpartition(':')
        # The compiler's own resolvers of functions built for several
        # processors are weak by nature: they stand in for nothing.
        if name.endswith('[clone .resolver]'):
            continue
        # A build that records paths relative to its build folder (as a
        # compiler cache does) names them from the folder above the program's.
        if path and not os.path.isabs(path):
            path = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(program)), '..', path))
        # An object taken from a cache shared with another checkout names
        # that checkout's firmware: read it as ours.
        path = os.path.realpath(path)
        if not path.startswith(firmware) and os.sep + 'firmware' + os.sep in path:
            path = firmware + path.rpartition(os.sep + 'firmware' + os.sep)[2]
        if not name or not path.startswith(firmware):
            continue
        weak_line = False
        try:
            with open(path, encoding='ascii', errors='replace') as f:
                text = f.readlines()
            at = int(number) - 1
            weak_line = any(WEAK.search(t) for t in text[max(at - 1, 0):at + 1])
        except (OSError, ValueError):
            pass
        if path.endswith('.cpp') or weak_line:
            found.append(f'{os.path.relpath(path, os.path.dirname(firmware.rstrip(os.sep)))}:{number}: '
                         f'weak {name}')
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--root', default=os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..'))
    parser.add_argument('command', choices=['check', 'edges', 'calls', 'weak'])
    parser.add_argument('program', nargs='?')
    parser.add_argument('--nm', default='nm')
    parser.add_argument('--objects', help='with edges: the folder of the firmware library\'s objects')
    args = parser.parse_args()
    if args.command == 'calls':
        if not args.program:
            parser.error('calls needs the folder of the objects to read')
        _, _, upward = call_edges(args.root, args.program, args.nm)
        for line in upward:
            print(line)
        return 1 if upward else 0
    if args.command == 'weak':
        if not args.program:
            parser.error('weak needs the program to read')
        found = weak_symbols(args.root, args.program, args.nm)
        for line in found:
            print(line)
        return 1 if found else 0
    layers, edges, faults = scan(args.root)
    if args.command == 'edges':
        calls = None
        if args.objects:
            _, calls, _ = call_edges(args.root, args.objects, args.nm)
        pairs = set(edges) | set(calls or {})
        print(f'{"":>10}    {"":<10} {"includes":>8}' + (f' {"calls":>6}' if calls is not None else ''))
        for a, b in sorted(pairs, key=lambda e: (-e[0], -e[1])):
            if a == b:
                continue
            direction = 'UP' if b > a else 'down'
            row = f'{layers[a][0]:>10} -> {layers[b][0]:<10} {edges.get((a, b), 0):8}'
            if calls is not None:
                row += f' {calls.get((a, b), 0):6}'
            print(f'{row} {direction}')
        upward = sum(c for (a, b), c in edges.items() if b > a)
        print(f'upward edges: {upward}')
        if calls is not None:
            upward_calls = sum(c for (a, b), c in calls.items() if b > a)
            print(f'upward calls: {upward_calls}')
            if upward_calls:
                faults.append(f'{upward_calls} uses of a higher layer\'s symbol: layers.py calls '
                              f'{args.objects} lists them')
    for fault in faults:
        print(fault, file=sys.stderr if args.command == 'edges' else sys.stdout)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
