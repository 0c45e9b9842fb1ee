#!/usr/bin/env bash
# Draws src/tessarindle_logo.png, the sign-in screen's logo: a white mark of
# five D-shaped half-discs growing from left to right, each overlapping the one
# before it with a thin transparent gap, above the name in white condensed
# capitals, on a transparent ground; 577 x 272, 8-bit RGBA.
# Run by hand when the logo changes and commit the PNG; the page build only
# reads it. Needs ImageMagick 6 and DejaVu Sans Condensed (fonts-dejavu-extra).
set -euo pipefail
cd "$(dirname "$0")"

width=577
height=272
centre_y=86  # the horizontal line the half-discs stand on
gap=6        # transparent margin cut around each disc where it overlaps
radii=(30 40 52 65 80)

# Flat sides: each disc starts 85 % of the previous radius further right, and
# the mark as a whole is centred.
xs=(0)
for ((i = 1; i < ${#radii[@]}; i++)); do
  xs+=($((xs[i - 1] + radii[i - 1] * 17 / 20)))
done
last=$((${#radii[@]} - 1))
left=$(((width - xs[last] - radii[last]) / 2))

layer() {  # one full-size transparent layer holding a white path
  printf '%s\n' "(" -size "${width}x${height}" xc:none -fill white -stroke none -draw "path '$1'" ")"
}

args=(-size "${width}x${height}" xc:none)
for ((i = 0; i < ${#radii[@]}; i++)); do
  x=$((left + xs[i]))
  r=${radii[i]}
  g=$((r + gap))
  cut="M $((x - gap)),$((centre_y - g)) L $x,$((centre_y - g)) A $g,$g 0 0,1 $x,$((centre_y + g)) L $((x - gap)),$((centre_y + g)) Z"
  disc="M $x,$((centre_y - r)) A $r,$r 0 0,1 $x,$((centre_y + r)) Z"
  mapfile -t cut_layer < <(layer "$cut")
  mapfile -t disc_layer < <(layer "$disc")
  args+=("${cut_layer[@]}" -compose DstOut -composite "${disc_layer[@]}" -compose Over -composite)
done

args+=(-font DejaVu-Sans-Condensed-Bold -pointsize 72 -kerning 4 -fill white -stroke none
  -gravity south -annotate +0+12 TESSARINDLE)

convert "${args[@]}" -strip -depth 8 -define png:color-type=6 PNG32:src/tessarindle_logo.png
