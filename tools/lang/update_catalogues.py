#!/usr/bin/env python3
"""Brings the catalogues up to date with the firmware's sources: writes
the template firmware.pot from every `lang_text` of the sources and merges
it into each language's catalogue (new texts come in untranslated, or with
the entry written beside the English in the source; texts no longer in the
sources are dropped; translations stay).

usage: update_catalogues.py FIRMWARE_DIR CATALOGUE_DIR
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from catalogues import CATALOGUE_LANGUAGES, read_po, template_entries, write_po  # noqa: E402
from lang_sources import LANGUAGES, firmware_texts, to_unicode  # noqa: E402


def main():
    firmware_dir, catalogue_dir = sys.argv[1:3]
    texts = firmware_texts(firmware_dir)
    template = template_entries(texts)
    write_po(os.path.join(catalogue_dir, 'firmware.pot'), template)
    for language in CATALOGUE_LANGUAGES:
        index = LANGUAGES.index(language)
        path = os.path.join(catalogue_dir, language + '.po')
        old = {e.key: e for e in read_po(path)[1:]} if os.path.exists(path) else {}
        merged = []
        for entry, ((english, context), places) in zip(template, sorted(
                texts.items(), key=lambda kv: (kv[1][0][0], kv[1][0][1]))):
            previous = old.get(entry.key)
            msgstr = previous.msgstr if previous else ''
            if not msgstr:
                for _, _, others in places:
                    written = others.get(index)
                    if written and written != english:
                        msgstr = to_unicode(written, index)
                        break
            flags = list(entry.flags)
            if previous and 'fuzzy' in previous.flags:
                flags.append('fuzzy')
            comments = previous.comments if previous else []
            from catalogues import Entry
            merged.append(Entry(entry.msgid, entry.msgctxt, msgstr, flags, entry.references, comments))
        write_po(path, merged, language)


if __name__ == '__main__':
    main()
