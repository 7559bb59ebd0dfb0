#!/usr/bin/env python3
"""Writes the benchmark's table into README.md, between its bench table markers.

  readme_table.py README TABLE
"""
import sys
readme, table = sys.argv[1], open(sys.argv[2]).read()
text = open(readme).read()
begin, end = "<!-- bench table -->\n", "<!-- end of bench table -->\n"
if begin not in text or end not in text:
    sys.exit("table.sh: README.md has no bench table markers")
head, rest = text.split(begin, 1)
_, tail = rest.split(end, 1)
open(readme, "w").write(head + begin + table + end + tail)
print("table.sh: README.md updated")
