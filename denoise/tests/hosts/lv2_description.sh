#!/usr/bin/env bash
# The LV2 bundle's description as hosts read it (lv2info): every port has a symbol of its own, the parameter
# ports keep their symbols (sessions refer to them) and show the controls' names, the maker is named without empty addresses, and no unnamed
# preset that selects nothing is listed.
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }

export LV2_PATH
LV2_PATH=$(dirname "$LV2_BUNDLE")
uri=$(lv2ls)
[ -n "$uri" ] && [ "$(wc -l <<<"$uri")" -eq 1 ] || fail "the LV2 world beside the bundle is not one plug-in: '$uri'"
info=$(lv2info "$uri")

# A symbol names one port: hosts keep port values in sessions by it.
repeated=$(grep -oP '^\t\tSymbol:\s+\K\S+' <<<"$info" | sort | uniq -d)
[ -z "$repeated" ] || fail "more than one port has the symbol(s): $repeated"

# PORTS: symbol:name of every parameter port.
for pair in $PORTS; do
  symbol=${pair%%:*} name=${pair#*:}
  shown=$(grep -A1 -P "^\t\tSymbol:\s+$symbol\$" <<<"$info" | sed -n 's/^\t\tName:[[:space:]]*//p')
  [ "$shown" = "$name" ] || fail "port $symbol is named '$shown', not $name"
done

grep -qP '^\tAuthor:\s+Orvel Audios$' <<<"$info" || fail "the maker is not named: $(grep -P '^\tAuthor' <<<"$info")"
addresses=$(grep -P '^\tAuthor (Email|Homepage):' <<<"$info" || true)
[ -z "$addresses" ] || fail "empty maker addresses read as: $addresses"
# A preset's line follows "Presets:" up to the blank line; an unnamed one shows as blanks.
presets=$(sed -n '/^\tPresets:/,/^$/p' <<<"$info" | sed '1d;$d' | wc -l)
[ "$presets" -eq 0 ] || fail "$presets preset(s) listed: $(sed -n '/^\tPresets:/,/^$/p' <<<"$info" | cat -A)"
echo "PASS"
