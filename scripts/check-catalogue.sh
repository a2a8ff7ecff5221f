#!/usr/bin/env bash
# Collects every text the code marks for translation (Tr, TrNoop, TrText) and
# checks that po/en.po has English for each; exit 1 names the ones without.
# --update first merges newly marked texts into po/en.po, still untranslated,
# for filling in.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

find platform discovery netconfig web onvif upgrade frontend cli ui res sim \( -name '*.cpp' -o -name '*.h' \) |
  LC_ALL=C sort >"$work/files"
xgettext --from-code=UTF-8 --language=C++ --keyword --keyword=Tr --keyword=TrNoop --keyword=TrText \
  --flag=Tr:1:qt-format --flag=TrNoop:1:qt-format --flag=TrText:1:qt-format \
  --no-location --no-wrap --package-name=trelvik --output="$work/trelvik.pot" --files-from="$work/files"

if [ "${1:-}" = --update ]; then
  msgmerge --quiet --update --no-location --no-wrap --backup=none po/en.po "$work/trelvik.pot"
fi
# Untranslated and fuzzy entries count as missing.
msgcmp po/en.po "$work/trelvik.pot"
echo "po/en.po has English for all $(grep -c '^msgid "' "$work/trelvik.pot") marked texts (the header included)"
