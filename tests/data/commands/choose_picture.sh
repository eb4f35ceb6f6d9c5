#!/bin/sh
# Stands in for the picture chooser: prints $TALV_PICK, or prints nothing and
# fails like a cancelled dialog when it is empty.
[ -n "$TALV_PICK" ] || exit 1
printf '%s\n' "$TALV_PICK"
