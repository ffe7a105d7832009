// The console window in GTK on the UI thread: the output painted from a copy of the console's
// lines, a scroll bar that tells when it is held, an input line with its keys; closing hides it.
#include "platform/window/console_window.h"

#include "platform/window/gtk_ui_thread.h"
#include "platform/window/modal_wait.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace qelt::platform
{

namespace
{

constexpr gint64 kPaintIntervalMicroseconds = 1000000 / 30;
constexpr int kMargin = 2;

// What the calling threads and the UI thread share. The widgets are the UI thread's alone; the
// atomics are read anywhere. Every source and work item on the UI thread holds a reference, so
// the state outlives anything that may still run there.
struct cConsoleState
{
    cConsoleState(cConsoleWindowClient& client, std::string title)
        : client(client), title(std::move(title))
    {
    }

    cConsoleWindowClient& client; // not owned; outlives the window
    const std::string title;

    // UI thread only.
    GtkWidget* window = nullptr;
    GtkWidget* area = nullptr;
    GtkWidget* scrollbar = nullptr;
    GtkWidget* entry = nullptr;
    GtkAdjustment* adjustment = nullptr;
    PangoFontDescription* font = nullptr;
    int lineHeight = 16;
    bool settingScroll = false; // the adjustment is being set, not moved by the user
    bool settingInput = false;  // the entry is being set, not typed into

    std::atomic<bool> redrawPending{false};
    std::atomic<gint64> lastPaint{0};
    std::atomic<bool> visible{false};
    std::atomic<int> lines{0};

    std::mutex lock; // guards destroyed
    std::condition_variable changed;
    bool destroyed = false;
};

using cStateRef = std::shared_ptr<cConsoleState>;

// Text for Pango: valid UTF-8 as it is; anything else read as Latin-1, so no byte is lost.
std::string displayText(const std::string& text)
{
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return text;
    std::string converted;
    for (unsigned char byte : text)
    {
        if (byte < 0x80)
            converted.push_back(static_cast<char>(byte));
        else
        {
            converted.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            converted.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return converted;
}

// ---- on the UI thread ---------------------------------------------------------------------------

// The scroll bar from a picture: the page is the visible lines, the value counts from the top.
void configureScrollBar(cConsoleState& s, const cConsoleWindowClient::cPicture& picture)
{
    const double page = std::max(1, s.lines.load());
    const double upper = std::max<double>(picture.total, page);
    s.settingScroll = true;
    gtk_adjustment_configure(s.adjustment, upper - page - picture.offset, 0, upper, 1, page, page);
    s.settingScroll = false;
}

gboolean redrawNow(gpointer data)
{
    cConsoleState& s = **static_cast<cStateRef*>(data);
    s.redrawPending = false;
    s.lastPaint = g_get_monotonic_time();
    if (s.window != nullptr)
    {
        configureScrollBar(s, s.client.picture());
        gtk_widget_queue_draw(s.area);
    }
    return G_SOURCE_REMOVE;
}

void releaseState(gpointer data)
{
    delete static_cast<cStateRef*>(data);
}

// At most one redraw waits, and it waits until a thirtieth of a second has passed since the last.
// Only GLib is called, which is safe from any thread.
void scheduleRedraw(const cStateRef& state)
{
    if (state->redrawPending.exchange(true))
        return;
    const gint64 since = g_get_monotonic_time() - state->lastPaint.load();
    const guint delay = since >= kPaintIntervalMicroseconds
                            ? 0
                            : static_cast<guint>((kPaintIntervalMicroseconds - since + 999) / 1000);
    g_timeout_add_full(G_PRIORITY_DEFAULT, delay, redrawNow, new cStateRef(state), releaseState);
}

gboolean onDraw(GtkWidget* area, cairo_t* cr, gpointer data)
{
    cConsoleState& s = *static_cast<cConsoleState*>(data);
    const cConsoleWindowClient::cPicture picture = s.client.picture();
    const int height = gtk_widget_get_allocated_height(area);
    // The menu colour behind black text.
    cairo_set_source_rgb(cr, 0.94, 0.94, 0.94);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    // One layout for all lines (shaping them at once is the cheap way), its last line at the
    // bottom of the area; lines above the top are clipped.
    std::string text;
    for (const std::string& line : picture.lines)
    {
        if (&line != &picture.lines.front())
            text += '\n';
        text += displayText(line);
    }
    PangoLayout* layout = gtk_widget_create_pango_layout(area, nullptr);
    pango_layout_set_font_description(layout, s.font);
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    const int count = static_cast<int>(picture.lines.size());
    cairo_move_to(cr, kMargin, height - kMargin - count * s.lineHeight);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    return TRUE;
}

// A window too small for a line still shows one.
void onAreaSize(GtkWidget*, GdkRectangle* allocation, gpointer data)
{
    cConsoleState& s = *static_cast<cConsoleState*>(data);
    const int lines = std::max(1, (allocation->height - 2 * kMargin) / std::max(1, s.lineHeight));
    if (lines == s.lines.load())
        return;
    s.lines = lines;
    s.client.setVisibleLines(lines);
    if (s.adjustment != nullptr)
        configureScrollBar(s, s.client.picture());
}

void onScrollMoved(GtkAdjustment* adjustment, gpointer data)
{
    cConsoleState& s = *static_cast<cConsoleState*>(data);
    if (s.settingScroll)
        return;
    const double fromTop = gtk_adjustment_get_value(adjustment);
    const double bottom =
        gtk_adjustment_get_upper(adjustment) - gtk_adjustment_get_page_size(adjustment);
    s.client.scrollTo(static_cast<int>(bottom - fromTop + 0.5));
    gtk_widget_queue_draw(s.area);
}

gboolean onScrollBarPressed(GtkWidget*, GdkEvent*, gpointer data)
{
    static_cast<cConsoleState*>(data)->client.setDragging(true);
    return FALSE;
}

gboolean onScrollBarReleased(GtkWidget*, GdkEvent*, gpointer data)
{
    static_cast<cConsoleState*>(data)->client.setDragging(false);
    return FALSE;
}

// The wheel over the output moves the scroll bar, three lines a notch.
gboolean onWheel(GtkWidget*, GdkEventScroll* event, gpointer data)
{
    cConsoleState& s = *static_cast<cConsoleState*>(data);
    double step = 0;
    if (event->direction == GDK_SCROLL_UP)
        step = -3;
    else if (event->direction == GDK_SCROLL_DOWN)
        step = 3;
    else if (event->direction == GDK_SCROLL_SMOOTH)
        step = 3 * event->delta_y;
    gtk_adjustment_set_value(s.adjustment, gtk_adjustment_get_value(s.adjustment) + step);
    return TRUE;
}

void setInput(cConsoleState& s, const std::string& text)
{
    s.settingInput = true;
    gtk_entry_set_text(GTK_ENTRY(s.entry), displayText(text).c_str());
    gtk_editable_set_position(GTK_EDITABLE(s.entry), -1);
    s.settingInput = false;
}

gboolean onKey(GtkWidget* entry, GdkEventKey* event, gpointer data)
{
    cConsoleState& s = *static_cast<cConsoleState*>(data);
    cConsoleWindowClient::Key key;
    switch (event->keyval)
    {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
        key = cConsoleWindowClient::Key::Enter;
        break;
    case GDK_KEY_Tab:
        key = cConsoleWindowClient::Key::Tab;
        break;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
        key = cConsoleWindowClient::Key::Up;
        break;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
        key = cConsoleWindowClient::Key::Down;
        break;
    default:
        return FALSE;
    }
    const bool shift = (event->state & GDK_SHIFT_MASK) != 0;
    const std::string input = gtk_entry_get_text(GTK_ENTRY(entry));
    setInput(s, s.client.keyPressed(key, shift, input));
    return TRUE;
}

void onInputChanged(GtkEditable*, gpointer data)
{
    cConsoleState& s = *static_cast<cConsoleState*>(data);
    if (!s.settingInput)
        s.client.inputEdited();
}

// The close box hides the window; the console and its output stay.
gboolean onClose(GtkWidget* window, GdkEvent*, gpointer data)
{
    static_cast<cConsoleState*>(data)->visible = false;
    gtk_widget_hide(window);
    return TRUE;
}

void build(cConsoleState& s)
{
    s.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(s.window), s.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(s.window), 612, 425);
    gtk_window_set_position(GTK_WINDOW(s.window), GTK_WIN_POS_CENTER);
    GdkGeometry smallest{};
    smallest.min_width = 150;
    smallest.min_height = 25;
    gtk_window_set_geometry_hints(GTK_WINDOW(s.window), nullptr, &smallest, GDK_HINT_MIN_SIZE);
    g_signal_connect(s.window, "delete-event", G_CALLBACK(onClose), &s);

    s.font = pango_font_description_from_string("Monospace 10");
    s.area = gtk_drawing_area_new();
    gtk_widget_add_events(s.area, GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
    PangoLayout* probe = gtk_widget_create_pango_layout(s.area, "Ag");
    pango_layout_set_font_description(probe, s.font);
    pango_layout_get_pixel_size(probe, nullptr, &s.lineHeight);
    s.lineHeight = std::max(1, s.lineHeight);
    g_object_unref(probe);
    g_signal_connect(s.area, "draw", G_CALLBACK(onDraw), &s);
    g_signal_connect(s.area, "size-allocate", G_CALLBACK(onAreaSize), &s);
    g_signal_connect(s.area, "scroll-event", G_CALLBACK(onWheel), &s);

    s.adjustment = gtk_adjustment_new(0, 0, 1, 1, 1, 1);
    g_signal_connect(s.adjustment, "value-changed", G_CALLBACK(onScrollMoved), &s);
    s.scrollbar = gtk_scrollbar_new(GTK_ORIENTATION_VERTICAL, s.adjustment);
    g_signal_connect(s.scrollbar, "button-press-event", G_CALLBACK(onScrollBarPressed), &s);
    g_signal_connect(s.scrollbar, "button-release-event", G_CALLBACK(onScrollBarReleased), &s);

    s.entry = gtk_entry_new();
    gtk_entry_set_max_length(GTK_ENTRY(s.entry), kConsoleInputMaxLength);
    g_signal_connect(s.entry, "key-press-event", G_CALLBACK(onKey), &s);
    g_signal_connect(s.entry, "changed", G_CALLBACK(onInputChanged), &s);

    GtkWidget* output = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_box_pack_start(GTK_BOX(output), s.area, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(output), s.scrollbar, FALSE, FALSE, 0);
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    gtk_box_pack_start(GTK_BOX(column), output, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(column), s.entry, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(s.window), column);
    gtk_widget_show_all(column);
}

void destroy(cConsoleState& s)
{
    if (s.window != nullptr)
    {
        gtk_widget_destroy(s.window);
        pango_font_description_free(s.font);
        s.window = s.area = s.scrollbar = s.entry = nullptr;
        s.adjustment = nullptr;
    }
    std::lock_guard<std::mutex> guard(s.lock);
    s.destroyed = true;
    s.changed.notify_all();
}

// Work for the UI thread with the state it acts on.
struct cWork
{
    cStateRef state;
    std::function<void(cConsoleState&)> work;
};

gboolean runWork(gpointer data)
{
    auto* item = static_cast<cWork*>(data);
    item->work(*item->state);
    delete item;
    return G_SOURCE_REMOVE;
}

// ---- the handle other threads use ---------------------------------------------------------------

class cConsoleWindowGtk final : public cConsoleWindow
{
  public:
    cConsoleWindowGtk(cGtkUiThread& ui, cStateRef state) : ui_(ui), state_(std::move(state)) {}

    // Waits a bounded time: a UI thread that has stopped has no window left to close.
    ~cConsoleWindowGtk() override
    {
        if (!post([](cConsoleState& s) { destroy(s); }))
            return;
        std::unique_lock<std::mutex> guard(state_->lock);
        state_->changed.wait_for(guard, std::chrono::seconds(5),
                                 [this] { return state_->destroyed; });
    }

    bool start()
    {
        return post([](cConsoleState& s) { build(s); });
    }

    void requestRedraw() override { scheduleRedraw(state_); }

    void setVisible(bool visible) override
    {
        state_->visible = visible;
        post(
            [visible](cConsoleState& s)
            {
                if (s.window == nullptr)
                    return;
                if (!visible)
                {
                    gtk_widget_hide(s.window);
                    return;
                }
                gtk_window_deiconify(GTK_WINDOW(s.window));
                gtk_widget_show(s.window);
                gtk_window_present(GTK_WINDOW(s.window));
                gtk_widget_grab_focus(s.entry);
            });
    }

    bool visible() const override { return state_->visible; }
    int lines() const override { return state_->lines; }

    void setLines(int lines) override
    {
        post(
            [lines](cConsoleState& s)
            {
                if (s.window == nullptr)
                    return;
                int width = 0;
                int height = 0;
                gtk_window_get_size(GTK_WINDOW(s.window), &width, &height);
                const int now = std::max(1, s.lines.load());
                gtk_window_resize(GTK_WINDOW(s.window), width,
                                  std::max(25, height + (lines - now) * s.lineHeight));
            });
    }

  private:
    bool post(std::function<void(cConsoleState&)> work)
    {
        auto* item = new cWork{state_, std::move(work)};
        if (ui_.post(runWork, item))
            return true;
        delete item;
        return false;
    }

    cGtkUiThread& ui_;
    cStateRef state_;
};

} // namespace

std::unique_ptr<cConsoleWindow> cGtkUiThread::openConsoleWindow(const std::string& title,
                                                                cConsoleWindowClient& client)
{
    auto window =
        std::make_unique<cConsoleWindowGtk>(*this, std::make_shared<cConsoleState>(client, title));
    if (!window->start())
        return nullptr;
    return window;
}

std::unique_ptr<cConsoleWindow> openConsoleWindow(const std::string& title,
                                                  cConsoleWindowClient& client)
{
    std::unique_ptr<cConsoleWindow> window;
    callBackend([&](cWindowBackend& display)
                { window = display.openConsoleWindow(title, client); });
    return window;
}

} // namespace qelt::platform
