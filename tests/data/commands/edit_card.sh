#!/bin/sh
# Stands in for the contact editor on the card copy "$1" (which may come as
# --file=PATH), as $TALV_EDIT says:
#   cancel   leaves the copy as it is
#   garbage  replaces it with text that is no card
#   rename   sets the name to $TALV_FIRST $TALV_LAST
#   phone    adds the number $TALV_PHONE
# then applies the sed expression $TALV_SED when it is set, and records the
# copy it was given (before the edit) in $TALV_EDIT_SEEN.
card="${1#--file=}"
[ -n "$TALV_EDIT_SEEN" ] && cp "$card" "$TALV_EDIT_SEEN"
case "$TALV_EDIT" in
cancel) ;;
garbage) printf 'not a card\n' > "$card" ;;
rename)
    sed -i -e "s/^N:.*\$/N:$TALV_LAST;$TALV_FIRST;;;\r/" \
        -e "s/^FN:.*\$/FN:$TALV_FIRST $TALV_LAST\r/" "$card" ;;
phone) sed -i -e "s/^END:VCARD/TEL;TYPE=CELL:$TALV_PHONE\r\nEND:VCARD/" "$card" ;;
esac
[ -n "$TALV_SED" ] && sed -i -e "$TALV_SED" "$card"
exit 0
