// Software drawing into the display's 32-bit framebuffer: anti-aliased rounded
// rectangles, borders, outlines, shadows, ring arcs, thick lines, text masks and
// rotated bars, each clipped to the context's clip area. Coverage comes from
// distances to the shape's edge measured at pixel centres.

#include "Internal.hpp"

#include <algorithm>
#include <cmath>

namespace Toolkit {

namespace {

// Pixels kept on each side of a row's span worked out for a line.
constexpr float kRowMargin = 0.5f;

inline uint32_t rgbOf(lv_color_t c)
{
    // Packs the colour as 0xRRGGBB with the alpha byte left at zero, the layout that blend() and
    // the framebuffer expect.
    return (uint32_t(c.red) << 16) | (uint32_t(c.green) << 8) | c.blue;
}

// Source-over blend of an opaque colour onto a framebuffer pixel, always writing an opaque result
// (alpha byte 0xFF).
inline void blend(uint32_t& dst, uint32_t rgb, uint32_t alpha)
{
    // Alpha 0 leaves the pixel untouched and 255 or more replaces it, so the common cases skip the
    // arithmetic.
    if (alpha == 0) {
        return;
    }
    if (alpha >= 255) {
        dst = 0xFF000000u | rgb;
        return;
    }
    uint32_t inv = 255 - alpha;
    // Red and blue are blended together in one multiply because their 8-bit lanes are 16 bits
    // apart; each lane's product stays below 65536 plus the 0x80 rounding term, so nothing carries
    // into the green lane. The >>8 divides by 256 as an approximation of 255.
    uint32_t rb = ((rgb & 0xFF00FFu) * alpha + (dst & 0xFF00FFu) * inv + 0x800080u) >> 8;
    uint32_t g = ((rgb & 0x00FF00u) * alpha + (dst & 0x00FF00u) * inv + 0x008000u) >> 8;
    dst = 0xFF000000u | (rb & 0xFF00FFu) | (g & 0x00FF00u);
}

inline float clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// Rounded box in float pixel space: centre, half extents and corner radius, with edges on pixel
// boundaries (x2 + 1 is the right edge).
struct Box {
    float cx, cy, hw, hh, r;
};

Box boxOf(const lv_area_t& a, int32_t radius)
{
    float w = float(areaWidth(a));
    float h = float(areaHeight(a));
    // The radius is clamped through effectiveRadius, so hw - r and hh - r are never negative in
    // boxDistance.
    return Box{a.x1 + w / 2.0f, a.y1 + h / 2.0f, w / 2.0f, h / 2.0f, float(effectiveRadius(a, radius))};
}

// Signed distance from a point to the rounded box (negative inside).
inline float boxDistance(const Box& b, float px, float py)
{
    // qx and qy are the distances past the straight part of each axis; positive values on both
    // axes mean the point lies in a corner region.
    float qx = std::fabs(px - b.cx) - (b.hw - b.r);
    float qy = std::fabs(py - b.cy) - (b.hh - b.r);
    float ox = std::max(qx, 0.0f);
    float oy = std::max(qy, 0.0f);
    // The length of the outside part gives the distance to the corner circle. The min(max(qx, qy),
    // 0) term supplies the negative depth for interior points. Subtracting r turns the inner box
    // back into the rounded one.
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - b.r;
}

// Only clips horizontally; callers pass a row y already inside the clip area. x2 is inclusive.
void fillSpan(DrawContext& ctx, int32_t y, int32_t x1, int32_t x2, uint32_t rgb, uint32_t alpha)
{
    x1 = std::max(x1, ctx.clip.x1);
    x2 = std::min(x2, ctx.clip.x2);
    if (x1 > x2) {
        return;
    }
    uint32_t* row = ctx.buf + size_t(y) * ctx.stride;
    if (alpha >= 255) {
        // Fully opaque spans are written directly rather than blended pixel by pixel.
        std::fill(row + x1, row + x2 + 1, 0xFF000000u | rgb);
        return;
    }
    for (int32_t x = x1; x <= x2; ++x) {
        blend(row[x], rgb, alpha);
    }
}

// Blends every pixel of the clipped box where the coverage function says the
// shape is; `narrow(py, x1, x2)` may narrow a row (of pixel centres at py) to
// the columns outside of which the shape has no coverage.
template <typename Narrow, typename Coverage>
void rasterizeRows(DrawContext& ctx, const lv_area_t& bounds, uint32_t rgb, lv_opa_t opa, Narrow narrow,
                   Coverage coverage)
{
    lv_area_t a;
    if (!intersect(bounds, ctx.clip, a)) {
        return;
    }
    for (int32_t y = a.y1; y <= a.y2; ++y) {
        uint32_t* row = ctx.buf + size_t(y) * ctx.stride;
        int32_t x1 = a.x1;
        int32_t x2 = a.x2;
        // Rows are sampled at pixel centres, hence the half-pixel offset on y and x.
        narrow(y + 0.5f, x1, x2);
        for (int32_t x = x1; x <= x2; ++x) {
            float c = coverage(x + 0.5f, y + 0.5f);
            if (c <= 0.0f) {
                continue;
            }
            // Coverage in 0..1 scales the opacity, rounded to the nearest level; a coverage of 1
            // with opa 255 reaches blend's direct-write case.
            blend(row[x], rgb, uint32_t(c * opa + 0.5f));
        }
    }
}

template <typename Coverage>
void rasterize(DrawContext& ctx, const lv_area_t& bounds, uint32_t rgb, lv_opa_t opa, Coverage coverage)
{
    // The no-op narrowing lambda makes every row scan the full clipped bounds.
    rasterizeRows(
        ctx, bounds, rgb, opa, [](float, int32_t&, int32_t&) {}, coverage);
}

} // namespace

// Rounded product of two opacities on the 0..255 scale, e.g. 128 and 255 give (32640 + 127) / 255
// = 128, and 255 and 255 give 255.
lv_opa_t mixOpa(lv_opa_t a, lv_opa_t b)
{
    return static_cast<lv_opa_t>((uint32_t(a) * b + 127) / 255);
}

bool intersect(const lv_area_t& a, const lv_area_t& b, lv_area_t& out)
{
    out.x1 = std::max(a.x1, b.x1);
    out.y1 = std::max(a.y1, b.y1);
    out.x2 = std::min(a.x2, b.x2);
    out.y2 = std::min(a.y2, b.y2);
    // Areas are inclusive on both ends, so a one-pixel overlap has x1 == x2 and still counts.
    return out.x1 <= out.x2 && out.y1 <= out.y2;
}

int32_t effectiveRadius(const lv_area_t& a, int32_t radius)
{
    int32_t shortSide = std::min(areaWidth(a), areaHeight(a));
    // Caps the radius at half the shorter side and floors it at 0, e.g. a 10x4 area with radius
    // 100 gets 2, and a negative radius gets 0.
    return std::max(0, std::min(radius, shortSide / 2));
}

void fillRoundRect(DrawContext& ctx, const lv_area_t& a, int32_t radius, lv_color_t color, lv_opa_t opa)
{
    // The context's opacity is folded in first; 0 or 1 after mixing is treated as invisible.
    opa = mixOpa(opa, ctx.opa);
    if (opa <= 1 || a.x2 < a.x1 || a.y2 < a.y1) {
        return;
    }
    lv_area_t c;
    if (!intersect(a, ctx.clip, c)) {
        return;
    }
    uint32_t rgb = rgbOf(color);
    int32_t r = effectiveRadius(a, radius);
    Box b = boxOf(a, radius);
    for (int32_t y = c.y1; y <= c.y2; ++y) {
        // Rows outside the corner bands are full-width solid spans with no per-pixel distance
        // work.
        if (y >= a.y1 + r && y <= a.y2 - r) {
            fillSpan(ctx, y, c.x1, c.x2, rgb, opa);
            continue;
        }
        // A corner row: anti-alias the two ends, fill the middle.
        float cyCorner = y < a.y1 + r ? a.y1 + float(r) : a.y2 + 1 - float(r);
        float dy = std::fabs(y + 0.5f - cyCorner);
        // inner is the half chord of the circle shrunk by half a pixel, so pixels whose centres
        // fall within it are fully covered; e.g. r = 4 on the top row gives dy = 3.5, not below
        // 3.5, so inner = 0.
        float inner = r - 0.5f > dy ? std::sqrt((r - 0.5f) * (r - 0.5f) - dy * dy) : 0.0f;
        // solidL..solidR are the fully covered columns of this row; the pixels to either side come
        // from the signed distance, with coverage 0.5 - d.
        int32_t solidL = int32_t(std::ceil(a.x1 + r - inner - 0.5f));
        int32_t solidR = int32_t(std::floor(a.x2 + 1 - r + inner - 0.5f));
        uint32_t* row = ctx.buf + size_t(y) * ctx.stride;
        for (int32_t x = std::max(c.x1, a.x1); x < std::min(solidL, c.x2 + 1); ++x) {
            blend(row[x], rgb, uint32_t(clamp01(0.5f - boxDistance(b, x + 0.5f, y + 0.5f)) * opa + 0.5f));
        }
        if (solidL <= solidR) {
            fillSpan(ctx, y, std::max(solidL, c.x1), std::min(solidR, c.x2), rgb, opa);
        }
        for (int32_t x = std::max(solidR + 1, c.x1); x <= std::min(a.x2, c.x2); ++x) {
            blend(row[x], rgb, uint32_t(clamp01(0.5f - boxDistance(b, x + 0.5f, y + 0.5f)) * opa + 0.5f));
        }
    }
}

// Draws a border of the given width inward from the area's outer edge.
void strokeRoundRect(DrawContext& ctx, const lv_area_t& a, int32_t radius, int32_t width, lv_color_t color,
                     lv_opa_t opa, lv_border_side_t sides)
{
    opa = mixOpa(opa, ctx.opa);
    if (width <= 0 || opa <= 1 || sides == LV_BORDER_SIDE_NONE) {
        return;
    }
    uint32_t rgb = rgbOf(color);
    // Anything short of all four sides skips the rounded path and ignores the radius.
    if ((sides & LV_BORDER_SIDE_FULL) != LV_BORDER_SIDE_FULL) {
        // Partial borders are drawn as straight bands.
        DrawContext flat = ctx;
        // opa already includes ctx.opa, so the copy uses full context opacity to avoid applying it
        // twice.
        flat.opa = LV_OPA_COVER;
        auto band = [&](lv_area_t r) {
            fillRoundRect(flat, r, 0, color, opa);
        };
        if (sides & LV_BORDER_SIDE_TOP) {
            band({a.x1, a.y1, a.x2, a.y1 + width - 1});
        }
        if (sides & LV_BORDER_SIDE_BOTTOM) {
            band({a.x1, a.y2 - width + 1, a.x2, a.y2});
        }
        if (sides & LV_BORDER_SIDE_LEFT) {
            band({a.x1, a.y1, a.x1 + width - 1, a.y2});
        }
        if (sides & LV_BORDER_SIDE_RIGHT) {
            band({a.x2 - width + 1, a.y1, a.x2, a.y2});
        }
        return;
    }
    Box b = boxOf(a, radius);
    int32_t r = effectiveRadius(a, radius);
    float w = float(width);
    lv_area_t c;
    if (!intersect(a, ctx.clip, c)) {
        return;
    }
    // Outside the top and bottom bands, only pixels within this many columns of the left or right
    // edge can lie in the stroke.
    int32_t edge = std::max(r, width) + 1;
    for (int32_t y = c.y1; y <= c.y2; ++y) {
        uint32_t* row = ctx.buf + size_t(y) * ctx.stride;
        bool nearTopBottom = y < a.y1 + edge || y > a.y2 - edge;
        auto plot = [&](int32_t x) {
            float d = boxDistance(b, x + 0.5f, y + 0.5f);
            // Coverage inside the outer edge minus coverage inside the inner edge, which sits w
            // pixels deeper; the difference is the stroke ring.
            float cov = clamp01(0.5f - d) - clamp01(0.5f - (d + w));
            if (cov > 0.0f) {
                blend(row[x], rgb, uint32_t(cov * opa + 0.5f));
            }
        };
        if (nearTopBottom) {
            for (int32_t x = c.x1; x <= c.x2; ++x) {
                plot(x);
            }
        } else {
            for (int32_t x = c.x1; x <= std::min(c.x2, a.x1 + edge); ++x) {
                plot(x);
            }
            // The right run starts past the left run's last column, so a narrow area never blends
            // a pixel twice.
            for (int32_t x = std::max(c.x1, std::max(a.x2 - edge, a.x1 + edge + 1)); x <= c.x2; ++x) {
                plot(x);
            }
        }
    }
}

// Soft shadow around the box, fading over width pixels centred on the box edge.
void drawShadow(DrawContext& ctx, const lv_area_t& a, int32_t radius, int32_t width, lv_color_t color, lv_opa_t opa)
{
    opa = mixOpa(opa, ctx.opa);
    if (width <= 0 || opa <= 1) {
        return;
    }
    Box b = boxOf(a, radius);
    float half = width / 2.0f;
    // The bounds reach width pixels past each side, which covers the whole fade as it ends half a
    // width outside.
    lv_area_t bounds{a.x1 - width, a.y1 - width, a.x2 + width, a.y2 + width};
    rasterize(ctx, bounds, rgbOf(color), opa, [&](float px, float py) {
        float d = boxDistance(b, px, py);
        // Coverage falls off quadratically from 1 at half a width inside the edge to 0 at half a
        // width outside; e.g. width 10 on the edge itself gives 0.5 squared = 0.25.
        return clamp01((half - d) / float(width)) * clamp01((half - d) / float(width));
    });
}

void drawArc(DrawContext& ctx, float cx, float cy, float radius, int32_t width, float startDeg, float endDeg,
             lv_color_t color, lv_opa_t opa, bool rounded)
{
    opa = mixOpa(opa, ctx.opa);
    if (width <= 0 || radius <= 0 || opa <= 1) {
        return;
    }
    // An end before the start wraps forward, e.g. start 300 and end 60 give a span of 120.
    float span = endDeg - startDeg;
    while (span < 0) {
        span += 360.0f;
    }
    // Ends that differ by a whole number of turns, e.g. 0 and -360, reduce to 0 and are treated as
    // a full circle; equal ends draw nothing.
    if (span == 0.0f && endDeg != startDeg) {
        span = 360.0f;
    }
    if (span == 0.0f) {
        return;
    }
    bool full = span >= 360.0f;
    float start = std::fmod(startDeg, 360.0f);
    if (start < 0) {
        start += 360.0f;
    }
    float inner = std::max(0.0f, radius - width);
    uint32_t rgb = rgbOf(color);
    // The bounds are the circle's outer square, widened by a pixel for the anti-aliased fringe.
    lv_area_t bounds{int32_t(std::floor(cx - radius - 1)), int32_t(std::floor(cy - radius - 1)),
                     int32_t(std::ceil(cx + radius + 1)), int32_t(std::ceil(cy + radius + 1))};
    lv_area_t c;
    if (!intersect(bounds, ctx.clip, c)) {
        return;
    }
    // Squared radii one pixel beyond each edge bound which rows and columns are worth examining.
    float outerSq = (radius + 1) * (radius + 1);
    float innerSq = inner > 1 ? (inner - 1) * (inner - 1) : 0.0f;
    for (int32_t y = c.y1; y <= c.y2; ++y) {
        float dy = y + 0.5f - cy;
        if (dy * dy > outerSq) {
            continue;
        }
        float xo = std::sqrt(outerSq - dy * dy);
        float xi = dy * dy < innerSq ? std::sqrt(innerSq - dy * dy) : -1.0f;
        int32_t from = std::max(c.x1, int32_t(std::floor(cx - xo)));
        int32_t to = std::min(c.x2, int32_t(std::ceil(cx + xo)));
        uint32_t* row = ctx.buf + size_t(y) * ctx.stride;
        for (int32_t x = from; x <= to; ++x) {
            float dx = x + 0.5f - cx;
            if (xi > 0 && std::fabs(dx) < xi) {
                // Pixels well inside the hole are jumped over to one column before its right side;
                // the loop's ++x then resumes scanning there.
                x = std::max(x, int32_t(std::floor(cx + xi)) - 1);
                continue;
            }
            float d = std::sqrt(dx * dx + dy * dy);
            // Product of coverage inside the outer radius and outside the inner radius, each
            // ramping over one pixel.
            float cov = clamp01(radius - d + 0.5f) * clamp01(d - inner + 0.5f);
            if (cov <= 0.0f) {
                continue;
            }
            if (!full) {
                // Angles come from atan2 with y growing downward, so degrees increase clockwise on
                // screen; the constant converts radians to degrees.
                float ang = std::atan2(dy, dx) * 57.2957795f;
                if (ang < 0) {
                    ang += 360.0f;
                }
                // The angle is taken relative to the normalised start so that arcs crossing 0
                // degrees compare as one range.
                float rel = ang - start;
                if (rel < 0) {
                    rel += 360.0f;
                }
                if (rel > span) {
                    continue;
                }
            }
            blend(row[x], rgb, uint32_t(cov * opa + 0.5f));
        }
    }
    if (rounded && !full) {
        // Caps are discs of the stroke's width centred on the ring's mid radius at each end angle,
        // drawn as zero-length rounded lines.
        float mid = radius - width / 2.0f;
        for (float deg : {startDeg, startDeg + span}) {
            float rad = deg * 0.0174532925f;
            float px = cx + std::cos(rad) * mid;
            float py = cy + std::sin(rad) * mid;
            drawLine(ctx, px, py, px, py, width, color, opa, true);
        }
    }
}

void drawLine(DrawContext& ctx, float x0, float y0, float x1, float y1, int32_t width, lv_color_t color, lv_opa_t opa,
              bool rounded)
{
    opa = mixOpa(opa, ctx.opa);
    if (width <= 0 || opa <= 1) {
        return;
    }
    // Lines run through pixel centres, as integer points name pixels.
    x0 += 0.5f, y0 += 0.5f, x1 += 0.5f, y1 += 0.5f;
    float half = width / 2.0f;
    float dx = x1 - x0;
    float dy = y1 - y0;
    float len2 = dx * dx + dy * dy;
    float len = std::sqrt(len2);
    // The bounds are the endpoints' box grown by half the width plus a pixel.
    lv_area_t bounds{int32_t(std::floor(std::min(x0, x1) - half - 1)), int32_t(std::floor(std::min(y0, y1) - half - 1)),
                     int32_t(std::ceil(std::max(x0, x1) + half + 1)), int32_t(std::ceil(std::max(y0, y1) + half + 1))};
    // A pixel is covered only within half the width and half a pixel of the
    // line through the ends; the margin keeps rounding on the safe side.
    const float reach = (half + 0.5f) * len;
    // Solves |(px - x0) * dy - (py - y0) * dx| = reach for px on this row, giving the two columns
    // between which coverage can be non-zero; horizontal and degenerate lines keep the full row.
    const auto narrow = [&](float py, int32_t& first, int32_t& last) {
        if (dy == 0.0f || len == 0.0f) {
            return;
        }
        float across = (py - y0) * dx;
        float a = x0 + (across - reach) / dy;
        float b = x0 + (across + reach) / dy;
        // Subtracting 0.5 turns a pixel-centre x into a column index; the margin widens the span
        // and the clamp keeps it inside the row's bounds.
        float lo = std::clamp(std::min(a, b) - 0.5f - kRowMargin, float(first), float(last));
        float hi = std::clamp(std::max(a, b) - 0.5f + kRowMargin, float(first), float(last));
        first = int32_t(std::floor(lo));
        last = int32_t(std::ceil(hi));
    };
    DrawContext flat = ctx;
    rasterizeRows(flat, bounds, rgbOf(color), opa, narrow, [&](float px, float py) {
        if (!rounded && len > 0) {
            // Perpendicular distance from the pixel centre to the infinite line through both ends.
            float perp = std::fabs((px - x0) * dy - (py - y0) * dx) / len;
            float across = clamp01(half - perp + 0.5f);
            // Beside the line nothing is covered, whatever the ends give.
            if (across <= 0.0f) {
                return 0.0f;
            }
            // Position along the line in pixels from the start point, used to fade the flat ends
            // over one pixel.
            float along = (((px - x0) * dx + (py - y0) * dy) / len2) * len;
            float ends = clamp01(along + 0.5f) * clamp01(len - along + 0.5f);
            return across * ends;
        }
        // Rounded lines, and any zero-length line, measure the distance to the nearest point of
        // the segment, which gives round caps; a zero-length line becomes a disc.
        float t = len2 > 0 ? ((px - x0) * dx + (py - y0) * dy) / len2 : 0.0f;
        float tc = std::clamp(t, 0.0f, 1.0f);
        float qx = x0 + tc * dx - px;
        float qy = y0 + tc * dy - py;
        float d = std::sqrt(qx * qx + qy * qy);
        return clamp01(half - d + 0.5f);
    });
}

// Blends a w by h 8-bit coverage mask, stored row-major with stride w, at (x, y).
void drawMask(DrawContext& ctx, int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* alpha, lv_color_t color,
              lv_opa_t opa)
{
    opa = mixOpa(opa, ctx.opa);
    if (opa <= 1 || w <= 0 || h <= 0) {
        return;
    }
    lv_area_t c;
    if (!intersect(lv_area_t{x, y, x + w - 1, y + h - 1}, ctx.clip, c)) {
        return;
    }
    uint32_t rgb = rgbOf(color);
    for (int32_t py = c.y1; py <= c.y2; ++py) {
        uint32_t* row = ctx.buf + size_t(py) * ctx.stride;
        // The mask row is chosen from the clipped row, and columns are offset by px - x, so
        // clipping on any side reads the matching mask bytes.
        const uint8_t* src = alpha + size_t(py - y) * w;
        for (int32_t px = c.x1; px <= c.x2; ++px) {
            uint32_t a = src[px - x];
            if (a) {
                // Mask alpha is scaled by opa with rounding; full opacity uses it unchanged.
                blend(row[px], rgb, opa >= 255 ? a : (a * opa + 127) / 255);
            }
        }
    }
}

void drawRotatedRect(DrawContext& ctx, const lv_area_t& a, int32_t radius, float angleDeg, float pivotX, float pivotY,
                     lv_color_t color, lv_opa_t opa)
{
    opa = mixOpa(opa, ctx.opa);
    if (opa <= 1) {
        return;
    }
    Box b = boxOf(a, radius);
    float rad = angleDeg * 0.0174532925f;
    float cs = std::cos(rad);
    float sn = std::sin(rad);
    // Bounds of the turned corners.
    float minX = 1e9f;
    float minY = 1e9f;
    float maxX = -1e9f;
    float maxY = -1e9f;
    // The rectangle's four outer corners (right and bottom edges at x2 + 1 and y2 + 1) are rotated
    // about the pivot to find the turned shape's extent.
    for (float cx : {float(a.x1), float(a.x2 + 1)}) {
        for (float cy : {float(a.y1), float(a.y2 + 1)}) {
            float rx = pivotX + (cx - pivotX) * cs - (cy - pivotY) * sn;
            float ry = pivotY + (cx - pivotX) * sn + (cy - pivotY) * cs;
            minX = std::min(minX, rx), maxX = std::max(maxX, rx), minY = std::min(minY, ry), maxY = std::max(maxY, ry);
        }
    }
    lv_area_t bounds{int32_t(std::floor(minX)) - 1, int32_t(std::floor(minY)) - 1, int32_t(std::ceil(maxX)) + 1,
                     int32_t(std::ceil(maxY)) + 1};
    rasterize(ctx, bounds, rgbOf(color), opa, [&](float px, float py) {
        // Each pixel centre is rotated back by the angle into the unrotated box's frame, where the
        // ordinary rounded-box distance applies.
        float lx = pivotX + (px - pivotX) * cs + (py - pivotY) * sn;
        float ly = pivotY - (px - pivotX) * sn + (py - pivotY) * cs;
        return clamp01(0.5f - boxDistance(b, lx, ly));
    });
}

// Paint order is shadow, background, border, then outline, so each later layer blends over the
// earlier ones.
void drawBox(const BoxStyle& box, const lv_area_t& area, DrawContext& ctx)
{
    const int32_t radius = box.radius;
    if (box.shadowWidth > 0) {
        const int32_t spread = box.shadowSpread;
        const int32_t ox = box.shadowOffsetX;
        const int32_t oy = box.shadowOffsetY;
        // The shadow box is the area shifted by the offset and grown by the spread on every side,
        // with the radius grown to match.
        lv_area_t s{area.x1 + ox - spread, area.y1 + oy - spread, area.x2 + ox + spread, area.y2 + oy + spread};
        drawShadow(ctx, s, radius + spread, box.shadowWidth, box.shadowColor, static_cast<lv_opa_t>(box.shadowOpa));
    }
    auto bgOpa = static_cast<lv_opa_t>(box.bgOpa);
    if (bgOpa > 1) {
        fillRoundRect(ctx, area, radius, box.bgColor, bgOpa);
    }
    if (box.borderWidth > 0) {
        strokeRoundRect(ctx, area, radius, box.borderWidth, box.borderColor, static_cast<lv_opa_t>(box.borderOpa),
                        static_cast<lv_border_side_t>(box.borderSide));
    }
    const int32_t outlineW = box.outlineWidth;
    if (outlineW > 0) {
        // The outline sits outlinePad pixels outside the area and is outlineW thick, so its outer
        // edge is pad pixels out and the stroke runs inward from there.
        int32_t pad = box.outlinePad + outlineW;
        lv_area_t o{area.x1 - pad, area.y1 - pad, area.x2 + pad, area.y2 + pad};
        // The outline radius follows the area's clamped radius plus the pad, while square boxes
        // keep square outlines.
        int32_t r = radius > 0 ? effectiveRadius(area, radius) + pad : 0;
        strokeRoundRect(ctx, o, r, outlineW, box.outlineColor, static_cast<lv_opa_t>(box.outlineOpa),
                        LV_BORDER_SIDE_FULL);
    }
}

void drawPartBox(const lv_obj_t* obj, lv_part_t part, const lv_area_t& area, DrawContext& ctx)
{
    // The main part uses mainBoxStyle's result directly; other parts fill a local style through
    // lookUpBoxStyle.
    if (part == LV_PART_MAIN) {
        drawBox(mainBoxStyle(obj), area, ctx);
        return;
    }
    BoxStyle box;
    lookUpBoxStyle(obj, part, box);
    drawBox(box, area, ctx);
}

void drawText(DrawContext& ctx, const TextBlock& block, const lv_area_t& area, lv_text_align_t align, lv_color_t color,
              lv_opa_t opa)
{
    // Lines are stacked from the area's top, each advancing by line height plus line spacing.
    int32_t y = area.y1;
    int32_t w = areaWidth(area);
    for (const TextLine& line : block.lines) {
        int32_t x = area.x1;
        if (align == LV_TEXT_ALIGN_CENTER) {
            // Centre alignment splits the spare width with integer division; a line wider than the
            // area gets a negative offset and is cut by the clip.
            x += (w - line.width) / 2;
        } else if (align == LV_TEXT_ALIGN_RIGHT) {
            x += w - line.width;
        }
        drawMask(ctx, x, y, line.width, line.height, line.alpha.data(), color, opa);
        y += block.lineHeight + block.lineSpace;
    }
}

} // namespace Toolkit

extern "C" lv_color_t lv_color_mix(lv_color_t c1, lv_color_t c2, uint8_t mix)
{
    // mix is the weight of c1 over c2: 255 yields c1 and 0 yields c2, through blend's early
    // returns.
    uint32_t mixed = Toolkit::rgbOf(c2);
    Toolkit::blend(mixed, Toolkit::rgbOf(c1), mix);
    // The mask drops the alpha byte that blend sets.
    return lv_color_hex(mixed & 0xFFFFFFu);
}
