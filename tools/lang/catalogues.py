"""Reading and writing the gettext catalogues of the firmware's texts.

The template (firmware.pot) lists every text the sources hold; each
language's catalogue (<code>.po, UTF-8) gives its translations, keyed by
the English text and, where one English text needs two translations, a
context.
"""

import re

from lang_sources import LANGUAGES, english_unicode

CATALOGUE_LANGUAGES = LANGUAGES[1:]
LANGUAGE_NAMES = {'sv': 'Swedish', 'es': 'Spanish', 'de': 'German', 'fr': 'French',
                  'it': 'Italian', 'zh_CN': 'Chinese (Simplified)',
                  'zh_TW': 'Chinese (Traditional)', 'fi': 'Finnish', 'ja': 'Japanese',
                  'ko': 'Korean'}

PO_ESCAPES = {'\n': '\\n', '\t': '\\t', '\b': '\\b', '\r': '\\r', '\a': '\\a',
              '\f': '\\f', '\v': '\\v', '\\': '\\\\', '"': '\\"'}
PO_UNESCAPES = {'n': '\n', 't': '\t', 'b': '\b', 'r': '\r', 'a': '\a', 'f': '\f',
                'v': '\v', '\\': '\\', '"': '"'}

DIRECTIVE = re.compile(r"%(?:%|[-+#0']*(?:\d+|\*)?(?:\.(?:\d+|\*))?(?:hh|h|ll|l|L|z|j|t)?[diouxXeEfFgGaAcsp])")


def is_c_format(text):
    """Whether every % of the text starts a printf directive (and one does)."""
    if '%' not in text:
        return None
    stripped = DIRECTIVE.sub('', text)
    return '%' not in stripped


def po_quote(text):
    """A PO string, split after each newline as gettext's tools write it."""
    body = ''.join(PO_ESCAPES.get(c, c) for c in text)
    pieces = body.split('\\n')
    if len(pieces) == 1 or (len(pieces) == 2 and pieces[1] == ''):
        return '"%s"' % body
    lines = ['""']
    for k, piece in enumerate(pieces):
        if k < len(pieces) - 1:
            lines.append('"%s\\n"' % piece)
        elif piece:
            lines.append('"%s"' % piece)
    return '\n'.join(lines)


def po_unquote(literal):
    body = literal.strip()[1:-1]
    out = []
    i = 0
    while i < len(body):
        c = body[i]
        if c == '\\':
            n = body[i + 1]
            if n in '01234567':
                j = i + 1
                while j < len(body) and j < i + 4 and body[j] in '01234567':
                    j += 1
                out.append(chr(int(body[i + 1:j], 8)))
                i = j
                continue
            out.append(PO_UNESCAPES[n])
            i += 2
        else:
            out.append(c)
            i += 1
    return ''.join(out)


class Entry:
    def __init__(self, msgid, msgctxt=None, msgstr='', flags=(), references=(), comments=()):
        self.msgid = msgid
        self.msgctxt = msgctxt
        self.msgstr = msgstr
        self.flags = list(flags)
        self.references = list(references)
        self.comments = list(comments)

    @property
    def key(self):
        return (self.msgid, self.msgctxt)


def read_po(path):
    """[Entry] of a PO file, the header (msgid "") first; obsolete entries
    (#~) are left out."""
    entries = []
    current = None
    field = None

    def finish():
        nonlocal current
        if current is not None and current.msgid is not None:
            entries.append(current)
        current = None

    with open(path, encoding='utf-8') as f:
        lines = f.read().splitlines()
    for line in lines:
        stripped = line.strip()
        if not stripped:
            finish()
            field = None
            continue
        if stripped.startswith('#~'):
            continue
        if current is None:
            current = Entry(None)
        if stripped.startswith('#,'):
            current.flags += [f.strip() for f in stripped[2:].split(',') if f.strip()]
        elif stripped.startswith('#:'):
            current.references += stripped[2:].split()
        elif stripped.startswith('#'):
            current.comments.append(line)
        elif stripped.startswith('msgctxt '):
            if current.msgid is not None:
                finish()
                current = Entry(None)
            current.msgctxt = po_unquote(stripped[8:])
            field = 'msgctxt'
        elif stripped.startswith('msgid '):
            if current.msgid is not None:
                finish()
                current = Entry(None)
            current.msgid = po_unquote(stripped[6:])
            field = 'msgid'
        elif stripped.startswith('msgstr '):
            current.msgstr = po_unquote(stripped[7:])
            field = 'msgstr'
        elif stripped.startswith('"'):
            setattr(current, field, getattr(current, field) + po_unquote(stripped))
        else:
            raise ValueError('%s: cannot read line %r' % (path, line))
    finish()
    return entries


def write_entry(out, entry):
    for comment in entry.comments:
        out.append(comment)
    if entry.references:
        out.append('#: ' + ' '.join(entry.references))
    if entry.flags:
        out.append('#, ' + ', '.join(entry.flags))
    if entry.msgctxt is not None:
        out.append('msgctxt ' + po_quote(entry.msgctxt))
    out.append('msgid ' + po_quote(entry.msgid))
    out.append('msgstr ' + po_quote(entry.msgstr))
    out.append('')


def header(language):
    fields = [
        'Project-Id-Version: Tessary firmware texts',
        'Report-Msgid-Bugs-To: ',
        'POT-Creation-Date: 2026-12-27 00:00+0000',
        'PO-Revision-Date: %s' % ('2026-12-27 00:00+0000' if language else 'YEAR-MO-DA HO:MI+ZONE'),
        'Last-Translator: %s' % ('Tessary translation team' if language else 'FULL NAME <EMAIL@ADDRESS>'),
        'Language-Team: %s' % (LANGUAGE_NAMES[language] if language else 'LANGUAGE'),
        'Language: %s' % (language or ''),
        'MIME-Version: 1.0',
        'Content-Type: text/plain; charset=UTF-8',
        'Content-Transfer-Encoding: 8bit',
        'Plural-Forms: nplurals=2; plural=(n != 1);',
    ]
    return ''.join(f + '\n' for f in fields)


def write_po(path, entries, language=None, title=None):
    out = []
    out.append('# %s' % (title or 'Texts of the Tessary firmware.'))
    out.append('#')
    head = Entry('', msgstr=header(language))
    if language is None:
        head.flags = ['fuzzy']
    write_entry(out, head)
    for entry in entries:
        write_entry(out, entry)
    with open(path, 'w', encoding='utf-8') as f:
        f.write('\n'.join(out))


def template_entries(texts):
    """Template entries from lang_sources.firmware_texts, in the order of
    their first appearance."""
    order = sorted(texts.items(), key=lambda kv: (kv[1][0][0], kv[1][0][1]))
    entries = []
    for (english, context), places in order:
        msgid = english_unicode(english)
        entry = Entry(msgid, None if context is None else english_unicode(context),
                      references=['%s:%d' % (p, l) for p, l, _ in places])
        c_format = is_c_format(msgid)
        if c_format is not None:
            entry.flags.append('c-format' if c_format else 'no-c-format')
        entries.append(entry)
    return entries
