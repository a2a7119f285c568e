#!/usr/bin/env python3
"""Writes the SVG sources of every skin image and of the program icon, and
renders them to PNG at 1x and 2x (rsvg-convert, package librsvg2-bin).

    make_images.py            write the SVGs and render every PNG
    make_images.py --svg-only write the SVGs only

Each image is a strip of states: state i of an image W wide with s states
covers x = i*(W//s) .. (i+1)*(W//s) (rows instead of columns for the
vertically stacked spin buttons), the cells the skins cut. Sizes and state counts are those the skin
tables declare; the pixels are ours, in the dark theme of the forms.
"""
import math
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
SVG_DIR = os.path.join(ROOT, "images", "src")
PNG_DIR = os.path.join(ROOT, "images", "png")
ICON_DIR = os.path.join(ROOT, "icon")
ICON_SIZES = (16, 20, 24, 32, 48, 64, 128, 256)

# Dark theme palette (the colours the forms use, plus an accent).
BG = "#1E1E1E"
BG2 = "#1F1F1F"
PANEL = "#252526"
LINE = "#3D3D3D"
HOT = "#2A2D2E"
TEXT = "#CCCCCC"
DIM = "#8A8A8A"
ACCENT = "#429CD6"
BLUE = "#1E78D5"
RED = "#C42B1C"
RED_DARK = "#A1261A"
GREEN = "#3FB950"
AMBER = "#D7A13B"

# Three-state buttons: normal, hover, pushed.
GLYPH3 = ("#B4B4B4", "#E8E8E8", "#FFFFFF")
BACK3 = (None, "#FFFFFF1A", "#FFFFFF0D")


def cells(total, states):
    """Start and extent of every state along the strip: equal cells of
    total // states, as the skins cut them (a strip whose size does not divide
    evenly keeps its last pixels unused)."""
    size = total // states
    return [(i * size, size) for i in range(states)]


def rgba(colour):
    """#RRGGBBAA -> (#RRGGBB, opacity) for SVG attributes."""
    if colour is None:
        return "none", 1.0
    if len(colour) == 9:
        return colour[:7], int(colour[7:9], 16) / 255.0
    return colour, 1.0


def fill(colour):
    c, a = rgba(colour)
    return f'fill="{c}"' + (f' fill-opacity="{a:.3f}"' if a < 1.0 else "")


def stroke(colour, width=1.0):
    c, a = rgba(colour)
    s = f'stroke="{c}" stroke-width="{width:g}" fill="none" stroke-linecap="round" stroke-linejoin="round"'
    return s + (f' stroke-opacity="{a:.3f}"' if a < 1.0 else "")


def rect(x, y, w, h, colour, r=0.0, border=None, bw=1.0):
    out = ""
    if colour is not None:
        out += f'<rect x="{x:g}" y="{y:g}" width="{w:g}" height="{h:g}" rx="{r:g}" {fill(colour)}/>'
    if border is not None:
        o = bw / 2.0
        out += (f'<rect x="{x + o:g}" y="{y + o:g}" width="{w - bw:g}" height="{h - bw:g}" '
                f'rx="{max(r - o, 0):g}" {stroke(border, bw)}/>')
    return out


def circle(cx, cy, r, colour=None, border=None, bw=1.0):
    out = ""
    if colour is not None:
        out += f'<circle cx="{cx:g}" cy="{cy:g}" r="{r:g}" {fill(colour)}/>'
    if border is not None:
        out += f'<circle cx="{cx:g}" cy="{cy:g}" r="{r - bw / 2:g}" {stroke(border, bw)}/>'
    return out


def path(d, colour, width=1.0):
    return f'<path d="{d}" {stroke(colour, width)}/>'


def solid(d, colour):
    return f'<path d="{d}" {fill(colour)}/>'


# ---- glyphs: drawn around the centre (cx, cy) with a half size u -----------

def g_plus(cx, cy, u, c, w=1.5):
    return path(f"M{cx - u},{cy} H{cx + u} M{cx},{cy - u} V{cy + u}", c, w)


def g_cross(cx, cy, u, c, w=1.5):
    return path(f"M{cx - u},{cy - u} L{cx + u},{cy + u} M{cx + u},{cy - u} L{cx - u},{cy + u}", c, w)


def g_minus(cx, cy, u, c, w=1.2):
    return path(f"M{cx - u},{cy + 0.5} H{cx + u}", c, w)


def g_max(cx, cy, u, c, w=1.2):
    return rect(cx - u, cy - u, 2 * u, 2 * u, None, 0.5, c, w)


def g_restore(cx, cy, u, c, w=1.2):
    s = u * 1.5
    back = path(f"M{cx - u + 3},{cy - u} H{cx + u} V{cy + u - 3}", c, w)
    return back + rect(cx - u, cy - u + 3, s, s, None, 0.5, c, w)


def g_menu(cx, cy, u, c, w=1.4):
    return path(f"M{cx - u},{cy - u * 0.6} H{cx + u} M{cx - u},{cy} H{cx + u} "
                f"M{cx - u},{cy + u * 0.6} H{cx + u}", c, w)


def g_info(cx, cy, u, c, w=1.4):
    return (circle(cx, cy, u, None, c, w) + path(f"M{cx},{cy - u * 0.05} V{cy + u * 0.5}", c, w)
            + circle(cx, cy - u * 0.45, w * 0.6, c))


def g_question(cx, cy, u, c, w=1.4):
    return path(f"M{cx - u * 0.45},{cy - u * 0.35} A{u * 0.45},{u * 0.45} 0 1 1 {cx + u * 0.2},{cy + u * 0.05} "
                f"Q{cx},{cy + u * 0.15} {cx},{cy + u * 0.45}", c, w) + circle(cx, cy + u * 0.85, w * 0.6, c)


def g_chevron(cx, cy, u, c, direction, w=1.5):
    if direction == "down":
        d = f"M{cx - u},{cy - u / 2} L{cx},{cy + u / 2} L{cx + u},{cy - u / 2}"
    elif direction == "up":
        d = f"M{cx - u},{cy + u / 2} L{cx},{cy - u / 2} L{cx + u},{cy + u / 2}"
    elif direction == "left":
        d = f"M{cx + u / 2},{cy - u} L{cx - u / 2},{cy} L{cx + u / 2},{cy + u}"
    else:
        d = f"M{cx - u / 2},{cy - u} L{cx + u / 2},{cy} L{cx - u / 2},{cy + u}"
    return path(d, c, w)


def g_triangle(cx, cy, u, c, direction):
    if direction == "right":
        d = f"M{cx - u / 2},{cy - u} L{cx + u / 2},{cy} L{cx - u / 2},{cy + u} Z"
    else:
        d = f"M{cx - u},{cy - u / 2} L{cx + u},{cy - u / 2} L{cx},{cy + u / 2} Z"
    return solid(d, c)


def g_check(cx, cy, u, c, w=1.6):
    return path(f"M{cx - u},{cy} L{cx - u * 0.3},{cy + u * 0.7} L{cx + u},{cy - u * 0.7}", c, w)


def g_monitor(cx, cy, u, c, w=1.2, screen=None):
    sw, sh = 2 * u, 1.45 * u
    x, y = cx - u, cy - u
    out = rect(x, y, sw, sh, screen, 1, c, w)
    out += path(f"M{cx},{y + sh} V{cy + u - 0.5} M{cx - u * 0.55},{cy + u - 0.5} H{cx + u * 0.55}", c, w)
    return out


def g_fullscreen(cx, cy, u, c, w=1.3):
    k = u * 0.45
    return path(f"M{cx - u},{cy - u + k} V{cy - u} H{cx - u + k} M{cx + u - k},{cy - u} H{cx + u} V{cy - u + k} "
                f"M{cx + u},{cy + u - k} V{cy + u} H{cx + u - k} M{cx - u + k},{cy + u} H{cx - u} V{cy + u - k}", c, w)


def g_alpha(cx, cy, u, c, w=1.3):
    return circle(cx, cy, u, None, c, w) + solid(
        f"M{cx},{cy - u + w / 2} A{u - w / 2},{u - w / 2} 0 0 1 {cx},{cy + u - w / 2} Z", c)


def g_pin(cx, cy, u, c, filled, w=1.3):
    head = f"M{cx - u * 0.5},{cy - u} H{cx + u * 0.5} L{cx + u * 0.35},{cy - u * 0.1} L{cx + u * 0.7},{cy + u * 0.2} " \
           f"H{cx - u * 0.7} L{cx - u * 0.35},{cy - u * 0.1} Z"
    out = solid(head, c) if filled else path(head, c, w)
    return out + path(f"M{cx},{cy + u * 0.2} V{cy + u}", c, w)


def g_sidebar(cx, cy, u, c, open_panel, w=1.3):
    out = rect(cx - u, cy - u * 0.8, 2 * u, 1.6 * u, None, 1, c, w)
    out += path(f"M{cx - u * 0.35},{cy - u * 0.8} V{cy + u * 0.8}", c, w)
    if open_panel:
        out += rect(cx - u, cy - u * 0.8, u * 0.65, 1.6 * u, c, 1)
    return out


def g_gear(cx, cy, u, c, w=1.3):
    out = circle(cx, cy, u * 0.38, None, c, w)
    for k in range(8):
        a = k * math.pi / 4
        out += path(f"M{cx + math.cos(a) * u * 0.6:.2f},{cy + math.sin(a) * u * 0.6:.2f} "
                    f"L{cx + math.cos(a) * u:.2f},{cy + math.sin(a) * u:.2f}", c, w * 1.4)
    return out + circle(cx, cy, u * 0.65, None, c, w)


def g_folder(cx, cy, u, c, w=1.2, body=None):
    d = (f"M{cx - u},{cy - u * 0.7} H{cx - u * 0.2} L{cx},{cy - u * 0.45} H{cx + u} V{cy + u * 0.75} "
         f"H{cx - u} Z")
    return (solid(d, body) if body else "") + path(d, c, w)


# ---- image definitions -----------------------------------------------------

def button_strip(w, h, states, glyph, backs=BACK3, colours=GLYPH3, radius=3, inset=1):
    """A strip of icon-button states with a rounded hover background."""
    out = ""
    for i, (x, cw) in enumerate(cells(w, states)):
        back = backs[i % len(backs)]
        if back:
            out += rect(x + inset, inset, cw - 2 * inset, h - 2 * inset, back, radius)
        out += glyph(x + cw / 2, h / 2, colours[i % len(colours)], i)
    return out


def caption_button(w, h, glyph, close=False):
    backs = (None, RED if close else "#FFFFFF1A", RED_DARK if close else "#FFFFFF0D")
    return button_strip(w, h, 3, glyph, backs=backs, radius=0, inset=0)


def six_state(w, h, glyph):
    """normal, hover, pushdown, then the same three checked."""
    backs = (None, "#FFFFFF1A", "#FFFFFF0D", "#429CD626", "#429CD640", "#429CD633")
    colours = (GLYPH3[0], GLYPH3[1], GLYPH3[2], ACCENT, "#6CB6E6", ACCENT)
    return button_strip(w, h, 6, lambda cx, cy, c, i: glyph(cx, cy, c, i >= 3), backs=backs, colours=colours)


def img_data_null(w, h):
    out = ""
    for i, (x, cw) in enumerate(cells(w, 3)):
        c = ("#5C5C5C", "#7E7E7E", "#4E4E4E")[i]
        cx = x + cw / 2
        out += rect(x + 3, 3, cw - 6, h - 6, ("#FFFFFF08", "#FFFFFF10", "#FFFFFF06")[i], 6, c, 1.2)
        out += g_folder(cx, 42, 22, c, 1.6, body="#FFFFFF08")
        out += circle(cx + 18, 58, 11, BG, c, 1.4) + g_plus(cx + 18, 58, 5, c, 1.6)
        out += path(f"M{cx - 30},{h - 18} H{cx + 30}", c, 1.2)
    return out


def img_bktop_tip(w, h):
    body = h - 8
    d = (f"M4.5,0.5 H{w - 4.5} Q{w - 0.5},0.5 {w - 0.5},4.5 V{body - 4.5} Q{w - 0.5},{body - 0.5} {w - 4.5},{body - 0.5} "
         f"H34 L24,{h - 0.5} L22,{body - 0.5} H4.5 Q0.5,{body - 0.5} 0.5,{body - 4.5} V4.5 Q0.5,0.5 4.5,0.5 Z")
    return f'<path d="{d}" {fill("#2D2D30F2")} stroke="{LINE}" stroke-width="1"/>'


def img_bk_toast(w, h):
    return rect(0, 0, w, h, "#2D2D30F0", 6, "#454545")


def img_toolbar_bk(w, h):
    d = f"M0.5,0 V{h - 6.5} Q0.5,{h - 0.5} 6.5,{h - 0.5} H{w - 6.5} Q{w - 0.5},{h - 0.5} {w - 0.5},{h - 6.5} V0"
    return f'<path d="{d} Z" {fill("#2D2D30E6")}/>' + path(d, "#4A4A4A")


def img_ico_toast(w, h):
    return circle(w / 2, h / 2, 8, ACCENT) + path(f"M{w / 2},{h / 2 - 0.5} V{h / 2 + 4}", "#FFFFFF", 1.8) + \
        circle(w / 2, h / 2 - 3.8, 1.1, "#FFFFFF")


def img_rb_resize(w, h):
    out = ""
    for (x, y) in ((15, 15), (11, 15), (15, 11), (7, 15), (11, 11), (15, 7)):
        out += rect(x, y, 2, 2, "#6A6A6A")
    return out


def img_line(w, h):
    return rect(0, 0, w, h, LINE)


def img_line_dot(w, h):
    return "".join(rect(x, 0, 1, 1, "#5A5A5A") for x in range(0, w, 2))


def logo_mark(x, y, s, back=True, detail=True):
    """The program's mark in a box of size s at (x, y): a screen woven from threads.
    Without detail (small icons) the threads are left out and the strokes thicker."""
    out = ""
    k = s / 256.0
    if back:
        out += (f'<rect x="{x + 8 * k:g}" y="{y + 8 * k:g}" width="{240 * k:g}" height="{240 * k:g}" rx="{52 * k:g}" '
                f'fill="url(#logoGrad)"/>')
    sx, sy, sw, sh = x + 48 * k, y + 62 * k, 160 * k, 108 * k
    if not detail:
        out += rect(sx, sy, sw, sh, "#FFFFFF59", 16 * k, "#FFFFFF", 22 * k)
        out += path(f"M{x + 128 * k:.2f},{sy + sh:.2f} V{y + 198 * k:.2f} "
                    f"M{x + 80 * k:.2f},{y + 200 * k:.2f} H{x + 176 * k:.2f}", "#FFFFFF", 22 * k)
        return out
    out += rect(sx, sy, sw, sh, "#FFFFFF26", 12 * k, "#FFFFFF", 12 * k)
    for j in range(3):
        yy = sy + sh * (j + 1) / 4
        out += path(f"M{sx + 22 * k:.2f},{yy:.2f} H{sx + sw - 22 * k:.2f}", "#FFFFFFB0", 9 * k)
    for j in range(4):
        xx = sx + sw * (j + 1) / 5
        out += path(f"M{xx:.2f},{sy + 20 * k:.2f} V{sy + sh - 20 * k:.2f}", "#FFFFFF66", 6 * k)
    out += path(f"M{x + 128 * k:.2f},{sy + sh + 6 * k:.2f} V{y + 196 * k:.2f} "
                f"M{x + 88 * k:.2f},{y + 198 * k:.2f} H{x + 168 * k:.2f}", "#FFFFFF", 12 * k)
    return out


LOGO_DEFS = ('<defs><linearGradient id="logoGrad" x1="0" y1="0" x2="1" y2="1">'
             f'<stop offset="0" stop-color="{ACCENT}"/><stop offset="1" stop-color="#1658A8"/>'
             '</linearGradient></defs>')


def img_windows_logo(w, h):
    # The empty session area: a large, quiet monitor with the woven screen.
    out = rect(30.5, 20.5, 199, 140, "#FFFFFF06", 10, "#3A3A3A", 3)
    for j in range(3):
        yy = 20 + 140 * (j + 1) / 4
        out += path(f"M60,{yy:.1f} H200", "#343434", 6)
    for j in range(4):
        xx = 30 + 200 * (j + 1) / 5
        out += path(f"M{xx:.1f},45 V135", "#2E2E2E", 4)
    out += path("M130,162 V196 M80,200 H180", "#3A3A3A", 6)
    out += rect(95, 212, 70, 6, "#2C2C2C", 3)
    return out


def img_rdp_disconnect(w, h):
    out = rect(20.5, 8.5, 119, 76, "#FFFFFF06", 6, "#4A4A4A", 2.5)
    out += path("M80,86 V98 M55,101 H105", "#4A4A4A", 3)
    # a broken link in the screen
    out += path("M52,46 H68 M92,46 H108", "#6A6A6A", 3)
    out += path("M68,38 L74,54 M86,38 L92,54", "#D9534F", 3)
    out += circle(128, 20, 11, "#D9534F") + g_cross(128, 20, 4, "#FFFFFF", 2)
    return out


def img_question_tip(w, h):
    return circle(7, 7, 6.5, None, "#909399", 1) + g_question(7, 6.6, 4.6, "#909399", 1.2)


def img_tab_item(w, h):
    out = ""
    for i, (x, cw) in enumerate(cells(w, 3)):
        out += rect(x, 0, cw, h, ("#252526", HOT, "#37373D")[i])
        out += rect(x + cw - 1, 6, 1, h - 12, LINE)
        if i == 2:
            out += rect(x, 0, cw, 2, ACCENT)
    return out


def img_tool_close(w, h):
    return button_strip(w, h, 3, lambda cx, cy, c, i: g_cross(cx, cy, 3.5, "#FFFFFF" if i else "#DDDDDD", 1.5),
                        backs=(None, RED, RED_DARK), radius=3, inset=0)


def img_popup_treesvr(w, h):
    # The button's text starts at its left edge ("  服务器"): the frame is a
    # plain plate, since any mark in front of the text reads as a clipped
    # character.
    out = ""
    for i, (x, cw) in enumerate(cells(w, 3)):
        out += rect(x + 1, 3, cw - 2, h - 6, ("#FFFFFF0A", "#FFFFFF1A", "#429CD633")[i], 3)
    return out


def img_tree_ico(w, h):
    out = g_folder(8, 8.5, 6.5, AMBER, 1.1, body="#D7A13B40")
    out += g_monitor(24, 8, 6.5, "#D0D0D0", 1.1, screen="#429CD640") + circle(29.5, 12.5, 2.6, GREEN, BG, 0.8)
    out += g_monitor(40, 8, 6.5, "#8A8A8A", 1.1)
    # A team source's group: the folder with a badge of two people.
    out += g_folder(56, 8.5, 6.5, AMBER, 1.1, body="#D7A13B40")
    out += circle(59.5, 11.5, 4.2, ACCENT, BG, 0.8)
    out += circle(58.2, 10.6, 1.0, "#FFFFFF") + circle(60.8, 10.6, 1.0, "#FFFFFF")
    out += f'<path d="M56.6,13.6 Q58.2,11.9 59.5,13.6 Q60.8,11.9 62.4,13.6" {stroke("#FFFFFF", 0.8)}/>'
    return out


def img_slider_thumb(w, h):
    out = ""
    for i, (x, cw) in enumerate(cells(w, 4)):
        out += circle(x + cw / 2, h / 2, 5.5, (TEXT, "#FFFFFF", ACCENT, "#5A5A5A")[i], "#1E1E1E80", 1)
    return out


def img_loading(w, h):
    out = ""
    for i, (x, cw) in enumerate(cells(w, 8)):
        cx, cy = x + cw / 2, h / 2
        for k in range(8):
            a = (k - 2) * math.pi / 4
            age = (i - k) % 8
            op = max(0.15, 1.0 - age * 0.12)
            r = 4.2 if age == 0 else 3.4
            out += (f'<circle cx="{cx + math.cos(a) * 22:.2f}" cy="{cy + math.sin(a) * 22:.2f}" r="{r}" '
                    f'fill="{ACCENT}" fill-opacity="{op:.2f}"/>')
    return out


def img_slider_rail(w, h, colour):
    return rect(w / 2 - 2, 0, 4, h, colour, 2)


def img_chrome_tab_close(w, h):
    return button_strip(w, h, 3, lambda cx, cy, c, i: g_cross(cx, cy, 3, c, 1.3),
                        backs=(None, "#FFFFFF26", "#FFFFFF14"), radius=8, inset=3)


# ---- system images ---------------------------------------------------------

def img_msgicon(w, h):
    # index = (MB_ICON flag >> 4) - 1: error, question, warning, information; 4 the program mark
    out = ""
    for i, (x, cw) in enumerate(cells(w, 5)):
        cx, cy = x + cw / 2, h / 2
        if i == 0:
            out += circle(cx, cy, 20, "#D9534F") + g_cross(cx, cy, 7, "#FFFFFF", 3.2)
        elif i == 1:
            out += circle(cx, cy, 20, ACCENT) + g_question(cx, cy - 1, 12, "#FFFFFF", 3.2)
        elif i == 2:
            out += solid(f"M{cx},{cy - 19} L{cx + 21},{cy + 17} H{cx - 21} Z", AMBER)
            out += path(f"M{cx},{cy - 7} V{cy + 5}", "#1E1E1E", 3.4) + circle(cx, cy + 11, 2.1, "#1E1E1E")
        elif i == 3:
            out += circle(cx, cy, 20, ACCENT) + path(f"M{cx},{cy - 3} V{cy + 11}", "#FFFFFF", 3.6) + \
                circle(cx, cy - 10, 2.4, "#FFFFFF")
        else:
            out += logo_mark(cx - 22, cy - 22, 44)
    return out


def check_box_strip(w, h, radio):
    out = ""
    for i, (x, cw) in enumerate(cells(w, 8)):
        checked, kind = i >= 4, i % 4           # normal, hover, pushed, disabled
        border = ("#6A6A6A", ACCENT, ACCENT, "#444444")[kind]
        back = (BG, HOT, "#333333", "#252526")[kind]
        if checked:
            back = ("#3B8ED0", "#4FA6E0", "#2F7BB8", "#3A4A58")[kind]
            border = back
        cx, cy = x + cw / 2, h / 2
        mark = "#FFFFFF" if kind != 3 else "#8A8A8A"
        if radio:
            out += circle(cx, cy, 6.5, back, border, 1)
            if checked:
                out += circle(cx, cy, 2.6, mark)
        else:
            out += rect(cx - 6.5, cy - 6.5, 13, 13, back, 2, border, 1)
            if checked:
                out += g_check(cx, cy + 0.3, 3.8, mark, 1.6)
    return out


def img_focus(w, h, radio):
    dash = 'stroke-dasharray="1,1"'
    if radio:
        return f'<circle cx="8.5" cy="8.5" r="7.5" fill="none" stroke="{ACCENT}" stroke-width="1" {dash}/>'
    return f'<rect x="0.5" y="0.5" width="16" height="16" fill="none" stroke="{ACCENT}" stroke-width="1" {dash}/>'


def img_scrollbar(w, h):
    # five columns (normal, hover, pushed, disabled, inactive); upper half thumb, lower half rail
    out = ""
    half = h // 2
    for i, (x, cw) in enumerate(cells(w, 5)):
        out += rect(x + cw / 2 - 4, 1, 8, half - 2, ("#4A4A4A", "#5E5E5E", "#737373", "#333333", "#444444")[i], 4)
        out += rect(x, half, cw, h - half, ("#1E1E1E", "#232323", "#232323", "#1E1E1E", "#1E1E1E")[i])
    return out


def img_sys_border(w, h):
    out = ""
    for i, (x, cw) in enumerate(cells(w, 2)):
        out += rect(x, 0, cw, h, "#1A1A1A", 2, (LINE, ACCENT)[i])
    return out


def img_dropbtn(w, h):
    return button_strip(w, h, 3, lambda cx, cy, c, i: g_chevron(cx, cy, 3.5, c, "down", 1.4),
                        backs=(None, None, None))


def img_tree_toggle(w, h):
    out = ""
    for i, (x, cw) in enumerate(cells(w, 6)):
        c = (DIM, TEXT, "#FFFFFF")[i % 3]
        out += g_triangle(x + cw / 2, h / 2, 4, c, "down" if i >= 3 else "right")
    return out


def img_tree_checkbox(w, h):
    out = ""
    for i, (x, cw) in enumerate(cells(w, 9)):
        group, kind = i // 3, i % 3
        border = ("#6A6A6A", ACCENT, ACCENT)[kind]
        cx, cy = x + cw / 2, h / 2
        if group == 0:
            out += rect(cx - 6.5, cy - 6.5, 13, 13, (BG, HOT, "#333333")[kind], 2, border)
        elif group == 1:
            out += rect(cx - 6.5, cy - 6.5, 13, 13, ("#3B8ED0", "#4FA6E0", "#2F7BB8")[kind], 2)
            out += g_check(cx, cy + 0.3, 3.8, "#FFFFFF", 1.6)
        else:
            out += rect(cx - 6.5, cy - 6.5, 13, 13, (BG, HOT, "#333333")[kind], 2, border)
            out += rect(cx - 3.5, cy - 3.5, 7, 7, ACCENT, 1)
    return out


def img_tree_lines(w, h):
    # 0 │  1 ├  2 └  3 ┌  4 ─  5 ┬  6 end dot  7 ┤  8 ┘  9 none
    dash = 'stroke-dasharray="1,1"'
    out = ""
    for i, (x, cw) in enumerate(cells(w, 10)):
        cx, cy = x + cw // 2 + 0.5, h // 2 + 0.5
        segs = {0: [("v", 0, h)], 1: [("v", 0, h), ("h", cx, x + cw)], 2: [("v", 0, cy), ("h", cx, x + cw)],
                3: [("v", cy, h), ("h", cx, x + cw)], 4: [("h", x, x + cw)], 5: [("h", x, x + cw), ("v", cy, h)],
                6: [], 7: [("v", 0, h), ("h", x, cx)], 8: [("v", 0, cy), ("h", x, cx)], 9: []}[i]
        for kind, a, b in segs:
            d = f"M{cx},{a} V{b}" if kind == "v" else f"M{a},{cy} H{b}"
            out += f'<path d="{d}" stroke="#5A5A5A" stroke-width="1" fill="none" {dash}/>'
        if i == 6:
            out += circle(cx, cy, 1.5, "#5A5A5A")
    return out


def img_tab_page(w, h):
    out = ""
    for i, (x, cw) in enumerate(cells(w, 3)):
        out += rect(x, 0, cw, h, ("#252526", HOT, "#37373D")[i], 0, LINE)
        if i == 2:
            out += rect(x, 0, cw, 2, ACCENT)
    return out


def img_header(w, h):
    out = ""
    for i, (x, cw) in enumerate(cells(w, 4)):
        out += rect(x, 0, cw, h, ("#252526", HOT, "#333333", "#202020")[i])
        out += rect(x + cw - 1, 4, 1, h - 8, LINE) + rect(x, h - 1, cw, 1, LINE)
    return out


def img_split(w, h):
    out = rect(0, 0, w, h, BG)
    cx, cy = w / 2, h / 2
    for k in (-6, 0, 6):
        if w < h:
            out += rect(cx - 1, cy + k - 1, 2, 2, "#4A4A4A")
        else:
            out += rect(cx + k - 1, cy - 1, 2, 2, "#4A4A4A")
    return out


def img_prog(w, h, bar):
    return rect(0, 0, w, h, ACCENT if bar else "#2D2D2D", min(w, h) / 2 - 2, None if bar else LINE)


def img_sys_slider_thumb(w, h):
    out = ""
    for i, (x, cw) in enumerate(cells(w, 4)):
        out += circle(x + cw / 2, h / 2, 7.5, (TEXT, "#FFFFFF", ACCENT, "#5A5A5A")[i], "#00000060", 1)
    return out


def img_btn_def(w, h):
    out = ""
    for i, (x, cw) in enumerate(cells(w, 3)):
        out += rect(x, 0, cw, h, ("#333337", "#3E3E42", "#2A4A66")[i], 3, ("#4A4A4A", ACCENT, ACCENT)[i])
    return out


def img_menu_check(w, h):
    return button_strip(w, h, 3, lambda cx, cy, c, i: g_check(cx, cy, 4, (TEXT, "#FFFFFF", "#6A6A6A")[i], 1.5),
                        backs=(None,))


def img_menu_arrow(w, h):
    return button_strip(w, h, 2, lambda cx, cy, c, i: g_chevron(cx, cy, 3.5, (TEXT, "#FFFFFF")[i], "right", 1.4),
                        backs=(None,))


def img_menu_sep(w, h):
    return rect(26, 0, w - 26, h, LINE)


def img_menu_border(w, h):
    return rect(0, 0, w, h, PANEL, 0, "#454545")


def img_menu_skin(w, h):
    out = ""
    for i, (x, cw) in enumerate(cells(w, 2)):
        out += rect(x, 0, cw, h, PANEL)
        if i == 1:
            out += rect(x + 2, 1, cw - 4, h - 2, LINE, 2)
    return out


def img_sys_icons(w, h):
    # 0 undo 1 redo 2 delete 3 cut 4 copy 5 paste 6 select all 7 find 8 info 9 warning 10 folder 11 settings
    c = TEXT
    out = ""
    for i, (x, cw) in enumerate(cells(w, 12)):
        cx, cy = x + 8, 8
        if i == 0:
            out += path(f"M{cx - 4},{cy - 2} H{cx + 2} A3.5,3.5 0 0 1 {cx + 2},{cy + 5} H{cx - 2}", c, 1.3)
            out += path(f"M{cx - 2},{cy - 4.5} L{cx - 4.5},{cy - 2} L{cx - 2},{cy + 0.5}", c, 1.3)
        elif i == 1:
            out += path(f"M{cx + 4},{cy - 2} H{cx - 2} A3.5,3.5 0 0 0 {cx - 2},{cy + 5} H{cx + 2}", c, 1.3)
            out += path(f"M{cx + 2},{cy - 4.5} L{cx + 4.5},{cy - 2} L{cx + 2},{cy + 0.5}", c, 1.3)
        elif i == 2:
            out += g_cross(cx, cy, 4, "#E06C6C", 1.6)
        elif i == 3:
            out += circle(cx - 3, cy + 4, 2.2, None, c, 1.2) + circle(cx + 3, cy + 4, 2.2, None, c, 1.2)
            out += path(f"M{cx - 2},{cy + 2.3} L{cx + 3},{cy - 6} M{cx + 2},{cy + 2.3} L{cx - 3},{cy - 6}", c, 1.2)
        elif i == 4:
            out += rect(cx - 5, cy - 6, 8, 9, None, 1, c, 1.1) + rect(cx - 2, cy - 3, 8, 9, "#1E1E1E", 1, c, 1.1)
        elif i == 5:
            out += rect(cx - 5.5, cy - 5, 11, 12, None, 1.5, c, 1.1) + rect(cx - 2.5, cy - 6.5, 5, 3, c, 1)
            out += path(f"M{cx - 3},{cy + 1} H{cx + 3} M{cx - 3},{cy + 4} H{cx + 1}", c, 1)
        elif i == 6:
            out += f'<rect x="{cx - 6.5}" y="{cy - 6.5}" width="13" height="13" fill="none" stroke="{c}" ' \
                   f'stroke-dasharray="2,1.5"/>' + rect(cx - 3.5, cy - 3.5, 7, 7, ACCENT, 1)
        elif i == 7:
            out += circle(cx - 1, cy - 1, 4.5, None, c, 1.3) + path(f"M{cx + 2.2},{cy + 2.2} L{cx + 6},{cy + 6}", c, 1.6)
        elif i == 8:
            out += g_info(cx, cy, 6.5, ACCENT, 1.3)
        elif i == 9:
            out += solid(f"M{cx},{cy - 6.5} L{cx + 7},{cy + 6} H{cx - 7} Z", AMBER)
            out += path(f"M{cx},{cy - 2} V{cy + 2}", "#1E1E1E", 1.4) + circle(cx, cy + 4, 0.8, "#1E1E1E")
        elif i == 10:
            out += g_folder(cx, cy, 6.5, AMBER, 1.1, body="#D7A13B40")
        else:
            out += g_gear(cx, cy, 6.5, c, 1)
    return out


def img_wnd_bkgnd(w, h):
    return rect(0, 0, w, h, "#000000")


def img_spin(w, h, up):
    out = ""
    for i, (y, ch) in enumerate(cells(h, 3)):
        if i:
            out += rect(0, y, w, ch, ("#FFFFFF1A", "#FFFFFF0D")[i - 1])
        out += g_chevron(w / 2, y + ch / 2, 3.5, GLYPH3[i], "up" if up else "down", 1.4)
    return out


def img_switch(w, h):
    out = ""
    for i, (x, cw) in enumerate(cells(w, 8)):
        on, kind = i >= 4, i % 4
        track = ("#4A4A4A", "#5A5A5A", "#3A3A3A", "#2D2D2D")[kind]
        if on:
            track = ("#3B8ED0", "#4FA6E0", "#2F7BB8", "#2F4254")[kind]
        knob = "#FFFFFF" if kind != 3 else "#8A8A8A"
        out += rect(x + 1, 1, cw - 2, h - 2, track, (h - 2) / 2)
        kx = x + cw - 1 - (h - 2) / 2 if on else x + 1 + (h - 2) / 2
        out += circle(kx, h / 2, (h - 2) / 2 - 2, knob)
    return out


def img_switch_bg(w, h):
    return rect(0.5, 0.5, w - 1, h - 1, "#2D2D2D", (h - 1) / 2, LINE)


def img_border_bk(w, h):
    return rect(0, 0, w, h, BG, 0, LINE)


# (type, name, width, height, states, vertical, draw)
IMAGES = [
    ("IMG", "PNG_DATA_NULL", 420, 99, 3, False, img_data_null),
    ("IMG", "PNG_BKTOP_TIP", 286, 54, 1, False, img_bktop_tip),
    ("IMG", "PNG_BK_TOAST", 50, 50, 1, False, img_bk_toast),
    ("IMG", "PNG_TOOLBAR_BK", 50, 25, 1, False, img_toolbar_bk),
    ("IMG", "PNG_ICO_TOAST", 18, 22, 1, False, img_ico_toast),
    ("IMG", "PNG_RB_RESIZE", 20, 20, 1, False, img_rb_resize),
    ("IMG", "PNG_LINE", 10, 1, 1, False, img_line),
    ("IMG", "PNG_LINE_DOT", 9, 1, 1, False, img_line_dot),
    ("IMG", "PNG_WINDOWS_LOGO", 260, 235, 1, False, img_windows_logo),
    ("IMG", "PNG_RDP_DISCONNECT", 160, 110, 1, False, img_rdp_disconnect),
    ("IMG", "PNG_QUESTION_TIP", 14, 14, 1, False, img_question_tip),
    ("IMG", "PNG_TAB_ITEM", 78, 28, 3, False, img_tab_item),
    ("IMG", "PNG_TOOL_CLOSE", 54, 18, 3, False, img_tool_close),
    ("IMG", "PNG_POPUP_TREESVR", 84, 28, 3, False, img_popup_treesvr),
    ("IMG", "PNG_TREE_ICO", 64, 16, 4, False, img_tree_ico),
    ("IMG", "PNG_TITLE_ADD", 60, 20, 3, False,
     lambda w, h: button_strip(w, h, 3, lambda cx, cy, c, i: g_plus(cx, cy, 5, c, 1.5))),
    ("IMG", "PNG_TITLE_CLOSE", 60, 20, 3, False,
     lambda w, h: button_strip(w, h, 3, lambda cx, cy, c, i: g_cross(cx, cy, 4, c, 1.4),
                               backs=(None, RED, RED_DARK))),
    ("IMG", "PNG_TITLE_FULL", 84, 28, 3, False,
     lambda w, h: button_strip(w, h, 3, lambda cx, cy, c, i: g_fullscreen(cx, cy, 6, c))),
    ("IMG", "PNG_TITLE_ALPHA", 60, 20, 3, False,
     lambda w, h: button_strip(w, h, 3, lambda cx, cy, c, i: g_alpha(cx, cy, 5.5, c))),
    ("IMG", "PNG_FULL_RESTORE", 84, 28, 3, False,
     lambda w, h: button_strip(w, h, 3, lambda cx, cy, c, i: g_restore(cx, cy, 5, c), radius=0, inset=0)),
    ("IMG", "PNG_FULL_CLOSE", 84, 28, 3, False,
     lambda w, h: button_strip(w, h, 3, lambda cx, cy, c, i: g_cross(cx, cy, 5, c, 1.3),
                               backs=(None, RED, RED_DARK), radius=0, inset=0)),
    ("IMG", "PNG_FULL_MIN", 84, 28, 3, False,
     lambda w, h: button_strip(w, h, 3, lambda cx, cy, c, i: g_minus(cx, cy, 5, c), radius=0, inset=0)),
    ("IMG", "PNG_TITLE_MENU", 84, 28, 3, False,
     lambda w, h: button_strip(w, h, 3, lambda cx, cy, c, i: g_menu(cx, cy, 6, c), radius=0, inset=0)),
    ("IMG", "PNG_SLIDER_THUMB", 48, 12, 4, False, img_slider_thumb),
    ("IMG", "PNG_LOADING", 544, 68, 8, False, img_loading),
    ("IMG", "PNG_SLIDER_BK", 12, 60, 1, False, lambda w, h: img_slider_rail(w, h, "#4A4A4A")),
    ("IMG", "PNG_SLIDER_POS", 12, 60, 1, False, lambda w, h: img_slider_rail(w, h, ACCENT)),
    ("IMG", "PNG_CHROME_TAB_CLOSE", 60, 20, 3, False, img_chrome_tab_close),
    ("IMG", "PNG_LEFT_EXPAND", 168, 28, 6, False,
     lambda w, h: six_state(w, h, lambda cx, cy, c, checked: g_sidebar(cx, cy, 7, c, not checked))),
    ("IMG", "PNG_TITLE_EXPAND", 120, 20, 6, False,
     lambda w, h: six_state(w, h, lambda cx, cy, c, checked: g_pin(cx, cy, 5.5, c, checked))),
    ("PNG", "SYS_MSGICON", 241, 49, 5, False, img_msgicon),
    ("PNG", "SYS_CHECKBOX", 128, 17, 8, False, lambda w, h: check_box_strip(w, h, False)),
    ("PNG", "SYS_RADIO", 128, 17, 8, False, lambda w, h: check_box_strip(w, h, True)),
    ("PNG", "SYS_FOCUS_CHECKBOX", 17, 17, 1, False, lambda w, h: img_focus(w, h, False)),
    ("PNG", "SYS_FOCUS_RADIO", 17, 17, 1, False, lambda w, h: img_focus(w, h, True)),
    ("PNG", "SYS_SCROLLBAR", 90, 30, 5, False, img_scrollbar),
    ("PNG", "SYS_BORDER", 53, 27, 2, False, img_sys_border),
    ("PNG", "SYS_DROPBTN", 49, 17, 3, False, img_dropbtn),
    ("PNG", "SYS_TREE_TOGGLE", 103, 18, 6, False, img_tree_toggle),
    ("PNG", "SYS_TREE_CHECKBOX", 145, 16, 9, False, img_tree_checkbox),
    ("PNG", "SYS_TREE_LINES", 180, 22, 10, False, img_tree_lines),
    ("PNG", "SYS_TAB_PAGE", 283, 39, 3, False, img_tab_page),
    ("PNG", "SYS_HEADER", 361, 36, 4, False, img_header),
    ("PNG", "SYS_SPLIT_VERT", 7, 86, 1, False, img_split),
    ("PNG", "SYS_SPLIT_HORZ", 86, 7, 1, False, img_split),
    ("PNG", "SYS_PROG_BKGND", 17, 17, 1, False, lambda w, h: img_prog(w, h, False)),
    ("PNG", "SYS_PROG_BAR", 17, 17, 1, False, lambda w, h: img_prog(w, h, True)),
    ("PNG", "SYS_VERT_PROG_BKGND", 17, 17, 1, False, lambda w, h: img_prog(w, h, False)),
    ("PNG", "SYS_VERT_PROG_BAR", 13, 13, 1, False, lambda w, h: img_prog(w, h, True)),
    ("PNG", "SYS_SLIDER_THUMB", 80, 20, 4, False, img_sys_slider_thumb),
    ("PNG", "SYS_BTN_CLOSE", 135, 33, 3, False, lambda w, h: caption_button(
        w, h, lambda cx, cy, c, i: g_cross(cx, cy, 5, c, 1.2), close=True)),
    ("PNG", "SYS_BTN_SCLOSE", 129, 29, 3, False, lambda w, h: caption_button(
        w, h, lambda cx, cy, c, i: g_cross(cx, cy, 4.5, c, 1.2), close=True)),
    ("PNG", "SYS_BTN_MINIMIZE", 135, 33, 3, False, lambda w, h: caption_button(
        w, h, lambda cx, cy, c, i: g_minus(cx, cy, 5, c))),
    ("PNG", "SYS_BTN_MAXIMIZE", 135, 33, 3, False, lambda w, h: caption_button(
        w, h, lambda cx, cy, c, i: g_max(cx, cy, 5, c))),
    ("PNG", "SYS_BTN_RESTORE", 135, 33, 3, False, lambda w, h: caption_button(
        w, h, lambda cx, cy, c, i: g_restore(cx, cy, 5, c))),
    ("PNG", "SYS_BTN_SET", 91, 31, 3, False, lambda w, h: caption_button(
        w, h, lambda cx, cy, c, i: g_gear(cx, cy, 6.5, c, 1))),
    ("PNG", "SYS_BTN_ABOUT", 135, 33, 3, False, lambda w, h: caption_button(
        w, h, lambda cx, cy, c, i: g_info(cx, cy, 6.5, c, 1.2))),
    ("PNG", "SYS_BTN_DEF", 60, 20, 3, False, img_btn_def),
    ("PNG", "SYS_MENU_CHECK", 49, 17, 3, False, img_menu_check),
    ("PNG", "SYS_MENU_ARROW", 33, 17, 2, False, img_menu_arrow),
    ("PNG", "SYS_MENU_SEP", 50, 1, 1, False, img_menu_sep),
    ("PNG", "SYS_MENU_BORDER", 27, 27, 1, False, img_menu_border),
    ("PNG", "SYS_MENU_SKIN", 200, 26, 2, False, img_menu_skin),
    ("PNG", "SYS_ICONS", 192, 16, 12, False, img_sys_icons),
    ("PNG", "SYS_WND_BKGND", 20, 20, 1, False, img_wnd_bkgnd),
    ("PNG", "SYS_BTN_PREV", 49, 16, 3, False, lambda w, h: button_strip(
        w, h, 3, lambda cx, cy, c, i: g_chevron(cx, cy, 3.5, c, "left", 1.4))),
    ("PNG", "SYS_BTN_NEXT", 49, 17, 3, False, lambda w, h: button_strip(
        w, h, 3, lambda cx, cy, c, i: g_chevron(cx, cy, 3.5, c, "right", 1.4))),
    ("PNG", "SYS_SPIN_UP", 17, 48, 3, True, lambda w, h: img_spin(w, h, True)),
    ("PNG", "SYS_SPIN_DOWN", 17, 48, 3, True, lambda w, h: img_spin(w, h, False)),
    ("PNG", "SYS_SWITCH", 304, 19, 8, False, img_switch),
    ("PNG", "SYS_SWITCH_BG", 60, 19, 1, False, img_switch_bg),
    ("PNG", "SYS_BORDER_BK", 20, 20, 1, False, img_border_bk),
]


def svg_document(w, h, body, defs=""):
    return (f'<?xml version="1.0" encoding="UTF-8"?>\n'
            f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" viewBox="0 0 {w} {h}" '
            f'shape-rendering="geometricPrecision">{defs}{body}</svg>\n')


def write(path_name, text):
    os.makedirs(os.path.dirname(path_name), exist_ok=True)
    with open(path_name, "w", encoding="utf-8") as f:
        f.write(text)


def render(svg, png, w, h):
    os.makedirs(os.path.dirname(png), exist_ok=True)
    subprocess.run(["rsvg-convert", "-w", str(w), "-h", str(h), "-o", png, svg], check=True)


def main(argv):
    svg_only = "--svg-only" in argv
    if not svg_only and shutil.which("rsvg-convert") is None:
        sys.exit("make_images.py: rsvg-convert not found (install librsvg2-bin)")
    manifest = []
    for kind, name, w, h, states, vertical, draw in IMAGES:
        svg = os.path.join(SVG_DIR, kind, name + ".svg")
        defs = LOGO_DEFS if name == "SYS_MSGICON" else ""
        write(svg, svg_document(w, h, draw(w, h), defs))
        manifest.append(f"{kind}:{name} {w}x{h} states={states}{' vertical' if vertical else ''}")
        if not svg_only:
            render(svg, os.path.join(PNG_DIR, kind, name + ".png"), w, h)
            render(svg, os.path.join(PNG_DIR, kind, name + "@2x.png"), 2 * w, 2 * h)
    logo = os.path.join(ICON_DIR, "logo.svg")
    write(logo, svg_document(256, 256, logo_mark(0, 0, 256), LOGO_DEFS))
    # Below 32 pixels the threads of the screen would only blur it.
    small = os.path.join(ICON_DIR, "logo_small.svg")
    write(small, svg_document(256, 256, logo_mark(0, 0, 256, detail=False), LOGO_DEFS))
    if not svg_only:
        for size in ICON_SIZES:
            render(small if size < 32 else logo, os.path.join(ICON_DIR, f"logo_{size}.png"), size, size)
            render(small if size < 16 else logo, os.path.join(ICON_DIR, f"logo_{size}@2x.png"), 2 * size, 2 * size)
    write(os.path.join(ROOT, "images", "manifest.txt"),
          "# generated by tools/make_images.py: resource size states\n" + "\n".join(manifest) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
