// The capture dialog in GTK on the UI thread: two fields (time, size) and Stop.
#include "platform/window/capture_dialog.h"

#include "platform/window/backend.h"
#include "platform/window/gtk_ui_thread.h"
#include "platform/window/message_queue.h"
#include "platform/window/modal_wait.h"

#include <gtk/gtk.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace qelt::platform
{

namespace
{

// What the calling threads and the UI thread share; every work item on the UI thread holds a
// reference, so the state outlives anything that may still run there.
struct cDialogState
{
    std::string title;
    std::function<void()> stop; // run on the UI thread, once

    // UI thread only.
    GtkWidget* window = nullptr;
    GtkWidget* time = nullptr;
    GtkWidget* size = nullptr;
    bool stopped = false;

    std::mutex lock; // guards what follows
    std::condition_variable changed;
    std::string timeText, sizeText;
    bool textsPending = false;
    bool destroyed = false;
};

using cStateRef = std::shared_ptr<cDialogState>;

struct cWork
{
    cStateRef state;
    void (*work)(cDialogState&);
};

gboolean runWork(gpointer data)
{
    auto* item = static_cast<cWork*>(data);
    item->work(*item->state);
    delete item;
    return G_SOURCE_REMOVE;
}

void stopOnce(cDialogState& s)
{
    if (s.stopped)
        return;
    s.stopped = true;
    s.stop();
}

void onStopClicked(GtkButton*, gpointer data)
{
    stopOnce(*static_cast<cDialogState*>(data));
}

// The close box stops too; the window stays until the viewer closes it.
gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data)
{
    stopOnce(*static_cast<cDialogState*>(data));
    return TRUE;
}

GtkWidget* addField(GtkGrid* grid, int row, const char* name)
{
    GtkWidget* label = gtk_label_new(name);
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    GtkWidget* value = gtk_label_new("");
    gtk_widget_set_halign(value, GTK_ALIGN_END);
    gtk_grid_attach(grid, label, 0, row, 1, 1);
    gtk_grid_attach(grid, value, 1, row, 1, 1);
    return value;
}

void build(cDialogState& s)
{
    s.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(s.window), s.title.c_str());
    gtk_window_set_resizable(GTK_WINDOW(s.window), FALSE);
    gtk_window_set_keep_above(GTK_WINDOW(s.window), TRUE);
    // The user goes on walking in the view: the dialog does not take the keyboard.
    gtk_window_set_focus_on_map(GTK_WINDOW(s.window), FALSE);
    gtk_window_set_type_hint(GTK_WINDOW(s.window), GDK_WINDOW_TYPE_HINT_UTILITY);
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 24);
    gtk_container_set_border_width(GTK_CONTAINER(grid), 12);
    s.time = addField(GTK_GRID(grid), 0, "Time");
    s.size = addField(GTK_GRID(grid), 1, "Size");
    GtkWidget* stop = gtk_button_new_with_mnemonic("_Stop");
    gtk_grid_attach(GTK_GRID(grid), stop, 0, 2, 2, 1);
    g_signal_connect(stop, "clicked", G_CALLBACK(onStopClicked), &s);
    g_signal_connect(s.window, "delete-event", G_CALLBACK(onDelete), &s);
    gtk_container_add(GTK_CONTAINER(s.window), grid);
    gtk_widget_show_all(s.window);
}

void showTexts(cDialogState& s)
{
    std::string time, size;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.textsPending = false;
        time = s.timeText;
        size = s.sizeText;
    }
    if (s.window == nullptr)
        return;
    gtk_label_set_text(GTK_LABEL(s.time), time.c_str());
    gtk_label_set_text(GTK_LABEL(s.size), size.c_str());
}

void destroy(cDialogState& s)
{
    if (s.window != nullptr)
    {
        gtk_widget_destroy(s.window);
        s.window = s.time = s.size = nullptr;
    }
    s.stopped = true;
    std::lock_guard<std::mutex> guard(s.lock);
    s.destroyed = true;
    s.changed.notify_all();
}

class cCaptureDialogGtk final : public cCaptureDialog
{
  public:
    cCaptureDialogGtk(cGtkUiThread& ui, cStateRef state) : ui_(ui), state_(std::move(state)) {}

    // Waits a bounded time: a UI thread that has stopped has no window left to close.
    ~cCaptureDialogGtk() override
    {
        if (!post(destroy))
            return;
        std::unique_lock<std::mutex> guard(state_->lock);
        state_->changed.wait_for(guard, std::chrono::seconds(5),
                                 [this] { return state_->destroyed; });
    }

    bool start() { return post(build); }

    // Texts given faster than the UI thread shows them wait as one.
    void setTexts(const std::string& time, const std::string& size) override
    {
        {
            std::lock_guard<std::mutex> guard(state_->lock);
            state_->timeText = time;
            state_->sizeText = size;
            if (state_->textsPending)
                return;
            state_->textsPending = true;
        }
        post(showTexts);
    }

  private:
    bool post(void (*work)(cDialogState&))
    {
        auto* item = new cWork{state_, work};
        if (ui_.post(runWork, item))
            return true;
        delete item;
        return false;
    }

    cGtkUiThread& ui_;
    cStateRef state_;
};

} // namespace

std::unique_ptr<cCaptureDialog> cGtkUiThread::openCaptureDialog(const std::string& title,
                                                                std::function<void()> stop)
{
    auto state = std::make_shared<cDialogState>();
    state->title = title;
    state->stop = std::move(stop);
    auto dialog = std::make_unique<cCaptureDialogGtk>(*this, std::move(state));
    if (!dialog->start())
        return nullptr;
    return dialog;
}

std::unique_ptr<cCaptureDialog> openCaptureDialog(const std::string& title, WindowHandle owner,
                                                  int stopCommand)
{
    return openCaptureDialog(title,
                             [owner, stopCommand] {
                                 postMessage(owner, WM_COMMAND,
                                             static_cast<uintptr_t>(stopCommand & 0xFFFF), 0);
                             });
}

std::unique_ptr<cCaptureDialog> openCaptureDialog(const std::string& title,
                                                  std::function<void()> stop)
{
    std::unique_ptr<cCaptureDialog> dialog;
    callBackend([&](cWindowBackend& display)
                { dialog = display.openCaptureDialog(title, std::move(stop)); });
    return dialog;
}

} // namespace qelt::platform
