// A table of shell entries registered at once and unregistered at once by its owner.
#include "shell/shell_entries.h"

#include <string>
#include <utility>

namespace qelt
{

// Gives a row that makes a group named name inside parentPath; the command rows after it go into
// that group.
cShellEntryRow shellGroup(const char* parentPath, const char* name, const char* help)
{
    return {eShellEntryKind::Group, parentPath, name, help};
}

cShellEntryRow shellEnter(const char* path)
{
    // Only the path is kept; name and help stay null, since an enter row makes no entry.
    return {eShellEntryKind::Enter, path, nullptr, nullptr};
}

cShellEntryRow shellCommand(const char* groupPath, const char* name, cShellHandler handler,
                            const char* help)
{
    // Starts as an ordinary command row, then takes its own group path; ownGroup makes the table
    // use groupPath instead of the group that the rows above chose.
    cShellEntryRow row(name, std::move(handler), help);
    row.groupPath = groupPath;
    row.ownGroup = true;
    return row;
}

cShellEntryRow shellMade(cShellEntryMaker make)
{
    cShellEntryRow row(eShellEntryKind::Made, nullptr, nullptr, nullptr);
    row.make = std::move(make);
    return row;
}

cShellEntries::cShellEntries(cShell* shell, std::initializer_list<cShellEntryRow> rows)
{
    // With no shell the table stays empty, so size() is 0 and the destructor removes nothing.
    if (shell == nullptr)
        return;
    entries_.reserve(rows.size());
    std::string current; // where command rows go; "" is the root group
    for (const cShellEntryRow& row : rows)
    {
        switch (row.kind)
        {
        case eShellEntryKind::Group:
        {
            auto group = std::make_unique<cShellGroup>(row.groupPath, row.name, row.help, shell);
            // The new group's full path becomes where later command rows go, until the next group
            // or enter row.
            current = group->fullPath();
            entries_.push_back(std::move(group));
            break;
        }
        case eShellEntryKind::Enter:
            // A null path falls back to "", the root group.
            current = row.groupPath != nullptr ? row.groupPath : "";
            break;
        case eShellEntryKind::Command:
            entries_.push_back(std::make_unique<cShellFunction>(
                row.handler, row.ownGroup ? row.groupPath : current.c_str(), row.name, row.help,
                shell));
            break;
        case eShellEntryKind::Made:
            // A row with no maker, or a maker that returns null, adds nothing, so size() can be
            // smaller than the number of rows.
            if (row.make)
                if (std::unique_ptr<cShellName> made = row.make(*shell))
                    entries_.push_back(std::move(made));
            break;
        }
    }
}

cShellEntries::~cShellEntries()
{
    // Popping from the back makes the removal order explicit, so a group's commands, made after
    // it, leave before the group does; the vector's own destruction has no order the standard
    // fixes.
    while (!entries_.empty())
        entries_.pop_back();
}

} // namespace qelt
