#!/bin/sh
# Every manual page formats without a warning: a line that begins with a dot
# is a request, and an unknown one swallows its text.
# Usage: man-warnings.sh PAGE...
set -u
failed=0
for page in "$@"; do
    warnings=$(groff -man -ww -z "$page" 2>&1)
    if [ -n "$warnings" ]; then
        echo "$page:" >&2
        echo "$warnings" >&2
        failed=1
    fi
done
exit $failed
