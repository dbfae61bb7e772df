#!/usr/bin/env bash
# Makes the IPU's reference vectors: small MPEG-1/MPEG-2 streams encoded by ffmpeg and mpeg2enc
# (mjpegtools), each decoded by ffmpeg and by mpeg2dec (libmpeg2). A vector is kept only when the
# two decoders agree within 1 per sample; its stream and both decodings (planar 4:2:0, every
# frame in order) are written here. The test run reads the files and needs none of the tools.
#   apt-get install ffmpeg mjpegtools mpeg2dec python3
set -euo pipefail
out=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
size=48x32
ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }

# Sources: a test card, and noise (large coefficients, escapes).
ff -f lavfi -i "testsrc2=size=$size:rate=25" -frames:v 2 -pix_fmt yuv420p "$work/card.y4m"
ff -f lavfi -i "nullsrc=size=$size:rate=25,geq=lum='random(1)*255':cb='128+60*sin(X/3)':cr='random(2)*255'" \
   -frames:v 2 -pix_fmt yuv420p "$work/noise.y4m"
# A moving card for predicted macroblocks: frames with small changes, coded without motion.
ff -f lavfi -i "testsrc2=size=$size:rate=25,eq=contrast=0.5" -frames:v 2 -pix_fmt yuv420p "$work/still.y4m"

intra="-c:v mpeg2video -g 1 -bf 0 -flags +bitexact"
ff -i "$work/card.y4m" $intra -qscale:v 2 "$work/intra_plain.m2v"
ff -i "$work/noise.y4m" $intra -qscale:v 1 -qmax 28 -intra_vlc 1 -non_linear_quant 1 -dc 10 "$work/intra_vlc1_nlq_dc10.m2v"
ff -i "$work/card.y4m" $intra -qscale:v 3 -alternate_scan 1 -dc 9 "$work/intra_altscan_dc9.m2v"
ff -i "$work/noise.y4m" $intra -qscale:v 4 -flags +ildct "$work/intra_ildct.m2v"
ff -i "$work/noise.y4m" -c:v mpeg1video -g 1 -bf 0 -flags +bitexact -qscale:v 2 "$work/intra_mpeg1.m1v"
mpeg2enc -f 3 -b 5000 -g 1 -G 1 -q 3 -D 10 --no-constraints -K hi-res -o "$work/intra_mpeg2enc.m2v" \
    < "$work/card.y4m" > /dev/null 2>&1
ff -i "$work/still.y4m" -c:v mpeg2video -g 30 -bf 0 -flags +bitexact -motion_est zero -qscale:v 2 \
   "$work/predicted.m2v"

for stream in "$work"/*.m[12]v; do
    name=$(basename "${stream%.*}")
    # libmpeg2 shows the last picture only at the sequence end code, which ffmpeg does not write.
    if [ "$(tail -c 4 "$stream" | od -An -tx1 | tr -d ' ')" != "000001b7" ]; then
        printf '\x00\x00\x01\xb7' >> "$stream"
    fi
    ff -flags +bitexact -idct simple -i "$stream" -fps_mode passthrough -f rawvideo -pix_fmt yuv420p "$work/$name.ffmpeg.yuv"
    mpeg2dec -c -o pgmpipe "$stream" > "$work/$name.pgm" 2> /dev/null
    if python3 - "$work" "$name" "${size%x*}" "${size#*x}" <<'PY'
import sys
work, name, w, h = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
data = open(f"{work}/{name}.pgm", "rb").read()
planar = bytearray()
while data:
    # Each frame: "P5\n<w> <h*3/2>\n255\n", Y rows, then rows of U beside V.
    for _ in range(3):
        data = data[data.index(b"\n") + 1:]
    frame, data = data[: w * h * 3 // 2], data[w * h * 3 // 2:]
    rows = [frame[w * h + r * w: w * h + (r + 1) * w] for r in range(h // 2)]
    planar += frame[: w * h] + b"".join(r[: w // 2] for r in rows) + b"".join(r[w // 2:] for r in rows)
open(f"{work}/{name}.libmpeg2.yuv", "wb").write(planar)
other = open(f"{work}/{name}.ffmpeg.yuv", "rb").read()
# Frames after the first of a predicted stream are compared as residuals (frame minus the one
# before), which is what the IPU produces for them.
size = w * h * 3 // 2
worst = 999
if len(other) == len(planar):
    worst = 0
    for f in range(len(planar) // size):
        a, b = planar[f * size:(f + 1) * size], other[f * size:(f + 1) * size]
        if f and name.startswith("predicted"):
            pa, pb = planar[(f - 1) * size:f * size], other[(f - 1) * size:f * size]
            worst = max(worst, max(abs((x - px) - (y - py)) for x, px, y, py in zip(a, pa, b, pb)))
        else:
            worst = max(worst, max(abs(x - y) for x, y in zip(a, b)))
print(f"{name}: {len(planar) // (w * h * 3 // 2)} frames, decoders differ by at most {worst}")
sys.exit(0 if worst <= 1 else 1)
PY
    then
        cp "$stream" "$work/$name.ffmpeg.yuv" "$work/$name.libmpeg2.yuv" "$out/"
    else
        echo "$name: dropped"
    fi
done
