"""Finds every user text of the firmware: the English entry of each
`lang_text` table in the C++ sources, with its context and any entries of
other languages written beside it.

The tables come in a few shapes, all found here without a compiler:
  lang_text name = {{"English", "Svenska", ...}};      array of texts
  lang_text name = {{"English"}, "context"};           with a context
  #define T(s) lang_text{{s}}   ...  T("English")     a wrapper macro
  constexpr lang_text same(const char* t) {...} same("English")
A first entry that names a constant (`{{some_text}}`) is looked up among
the file's `name[] = "..."` definitions and `#define name "..."` lines.
"""

import os
import re

LANGUAGES = ['en', 'sv', 'es', 'de', 'fr', 'it', 'zh_CN', 'zh_TW', 'fi', 'ja', 'ko']
# The code page each language's bytes are in on the instrument.
CODE_PAGES = ['latin-1', 'latin-1', 'latin-1', 'latin-1', 'latin-1', 'latin-1',
              'gbk', 'gbk', 'latin-1', 'cp932', 'euc-kr']

ESCAPES = {'n': 10, 't': 9, 'b': 8, 'r': 13, 'a': 7, 'f': 12, 'v': 11, '0': 0,
           '\\': 92, '"': 34, "'": 39, '?': 63}


def unescape(body):
    """The bytes of a C string literal's body."""
    out = bytearray()
    i = 0
    while i < len(body):
        c = body[i]
        if c != '\\':
            out += c.encode('utf-8')
            i += 1
            continue
        n = body[i + 1]
        if n == 'x':
            j = i + 2
            while j < len(body) and body[j] in '0123456789abcdefABCDEF':
                j += 1
            out.append(int(body[i + 2:j], 16) & 0xFF)
            i = j
        elif n in '01234567':
            j = i + 1
            while j < len(body) and j < i + 4 and body[j] in '01234567':
                j += 1
            out.append(int(body[i + 1:j], 8) & 0xFF)
            i = j
        else:
            out.append(ESCAPES[n])
            i += 2
    return bytes(out)


TOKEN = re.compile(r'''
    (?P<ws>\s+)
  | (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<pp>\#(?:\\\n|\\.|[^\\\n])*)
  | (?P<str>(?:u8|u|U|L)?"(?:[^"\\\n]|\\.)*")
  | (?P<chr>'(?:[^'\\\n]|\\.)+')
  | (?P<id>[A-Za-z_]\w*)
  | (?P<num>\.?\d(?:[\w.']|[eEpP][+-])*)
  | (?P<punct>::|->|.)
''', re.S | re.X)


def tokenize(text):
    """(kind, value, line) tokens; adjacent string literals are joined into
    one ('str', bytes)."""
    tokens = []
    line = 1
    for m in TOKEN.finditer(text):
        kind = m.lastgroup
        value = m.group()
        if kind == 'str':
            data = unescape(value[value.index('"') + 1:-1])
            if tokens and tokens[-1][0] == 'str':
                tokens[-1] = ('str', tokens[-1][1] + data, tokens[-1][2])
            else:
                tokens.append(('str', data, line))
        elif kind == 'pp':
            tokens.append(('pp', value, line))
        elif kind not in ('ws', 'comment'):
            tokens.append((kind, value, line))
        line += value.count('\n')
    return tokens


WRAPPER_MACRO = re.compile(r'#\s*define\s+(\w+)\s*\(\s*(\w+)\s*\)\s*lang_text\s*\{\s*\{\s*\2\b')
STRING_MACRO = re.compile(r'#\s*define\s+(\w+)\s+((?:"(?:[^"\\]|\\.)*"\s*)+)$', re.S)
WRAPPER_FUNCTION = re.compile(r'\blang_text\s+(\w+)\s*\(\s*const\s+char\s*\*\s*\w+\s*\)')


def declared_as_text(code, i, text_types):
    """Whether the initializer holding the braces at code[i] belongs to a
    declaration of a text type (or one we cannot see, such as a return)."""
    balance = 0
    j = i
    while j >= 0:
        value = code[j][1]
        if value == '}':
            balance += 1
        elif value == '{':
            balance -= 1
            if balance < 0 and j > 0 and code[j - 1][1] == '=':
                if j > 2 and code[j - 2][0] == 'id' and code[j - 3][1] == '.':
                    j -= 3  # a designated member: keep looking outwards
                    continue
                k = j - 2
                while k >= 0 and code[k][1] not in (';', '{', '}'):
                    if code[k][1] in text_types:
                        return True
                    k -= 1
                return False
        elif value == ';' and balance <= 0:
            return True
        j -= 1
    return True


STRUCT = re.compile(r'\b(?:struct|class)\s+(\w+)[^;{]*\{')


def text_types(sources):
    """lang_text and every struct that holds one, directly or through
    another such struct."""
    bodies = {}
    for text in sources:
        for m in STRUCT.finditer(text):
            depth, k = 1, m.end()
            while k < len(text) and depth:
                depth += {'{': 1, '}': -1}.get(text[k], 0)
                k += 1
            bodies[m.group(1)] = text[m.end():k]
    types = {'lang_text'}
    grown = True
    while grown:
        grown = False
        for name, body in bodies.items():
            if name not in types and any(re.search(r'\b%s\b' % t, body) for t in types):
                types.add(name)
                grown = True
    return types


def file_texts(path, text, types=frozenset(['lang_text'])):
    """[(english bytes, context bytes or None, {language: bytes}, line)]"""
    tokens = tokenize(text)
    wrappers = set(WRAPPER_FUNCTION.findall(text))
    constants = {}
    for kind, value, _ in tokens:
        if kind == 'pp':
            joined = value.replace('\\\n', ' ')
            m = WRAPPER_MACRO.match(joined)
            if m:
                wrappers.add(m.group(1))
            m = STRING_MACRO.match(joined.strip())
            if m:
                constants[m.group(1)] = b''.join(
                    unescape(s[1:-1]) for s in re.findall(r'"(?:[^"\\]|\\.)*"', m.group(2)))
    code = [t for t in tokens if t[0] != 'pp']
    for i in range(len(code) - 4):
        # name[] = "..." and name[N] = "..."
        if code[i][0] == 'id' and code[i + 1][1] == '[':
            j = i + 2
            while j < len(code) and code[j][1] != ']':
                j += 1
            if j + 2 < len(code) and code[j + 1][1] == '=' and code[j + 2][0] == 'str':
                constants.setdefault(code[i][1], code[j + 2][1])

    def value_of(tok):
        if tok[0] == 'str':
            return tok[1]
        if tok[0] == 'id' and tok[1] in constants:
            return constants[tok[1]]
        return None

    found = []
    n = len(code)
    i = 0
    while i < n:
        kind, value, line = code[i]
        if kind == 'id' and value in wrappers and i + 2 < n and code[i + 1][1] == '(':
            english = value_of(code[i + 2])
            if english is not None and code[i + 3][1] == ')':
                found.append((english, None, {}, line))
                i += 4
                continue
        if value == '{' and i + 2 < n and code[i + 1][1] == '{':
            first = value_of(code[i + 2])
            if first is not None and code[i + 3][1] in (',', '}') and \
                    declared_as_text(code, i, types):
                # the text array up to its closing brace
                entries = []
                j = i + 2
                while j < n and code[j][1] != '}':
                    if code[j][1] != ',':
                        entries.append(value_of(code[j]))
                    j += 1
                context = None
                if j + 2 < n and code[j + 1][1] == ',' and code[j + 2][0] == 'str' and \
                        j + 3 < n and code[j + 3][1] == '}':
                    context = code[j + 2][1]
                others = {}
                for k, text in enumerate(entries[1:language_count_limit()], start=1):
                    if text is not None:
                        others[k] = text
                found.append((first, context, others, line))
                i = j + 1
                continue
        i += 1
    return found


def language_count_limit():
    return len(LANGUAGES)


def firmware_texts(firmware_dir):
    """Every text of the firmware: {(english, context): [(path, line, others)]}
    over the .cpp and .h files under firmware_dir, skipping empty texts."""
    sources = {}
    for root, dirs, files in os.walk(firmware_dir):
        dirs.sort()
        for name in sorted(files):
            if name.endswith(('.cpp', '.h')):
                path = os.path.join(root, name)
                with open(path, encoding='utf-8', errors='surrogateescape') as f:
                    sources[path] = f.read()
    types = text_types(sources.values())
    texts = {}
    for path in sorted(sources):
        source = sources[path]
        if 'lang_text' in source:
            rel = os.path.relpath(path, os.path.dirname(firmware_dir))
            for english, context, others, line in file_texts(path, source, types):
                if not english:
                    continue
                texts.setdefault((english, context), []).append((rel, line, others))
    return texts


def to_unicode(data, language):
    """Bytes of a language's code page as text for a catalogue."""
    return data.decode(CODE_PAGES[language])


def english_unicode(data):
    # English is single-byte: ISO 8859-1 above 127 in the text fonts.
    return data.decode('latin-1')
