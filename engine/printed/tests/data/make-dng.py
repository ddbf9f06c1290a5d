"""Writes a tiny camera RAW file (DNG): a 64x32 Bayer (RGGB) mosaic of a red
scene, uncompressed, with the orientation given (EXIF numbers),  and, unless
one is given, no embedded preview, so a reader must develop the mosaic.

    python3 make-dng.py OUT.dng [ORIENTATION [PREVIEW.jpg]]

With a preview, the JPEG is stored as the file's embedded preview.
"""
import struct, sys
W, H = 64, 32
out = sys.argv[1]
orientation = int(sys.argv[2]) if len(sys.argv) > 2 else 1
preview = open(sys.argv[3], 'rb').read() if len(sys.argv) > 3 else None
# CFA data: RGGB, bright red everywhere (R high, G/B low)
raw = bytearray()
for y in range(H):
    for x in range(W):
        if y % 2 == 0 and x % 2 == 0: v = 60000
        elif y % 2 == 1 and x % 2 == 1: v = 2000
        else: v = 2000
        raw += struct.pack('<H', v)
entries = []
def tag(t, typ, count, value): entries.append((t, typ, count, value))
SHORT, LONG, BYTE, ASCII, SRATIONAL, RATIONAL = 3, 4, 1, 2, 10, 5
model = b"Tolvane Test\0"
cm = [(1,1),(0,1),(0,1),(0,1),(1,1),(0,1),(0,1),(0,1),(1,1)]
# layout: header 8, IFD at 8
n = 18
ifd_size = 2 + n*12 + 4
data_off = 8 + ifd_size
extra = bytearray()
def add_extra(b):
    global extra
    off = data_off + len(extra)
    extra += b
    if len(extra) % 2: extra += b'\0'
    return off
model_off = add_extra(model)
cm_off = add_extra(b''.join(struct.pack('<ii', a, b) for a, b in cm))
preview_off = add_extra(preview) if preview else None
raw_off = data_off + len(extra) + 0  # placeholder, set after
tags = []
tags.append((254, LONG, 1, 0))
tags.append((256, LONG, 1, W))
tags.append((257, LONG, 1, H))
tags.append((258, SHORT, 1, 16))
tags.append((259, SHORT, 1, 1))
tags.append((262, SHORT, 1, 32803))
tags.append((273, LONG, 1, 'RAW'))
tags.append((274, SHORT, 1, orientation))
tags.append((277, SHORT, 1, 1))
tags.append((278, LONG, 1, H))
tags.append((279, LONG, 1, len(raw)))
tags.append((284, SHORT, 1, 1))
tags.append((33421, SHORT, 2, (2, 2)))
tags.append((33422, BYTE, 4, (0, 1, 1, 2)))
tags.append((50706, BYTE, 4, (1, 4, 0, 0)))
tags.append((50708, ASCII, len(model), model_off))
tags.append((50721, SRATIONAL, 9, cm_off))
tags.append((50717, LONG, 1, 65535))
tags.sort()
n = len(tags)
ifd_size = 2 + n*12 + 4
data_off2 = 8 + ifd_size
# recompute offsets with new data_off
shift = data_off2 - data_off
raw_off = data_off2 + len(extra)
ifd = struct.pack('<H', n)
for t, typ, count, value in tags:
    if value == 'RAW': value = raw_off
    if t in (50708, 50721): value = value + shift
    if isinstance(value, tuple):
        if typ == SHORT: v = struct.pack('<HH', *value)
        else: v = bytes(value)
        ifd += struct.pack('<HHI', t, typ, count) + v
    elif typ == SHORT and count == 1:
        ifd += struct.pack('<HHIHH', t, typ, count, value, 0)
    else:
        ifd += struct.pack('<HHII', t, typ, count, value)
# The preview, when given, in a second IFD as an old-style JPEG thumbnail.
ifd1 = b''
if preview:
    ifd1_off = raw_off + len(raw)
    ifd += struct.pack('<I', ifd1_off)
    thumb = [(254, LONG, 1, 1), (259, SHORT, 1, 6), (513, LONG, 1, preview_off + shift), (514, LONG, 1, len(preview))]
    ifd1 = struct.pack('<H', len(thumb))
    for t, typ, count, value in thumb:
        if typ == SHORT:
            ifd1 += struct.pack('<HHIHH', t, typ, count, value, 0)
        else:
            ifd1 += struct.pack('<HHII', t, typ, count, value)
    ifd1 += struct.pack('<I', 0)
else:
    ifd += struct.pack('<I', 0)
with open(out, 'wb') as f:
    f.write(b'II*\0' + struct.pack('<I', 8) + ifd + extra + raw + ifd1)
