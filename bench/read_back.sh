#!/usr/bin/env bash
# The read-back's accuracy over a generated corpus of hand sending (see the head of
# read_back_accuracy.cpp): the share of characters read right, per class, at 10 % and 20 %
# jitter, for each of five fists; then the reader's pace under floods of key edges (edges a
# second, and the longest turn of the keying loop). READ_BACK_CHARACTERS per text and
# READ_BACK_TEXTS per fist set its size.
# Usage: read_back.sh <landline-binary>   (read_back_accuracy is built beside it)
set -u
BIN=$(cd "$(dirname "$1")" && pwd)
"$BIN/read_back_accuracy" "${READ_BACK_CHARACTERS:-2000}" "${READ_BACK_TEXTS:-8}"
