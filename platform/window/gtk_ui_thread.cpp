// The GTK UI thread: starts GTK on the display, shows message boxes, pop-up menus and save dialogs
// and hands their answers back.
#include "platform/window/gtk_ui_thread.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
// Xlib's macro would replace the enumerators of that name.
#undef None

#include <filesystem>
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

// ---- save dialogs ------------------------------------------------------------------------------

// One save dialog on the screen; lives on the UI thread from the idle call to its answer.
struct cSaveBox
{
    cSaveDialogRequest request;
    SaveDialogAnswered answered;
    GtkWidget* dialog = nullptr;
    GtkWidget* question = nullptr; // "replace it?", while it is up
    std::string pending;           // the path that question is about
};

// Only the UI thread touches this.
std::set<cSaveBox*>& openSaveBoxes()
{
    static std::set<cSaveBox*> boxes;
    return boxes;
}

void finishSave(cSaveBox* box, std::optional<std::string> path)
{
    openSaveBoxes().erase(box);
    if (box->question != nullptr)
    {
        gtk_widget_destroy(box->question);
    }
    gtk_widget_destroy(box->dialog);
    box->answered(std::move(path));
    delete box;
}

// No keeps the dialog up for another name.
void onReplaceAnswered(GtkDialog*, int response, gpointer data)
{
    auto* box = static_cast<cSaveBox*>(data);
    gtk_widget_destroy(box->question);
    box->question = nullptr;
    if (response == GTK_RESPONSE_YES)
    {
        finishSave(box, box->pending);
    }
}

// The name is taken with its default extension, so the question about replacing a file is asked
// here, of the file that would really be written.
void onSaveResponse(GtkDialog*, int response, gpointer data)
{
    auto* box = static_cast<cSaveBox*>(data);
    if (box->question != nullptr)
    {
        return;
    }
    if (response != GTK_RESPONSE_ACCEPT)
    {
        finishSave(box, std::nullopt);
        return;
    }
    gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(box->dialog));
    if (chosen == nullptr)
    {
        return; // nothing local chosen yet: the dialog stays
    }
    const std::string path = withDefaultExtension(chosen, box->request.extension);
    g_free(chosen);
    std::error_code error;
    if (!std::filesystem::exists(path, error))
    {
        finishSave(box, path);
        return;
    }
    box->pending = path;
    const std::string name = std::filesystem::path(path).filename().string();
    box->question = gtk_message_dialog_new(
        GTK_WINDOW(box->dialog), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO, "%s already exists.\nDo you want to replace it?",
        name.c_str());
    gtk_window_set_title(GTK_WINDOW(box->question), box->request.title.c_str());
    // Replacing takes a deliberate Yes.
    gtk_dialog_set_default_response(GTK_DIALOG(box->question), GTK_RESPONSE_NO);
    g_signal_connect(box->question, "response", G_CALLBACK(onReplaceAnswered), box);
    gtk_widget_show_all(box->question);
    gtk_window_present(GTK_WINDOW(box->question));
}

// Shows a dialog made on the UI thread, kept by the window manager above the view it belongs to
// (owner, a native window id; 0 for none).
void showAbove(GtkWidget* dialog, uintptr_t owner)
{
    gtk_widget_realize(dialog);
    GdkDisplay* display = gdk_display_get_default();
    if (owner != 0 && GDK_IS_X11_DISPLAY(display))
    {
        if (GdkWindow* parent = gdk_x11_window_foreign_new_for_display(display, owner))
        {
            gdk_window_set_transient_for(gtk_widget_get_window(dialog), parent);
            g_object_unref(parent);
        }
    }
    gtk_widget_show_all(dialog);
    gtk_window_present(GTK_WINDOW(dialog));
}

gboolean showSaveBox(gpointer data)
{
    auto* box = static_cast<cSaveBox*>(data);
    const cSaveDialogRequest& request = box->request;
    box->dialog = gtk_file_chooser_dialog_new(
        request.title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
        GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(box->dialog);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (!request.extension.empty())
    {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, request.filterName.c_str());
        gtk_file_filter_add_pattern(filter, ("*." + request.extension).c_str());
        gtk_file_chooser_add_filter(chooser, filter);
    }
    if (!request.folder.empty())
    {
        gtk_file_chooser_set_current_folder(chooser, request.folder.c_str());
    }
    gtk_file_chooser_set_current_name(chooser, request.name.c_str());
    gtk_dialog_set_default_response(GTK_DIALOG(box->dialog), GTK_RESPONSE_ACCEPT);
    gtk_window_set_keep_above(GTK_WINDOW(box->dialog), TRUE);
    g_signal_connect(box->dialog, "response", G_CALLBACK(onSaveResponse), box);
    openSaveBoxes().insert(box);
    showAbove(box->dialog, request.owner);
    return G_SOURCE_REMOVE;
}

// ---- the choice dialog ------------------------------------------------------------------------

struct cChoiceBox
{
    cChoiceDialogRequest request;
    ChoiceDialogAnswered answered;
    GtkWidget* dialog = nullptr;
    GtkWidget* list = nullptr;
};

// Only the UI thread touches this.
std::set<cChoiceBox*>& openChoiceBoxes()
{
    static std::set<cChoiceBox*> boxes;
    return boxes;
}

void finishChoice(cChoiceBox* box, std::optional<int> chosen)
{
    openChoiceBoxes().erase(box);
    gtk_widget_destroy(box->dialog);
    box->answered(chosen);
    delete box;
}

void onChoiceResponse(GtkDialog*, int response, gpointer data)
{
    auto* box = static_cast<cChoiceBox*>(data);
    std::optional<int> chosen;
    if (response == GTK_RESPONSE_OK)
        if (GtkListBoxRow* row = gtk_list_box_get_selected_row(GTK_LIST_BOX(box->list)))
            chosen = gtk_list_box_row_get_index(row);
    finishChoice(box, chosen);
}

// Enter or a double click on a choice takes it.
void onChoiceActivated(GtkListBox*, GtkListBoxRow*, gpointer data)
{
    gtk_dialog_response(GTK_DIALOG(static_cast<cChoiceBox*>(data)->dialog), GTK_RESPONSE_OK);
}

gboolean showChoiceBox(gpointer data)
{
    auto* box = static_cast<cChoiceBox*>(data);
    const cChoiceDialogRequest& request = box->request;
    box->dialog = gtk_dialog_new_with_buttons(request.title.c_str(), nullptr, GtkDialogFlags(0),
                                              "_Cancel", GTK_RESPONSE_CANCEL, "_OK",
                                              GTK_RESPONSE_OK, nullptr);
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_container_set_border_width(GTK_CONTAINER(column), 12);
    GtkWidget* label = gtk_label_new(request.label.c_str());
    gtk_widget_set_halign(label, GTK_ALIGN_START);
    gtk_box_pack_start(GTK_BOX(column), label, FALSE, FALSE, 0);
    box->list = gtk_list_box_new();
    gtk_list_box_set_activate_on_single_click(GTK_LIST_BOX(box->list), FALSE);
    GtkListBoxRow* offered = nullptr;
    for (std::size_t i = 0; i < request.choices.size(); ++i)
    {
        GtkWidget* text = gtk_label_new(request.choices[i].c_str());
        gtk_widget_set_halign(text, GTK_ALIGN_START);
        gtk_widget_set_margin_start(text, 6);
        gtk_widget_set_margin_end(text, 6);
        gtk_list_box_insert(GTK_LIST_BOX(box->list), text, -1);
        if (int(i) == request.chosen)
            offered = gtk_list_box_get_row_at_index(GTK_LIST_BOX(box->list), int(i));
    }
    gtk_box_pack_start(GTK_BOX(column), box->list, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(box->dialog))), column);
    gtk_dialog_set_default_response(GTK_DIALOG(box->dialog), GTK_RESPONSE_OK);
    gtk_window_set_keep_above(GTK_WINDOW(box->dialog), TRUE);
    g_signal_connect(box->dialog, "response", G_CALLBACK(onChoiceResponse), box);
    g_signal_connect(box->list, "row-activated", G_CALLBACK(onChoiceActivated), box);
    openChoiceBoxes().insert(box);
    showAbove(box->dialog, request.owner);
    // The keys move through the choices from the one offered.
    if (offered != nullptr)
    {
        gtk_list_box_select_row(GTK_LIST_BOX(box->list), offered);
        gtk_widget_grab_focus(GTK_WIDGET(offered));
    }
    return G_SOURCE_REMOVE;
}

gboolean quitLoop(gpointer)
{
    while (!openSaveBoxes().empty())
    {
        finishSave(*openSaveBoxes().begin(), std::nullopt);
    }
    while (!openChoiceBoxes().empty())
    {
        finishChoice(*openChoiceBoxes().begin(), std::nullopt);
    }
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

bool cGtkUiThread::showSaveDialog(const cSaveDialogRequest& request, SaveDialogAnswered answered)
{
    auto* box = new cSaveBox;
    box->request = request;
    box->answered = std::move(answered);
    if (!post(showSaveBox, box))
    {
        delete box;
        return false;
    }
    return true;
}

bool cGtkUiThread::showChoiceDialog(const cChoiceDialogRequest& request,
                                    ChoiceDialogAnswered answered)
{
    auto* box = new cChoiceBox;
    box->request = request;
    box->answered = std::move(answered);
    if (!post(showChoiceBox, box))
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
