// The GTK UI thread: starts GTK on the display, shows message boxes as GTK dialogs and hands
// their answers back.
#include "platform/window/gtk_ui_thread.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
// Xlib's macro would replace the enumerators of that name.
#undef None

#include <set>

namespace qelt::platform
{

namespace
{

// One box on the screen; lives on the UI thread from the idle call to its answer.
struct cBox
{
    cMessageBoxRequest request;
    MessageBoxAnswered answered;
    GtkWidget* dialog = nullptr;
};

// Only the UI thread touches this.
std::set<cBox*>& openBoxes()
{
    static std::set<cBox*> boxes;
    return boxes;
}

MessageBoxAnswer answerFor(const cBox& box, int response)
{
    if (box.request.buttons == MessageBoxButtons::Ok)
    {
        return MessageBoxAnswer::Ok;
    }
    // Closing a question without answering it does not agree to it.
    return response == GTK_RESPONSE_YES ? MessageBoxAnswer::Yes : MessageBoxAnswer::No;
}

void finish(cBox* box, MessageBoxAnswer answer)
{
    openBoxes().erase(box);
    gtk_widget_destroy(box->dialog);
    box->answered(answer);
    delete box;
}

void onResponse(GtkDialog*, int response, gpointer data)
{
    auto* box = static_cast<cBox*>(data);
    finish(box, answerFor(*box, response));
}

gboolean showBox(gpointer data)
{
    auto* box = static_cast<cBox*>(data);
    GtkMessageType type = GTK_MESSAGE_OTHER;
    switch (box->request.icon)
    {
    case MessageBoxIcon::None:
        type = GTK_MESSAGE_OTHER;
        break;
    case MessageBoxIcon::Information:
        type = GTK_MESSAGE_INFO;
        break;
    case MessageBoxIcon::Warning:
        type = GTK_MESSAGE_WARNING;
        break;
    case MessageBoxIcon::Error:
        type = GTK_MESSAGE_ERROR;
        break;
    }
    const bool ok = box->request.buttons == MessageBoxButtons::Ok;
    box->dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type,
                                         ok ? GTK_BUTTONS_OK : GTK_BUTTONS_YES_NO, "%s",
                                         box->request.text.c_str());
    gtk_window_set_title(GTK_WINDOW(box->dialog), box->request.caption.c_str());
    gtk_window_set_keep_above(GTK_WINDOW(box->dialog), TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(box->dialog),
                                    ok ? GTK_RESPONSE_OK : GTK_RESPONSE_YES);
    g_signal_connect(box->dialog, "response", G_CALLBACK(onResponse), box);
    openBoxes().insert(box);
    gtk_widget_show_all(box->dialog);
    gtk_window_present(GTK_WINDOW(box->dialog));
    return G_SOURCE_REMOVE;
}

// ---- pop-up menus ------------------------------------------------------------------------------

// One menu on the screen; lives on the UI thread from the idle call to its answer.
struct cMenu
{
    cPopupMenuRequest request;
    PopupMenuAnswered answered;
    GtkWidget* menu = nullptr;
    GdkWindow* anchor = nullptr; // the owner window as GDK knows it; owned reference
    int chosen = 0;
    bool closing = false;
};

// Only the UI thread touches this.
std::set<cMenu*>& openMenus()
{
    static std::set<cMenu*> menus;
    return menus;
}

void finishMenu(cMenu* menu)
{
    openMenus().erase(menu);
    gtk_widget_destroy(menu->menu);
    if (menu->anchor != nullptr)
    {
        g_object_unref(menu->anchor);
    }
    menu->answered(menu->chosen);
    delete menu;
}

// A menu closes before the chosen item is activated: the answer waits for an idle round.
gboolean finishMenuWhenIdle(gpointer data)
{
    auto* menu = static_cast<cMenu*>(data);
    if (openMenus().count(menu) != 0)
    {
        finishMenu(menu);
    }
    return G_SOURCE_REMOVE;
}

void onMenuClosed(GtkMenuShell*, gpointer data)
{
    auto* menu = static_cast<cMenu*>(data);
    if (!menu->closing)
    {
        menu->closing = true;
        g_idle_add(finishMenuWhenIdle, menu);
    }
}

void onItemChosen(GtkMenuItem* item, gpointer data)
{
    auto* menu = static_cast<cMenu*>(data);
    menu->chosen = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "qelt-command"));
}

GtkWidget* buildMenu(cMenu* menu, const std::vector<cPopupMenuItem>& items)
{
    GtkWidget* shell = gtk_menu_new();
    for (const cPopupMenuItem& entry : items)
    {
        GtkWidget* widget = nullptr;
        switch (entry.kind)
        {
        case cPopupMenuItem::Kind::Separator:
            widget = gtk_separator_menu_item_new();
            break;
        case cPopupMenuItem::Kind::SubMenu:
            widget = gtk_menu_item_new_with_label(entry.text.c_str());
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), buildMenu(menu, entry.items));
            break;
        case cPopupMenuItem::Kind::Command:
            widget = gtk_check_menu_item_new_with_label(entry.text.c_str());
            // Set before the handler is connected: setting it activates the item.
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), entry.checked);
            g_object_set_data(G_OBJECT(widget), "qelt-command", GINT_TO_POINTER(entry.command));
            g_signal_connect(widget, "activate", G_CALLBACK(onItemChosen), menu);
            break;
        }
        gtk_widget_set_sensitive(widget, !entry.greyed);
        gtk_menu_shell_append(GTK_MENU_SHELL(shell), widget);
    }
    return shell;
}

gboolean showMenu(gpointer data)
{
    auto* menu = static_cast<cMenu*>(data);
    menu->menu = buildMenu(menu, menu->request.menu.items);
    g_signal_connect(menu->menu, "deactivate", G_CALLBACK(onMenuClosed), menu);
    openMenus().insert(menu);
    gtk_widget_show_all(menu->menu);
    GdkDisplay* display = gdk_display_get_default();
    GdkRectangle at{menu->request.point.x, menu->request.point.y, 1, 1};
    if (menu->request.owner != 0 && GDK_IS_X11_DISPLAY(display))
    {
        menu->anchor = gdk_x11_window_foreign_new_for_display(display, menu->request.owner);
    }
    if (menu->anchor == nullptr)
    {
        at.x = menu->request.screenPoint.x;
        at.y = menu->request.screenPoint.y;
    }
    GdkWindow* window = menu->anchor ? menu->anchor : gdk_get_default_root_window();
    // The press that opened the menu came to another connection; GTK grabs for the menu with a
    // stand-in for it.
    GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
    trigger->button.window = GDK_WINDOW(g_object_ref(window));
    trigger->button.time = GDK_CURRENT_TIME;
    trigger->button.button = 3;
    gdk_event_set_device(trigger, gdk_seat_get_pointer(gdk_display_get_default_seat(display)));
    gtk_menu_popup_at_rect(GTK_MENU(menu->menu), window, &at, GDK_GRAVITY_NORTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, trigger);
    gdk_event_free(trigger);
    // A menu that could not come up (no grab) is dismissed rather than left waiting.
    if (!gtk_widget_get_mapped(menu->menu))
    {
        onMenuClosed(GTK_MENU_SHELL(menu->menu), menu);
    }
    return G_SOURCE_REMOVE;
}

gboolean quitLoop(gpointer)
{
    while (!openMenus().empty())
    {
        finishMenu(*openMenus().begin());
    }
    while (!openBoxes().empty())
    {
        cBox* box = *openBoxes().begin();
        finish(box, defaultAnswer(box->request.buttons));
    }
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

} // namespace

cGtkUiThread::~cGtkUiThread()
{
    stop();
}

bool cGtkUiThread::start()
{
    std::unique_lock<std::mutex> guard(lock_);
    if (state_ == State::NotStarted)
    {
        thread_ = std::thread([this] { run(); });
        changed_.wait(guard, [this] { return state_ != State::NotStarted; });
    }
    return state_ == State::Running;
}

void cGtkUiThread::run()
{
    // Our windows are X11 windows; GTK must not pick another display protocol.
    gdk_set_allowed_backends("x11");
    const bool up = gtk_init_check(nullptr, nullptr) != FALSE;
    {
        std::lock_guard<std::mutex> guard(lock_);
        state_ = up ? State::Running : State::Failed;
    }
    changed_.notify_all();
    if (up)
    {
        gtk_main();
    }
}

bool cGtkUiThread::post(int (*show)(void*), void* data)
{
    if (!start())
    {
        return false;
    }
    // Under the lock, so a stop that comes later closes what this shows instead of missing it.
    std::lock_guard<std::mutex> guard(lock_);
    if (state_ != State::Running)
    {
        return false;
    }
    g_idle_add(show, data);
    return true;
}

bool cGtkUiThread::showMessageBox(const cMessageBoxRequest& request, MessageBoxAnswered answered)
{
    auto* box = new cBox{request, std::move(answered), nullptr};
    if (!post(showBox, box))
    {
        delete box;
        return false;
    }
    return true;
}

bool cGtkUiThread::showPopupMenu(const cPopupMenuRequest& request, PopupMenuAnswered answered)
{
    auto* menu = new cMenu{request, std::move(answered)};
    if (!post(showMenu, menu))
    {
        delete menu;
        return false;
    }
    return true;
}

void cGtkUiThread::stop()
{
    bool join = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (state_ == State::Running)
        {
            g_idle_add(quitLoop, nullptr);
        }
        join = thread_.joinable();
        if (state_ != State::NotStarted)
        {
            state_ = State::Stopped;
        }
    }
    if (join)
    {
        thread_.join();
    }
}

} // namespace qelt::platform
