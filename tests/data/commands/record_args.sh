#!/bin/sh
# Stands in for a messaging application or a dialer: writes its arguments,
# each ended by a zero byte, to $TALV_RECORD (renamed into place when complete).
for a in "$@"; do printf '%s\0' "$a"; done > "$TALV_RECORD.part" && mv "$TALV_RECORD.part" "$TALV_RECORD"
