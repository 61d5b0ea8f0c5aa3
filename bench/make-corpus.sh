#!/usr/bin/env bash
# Builds the benchmark corpus from real Pascal source (Debian's fpc-source-3.2.2):
#
#   bench/make-corpus.sh OUTDIR
#
#   OUTDIR/text-25k.txt  text-50k.txt  text-100k.txt   whole .pas/.pp files, one after
#   OUTDIR/unit-25k.pas  unit-50k.pas  unit-100k.pas   the other, cut at the line count
#   OUTDIR/project/Project50.dpr  Project100.dpr  Project200.dpr
#   OUTDIR/project/units/NNN_name.pas                  200 real units, each file whole
#
# Files are taken in byte order of their paths, so the corpus is the same on every
# run and machine. The text and the unit corpora come from different parts of the
# tree. The output is a build product: it is written below build/, never committed.
set -euo pipefail

out=${1:?usage: make-corpus.sh OUTDIR}
src=${QPL_FPC_SOURCE:-/usr/share/fpcsrc/3.2.2}
[ -d "$src" ] || {
  echo "make-corpus: no Pascal source at $src (QPL_WITH_BENCH=1 scripts/install-deps.sh)" >&2
  exit 1
}
export LC_ALL=C

stamp=$out/.complete
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$src" ]; then
  exit 0
fi
rm -rf "$out"
mkdir -p "$out/project/units"

# Pascal files of one subtree, sorted by path.
pascal_files() {
  (cd "$src" && find "$@" -type f \( -name '*.pas' -o -name '*.pp' \) | sort)
}

# The first N lines of the files named in list $1, whole files one after the other.
# A file without a final line end does not run into the next one.
concat_lines() {
  awk -v src="$src" -v want="$2" '{
    file = src "/" $0
    while ((getline line < file) > 0) {
      print line
      if (++count >= want) exit
    }
    close(file)
  }' "$1"
}

pascal_files compiler >"$out/.text-files"
pascal_files rtl >"$out/.unit-files"
for n in 25 50 100; do
  concat_lines "$out/.text-files" $((n * 1000)) >"$out/text-${n}k.txt"
  concat_lines "$out/.unit-files" $((n * 1000)) >"$out/unit-${n}k.pas"
done
rm -f "$out/.text-files" "$out/.unit-files"

# Units: files that declare a unit, of 330 to 720 lines, taken evenly spaced over
# the packages tree so that the project is a spread of real code (about 100,000
# lines for 200 units).
candidates=$out/.candidates
pascal_files packages | while IFS= read -r file; do
  lines=$(wc -l <"$src/$file")
  [ "$lines" -ge 330 ] && [ "$lines" -le 720 ] || continue
  grep -qiE '^[[:space:]]*unit[[:space:]]+[A-Za-z_][A-Za-z0-9_.]*[[:space:]]*;' "$src/$file" || continue
  echo "$file"
done >"$candidates"
total=$(wc -l <"$candidates")
[ "$total" -ge 200 ] || {
  echo "make-corpus: only $total candidate units in $src/packages" >&2
  exit 1
}
awk -v total="$total" -v want=200 'BEGIN {
  for (i = 0; i < want; i++) pick[int(i * total / want) + 1] = 1
} pick[NR]' "$candidates" >"$out/.units"
rm -f "$candidates"

index=0
while IFS= read -r file; do
  index=$((index + 1))
  base=$(basename "$file")
  name=$(printf '%03d_%s.pas' "$index" "${base%.*}")
  cp "$src/$file" "$out/project/units/$name"
  echo "$name"
done <"$out/.units" >"$out/.names"
rm -f "$out/.units"

for count in 50 100 200; do
  {
    printf 'program Project%d;\r\n\r\nuses\r\n' "$count"
    head -n "$count" "$out/.names" | awk '{
      ident = $0; sub(/\.pas$/, "", ident); gsub(/[^A-Za-z0-9_]/, "_", ident)
      printf "  U%s in '\''units\\%s'\''%s\r\n", ident, $0, (NR < count ? "," : ";")
    }' count="$count"
    printf '\r\n{$R *.RES}\r\n\r\nbegin\r\n  Application.Initialize;\r\n  Application.Run;\r\nend.\r\n'
  } >"$out/project/Project$count.dpr"
done
rm -f "$out/.names"

echo "$src" >"$stamp"
