#!/usr/bin/env python3
"""Writes a table of the benchmark into a Markdown file, between its bench table markers.

  readme_table.py FILE TABLE
"""
import os
import sys
readme, table = sys.argv[1], open(sys.argv[2]).read()
text = open(readme).read()
begin, end = "<!-- bench table -->\n", "<!-- end of bench table -->\n"
if begin not in text or end not in text:
    sys.exit("table.sh: %s has no bench table markers" % readme)
head, rest = text.split(begin, 1)
_, tail = rest.split(end, 1)
open(readme, "w").write(head + begin + table + end + tail)
print("table.sh: %s updated" % os.path.relpath(readme))
