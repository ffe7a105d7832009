// The text picture through Pango and Cairo, which GTK brings with it.
#include "platform/window/text_picture.h"

#include <pango/pangocairo.h>

#include <algorithm>

namespace qelt::platform
{

namespace
{

// Panel and text colours (red, green, blue) and the panel's opacity.
constexpr double kPanel[3] = {0.12, 0.12, 0.14};
constexpr double kPanelOpacity = 0.82;
constexpr double kText[3] = {0.93, 0.91, 0.81};

} // namespace

cTextPicture drawTextPicture(const std::vector<std::string>& lines, int pixelSize)
{
    cTextPicture picture;
    // Font sizes outside 4 to 200 pixels give the empty picture before Cairo is touched.
    if (lines.empty() || pixelSize < 4 || pixelSize > 200)
        return picture;
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    // Drops the newline after the last line, so {"a", "b"} becomes "a\nb" and the layout has no
    // empty line at its foot.
    text.pop_back();

    // Measured on a scratch surface first, then drawn on one of the right size.
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* measure = cairo_create(scratch);
    PangoLayout* layout = pango_cairo_create_layout(measure);
    PangoFontDescription* font = pango_font_description_from_string("Monospace");
    // Pango sizes are counted in 1/PANGO_SCALE of a pixel, so a 16-pixel font is set as 16 *
    // PANGO_SCALE.
    pango_font_description_set_absolute_size(font, pixelSize * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    int textWidth = 0, textHeight = 0;
    pango_layout_get_pixel_size(layout, &textWidth, &textHeight);
    const int margin = pixelSize;
    // The margin equals the font size on every side, e.g. text 300 by 40 at size 16 gives 332 by
    // 72; each side is capped at 4096, which crops larger text.
    const int width = std::min(textWidth + 2 * margin, 4096);
    const int height = std::min(textHeight + 2 * margin, 4096);

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgba(cr, kPanel[0], kPanel[1], kPanel[2], kPanelOpacity);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, kText[0], kText[1], kText[2]);
    cairo_move_to(cr, margin, margin);
    // The layout was created for the scratch context, so it is updated for cr before being drawn
    // there.
    pango_cairo_update_layout(cr, layout);
    pango_cairo_show_layout(cr, layout);
    cairo_surface_flush(surface);

    // A text of zero width, such as a single empty line, also gives the empty picture although the
    // surface was drawn.
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS && textWidth > 0)
    {
        picture.width = width;
        picture.height = height;
        picture.pixels.resize(std::size_t(width) * height * 4);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                // Cairo keeps premultiplied native-endian ARGB: on this machine B, G, R, A bytes.
                const unsigned char* in = data + std::size_t(y) * stride + std::size_t(x) * 4;
                uint8_t* out = &picture.pixels[(std::size_t(y) * width + x) * 4];
                const int alpha = in[3];
                for (int c = 0; c < 3; ++c)
                    out[c] = alpha == 0 ? 0 : uint8_t(std::min(255, in[c] * 255 / alpha));
                out[3] = uint8_t(alpha);
            }
    }
    // Every object is released whether or not the picture was filled; the layout is released
    // before the measuring context it was created from.
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    g_object_unref(layout);
    cairo_destroy(measure);
    cairo_surface_destroy(scratch);
    return picture;
}

} // namespace qelt::platform
