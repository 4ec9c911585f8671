#!/usr/bin/env python3
"""Checks the translation catalogues against the firmware's sources.

  check_catalogues.py FIRMWARE_DIR CATALOGUE_DIR
      every catalogue passes `msgfmt --check`; every text of the sources has
      a translation in every catalogue (not empty, not fuzzy), whose layout
      marks (soft-key numbers, "|" and newline splits, bold toggles, tabs)
      match the English; firmware.pot lists exactly the sources' texts.
  check_catalogues.py --list FIRMWARE_DIR
      prints the texts found in the sources, one a line, as
      file:line<TAB>context<TAB>English with C escapes.

Exit status 1 and one line per problem when a check fails.
"""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from catalogues import CATALOGUE_LANGUAGES, read_po  # noqa: E402
from lang_sources import firmware_texts  # noqa: E402

SOFTKEY = re.compile(r'(?:^|,)(\d{1,2})=')


def layout_marks(text):
    """What a translation must keep of its English: the soft-key numbers of a
    key string, the count of "|", newline and carriage-return splits, the
    tab stops, and whether bold toggles pair up. A soft key's label may take
    a second line ("|") where its English has none."""
    keys = SOFTKEY.match(text) is not None
    return (tuple(SOFTKEY.findall(text)) if keys else (),
            None if keys else text.count('|'), text.count('\n'), text.count('\r'),
            tuple(re.findall('\t.', text, re.S)), text.count('\b') % 2)


def escaped(text):
    return text.encode('unicode_escape').decode('ascii')


def check(firmware_dir, catalogue_dir):
    problems = []
    texts = firmware_texts(firmware_dir)
    keys = {(e.decode('latin-1'), None if c is None else c.decode('latin-1')) for e, c in texts}
    template = os.path.join(catalogue_dir, 'firmware.pot')
    paths = [template] + [os.path.join(catalogue_dir, l + '.po') for l in CATALOGUE_LANGUAGES]
    for path in paths:
        if not os.path.exists(path):
            problems.append('%s: missing' % path)
            continue
        result = subprocess.run(['msgfmt', '--check', '-o', os.devnull, path],
                                capture_output=True, text=True)
        if result.returncode != 0:
            problems.append('%s: msgfmt --check fails:\n%s' % (path, result.stderr.strip()))
    if os.path.exists(template):
        listed = {e.key for e in read_po(template)[1:]}
        for key in sorted(keys - listed, key=str):
            problems.append('firmware.pot: lacks "%s"; run tools/lang/update_catalogues.py' % escaped(key[0]))
        for key in sorted(listed - keys, key=str):
            problems.append('firmware.pot: lists "%s", which no source holds' % escaped(key[0]))
    for language in CATALOGUE_LANGUAGES:
        path = os.path.join(catalogue_dir, language + '.po')
        if not os.path.exists(path):
            continue
        entries = {e.key: e for e in read_po(path)[1:]}
        for key in sorted(keys, key=str):
            entry = entries.get(key)
            where = '%s.po: "%s"%s' % (language, escaped(key[0]),
                                      ' (context "%s")' % key[1] if key[1] else '')
            if entry is None:
                problems.append(where + ' has no entry')
            elif not entry.msgstr:
                problems.append(where + ' is not translated')
            elif 'fuzzy' in entry.flags:
                problems.append(where + ' is fuzzy')
            elif layout_marks(entry.msgstr) != layout_marks(key[0]):
                problems.append(where + ' does not keep the layout marks of the English: "%s"' %
                                escaped(entry.msgstr))
    return problems


def main():
    if len(sys.argv) == 3 and sys.argv[1] == '--list':
        for (english, context), places in sorted(firmware_texts(sys.argv[2]).items(),
                                                 key=lambda kv: kv[1][0][:2]):
            path, line, _ = places[0]
            print('%s:%d\t%s\t%s' % (path, line, escaped((context or b'').decode('latin-1')),
                                     escaped(english.decode('latin-1'))))
        return 0
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    problems = check(sys.argv[1], sys.argv[2])
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
