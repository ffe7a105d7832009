// A table of shell entries (groups, commands and entries of their own class) that one owner
// registers with a shell at once and unregisters at once.
#pragma once

#include "shell/shell.h"

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace qelt
{

// What a row of the table does.
enum class eShellEntryKind
{
    Group,   // makes a cShellGroup; the command rows below it go into it
    Enter,   // the command rows below it go into a group made elsewhere
    Command, // makes a cShellFunction running the row's handler
    Made,    // makes whatever the row's maker makes (a variable computed by program logic)
};

// Makes an entry of its own class, registered with the shell it is given.
using cShellEntryMaker = std::function<std::unique_ptr<cShellName>(cShell& shell)>;

// One row. A command row written {name, handler, help} goes into the group of the nearest group
// or enter row above it (the root group when there is none); shellCommand names its group itself.
// Group paths as everywhere in the shell: null, "" and "0" are the root group.
struct cShellEntryRow
{
    cShellEntryRow(const char* name, cShellHandler handler, const char* help)
        : kind(eShellEntryKind::Command), name(name), help(help), handler(std::move(handler))
    {
    }
    cShellEntryRow(eShellEntryKind kind, const char* groupPath, const char* name, const char* help)
        : kind(kind), groupPath(groupPath), name(name), help(help)
    {
    }

    eShellEntryKind kind;
    const char* groupPath = nullptr; // groups: the parent; enter rows and shellCommand: the group
    const char* name = nullptr;
    const char* help = nullptr;
    cShellHandler handler; // commands only
    cShellEntryMaker make; // made entries only
    bool ownGroup = false; // a command with its own group path (shellCommand)
};

// A group named name inside the group at parentPath.
cShellEntryRow shellGroup(const char* parentPath, const char* name, const char* help);
// The command rows below go into the group at path, which another table makes.
cShellEntryRow shellEnter(const char* path);
// A command in the group at groupPath whatever the rows above it.
cShellEntryRow shellCommand(const char* groupPath, const char* name, cShellHandler handler,
                            const char* help);
cShellEntryRow shellMade(cShellEntryMaker make);

// Owns the entries of a table for as long as it lives. A module keeps its table in a static
// object, so its entries live as long as the module and leave the shell when it unloads.
class cShellEntries
{
  public:
    cShellEntries() = default;
    // Makes and registers the rows in table order; makes nothing when shell is null.
    cShellEntries(cShell* shell, std::initializer_list<cShellEntryRow> rows);
    cShellEntries(cShellEntries&& other) noexcept = default;
    cShellEntries& operator=(cShellEntries&&) = delete;
    // Unregisters the entries in reverse table order, so a group's entries leave before it.
    ~cShellEntries();

    std::size_t size() const { return entries_.size(); }

  private:
    std::vector<std::unique_ptr<cShellName>> entries_; // owned
};

} // namespace qelt
