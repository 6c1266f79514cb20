#!/usr/bin/env python3
"""Every relative link in README.md and docs/*.md leads somewhere: the file (or folder)
exists, and a #fragment names a heading of the Markdown file it points into, as the
repository's web view makes heading anchors. The README stays a newcomer's page of at most
170 lines. Links inside code (fenced blocks, `spans`) and HTML comments are not links.

    links.py SOURCE_DIR

Before it looks at the repository it runs itself on a small tree with one good and one
broken link of each kind, so that a checker which finds nothing cannot pass."""
import os
import re
import sys
import tempfile

README_MOST_LINES = 170
LINK = re.compile(r'!?\[(?:[^\]\[]|\[[^\]]*\])*\]\(\s*<?([^)\s>]+)>?(?:\s+"[^"]*")?\s*\)')


def prose(text):
    """The text without fenced code blocks, inline code and HTML comments."""
    text = re.sub(r'<!--.*?-->', '', text, flags=re.S)
    text = re.sub(r'^(```|~~~).*?^\1[^\n]*$', '', text, flags=re.S | re.M)
    return re.sub(r'(`+).+?\1', '', text, flags=re.S)


def anchors(path):
    """The heading anchors of a Markdown file: lower case, punctuation dropped, spaces
    made hyphens, and -1, -2 ... after a repeated one."""
    seen = {}
    result = set()
    with open(path, encoding='utf-8') as f:
        for line in prose(f.read()).split('\n'):
            m = re.match(r'#{1,6}\s+(.*?)\s*#*\s*$', line)
            if not m:
                continue
            slug = re.sub(r'[^\w\- ]', '', m.group(1).lower()).replace(' ', '-')
            n = seen.get(slug, 0)
            seen[slug] = n + 1
            result.add(slug if n == 0 else f'{slug}-{n}')
    return result


def broken_links(root):
    """(file, link, why) for every link under root's README.md and docs/ that leads nowhere."""
    files = [os.path.join(root, 'README.md')]
    docs = os.path.join(root, 'docs')
    if os.path.isdir(docs):
        files += sorted(os.path.join(docs, n) for n in os.listdir(docs) if n.endswith('.md'))
    found = []
    for path in files:
        with open(path, encoding='utf-8') as f:
            text = f.read()
        for target in LINK.findall(prose(text)):
            if re.match(r'[a-zA-Z][a-zA-Z0-9+.-]*:', target) or target.startswith('//'):
                continue  # an address elsewhere, not a file here
            name, _, fragment = target.partition('#')
            where = os.path.normpath(os.path.join(os.path.dirname(path), name)) if name else path
            rel = os.path.relpath(path, root)
            if not os.path.exists(where):
                found.append((rel, target, 'no such file'))
            elif fragment and where.endswith('.md') and fragment not in anchors(where):
                found.append((rel, target, 'no such heading'))
    return found


def self_test():
    with tempfile.TemporaryDirectory() as root:
        os.mkdir(os.path.join(root, 'docs'))
        with open(os.path.join(root, 'README.md'), 'w') as f:
            f.write('[a](docs/a.md) [b](docs/b.md) [c](docs/a.md#the-sounds-delay)\n'
                    '[d](docs/a.md#nowhere) ![e](docs/e.png) [f](https://example.org/x)\n'
                    '`[g](docs/g.md)`\n```\n[h](docs/h.md)\n```\n<!-- [i](docs/i.md) -->\n')
        with open(os.path.join(root, 'docs', 'a.md'), 'w') as f:
            f.write("# A\n\n## The sound's delay\n\n[up](../README.md) [self](#a) [no](#b)\n")
        want = {('README.md', 'docs/b.md', 'no such file'),
                ('README.md', 'docs/a.md#nowhere', 'no such heading'),
                ('README.md', 'docs/e.png', 'no such file'),
                (os.path.join('docs', 'a.md'), '#b', 'no such heading')}
        got = set(broken_links(root))
        if got != want:
            sys.exit(f'links.py finds {sorted(got)} in its own sample, not {sorted(want)}')


def main():
    self_test()
    root = sys.argv[1]
    failed = False
    for rel, target, why in broken_links(root):
        print(f'{rel}: ({target}): {why}')
        failed = True
    with open(os.path.join(root, 'README.md'), encoding='utf-8') as f:
        lines = f.read().count('\n')
    if lines > README_MOST_LINES:
        print(f'README.md: {lines} lines, more than {README_MOST_LINES}: move the detail into docs/')
        failed = True
    sys.exit(1 if failed else 0)


if __name__ == '__main__':
    main()
